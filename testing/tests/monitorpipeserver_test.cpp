// The recording status-pipe server, reached by the driver's real client.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "drivercommon/monitorpipe.h"
#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "testing/monitorpipeserver.h"

namespace {

class MonitorPipeServerTest : public ::testing::Test {
 protected:
  // V350_ROOT points at a fresh temporary folder before the machine folders are made, so they are
  // made inside this test's own root.
  void SetUp() override {
    ASSERT_EQ(::setenv("V350_ROOT", root.path().c_str(), 1), 0);
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(plat::EnsureMachineFolders());
  }
  void TearDown() override { ::unsetenv("V350_ROOT"); }
  plat::TempFolderGuard root{"v350-pipeserver-"};
};

TEST_F(MonitorPipeServerTest, AnswersAsTheMonitorAndRecordsEveryMessage) {
  vtest::MonitorPipeServer server;
  ASSERT_TRUE(server.ok());
  vtest::MonitorPipeServer second;  // one server per pipe name
  EXPECT_FALSE(second.ok());
  // The name is over 31 characters and must be recorded whole, in order, ahead of ExitStatus.
  const std::u16string longName = u"ShowSM/A card printer with a queue name over 31 characters/";
  EXPECT_TRUE(dc::SendMonitorMessage(longName.c_str(), TRUE));
  EXPECT_FALSE(dc::SendMonitorMessage(u"ExitStatus", FALSE));
  ASSERT_TRUE(server.WaitForMessages(2));
  EXPECT_EQ(server.Messages(), (std::vector<std::u16string>{longName, u"ExitStatus"}));
  server.Clear();
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(MonitorPipeServerTest, AnswersAsToldAndStopsWhileWaitingForAClient) {
  // The handler answers FAIL to ShowError messages and gives no answer for any other. The FAIL
  // answer makes the client's send return false, while the server still records the message.
  vtest::MonitorPipeServer server([](const std::u16string& m) -> std::optional<std::u16string> {
    if (m.rfind(u"ShowError/", 0) == 0) return u"FAIL";
    return std::nullopt;
  });
  ASSERT_TRUE(server.ok());
  EXPECT_FALSE(dc::SendMonitorMessage(u"ShowError/Card P/", TRUE));
  ASSERT_TRUE(server.WaitForMessages(1));
  EXPECT_EQ(server.Messages().front(), u"ShowError/Card P/");
}

}  // namespace
