#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ipc_test_support.h"
#include "platform/errors.h"
#include "platform/pipes.h"
#include "platform/text.h"

namespace {

constexpr char16_t kPipe[] = u"\\\\.\\pipe\\Tavrolinnamedpipe";
constexpr char kPipeUtf8[] = "\\\\.\\pipe\\TAVROLINNAMEDPIPE";  // clients may spell it in any case

class Pipes : public FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    server_ = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                               PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  // Serves one connection: its messages until the client goes or a read fails.
  std::vector<std::u16string> ServeOne(DWORD* lastError = nullptr, bool reply = false) {
    std::vector<std::u16string> messages;
    EXPECT_TRUE(ConnectNamedPipe(server_, nullptr));
    std::u16string text;
    while (plat::ReadPipeText(server_, 4096, text)) {
      messages.push_back(text);
      if (reply) {
        EXPECT_TRUE(plat::WritePipeText(server_, u"IDOK", false));
      }
    }
    if (lastError) *lastError = GetLastError();
    FlushFileBuffers(server_);
    DisconnectNamedPipe(server_);
    return messages;
  }
  HANDLE server_ = INVALID_HANDLE_VALUE;
};

TEST_F(Pipes, NamesAndErrorsInOneProcess) {
  // One file per name whatever its case; odd characters escaped.
  EXPECT_EQ(plat::PipeSocketPath(u"\\\\.\\PIPE\\tavrolinNamedPipe"), plat::PipeSocketPath(kPipe));
  EXPECT_EQ(plat::PipeSocketPath(u"\\\\.\\pipe\\a/../b c").filename(), "pipe-A%002F..%002FB%0020C.sock");
  EXPECT_TRUE(plat::PipeSocketPath(u"C:\\file").empty());
  std::u16string longName = u"\\\\.\\pipe\\" + std::u16string(300, u'P') + u"UTnamedpipe";
  EXPECT_LT(plat::PipeSocketPath(longName).filename().string().size(), 100u);

  // A second server for a served name is refused; an unserved name is not found.
  EXPECT_EQ(CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);
  EXPECT_EQ(CreateFileW(u"\\\\.\\pipe\\nobody", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(WaitNamedPipeW(u"\\\\.\\pipe\\nobody", 100));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(WaitNamedPipeW(kPipe, 100));

  // A long name works too (its socket goes through the folder's descriptor).
  HANDLE longServer = CreateNamedPipeW(longName.c_str(), PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
  ASSERT_NE(longServer, INVALID_HANDLE_VALUE);
  std::thread client([&] {
    HANDLE c = CreateFileW(longName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(plat::WritePipeText(c, u"Exit/", false));
    CloseHandle(c);
  });
  ASSERT_TRUE(ConnectNamedPipe(longServer, nullptr));
  std::u16string text;
  EXPECT_TRUE(plat::ReadPipeText(longServer, 2048, text));
  EXPECT_EQ(text, u"Exit/");
  client.join();
  CloseHandle(longServer);

  // A server blocked in ConnectNamedPipe is woken from another thread.
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plat::StopPipeServer(server_);
  });
  EXPECT_FALSE(ConnectNamedPipe(server_, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  stopper.join();
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;
  EXPECT_FALSE(WaitNamedPipeW(kPipe, 100));
  // Closed servers leave no socket or lock file behind.
  EXPECT_EQ(SocketAndLockFiles(), std::vector<std::string>{});
}

TEST_F(Pipes, MessagesAndRepliesAcrossProcesses) {
  // Three messages on one connection stay three, UTF-16 and NUL included.
  HANDLE a = Peer({"send", kPipeUtf8, "IDOK", "ShowSM/Pr\xC3\xAFnter \xE2\x98\x83/", "x", "UpdateStatus/P/7/"});
  auto messages = ServeOne(nullptr, true);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], std::u16string(u"ShowSM/Pr\u00EFnter \u2603/\0", 18));
  EXPECT_EQ(messages[1], std::u16string(u"x\0", 2));
  EXPECT_EQ(messages[2], std::u16string(u"UpdateStatus/P/7/\0", 18));
  EXPECT_EQ(Finish(a), 0);  // it read "IDOK" (8 bytes, no terminator)

  // The bytes on the wire are UTF-16LE.
  EXPECT_EQ(plat::EncodeUtf16Le(u"I\u2603"), std::string("I\0\x03\x26", 4));
  const char odd[] = {'I', 0, 'D', 0, 'x'};
  EXPECT_EQ(plat::DecodeUtf16Le(odd, 5), u"ID");
}

TEST_F(Pipes, SilentClientTimedOutWhileOthersAreServed) {
  // Generous enough that a slow (loaded, sanitized) sender still gets its
  // message in; only the silent client sends nothing at all.
  ASSERT_TRUE(plat::SetPipeClientTimeout(server_, 3000));
  // Connected first, here, so it is first in line whatever the machine's pace.
  HANDLE silent = CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  HANDLE b = Peer({"send", kPipeUtf8, "-", "PageEnd/P/1/2/"});
  HANDLE c = Peer({"send", kPipeUtf8, "-", "EndPrintJob/P/1/"});
  int served = 0, timedOut = 0;
  const auto start = std::chrono::steady_clock::now();
  while (served < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
    DWORD error = 0;
    auto messages = ServeOne(&error);
    served += int(messages.size());
    if (messages.empty() && error == ERROR_SEM_TIMEOUT) ++timedOut;
  }
  EXPECT_EQ(served, 2);
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(Finish(b), 0);
  EXPECT_EQ(Finish(c), 0);
  // It sees the server close the connection.
  char byte = 0;
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(silent, &byte, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
  CloseHandle(silent);
}

TEST_F(Pipes, OversizedMessageRefused) {
  HANDLE big = Peer({"big", kPipeUtf8, "4098"});
  DWORD error = 0;
  EXPECT_TRUE(ServeOne(&error).empty());
  EXPECT_EQ(error, ERROR_MORE_DATA);
  EXPECT_EQ(Finish(big), 0);
  // The next client, at the limit exactly, is served.
  HANDLE fits = Peer({"big", kPipeUtf8, "4096"});
  ASSERT_TRUE(ConnectNamedPipe(server_, nullptr));
  std::u16string text;
  EXPECT_TRUE(plat::ReadPipeText(server_, 4096, text));
  EXPECT_EQ(text.size(), 2048u);
  DisconnectNamedPipe(server_);
  EXPECT_EQ(Finish(fits), 0);
}

TEST_F(Pipes, ClientOfServerInAnotherProcess) {
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;
  HANDLE serve = Peer({"serve", kPipeUtf8, "1"});
  HANDLE client = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 100 && client == INVALID_HANDLE_VALUE; ++i) {
    client = CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  DWORD mode = PIPE_READMODE_MESSAGE;
  EXPECT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
  EXPECT_TRUE(plat::WritePipeText(client, u"ShowSM/P/", true));
  char reply[512] = {};
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(client, reply, 256, &n, nullptr));
  EXPECT_EQ(std::string(reply, n), std::string("I\0D\0O\0K\0", 8));
  EXPECT_FALSE(ReadFile(client, reply, 256, &n, nullptr));  // served and closed: no SIGPIPE, no hang
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_FALSE(WriteFile(client, "x\0", 2, &n, nullptr));
  CloseHandle(client);
  EXPECT_EQ(Finish(serve), 0);

  // A server that was killed leaves its socket behind: not found, and a
  // new server takes the name over.
  serve = Peer({"serve", kPipeUtf8, "5"});
  for (int i = 0; i < 100 && !WaitNamedPipeW(kPipe, 10); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  TerminateProcess(serve, 1);
  WaitForSingleObject(serve, INFINITE);
  CloseHandle(serve);
  EXPECT_EQ(CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  server_ = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr);
  EXPECT_NE(server_, INVALID_HANDLE_VALUE);
}

TEST_F(Pipes, PeerOfAnotherUserRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // Let the other user reach the socket, so only the server's check stands.
  const auto socketPath = plat::PipeSocketPath(kPipe);
  std::vector<std::filesystem::path> opened;
  for (auto p = socketPath.parent_path(); p != Root().parent_path(); p = p.parent_path()) {
    ::chmod(p.c_str(), 0711);
    opened.push_back(p);
  }
  ::chmod(socketPath.c_str(), 0666);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    // Straight to the socket: the other user's own runtime folder is not this one.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    [[maybe_unused]] auto sent = ::send(fd, "E\0v\0i\0l\0\0\0", 10, MSG_NOSIGNAL);
    char reply[16];
    // Refused: the connection is closed without an answer.
    ::_exit(::recv(fd, reply, sizeof reply, 0) <= 0 ? 0 : 4);
  }
  std::vector<std::u16string> messages;
  std::thread serving([&] { messages = ServeOne(); });
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (const auto& p : opened) ::chmod(p.c_str(), 0700);
  HANDLE own = Peer({"send", kPipeUtf8, "-", "ShowSM/P/"});
  serving.join();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], std::u16string(u"ShowSM/P/\0", 10));
  EXPECT_EQ(Finish(own), 0);
}

}  // namespace
