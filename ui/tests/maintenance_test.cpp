// The Maintenance and Utility pages opened on a context of their own: the
// tiles with the mouse and the cursor, the tools they start (the real
// programs), the other settings, the profile check on profiles made with
// lcms2, and the "Priner Information" sheet.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/prsht.h"
#include "platform/ui/uiquery.h"
#include "platform/ui/winuser.h"
#include "platform/windowtitles.h"
#include "testing/uifixture.h"
#include "platform/ui/ui.h"
#include "testing/uitestkit.h"
#include "ui/maintenance.h"
#include "ui/module.h"
#include "ui/settings.h"

namespace {

namespace fs = std::filesystem;
using vtest::WaitUntil;
using ui::ToolLauncher;
using ui::ToolProgram;

// Cursor ids as the cursor record stores them; CursorOver results are compared against these two
// values.
constexpr WORD kArrow = 32512, kHand = 32649;

// Profiles of each colour space, written by lcms2.
bool WriteProfile(const fs::path& path, cmsColorSpaceSignature space) {
  // Picks a builder by colour space: the built-in sRGB profile for RGB, a gray profile on a 2.2
  // gamma curve for gray, and for any other space a CMYK ink-limiting device link. It returns
  // false when the builder gives no profile or the save fails.
  cmsHPROFILE p = nullptr;
  if (space == cmsSigRgbData) {
    p = cmsCreate_sRGBProfile();
  } else if (space == cmsSigGrayData) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
  } else {
    p = cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 300);
  }
  if (!p) return false;
  // cmsSaveProfileToFile returns nonzero on success, and the profile is closed whether the save
  // worked or not.
  const bool ok = cmsSaveProfileToFile(p, path.c_str()) != 0;
  cmsCloseProfile(p);
  return ok;
}

std::u16string Text(HWND window, int id) {
  // The buffer starts zeroed, so when nothing is copied the result is an empty string; text longer
  // than 299 characters is cut.
  WCHAR text[300] = {};
  GetDlgItemTextW(window, id, text, 300);
  return text;
}
bool Visible(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }
bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
// A combo box with no selection answers CB_ERR, which the list tests use for hidden or unset
// lists.
LRESULT Selected(HWND page, int id) { return SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0); }

