// The encoding tool and the utility tool as built, with real windows:
// SIGTERM in the middle of an operation ends them within 2 s whatever the
// printer does, at the link's and the tools' default settings.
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
#include "platform/ui/snapshot.h"
#include "utility/maindialogtemplate.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/rudepeer.h"
#include "testing/toolmachine.h"
#include "testing/windowedprogram.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

// Where the control shows in the program's window, once its list is written.
RECT ControlOf(const std::filesystem::path& pictures, const std::u16string& title, int id) {
  RECT at{};
  vtest::WaitUntil([&] {
    const auto shown = ShownControls(pictures / (plat::ui::SnapshotFileName(title) + "-1-shown-controls.txt"));
    if (shown.count(id)) at = shown.at(id);
    return at.right > at.left;
  });
  return at;
}

// SIGTERM to the program; its end within 2 s with status 0 (as at rest),
// and no box after the signal. The time it took is kept as a property.
void ExpectQuickQuietEnd(vtest::WindowedProgram& program, const std::string& name) {
  const std::filesystem::path uiLog = std::filesystem::path(getenv("V350_ROOT")) / "log" / "ui.log";
  std::error_code none;
  const auto logged = std::filesystem::exists(uiLog) ? std::filesystem::file_size(uiLog, none) : 0;
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(program.End(), 0);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LE(tookMs, testsupport::kEndAfterSignalMs);
  testing::Test::RecordProperty(name + " end ms", int(tookMs));
  std::ifstream log(uiLog);
  log.seekg(std::streamoff(logged));
  const std::string since{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  EXPECT_EQ(since.find("messagebox"), std::string::npos) << since;
}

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
    machine.WriteLinkFile(peer ? peer->Port() : 0);
    const std::filesystem::path pictures = std::filesystem::path(getenv("V350_ROOT")) / "pictures";
    vtest::WindowedProgram tool("TavrolinEncodingTool", {"Card", "P"}, pictures);
    ASSERT_TRUE(tool.started());
    const auto owner = testsupport::WaitForTitle(u"Card P Encoding Tool", 60);
    ASSERT_TRUE(owner.has_value());
    const Window window = XWindowOf(owner->processId, owner->windowId);
    ASSERT_NE(window, 0u);
    const RECT read = ControlOf(pictures, u"Card P Encoding Tool", encoder::IDC_READ_CARD);
    ASSERT_GT(read.right, read.left);
    XClient x;
    ASSERT_TRUE(x.get());
    x.Click(window, (read.left + read.right) / 2, (read.top + read.bottom) / 2);
    // The operation runs: the port opens with the first press (a flooding
    // peer's bytes then fail each command before it goes), frames reach the
    // simulated printer.
    ASSERT_TRUE(
        vtest::WaitUntil([&] { return peer ? peer->Connections() > 0 : machine.printer().Frames().size() > 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ExpectQuickQuietEnd(tool, c.name);
  }
}

// "Restore All", after which the printer stays silent: SIGTERM while the
// tool waits for it to come back (its first pause over, a status read of
// the wait's running) ends the tool within 2 s.
TEST_F(Xvfb, TheUtilityToolEndsWithinTwoSecondsOfSigtermWhileItWaitsForThePrinterBack) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  machine.printer().SetState(sim::UtilityPrinterState());
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  machine.WriteLinkFile();
  const std::filesystem::path pictures = std::filesystem::path(getenv("V350_ROOT")) / "pictures";
  vtest::WindowedProgram tool("Tavrolin UtilityTool", {"Card", "P"}, pictures);
  ASSERT_TRUE(tool.started());
  const auto owner = testsupport::WaitForTitle(u"Card P_UtilityTool", 60);
  ASSERT_TRUE(owner.has_value());
  const Window window = XWindowOf(owner->processId, owner->windowId);
  ASSERT_NE(window, 0u);
  const RECT restore = ControlOf(pictures, u"Card P_UtilityTool", utility::IDC_RESTORE_ALL);
  ASSERT_GT(restore.right, restore.left);
  auto restored = [&] {
    for (const auto& f : machine.printer().Frames())
      if (f.bytes.size() >= 3 && f.bytes[0] == 0x1D && f.bytes[1] == 0x02 && f.bytes[2] == 0x40) return true;
    return false;
  };
  // The button is off while the first read runs: clicked until it acts.
  XClient x;
  ASSERT_TRUE(x.get());
  for (int i = 0; i < 40 && !restored(); ++i) {
    x.Click(window, (restore.left + restore.right) / 2, (restore.top + restore.bottom) / 2);
    vtest::WaitUntil(restored, std::chrono::seconds(3));
  }
  ASSERT_TRUE(restored());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // answered; the wait's first pause runs
  machine.printer().SetSilent(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(5200));
  ExpectQuickQuietEnd(tool, "waiting for the printer");
}

}  // namespace
