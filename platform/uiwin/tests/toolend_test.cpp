// The encoding tool as built, with real windows: SIGTERM while Read card
// runs ends it within 2 s whatever the printer does, at the link's default
// settings.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "encoder/stripecoderdlg.h"
#include "platform/folders.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/rudepeer.h"
#include "testing/toolmachine.h"
#include "testing/windowedprogram.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

// Read card against a card that never reaches the encoder (the tool's
// passes and pauses go on), a printer that never answers, and one that
// sends bytes without end: SIGTERM ends the tool as it ends it at rest,
// without a box after the signal.
TEST_F(Xvfb, TheEncodingToolEndsWithinTwoSecondsOfSigtermInTheMiddleOfReadCard) {
  const struct {
    const char* name;
    int peer;  // -1 the simulated printer, else a RudePeer::Kind
  } cases[] = {{"card never at the encoder", -1},
               {"silent", int(vtest::RudePeer::Kind::kSilent)},
               {"flooding", int(vtest::RudePeer::Kind::kFlooding)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ToolMachine machine;
    ASSERT_TRUE(machine.ok());
    machine.printer().LoadCards({sim::CardWithTracks("%B4111111111111111^DOE/JOHN^2512101?", "", "")});
    sim::CardKnobs knobs;
    knobs.stopsShortOf = 5;  // the encoder's position
    machine.printer().SetCardKnobs(knobs);
    std::unique_ptr<vtest::RudePeer> peer;
    if (c.peer >= 0) {
      peer = std::make_unique<vtest::RudePeer>(vtest::RudePeer::Kind(c.peer));
      ASSERT_NE(peer->Port(), 0);
    }
    ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
    std::filesystem::create_directories(plat::SystemFolder());
    std::ofstream(plat::SystemFolder() / "PrinterLink.ini")
        << "[PrinterLink]\nTcpPort=" << (peer ? peer->Port() : machine.printer().TcpPort())
        << "\nUdpPort=" << machine.printer().UdpPort() << "\n";
    const std::filesystem::path root = getenv("V350_ROOT");
    const std::filesystem::path pictures = root / "pictures";
    vtest::WindowedProgram tool("TavrolinEncodingTool", {"Card", "P"}, pictures);
    ASSERT_TRUE(tool.started());
    const auto owner = testsupport::WaitForTitle(u"Card P Encoding Tool", 60);
    ASSERT_TRUE(owner.has_value());
    const Window window = XWindowOf(owner->processId, owner->windowId);
    ASSERT_NE(window, 0u);
    RECT read{};
    ASSERT_TRUE(vtest::WaitUntil([&] {
      const auto at = ShownControls(pictures / "Card P Encoding Tool-1-shown-controls.txt");
      if (at.count(encoder::IDC_READ_CARD)) read = at.at(encoder::IDC_READ_CARD);
      return read.right > read.left;
    }));
    XClient x;
    ASSERT_TRUE(x.get());
    x.Click(window, (read.left + read.right) / 2, (read.top + read.bottom) / 2);
    // The operation runs: frames reach the printer.
    ASSERT_TRUE(vtest::WaitUntil([&] { return peer ? peer->Received() > 0 : machine.printer().Frames().size() > 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::filesystem::path uiLog = root / "log" / "ui.log";
    std::error_code none;
    const auto logged = std::filesystem::exists(uiLog) ? std::filesystem::file_size(uiLog, none) : 0;
    const auto signalled = std::chrono::steady_clock::now();
    EXPECT_EQ(tool.End(), 0);
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
    EXPECT_LE(tookMs, 2000);
    RecordProperty(std::string(c.name) + " end ms", int(tookMs));
    std::ifstream log(uiLog);
    log.seekg(std::streamoff(logged));
    const std::string since{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_EQ(since.find("messagebox"), std::string::npos) << since;
  }
}

}  // namespace
