/*
 * Exercises the UI test kit against one modal test dialog. UiScript queues steps that run while
 * DialogBoxIndirectParamW runs the dialog: typing, clicks, box answers, file choices, clock
 * advances, snapshots and callbacks. It raises a nonfatal failure when the dialog goes idle with
 * no step left or ends with steps untaken. UiDriver acts from another thread on a dialog shown by
 * a UI thread, with a bounded wait, and UiRecorder collects focus and box events. The fixture
 * points V350_ROOT and the UI log at a fresh temporary folder per test. The last test checks the
 * file-dialog record's layout, headless cancelling and answers supplied by a provider.
 */
#include "testing/uitestkit.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/prsht.h"

using namespace plat::ui;

namespace {

// The path the test dialog's Browse got.
std::u16string g_chosenPath;

// Style shared by the interactive controls; the label (104) leaves out WS_TABSTOP.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// 100 is the plain edit, 101 the password edit, 102 Save, 103 Browse, and 104 the label the
// procedure writes its results into.
const ControlTemplate kControls[] = {
    {IDOK, u"Button", u"OK", 10, 80, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 70, 80, 50, 14, kChild, 0},
    {100, u"Edit", u"", 10, 10, 80, 12, kChild, 0},
    {101, u"Edit", u"", 10, 26, 80, 12, kChild | ES_PASSWORD, 0},
    {102, u"Button", u"Save", 100, 10, 50, 14, kChild, 0},
    {103, u"Button", u"Browse", 100, 26, 50, 14, kChild, 0},
    {104, u"Static", u"", 10, 42, 150, 10, WS_CHILD | WS_VISIBLE, 0},
};
// The controls count comes from the array itself, so adding a control keeps the two in step.
const DialogTemplate kDialog = {1, u"Kit Test", nullptr, 8, 0, 0, 200, 100, WS_POPUP | WS_CAPTION, 0, kControls,
                                std::size(kControls)};

// Save asks before it saves; Browse shows the chosen file; a tick of the
// timer writes "tick" into the label.
INT_PTR Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      // One-shot one-second timer; under the virtual clock, the script's AdvanceClock(1000) makes
      // it fire.
      SetTimer(dlg, 1, 1000, nullptr);
      return TRUE;
    case WM_TIMER:
      // Killed on the first tick, so the label is written only once.
      KillTimer(dlg, 1);
      SetDlgItemTextW(dlg, 104, u"tick");
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
        case IDCANCEL:
          // The dialog's result is the button id, which the tests compare with IDOK or IDCANCEL.
          EndDialog(dlg, LOWORD(wp));
          return TRUE;
        case 102:
          // Any answer but Yes leaves the label as it was, which is why the driver test sees an
          // empty label after No.
          if (MessageBoxW(dlg, u"Save the settings?", u"Kit Test", MB_YESNO) == IDYES)
            SetDlgItemTextW(dlg, 104, u"saved");
          return TRUE;
        case 103: {
          // The whole path is kept; the label shows the name alone, so that
          // it fits whatever the temporary folder's length.
          WCHAR file[1024] = {};
          OPENFILENAMEW ofn{};
          ofn.lStructSize = sizeof ofn;
          ofn.hwndOwner = dlg;
          // The filter is NUL-terminated description and pattern pairs ending in an extra NUL; the
          // kit reports its pattern as "*.bmp".
          ofn.lpstrFilter = u"bitmap files(*.bmp)\0*.bmp\0";
          ofn.nFilterIndex = 1;
          ofn.lpstrFile = file;
          ofn.nMaxFile = 1024;
          ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
          const bool chosen = GetOpenFileNameW(&ofn);
          // nFileOffset is the index of the name within the full path, so file + nFileOffset is
          // the name alone. A cancel clears g_chosenPath and shows "none".
          g_chosenPath = chosen ? file : u"";
          SetDlgItemTextW(dlg, 104, chosen ? file + ofn.nFileOffset : u"none");
          return TRUE;
        }
      }
      // Any other command id is left to default handling.
      return FALSE;
    default:
      return FALSE;
  }
}

// Reads the label's (104) text through the kit's ReadControl.
std::u16string Label(HWND dlg) {
  ControlState s;
  ReadControl(GetDlgItem(dlg, 104), &s);
  return s.text;
}

