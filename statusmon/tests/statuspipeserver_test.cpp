#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/errors.h"
#include "platform/pipes.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "statusmon/statuspipeserver.h"

using namespace statusmon;

namespace {
// A fresh stand-in root and a running server on the real status pipe.
class PipeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    setenv("V350_ROOT", root_.path().c_str(), 1);
    host_.messageBox = [](const std::u16string&, const std::u16string&, UINT) { return 1; };
    // Long enough that a loaded client between its connection and its
    // message is not taken for a silent one.
    ASSERT_TRUE(server_.Create(StatusPipeName(u"TavrolinSM"), 3000));
    thread_ = std::thread([this] { server_.Run(); });
  }
  void TearDown() override {
    server_.Stop();
    thread_.join();
    unsetenv("V350_ROOT");
  }

  // Sends raw bytes as one message; returns the reply bytes ("" if none).
  std::string Exchange(const std::string& bytes) {
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 200 && h == INVALID_HANDLE_VALUE; ++i) {
      h = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                      nullptr);
      if (h == INVALID_HANDLE_VALUE) WaitNamedPipeW(u"\\\\.\\pipe\\Tavrolinnamedpipe", 1000);
    }
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    if (h == INVALID_HANDLE_VALUE) return "<no pipe>";
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    char reply[16] = {};
    DWORD got = 0;
    std::string out;
    if (ReadFile(h, reply, sizeof reply, &got, nullptr)) out.assign(reply, got);
    CloseHandle(h);
    return out;
  }
  std::string Send(std::u16string_view text) { return Exchange(EncodeStatusMessage(text)); }

  plat::TempFolderGuard root_{"v350-sm-"};
  StatusMonitorHost host_;
  StatusServerCore core_{host_};
  StatusPipeServer server_{core_};
  std::thread thread_;
};

const std::string kIdOk("I\0D\0O\0K\0", 8);
}  // namespace

TEST(StatusPipeName, FromProgramFile) {
  EXPECT_EQ(StatusPipeName(u"TavrolinSM"), u"\\\\.\\pipe\\TAVROLINnamedpipe");
  EXPECT_EQ(StatusPipeName(u"TavrolinSM.exe"), u"\\\\.\\pipe\\TAVROLINnamedpipe");
  EXPECT_EQ(StatusPipeName(u"othersm"), u"\\\\.\\pipe\\OTHERnamedpipe");
  EXPECT_EQ(StatusPipeName(std::u16string(60, u'a')), u"\\\\.\\pipe\\" + std::u16string(49, u'A') + u"namedpipe");
}

TEST_F(PipeServerTest, RepliesOverTheRealPipe) {
  EXPECT_EQ(Send(u"ShowSM/P/"), kIdOk);
  EXPECT_EQ(Send(u"UpdateStatus/P/1/0/0/0/0/"), "");  // not answered
  EXPECT_EQ(Send(u"Nonsense/P/"), "");
  // 4096 bytes are read; one unit more is dropped without a reply.
  std::u16string fill(2048 - 1 - 10, u'x');
  EXPECT_EQ(Send(u"ShowSM/Q/" + fill + u"/"), kIdOk);
  EXPECT_EQ(Send(u"ShowSM/R/" + fill + u"x/"), "");
  EXPECT_EQ(Exchange(std::string("\x01\x02\x03", 3)), "");
}

TEST_F(PipeServerTest, SilentAndVanishingClientsDoNotStopTheServer) {
  HANDLE silent = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  // A client that leaves before its reply.
  HANDLE leaver = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (leaver != INVALID_HANDLE_VALUE) {
    std::string bytes = EncodeStatusMessage(u"ShowSM/P/");
    DWORD n = 0;
    WriteFile(leaver, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(leaver);
  }
  EXPECT_EQ(Send(u"ShowSM/P/"), kIdOk);  // served once the silent one timed out
  CloseHandle(silent);
}

// A stop (SIGTERM) that lands before the pipe exists or while it is made
// still ends Run(), and Close() then removes the socket and lock files.
TEST(PipeServerStop, EarlyStopEndsTheServerAndLeavesNoFiles) {
  for (bool duringCreate : {false, true}) {
    SCOPED_TRACE(duringCreate ? "stop while the pipe is made" : "stop before the pipe is made");
    plat::TempFolderGuard root("v350-sm-");
    ASSERT_TRUE(root.ok());
    setenv("V350_ROOT", root.path().c_str(), 1);
    StatusMonitorHost host;
    StatusServerCore core(host);
    StatusPipeServer server(core);
    if (duringCreate)
      server.SetAfterCreateHook([&] { server.Stop(); });
    else
      server.Stop();
    const std::u16string name = StatusPipeName(u"TavrolinSM");
    ASSERT_TRUE(server.Create(name, 300));
    auto ended = std::async(std::launch::async, [&] { server.Run(); });
    bool stopped = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(stopped) << "the stop was lost; the server still serves";
    if (!stopped) {  // let the test end: the server's own exit message
      HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      std::string bytes = EncodeStatusMessage(u"ExitStatus");
      DWORD n = 0;
      WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
      CloseHandle(h);
    }
    ended.get();
    server.Close();
    auto socket = plat::PipeSocketPath(name);
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(socket).replace_extension(".lock")));
    unsetenv("V350_ROOT");
  }
}