// Each test gets a fresh machine and loads the resource library from its driver folder. The module
// globals are pointed at that library and folder, and the page context is given default private
// and public records. TearDown restores the globals and stops any tool this thread started.
class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    resources_ = plat::LoadModule(machine_.DriverFolder() / "libTavrolinRC.so");
    ASSERT_NE(resources_, nullptr);
    // The previous module globals are kept so TearDown can put them back for later tests.
    savedResources_ = ui::Module().resources;
    savedFolder_ = ui::Module().folder;
    ui::Module().resources = resources_;
    ui::Module().folder = machine_.DriverFolder();
    // Both records are defaulted before the context points at them; the Y resolution of 600 is
    // what the resolution list selects on opening.
    dc::DefaultPrivateDevMode(nullptr, record_.get());
    dc::DefaultPublicDevMode(nullptr, &public_);
    public_.dmYResolution = 600;
    // The context holds pointers, not copies, so a test that changes record_ or public_ before
    // Open changes what the page reads.
    ctx_->privateDM = record_.get();
    ctx_->publicDM = &public_;
    // The byte count comes from the context's own array, so the copy fills exactly that table.
    std::memcpy(ctx_->fieldTable, ui::kDevModeFields, sizeof ctx_->fieldTable);
    // Clearing the record makes CursorOver see only the cursors this test sets.
    plat::ui::ClearCursorRecord();
  }
  void TearDown() override {
    // The page is destroyed before the resource library is freed, so its teardown still runs
    // against a loaded library.
    if (page_) DestroyWindow(page_);
    // A tool left running would still be tracked in the next test on this thread, so both kinds
    // are stopped here.
    ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool);
    ToolLauncher::TerminateForThisThread(ToolProgram::FirmwareUpdater);
    ui::Module().resources = savedResources_;
    ui::Module().folder = savedFolder_;
    plat::FreeModule(resources_);
  }

  // A queue of that name and driver; the context names it.
  void Queue(const std::u16string& name, bool connection = false, const std::u16string& driver = u"") {
    // The connection flag goes in before the printer is added. Only when a driver is given is the
    // spooler record read back and rewritten, and the name is then copied into the context cut to
    // its buffer.
    vtest::UiMachine::Queue q;
    q.connection = connection;
    ASSERT_TRUE(machine_.AddPrinter(name, q));
    if (!driver.empty()) {
      plat::SpoolPrinter p;
      ASSERT_TRUE(plat::ReadSpoolPrinter(name, p));
      p.driver = driver;
      ASSERT_TRUE(plat::UpdateSpoolPrinter(p));
    }
    plat::CopyBounded(ctx_->printerName, name);
    ctx_->isConnection = connection;
  }
  HWND Open(WORD templateId, DLGPROC proc) {
    // Opens the page as a sheet would: the template comes from the resource library and the dialog
    // gets a sheet page whose lParam carries the context. The handle is stored in page_ so
    // TearDown destroys it; a test opening a second page clears page_ first.
    HRSRC found = FindResourceW(resources_, MAKEINTRESOURCEW(templateId), RT_DIALOG);
    EXPECT_NE(found, nullptr);
    const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(resources_, found)));
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof sheetPage;
    sheetPage.lParam = LPARAM(ctx_.get());
    page_ = CreateDialogIndirectParamW(static_cast<HINSTANCE>(resources_), dialog, nullptr, proc, LPARAM(&sheetPage));
    EXPECT_NE(page_, nullptr);
    // Showing the page sends WM_SHOWWINDOW, which is when the permission rule is applied.
    ShowWindow(page_, SW_SHOW);
    return page_;
  }
  // The centre of a control, in the page's coordinates.
  LPARAM At(int id) const {
    RECT page{}, control{};
    GetWindowRect(page_, &page);
    GetWindowRect(GetDlgItem(page_, id), &control);
    // Window rectangles are in screen coordinates, so the page's origin is subtracted. For
    // example, a page at left 100 and a control from 140 to 180 give x = 60.
    return MAKELPARAM(WORD((control.left + control.right) / 2 - page.left),
                      WORD((control.top + control.bottom) / 2 - page.top));
  }
  void Click(int pressId, int releaseId) {
    // The press carries MK_LBUTTON (1); the tests show a tile acting only when the press and the
    // release land on the same control.
    SendMessageW(page_, WM_LBUTTONDOWN, 1, At(pressId));
    SendMessageW(page_, WM_LBUTTONUP, 0, At(releaseId));
  }
  WORD CursorOver(LPARAM point) {
    SendMessageW(page_, WM_MOUSEMOVE, 0, point);
    const std::vector<WORD> record = plat::ui::CursorRecord();
    // Returns the last cursor the mouse move set, or 0 when the page set none.
    return record.empty() ? 0 : record.back();
  }
  void CopyProgram(const char* name) {
    // The page starts tools from the driver folder, so the built program is copied there;
    // overwriting lets the same machine folder be reused.
    fs::copy_file(fs::path(V350_TEST_BIN_DIR) / name, machine_.DriverFolder() / name,
                  fs::copy_options::overwrite_existing);
  }

  vtest::UiMachine machine_;
  HMODULE resources_ = nullptr, savedResources_ = nullptr;
  fs::path savedFolder_;
  std::unique_ptr<dc::PrivateDevMode> record_ = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW public_{};
  std::unique_ptr<ui::PageContext> ctx_ = std::make_unique<ui::PageContext>();
  HWND page_ = nullptr;
};

// Longer than dmDeviceName holds: the tools must get it whole.
const std::u16string kLongName = u"Front desk card printer with a long queue name";

// The tool's window title is the whole queue name plus a suffix, so finding it proves the name was
// not cut to dmDeviceName.
TEST_F(PageTest, TheSettingTileStartsTheUtilityToolForTheFullNameAndEndsItWithThePage) {
  Queue(kLongName);
  CopyProgram("Tavrolin UtilityTool");
  Open(1133, ui::MaintenancePage);
  EXPECT_EQ(CursorOver(At(1298)), kHand);
  EXPECT_EQ(CursorOver(MAKELPARAM(2, 2)), kArrow);
  Click(1298, 1298);
  const std::u16string title = kLongName + u"_UtilityTool";
  // The tool runs as a separate program, so its window is polled for rather than expected at once.
  ASSERT_TRUE(WaitUntil([&] { return plat::FindWindowByTitle(title).has_value(); }));
  EXPECT_TRUE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, kLongName.c_str()));
  // A second click brings its window forward and starts nothing.
  Click(1298, 1298);
  EXPECT_EQ(GetForegroundWindow(), FindWindowW(nullptr, title.c_str()));
  DestroyWindow(page_);
  page_ = nullptr;
  // Destroying the page ends the tool it started, and with it the tracking and the window.
  EXPECT_TRUE(WaitUntil([&] { return !ToolLauncher::IsTracked(ToolProgram::UtilityTool, kLongName.c_str()); }));
  EXPECT_FALSE(plat::FindWindowByTitle(title).has_value());
}