class KitTest : public ::testing::Test {
 protected:
  // Each test gets its own root, with the UI log at root/ui.log that Log() reads back; overwrite=1
  // replaces values left by earlier tests.
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    setenv("V350_UI_LOG", (root_.path() / "ui.log").c_str(), 1);
  }
  void TearDown() override {
    // Turns the virtual clock off even after a test that turned it on, so the next test starts on
    // the real clock.
    plat::UseVirtualClock(false);
    unsetenv("V350_UI_LOG");
    unsetenv("V350_ROOT");
  }
  // Returns the whole log as one string, empty when no log was written.
  std::string Log() {
    std::ifstream in(root_.path() / "ui.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  plat::TempFolderGuard root_{"v350-kit-"};
};

// With an empty script the kit is expected to raise a nonfatal failure and close the dialog rather
// than wait.
void RunWithoutSteps() {
  vtest::UiScript script;
  DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
}

// The OK click ends the dialog before the box answer can be used, leaving that step untaken.
void RunWithUnusedBox() {
  vtest::UiScript script;
  script.Click(IDOK).AnswerBox(u"never", IDOK);
  DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
}

}  // namespace

TEST_F(KitTest, ScriptDrivesAModalDialog) {
  // With the virtual clock, AdvanceClock(1000) fires the one-second timer without waiting.
  plat::UseVirtualClock(true);
  // The file dialog takes a file in a folder that is there.
  std::filesystem::create_directories(root_.path() / "cards");
  // The cards folder must exist because Browse asks with OFN_PATHMUSTEXIST.
  std::ofstream(root_.path() / "cards" / "front.bmp") << "BM";
  const std::string front = (root_.path() / "cards" / "front.bmp").string();
  vtest::UiScript script;
  script.SetSnapshotFolder(root_.path().string());
  HWND seen = nullptr;
  // Steps run in order as the dialog becomes idle. AnswerBox answers the box raised by Click(102),
  // given part of its text, and each Do gets the dialog's window.
  script.Type(100, u"name")
      .Type(101, u"secret")
      .Click(102)
      .AnswerBox(u"Save the settings", IDYES)
      .Do([&](HWND dlg) {
        seen = dlg;
        EXPECT_EQ(Label(dlg), u"saved");
      })
      .Click(103)
      .ChooseFile(plat::Utf8ToUtf16(front))
      .Do([&](HWND) { EXPECT_EQ(g_chosenPath, plat::Utf8ToUtf16(front)); })
      .Snapshot("chosen")
      .Click(103)
      .CancelFile()
      .Do([](HWND dlg) { EXPECT_EQ(Label(dlg), u"none"); })
      .AdvanceClock(1000)
      .Do([](HWND dlg) { EXPECT_EQ(Label(dlg), u"tick"); })
      .Click(IDOK);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0), IDOK);
  // Every queued step must have been taken.
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_NE(seen, nullptr);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].caption, u"Kit Test");
  // Two file dialogs were shown: one answered and one cancelled.
  ASSERT_EQ(script.Files().size(), 2u);
  ASSERT_EQ(script.Files()[0].filters.size(), 1u);
  EXPECT_EQ(script.Files()[0].filters[0].second, u"*.bmp");
  const std::string& snap = script.Snapshots().at("chosen");
  // The snapshot text holds the label's file name and the typed name, while the password edit
  // shows only asterisks.
  EXPECT_NE(snap.find("\"front.bmp\""), std::string::npos) << snap;
  EXPECT_NE(snap.find("\"name\""), std::string::npos);
  EXPECT_EQ(snap.find("secret"), std::string::npos);  // password edits are masked
  EXPECT_NE(snap.find("******"), std::string::npos);
  // Because a snapshot folder was set, Snapshot also writes a picture named after the snapshot.
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "chosen.png"));
}

TEST_F(KitTest, ScriptFailsInsteadOfHanging) {
  // Each call must raise exactly one nonfatal failure whose message contains the given text.
  EXPECT_NONFATAL_FAILURE(RunWithoutSteps(), "\"Kit Test\" is idle with no step left");
  EXPECT_NONFATAL_FAILURE(RunWithUnusedBox(), "were not taken; next: box \"never\"");
  // Neither failed run leaves the dialog open.
  EXPECT_EQ(FindWindowW(nullptr, u"Kit Test"), nullptr);
}

