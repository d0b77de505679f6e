// The built program as a process: its title shows in the window-title
// registry, a job message reaches it, and SIGTERM ends it cleanly, also in
// the middle of an exchange with a printer that never answers or never
// stops sending.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/tests/started_program.h"
#include "testing/rudepeer.h"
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

// SIGTERM while the tool's first exchanges run against a printer on the
// queue's port that takes every byte and never answers, or that sends bytes
// without end (the link's settings are the defaults): the tool ends within
// 2 s as SIGTERM ends it at rest, and shows no box after the signal for the
// exchange the end cut short.
TEST(UtilityToolProcess, EndsWithinTwoSecondsOfSigtermInTheMiddleOfAnExchange) {
  for (auto kind : {vtest::RudePeer::Kind::kSilent, vtest::RudePeer::Kind::kFlooding}) {
    SCOPED_TRACE(int(kind));
    sim::ToolMachine machine;
    ASSERT_TRUE(machine.ok());
    vtest::RudePeer peer(kind);
    ASSERT_NE(peer.Port(), 0);
    ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
    machine.WriteLinkFile(peer.Port());
    const std::filesystem::path root = getenv("V350_ROOT");
    DWORD pid = 0;
    HANDLE program = testsupport::StartWithSnapshots("Tavrolin UtilityTool", {"Card", "P"}, root / "pictures", &pid);
    ASSERT_NE(program, nullptr);
    testsupport::Reaper reaper{program};
    ASSERT_TRUE(testsupport::WaitForTitle(u"Card P_UtilityTool", 30).has_value());
    // The tool's first exchanges have opened the port: a command is out and
    // its reply awaited, or the flood fails each command before it goes.
    for (int i = 0; i < 3000 && peer.Connections() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(peer.Connections(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::filesystem::path uiLog = root / "log" / "ui.log";
    std::error_code none;
    const auto logged = std::filesystem::exists(uiLog) ? std::filesystem::file_size(uiLog, none) : 0;
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(testsupport::TerminateAndWait(program, pid, 20000), 0);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LE(tookMs, testsupport::kEndAfterSignalMs);
    RecordProperty(kind == vtest::RudePeer::Kind::kSilent ? "silent_end_ms" : "flooding_end_ms", int(tookMs));
    std::ifstream log(uiLog);
    log.seekg(std::streamoff(logged));
    const std::string since{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(since.find("messagebox"), std::string::npos) << since;
  }
}

}  // namespace