TEST_F(PageTest, OnAConnectionTheSettingTileKeepsTheArrowAndStartsNothing) {
  Queue(u"Shared card", true);
  CopyProgram("Tavrolin UtilityTool");
  Open(1133, ui::MaintenancePage);
  // On a connection only the setting tile keeps the arrow; tile 1295 still shows the hand.
  EXPECT_EQ(CursorOver(At(1298)), kArrow);
  EXPECT_EQ(CursorOver(At(1295)), kHand);
  Click(1298, 1298);
  // A press on one tile and a release on another does nothing either (no
  // dialog opens: the script has no step for one).
  vtest::UiScript script;
  Click(1295, 1297);
  EXPECT_FALSE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, u"Shared card"));
}

TEST_F(PageTest, WithoutPermissionTheTilesTakeTheMouseAndNoneActs) {
  Queue(u"Card");
  ctx_->noPermission = TRUE;
  Open(1133, ui::MaintenancePage);  // shown: WM_SHOWWINDOW applies the rule
  // The tiles stay enabled so they still receive the mouse, while every other control listed here
  // is disabled.
  for (int id : {1295, 1297, 1298}) EXPECT_TRUE(Enabled(page_, id));
  for (int id : {1047, 1050, 1499, 1500, 1049, 1322}) EXPECT_FALSE(Enabled(page_, id));
  vtest::UiScript script;  // a dialog opened by a tile would fail here
  // Clicks are sent as WM_COMMAND directly, past the mouse handling, and still nothing is started.
  for (int id : {1295, 1297, 1298}) SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  EXPECT_FALSE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, u"Card"));
}

TEST_F(PageTest, EachPageKeepsItsOwnPressedTilesAndTools) {
  Queue(kLongName);
  CopyProgram("Tavrolin UtilityTool");
  HWND first = Open(1133, ui::MaintenancePage);
  // Clearing page_ keeps the first page out of TearDown; the test destroys it itself.
  page_ = nullptr;
  HWND second = Open(1133, ui::MaintenancePage);
  // A press on one page's tile is no press on the other's: no dialog opens.
  {
    vtest::UiScript script;
    SendMessageW(first, WM_LBUTTONDOWN, 1, At(1295));
    SendMessageW(second, WM_LBUTTONUP, 0, At(1295));
  }
  // The second page starts the tool; the first, destroyed, leaves it running.
  Click(1298, 1298);
  ASSERT_TRUE(WaitUntil([&] { return plat::FindWindowByTitle(kLongName + u"_UtilityTool").has_value(); }));
  DestroyWindow(first);
  // The tool belongs to the second page, so destroying the first leaves it tracked.
  EXPECT_TRUE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, kLongName.c_str()));
  DestroyWindow(second);
  page_ = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return !ToolLauncher::IsTracked(ToolProgram::UtilityTool, kLongName.c_str()); }));
}

