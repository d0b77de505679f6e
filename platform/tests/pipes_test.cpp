#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/errors.h"
#include "platform/pipes.h"
#include "platform/tempfiles.h"

namespace {

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", root_.path().c_str(), 1);
  }
  plat::TempFolderGuard root_{"v350-pipes-"};
};

TEST_F(PipeTest, InProcessMessagesAndErrors) {
  const char16_t* name = u"\\\\.\\pipe\\Testnamedpipe";
  EXPECT_EQ(CreateFileW(u"\\\\.\\PIPE\\testNAMEDpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  HANDLE server = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                   PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX, 0, 1, 0, 0, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

  std::thread client([] {
    HANDLE c = CreateFileW(u"\\\\.\\PIPE\\testNAMEDpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(c, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(plat::WritePipeText(c, u"ShowSM/P/", true));
    EXPECT_TRUE(plat::WritePipeText(c, u"two", false));
    char reply[512] = {};
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(c, reply, 256, &n, nullptr));
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(plat::DecodeUtf16Le(reply, n), u"IDOK");
    CloseHandle(c);
  });
  ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
  std::u16string text;
  ASSERT_TRUE(plat::ReadPipeText(server, 4096, text));
  EXPECT_EQ(text, std::u16string(u"ShowSM/P/\0", 10));
  ASSERT_TRUE(plat::ReadPipeText(server, 4096, text));
  EXPECT_EQ(text, u"two");
  EXPECT_TRUE(plat::WritePipeText(server, u"IDOK", false));
  EXPECT_FALSE(plat::ReadPipeText(server, 4096, text));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  DisconnectNamedPipe(server);
  client.join();

  // A blocked server is woken from another thread.
  std::thread stopper([server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    plat::StopPipeServer(server);
  });
  EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);
  stopper.join();
  EXPECT_TRUE(CloseHandle(server));
  EXPECT_FALSE(WaitNamedPipeW(name, 100));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