TEST_F(KitTest, DriverActsOnAnotherThread) {
  // 5000 ms is the bound for each of this driver's waits.
  vtest::UiDriver driver(5000);
  INT_PTR result = 0;
  // The dialog runs modally on its own thread while this thread drives it; result is read only
  // after join.
  std::thread ui([&] { result = DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0); });
  HWND dlg = driver.WaitForWindow(u"Kit Test");
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(driver.Type(dlg, 100, u"abc"));
  EXPECT_EQ(driver.Text(dlg, 100), u"abc");
  // The expected box is registered before the click that raises it, and WaitAnswered then waits
  // until it has been answered.
  driver.ExpectBox(u"Save", IDNO);
  EXPECT_TRUE(driver.Click(dlg, 102));
  EXPECT_TRUE(driver.WaitAnswered());
  EXPECT_EQ(driver.Text(dlg, 104), u"");  // answered No
  // The file itself need not exist, only its folder, because of OFN_PATHMUSTEXIST.
  const std::u16string file = plat::Utf8ToUtf16((root_.path() / "y.bmp").string());  // in a folder that is there
  driver.ExpectFile(file);
  EXPECT_TRUE(driver.Click(dlg, 103));
  // The label is set on the UI thread, so the test polls it until it changes instead of reading it
  // once.
  EXPECT_TRUE(driver.WaitUntil([&] { return driver.Text(dlg, 104) == u"y.bmp"; }, "the chosen file"));
  EXPECT_EQ(g_chosenPath, file);
  EXPECT_TRUE(driver.Click(dlg, IDOK));
  ui.join();
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(driver.Boxes().size(), 1u);

  vtest::UiDriver quick(20);
  // A condition that never holds must fail, naming the description and the 20 ms bound.
  EXPECT_NONFATAL_FAILURE(quick.WaitUntil([] { return false; }, "nothing"), "timed out after 20 ms waiting for nothing");
}

TEST_F(KitTest, RecorderFollowsFocusColoursAndBoxes) {
  vtest::UiScript script;
  // The script clicks 100 and then 102 before Cancel, so the last two focus events are Save (102)
  // and Cancel (id 2, IDCANCEL's value).
  script.Click(100).Click(102).AnswerBox(u"Save", IDNO).Click(IDCANCEL);
  // The recorder is created before the dialog runs, so it sees all of the dialog's events.
  vtest::UiRecorder recorder;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0), IDCANCEL);
  auto boxes = recorder.Events("box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].detail, "Kit Test: Save the settings?");
  auto focus = recorder.Events("focus");
  ASSERT_GE(focus.size(), 2u);
  EXPECT_EQ(focus[focus.size() - 2].detail, "id=102");
  EXPECT_EQ(focus.back().detail, "id=2");
}

TEST_F(KitTest, FileDialogRecordAndHeadlessCancel) {
  // The 64-bit record: 152 bytes, pointer-sized fields.
  static_assert(sizeof(OPENFILENAMEW) == 152);
  static_assert(offsetof(OPENFILENAMEW, lpstrFilter) == 24);
  static_assert(offsetof(OPENFILENAMEW, lpstrFile) == 48);
  static_assert(offsetof(OPENFILENAMEW, Flags) == 96);
  static_assert(offsetof(OPENFILENAMEW, FlagsEx) == 148);
  WCHAR file[16] = u"start";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = u"ZQ files(*.zqx)\0*.zqx\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 16;
  // With no provider set, the save dialog is cancelled with no extended error, and the log records
  // its empty title and the filter's pattern.
  EXPECT_FALSE(GetSaveFileNameW(&ofn));  // headless: cancelled
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_NE(Log().find("savefile title=\"\" filter=\"*.zqx\" cancelled"), std::string::npos) << Log();

  // A size of 136 is refused with CDERR_STRUCTSIZE; the right size is put back afterwards.
  ofn.lStructSize = 136;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  ofn.lStructSize = sizeof ofn;

  std::u16string answer = u"/a/b/card.zqx";
  std::vector<std::u16string> initial;
  // The provider records each request's initial file and answers with answer; the previous
  // provider is kept and restored at the end.
  auto old = SetFileDialogProvider([&](const FileDialogRequest& r) {
    initial.push_back(r.initialFile);
    return FileDialogAnswer{true, answer, 0};
  });
  WCHAR title[16];
  ofn.lpstrFileTitle = title;
  ofn.nMaxFileTitle = 16;
  EXPECT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(std::u16string(file), u"/a/b/card.zqx");
  EXPECT_EQ(std::u16string(title), u"card.zqx");
  // In "/a/b/card.zqx" the name starts at index 5 and the extension "zqx" at index 10, after the
  // dot.
  EXPECT_EQ(ofn.nFileOffset, 5);
  EXPECT_EQ(ofn.nFileExtension, 10);
  answer = u"/a/very/long/path/card.zqx";  // 27 characters with the zero
  file[0] = 0;
  // The 16-character buffer cannot hold 27 characters, so the call fails with FNERR_BUFFERTOOSMALL
  // and the buffer's first character holds the length needed, 27.
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(file[0], 27);
  // The first provider call saw the "start" left from before; the second saw an empty file because
  // file[0] was cleared.
  EXPECT_EQ(initial, (std::vector<std::u16string>{u"start", u""}));
  SetFileDialogProvider(old);
}