TEST_F(PageTest, TheTestPrintDialogShowsItsTextsAndEndsWithOneEvenWhenTheJobFails) {
  // No such queue: the job cannot be started, and nothing says so.
  plat::CopyBounded(ctx_->printerName, u"No such queue");
  // The dialog reads the printer name through the context held in this record.
  ui::PageDialogRecord record{0, ctx_.get()};
  std::string title;
  std::u16string texts[3];
  UINT checked[2] = {};
  vtest::UiScript script;
  // The callback runs while the dialog is open, before the scripted clicks, so it sees the initial
  // state, with neither button checked.
  script.Do([&](HWND dialog) {
    title = vtest::TitleOf(dialog);
    texts[0] = Text(dialog, 1512);
    texts[1] = Text(dialog, 1522);
    texts[2] = Text(dialog, 1523);
    checked[0] = IsDlgButtonChecked(dialog, 1522);
    checked[1] = IsDlgButtonChecked(dialog, 1523);
  });
  script.Click(1522).Click(IDOK);
  // With a queue that does not exist, OK still returns 1 and no error box appears.
  EXPECT_EQ(ui::RunLibraryDialog(nullptr, 1134, ui::PrintTestDialog, LPARAM(&record)), 1);
  EXPECT_EQ(title, "Print Test");
  EXPECT_EQ(texts[0], u"Clicking OK button, printer will make test data printing.");
  EXPECT_EQ(texts[1], u"Test Card");
  EXPECT_EQ(texts[2], u"Technological Test Card");
  EXPECT_EQ(checked[0], UINT(BST_UNCHECKED));
  EXPECT_EQ(checked[1], UINT(BST_UNCHECKED));
  script.Click(IDCANCEL);
  // The same dialog cancelled returns 0.
  EXPECT_EQ(ui::RunLibraryDialog(nullptr, 1134, ui::PrintTestDialog, LPARAM(&record)), 0);
}

TEST_F(PageTest, TheLaminatorCodeShowsItsLists) {
  Queue(u"Card");
  record_->LaminatorL = 2;
  record_->LaminatorR = 3;
  struct Case {
    SHORT code;
    bool left, right;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}, {7, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    record_->LaminatorCode = c.code;
    Open(1133, ui::MaintenancePage);
    EXPECT_EQ(Visible(page_, 1485), c.left);
    EXPECT_EQ(Visible(page_, 1487), c.left);
    EXPECT_EQ(Visible(page_, 1488), c.right);
    EXPECT_EQ(Visible(page_, 1489), c.right);
    // Visible lists select the stored LaminatorL (2) and LaminatorR (3); hidden ones keep no
    // selection.
    EXPECT_EQ(Selected(page_, 1485), c.left ? 2 : CB_ERR);
    EXPECT_EQ(Selected(page_, 1488), c.right ? 3 : CB_ERR);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(PageTest, ManualEjectShowsForOneDriverNameOnly) {
  struct Case {
    const char16_t* printer;
    const char16_t* driver;
    bool shown;
  } cases[] = {{u"Eject A on a queue name longer than dmDeviceName", u"VARNEL XT-845", true}, {u"Eject B", u"VARNEL XT-8450", false},
               {u"Eject C", u"varnel xt-845", false}, {u"Eject D", u"V350 Card Driver", false}};
  record_->IsMnlEjectCrd = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.driver));
    // Each case uses a new printer name, so every queue is added once.
    Queue(c.printer, false, c.driver);
    Open(1133, ui::MaintenancePage);
    EXPECT_EQ(Visible(page_, 1484), c.shown);
    // The box is checked from IsMnlEjectCrd whether or not it is shown.
    EXPECT_EQ(IsDlgButtonChecked(page_, 1484), UINT(BST_CHECKED));
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(PageTest, ColourManagementListAndProfileEdit) {
  Queue(u"Card");
  plat::CopyBounded(record_->IccProfilePath, u"/profiles/mine.icc");
  struct Case {
    INT code;
    LRESULT item;
    std::u16string shown;
  } cases[] = {{257, 0, u""}, {258, 1, u""}, {259, CB_ERR, u""}, {260, 2, u"/profiles/mine.icc"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    record_->ColorManagement = c.code;
    Open(1133, ui::MaintenancePage);
    EXPECT_EQ(Selected(page_, 1482), c.item);
    EXPECT_EQ(Text(page_, 1532), c.shown);
    EXPECT_EQ(Enabled(page_, 1532), c.code == 260);
    EXPECT_EQ(Enabled(page_, 1533), c.code == 260);
    DestroyWindow(page_);
    page_ = nullptr;
  }
}

TEST_F(PageTest, OnlyAnRgbProfileIsTaken) {
  Queue(u"Card");
  const fs::path folder = machine_.Scratch() / "profiles";
  fs::create_directories(folder);
  ASSERT_TRUE(WriteProfile(folder / "rgb.icc", cmsSigRgbData));
  ASSERT_TRUE(WriteProfile(folder / "grey.icc", cmsSigGrayData));
  ASSERT_TRUE(WriteProfile(folder / "cmyk.icm", cmsSigCmykData));
  fs::path deep = folder;
  while (deep.string().size() < 270) deep /= "a-long-folder-name";
  fs::create_directories(deep);
  ASSERT_TRUE(WriteProfile(deep / "rgb.icc", cmsSigRgbData));
  std::ofstream(folder / "text.icc") << "not a profile";
  // RGB profiles no sRGB transform prints to: one cut short (its header and
  // tag table whole), and a device link made by linkicc ('*sRGB' to '*sRGB').
  fs::copy_file(folder / "rgb.icc", folder / "cut.icc");
  // The copy is cut to half the original size.
  fs::resize_file(folder / "cut.icc", fs::file_size(folder / "rgb.icc") / 2);
  const fs::path link = fs::path(V350_SOURCE_DIR) / "ui/tests/data/srgb-devicelink.icc";
  record_->ColorManagement = 260;
  plat::CopyBounded(record_->IccProfilePath, u"/before.icc");
  Open(1133, ui::MaintenancePage);
  // (A folder named like a profile is opened by the file dialog, never chosen.)
  for (const fs::path& refused : {folder / "grey.icc", folder / "cmyk.icm", folder / "text.icc",
                                  folder / "missing.icc", deep / "rgb.icc", folder / "cut.icc", link}) {
    SCOPED_TRACE(refused.string());
    vtest::UiScript script;
    // Each refused file must produce exactly one warning box, answered with OK.
    script.ChooseFile(plat::Utf8ToUtf16(refused.string())).AnswerBox(u"Only support RGB ICC or ICM file", IDOK);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1533, BN_CLICKED), 0);
    // No steps left means both the file dialog and the warning box really appeared.
    EXPECT_EQ(script.StepsLeft(), 0u);
    ASSERT_EQ(script.Boxes().size(), 1u);
    // The mask keeps only the icon bits of the box type.
    EXPECT_EQ(script.Boxes()[0].type & 0xF0, UINT(MB_ICONWARNING));
    // A refused file leaves the stored path as it was.
    EXPECT_EQ(std::u16string(record_->IccProfilePath), u"/before.icc");
  }
  {
    vtest::UiScript script;
    // Cancelling the file dialog shows no box.
    script.CancelFile();
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1533, BN_CLICKED), 0);
    EXPECT_TRUE(script.Boxes().empty());
  }
  vtest::UiScript script;
  const std::u16string rgb = plat::Utf8ToUtf16((folder / "rgb.icc").string());
  script.ChooseFile(rgb);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1533, BN_CLICKED), 0);
  EXPECT_TRUE(script.Boxes().empty());
  // An accepted file is stored in the record and shown in the edit.
  EXPECT_EQ(std::u16string(record_->IccProfilePath), rgb);
  EXPECT_EQ(Text(page_, 1532), rgb);
  // Only Browse sets the path: the edit is read-only, typing goes nowhere.
  EXPECT_FALSE(plat::ui::TypeText(GetDlgItem(page_, 1532), u"x.icc"));
  EXPECT_EQ(Text(page_, 1532), rgb);
}

