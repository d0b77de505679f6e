// The built program as a process: its title shows in the window-title
// registry, a job message reaches it, and SIGTERM ends it cleanly.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/tests/started_program.h"
#include "testing/toolmachine.h"
#include "utility/jobpipe.h"

namespace {

TEST(UtilityToolProcess, ShowsItsTitleTakesAJobAndEndsCleanlyOnSigterm) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  machine.printer().SetState(sim::UtilityPrinterState());
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  std::filesystem::create_directories(plat::SystemFolder());
  {
    std::ofstream ini(plat::SystemFolder() / "PrinterLink.ini");
    ini << "[PrinterLink]\nTcpPort=" << machine.printer().TcpPort() << "\nUdpPort=" << machine.printer().UdpPort()
        << "\nTcpPollMs=20\n";
  }
  const char* root = getenv("V350_ROOT");
  ASSERT_NE(root, nullptr);
  const std::filesystem::path pictures = std::filesystem::path(root) / "pictures";
  DWORD pid = 0;
  HANDLE program = testsupport::StartWithSnapshots("Tavrolin UtilityTool", {"Card", "P"}, pictures, &pid);
  ASSERT_NE(program, nullptr);
  testsupport::Reaper reaper{program};
  const auto owner = testsupport::WaitForTitle(u"Card P_UtilityTool", 30);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->processId, pid);

  // "StartPrintJob" is answered once the tool has given up the printer.
  std::string reply;
  ASSERT_TRUE(sim::SendPipeMessage(utility::JobPipeName(u"Card P"), u"StartPrintJob", true, utility::kJobMessageMax,
                                   &reply, 30000));
  EXPECT_EQ(reply.size(), utility::kJobMessageMax);
  EXPECT_EQ(reply.substr(0, 4), std::string("S\0t\0", 4));
  ASSERT_TRUE(sim::SendPipeMessage(utility::JobPipeName(u"Card P"), u"EndPrintJob", true, 0, nullptr, 30000));

  // 0, not 128 + SIGTERM: the dialog closed and the program returned.
  EXPECT_EQ(testsupport::TerminateAndWait(program, pid, 60000), 0);
  EXPECT_FALSE(plat::FindWindowByTitle(u"Card P_UtilityTool").has_value());
  EXPECT_TRUE(std::filesystem::exists(pictures / "Card P_UtilityTool-1-closed.png"));
}

}  // namespace
