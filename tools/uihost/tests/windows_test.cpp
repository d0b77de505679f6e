// The UI host and the platform tool with real windows under Xvfb: a sheet
// left to the user, a box no script line answers, a resource module's
// template shown by the platform tool and a queue's sheet opened through it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/module.h"
#include "platform/ui/display.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "platform/unidrv/sheethost.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/monitorpipeserver.h"
#include "testing/windowedprogram.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = V350_TEST_BIN_DIR;

// A control that shows as a widget once the display has caught up.
bool Shown(HWND control) { return control && vtest::WaitUntil([&] { return Input(control, "read") != ""; }); }

// The ribbon check's box, which no line answers, waits for the user's click
// while the script holds still; after "wait" the sheet is the user's until
// its OK, whose settings are stored.
TEST_F(Xvfb, TheUserAnswersTheBoxesNoLineAnswersAndClosesTheSheetAfterWait) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  UiHostOptions o;
  o.printer = u"Card P";
  o.plugin = machine.PluginPath();
  std::string error;
  ASSERT_TRUE(ParseUiScript("page 4\nwait\n", &o.script, &error)) << error;
  auto run = std::async(std::launch::async, [&o] { return RunUiHost(o); });

  HWND box = nullptr;  // captioned with the queue's name
  ASSERT_TRUE(vtest::WaitUntil([&] { return (box = plat::ui::FindProcessWindow(u"Card P")) != nullptr; }));
  ASSERT_TRUE(Shown(GetDlgItem(box, IDOK)));
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_TRUE(IsWindow(box));  // the script did not act on it
  EXPECT_EQ(Input(GetDlgItem(box, IDOK), "click"), "ok");

  HWND sheet = plat::ui::FindProcessWindow(SheetCaption(u"Card P", true));
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(vtest::WaitUntil([&] { return IsWindowVisible(plat::ui::FindControl(sheet, 1295)); }));  // Maintenance
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // the user's now
  ASSERT_TRUE(Shown(GetDlgItem(sheet, IDOK)));
  EXPECT_EQ(Input(GetDlgItem(sheet, IDOK), "click"), "ok");
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const UiHostResult r = run.get();
  EXPECT_EQ(r.exitCode, 0) << r.message;
  ASSERT_EQ(r.sheets.size(), 1u);
  EXPECT_EQ(r.sheets[0].result, CPSUI_OK);
  EXPECT_FALSE(machine.StoredDevMode(u"Card P").empty());
}

TEST_F(Xvfb, ThePlatformToolShowsAModulesTemplateWithItsPictures) {
  const fs::path pictures = root_.path() / "pictures";
  // The test print dialog: its picture #1152, and no owner-drawn area,
  // which the display may paint after the shown pair is taken.
  vtest::WindowedProgram tool("v350machine", {"show-dialog", kBin + "/libTavrolinRC.so", "1134"}, pictures);
  ASSERT_TRUE(tool.started());
  const std::string base = (pictures / "Test print-1-shown").string();
  EXPECT_EQ(vtest::ComparePair(base, 60, kKeep, "show-dialog-1134").failures, "") << "pictures kept in " << kKeep;
  HMODULE rc = plat::LoadModule(kBin + "/libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(ShowsBitmap(base + "-screen.png", rc, 1152));  // the picture, not its name
  plat::FreeModule(rc);
  EXPECT_EQ(tool.End(), 0);
}

// The document sheet through v350ui, with its windows: the ribbon check's
// box waits for the user over the sheet (its pair holds still, where the
// sheet's first one may catch its page coming); SIGTERM closes the box and
// cancels the sheet.
TEST_F(Xvfb, ThePlatformToolOpensAQueuesSheetThroughTheUiHost) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  const fs::path pictures = machine.Scratch() / "pictures";
  vtest::WindowedProgram tool("v350machine", {"open-sheet", "Card P", "document"}, pictures);
  ASSERT_TRUE(tool.started());
  const std::string box = (pictures / "Card P-1-shown").string();
  EXPECT_EQ(vtest::ComparePair(box, 60, kKeep, "open-sheet-box").failures, "") << "pictures kept in " << kKeep;
  const std::string sheet = (pictures / (plat::ui::SnapshotFileName(SheetCaption(u"Card P", true)) + "-1-shown")).string();
  EXPECT_TRUE(fs::exists(sheet + ".png"));
  EXPECT_TRUE(fs::exists(sheet + "-screen.png"));
  EXPECT_EQ(tool.End(), 0);
  EXPECT_TRUE(machine.StoredDevMode(u"Card P").empty());  // cancelled
}

}  // namespace