TEST_F(PageTest, TheHiddenResolutionListOffersTheQueuesResolutions) {
  Queue(kLongName);
  plat::SpoolPrinter queue;
  ASSERT_TRUE(plat::ReadSpoolPrinter(kLongName, queue));
  // A new queue offers only 600 x 600, so the list is widened through the spooler first.
  EXPECT_EQ(queue.resolutions, (std::vector<std::pair<LONG, LONG>>{{600, 600}}));
  queue.resolutions = {{300, 300}, {600, 600}, {1200, 1200}};
  ASSERT_TRUE(plat::UpdateSpoolPrinter(queue));
  public_.dmYResolution = 600;
  Open(1133, ui::MaintenancePage);
  EXPECT_FALSE(Visible(page_, 1521));
  ASSERT_EQ(SendDlgItemMessageW(page_, 1521, CB_GETCOUNT, 0, 0), 3);
  WCHAR item[64] = {};
  SendDlgItemMessageW(page_, 1521, CB_GETLBTEXT, 2, LPARAM(item));
  EXPECT_EQ(std::u16string(item), u"1200 x 1200 dot per inch");
  // The public record's Y resolution of 600 selects index 1 of the three.
  EXPECT_EQ(Selected(page_, 1521), 1);
  // CB_SETCURSEL sends no notification, so the test sends CBN_SELCHANGE itself.
  SendDlgItemMessageW(page_, 1521, CB_SETCURSEL, 2, 0);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(1521, CBN_SELCHANGE), 0);
  // The selection writes 1200 into the print quality, the Y resolution and the private record.
  EXPECT_EQ(public_.dmPrintQuality, 1200);
  EXPECT_EQ(public_.dmYResolution, 1200);
  EXPECT_EQ(record_->Resolution, 1200);
  // A queue that does not exist gets -1 from DeviceCapabilitiesW.
  EXPECT_EQ(DeviceCapabilitiesW(u"No such queue", nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr), -1);
}

TEST_F(PageTest, TheFirmwareTileStartsTheUpdaterUnlessTheQueueIsAConnection) {
  CopyProgram("Tavrolin FWUpdate");
  Queue(u"Shared card", true);
  Open(1140, ui::UtilityPage);
  // On a connection the firmware tile still shows the hand, but a click starts nothing.
  EXPECT_EQ(CursorOver(At(1294)), kHand);  // the hand also on a connection
  Click(1294, 1294);
  EXPECT_FALSE(ToolLauncher::IsTracked(ToolProgram::FirmwareUpdater, u"Shared card"));
  // page_ is not cleared here because the next Open replaces it at once.
  DestroyWindow(page_);

  Queue(kLongName);
  Open(1140, ui::UtilityPage);
  EXPECT_EQ(CursorOver(MAKELPARAM(2, 2)), kArrow);
  Click(1294, 1294);
  const std::u16string title = kLongName + u"_FW Update";
  ASSERT_TRUE(WaitUntil([&] { return plat::FindWindowByTitle(title).has_value(); }));
  Click(1294, 1294);
  // A second click brings the running updater forward instead of starting another one.
  EXPECT_EQ(GetForegroundWindow(), FindWindowW(nullptr, title.c_str()));
  DestroyWindow(page_);
  page_ = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return !ToolLauncher::IsTracked(ToolProgram::FirmwareUpdater, kLongName.c_str()); }));
  EXPECT_FALSE(plat::FindWindowByTitle(title).has_value());
}

TEST_F(PageTest, ThePrinterInformationSheetShowsTheLandscapeArea) {
  Queue(u"Card");
  struct Case {
    SHORT resolution;
    std::u16string width, height;
  } cases[] = {{600, u"2112", u"1324"}, {1200, u"4224", u"1324"}};
  for (const Case& c : cases) {
    record_->Resolution = c.resolution;
    ui::PageDialogRecord record{0, ctx_.get()};
    std::string title;
    std::u16string texts[8];
    vtest::UiScript script;
    script.Do([&](HWND sheet) {
      title = vtest::TitleOf(sheet);
      // The controls are found with FindControl on the sheet rather than GetDlgItem.
      const int ids[8] = {1071, 1097, 1098, 1099, 1100, 1104, 1473, 1095};
      for (int i = 0; i < 8; ++i) {
        WCHAR text[64] = {};
        GetWindowTextW(plat::ui::FindControl(sheet, ids[i]), text, 64);
        texts[i] = text;
      }
    });
    script.SheetButton(PSBTN_OK);
    EXPECT_EQ(ui::PrinterInformationSheet(nullptr, &record), 1);
    EXPECT_EQ(title, "Priner Information");
    // The resolution field reads 600 in both cases.
    EXPECT_EQ(texts[0], u"600");
    EXPECT_EQ(texts[1], c.width);
    EXPECT_EQ(texts[2], c.height);
    EXPECT_EQ(texts[3], c.width);
    EXPECT_EQ(texts[4], c.height);
    EXPECT_EQ(texts[5], u"0");
    EXPECT_EQ(texts[6], u"Printer Resolution(DPI):");
    EXPECT_EQ(texts[7], u"Max Printable Area(dot)");
  }
  // Without the template there is no sheet.
  ui::Module().resources = nullptr;
  ui::PageDialogRecord record{0, ctx_.get()};
  // With no resource library set, the sheet returns 0.
  EXPECT_EQ(ui::PrinterInformationSheet(nullptr, &record), 0);
  ui::Module().resources = resources_;
}

}  // namespace
