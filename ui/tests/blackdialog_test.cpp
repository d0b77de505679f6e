// The black settings dialog and the halftone dialog, opened directly on a
// sheet's context: areas in each unit and orientation, the range warning,
// levels, monochrome mode and the halftone methods.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "drivercommon/settings.h"
#include "platform/module.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/raster.h"
#include "platform/ui/uiquery.h"
#include "testing/uitestkit.h"
#include "ui/blackdialog.h"
#include "ui/halftonedialog.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace {

using ui::PageContext;

// Control ids of the four conversion-area edits.
constexpr int kLeft = 1069, kTop = 1070, kWidth = 1071, kHeight = 1072;
constexpr int kColorMode = 1369, kMonoMode = 1444, kHalftoneButton = 1375;
constexpr int kRedEdit = 1465, kGreenEdit = 1467, kBlueEdit = 1470, kGreenBar = 1466;
constexpr int kMethodList = 1442, kResultPicture = 1444, kSourcePicture = 1443;
// The message text every failing area check is expected to show; AnswerBox matches boxes by it.
constexpr char16_t kWarning[] = u"请在指定区域内设定对象区域的左侧位置、上侧位置、宽度和高度";

// Fills the shared module state only while resources is unset, so every fixture in the process
// reuses the first loaded handle.
void LoadResources() {
  ui::ModuleState& m = ui::Module();
  if (m.resources) return;
  m.folder = V350_TEST_BIN_DIR;
  m.resources = plat::LoadModule(m.folder / plat::ModuleFileName("TavrolinRC.dll"));
}

// Reads at most 299 characters; a longer control text comes back cut.
std::u16string Text(HWND dialog, int id) {
  WCHAR text[300] = {};
  GetWindowTextW(plat::ui::FindControl(dialog, id), text, 300);
  return text;
}
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(plat::ui::FindControl(dialog, id)) != FALSE; }
void Paste(HWND dialog, int id, const std::u16string& text) {
  SetWindowTextW(plat::ui::FindControl(dialog, id), text.c_str());
}

// Returns -2 when the template is missing, else the modal result; param reaches the dialog proc as
// WM_INITDIALOG's lParam.
INT_PTR RunTemplate(WORD id, DLGPROC proc, LPARAM param) {
  HMODULE library = ui::Module().resources;
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(id), RT_DIALOG);
  if (!found) return -2;
  const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(library, found)));
  return DialogBoxIndirectParamW(static_cast<HINSTANCE>(library), dialog, nullptr, proc, param);
}

// An owner-drawn picture of the dialog as RGB bytes of 190 x 160.
std::vector<uint8_t> DrawnPicture(HWND dialog, int id) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, 190, 160);
  HGDIOBJ old = SelectObject(dc, surface);
  DRAWITEMSTRUCT item{};
  item.CtlID = UINT(id);
  item.hwndItem = plat::ui::FindControl(dialog, id);
  item.hDC = dc;
  item.rcItem = {0, 0, 190, 160};
  // The message goes straight to the dialog so its owner-draw handler paints into the memory
  // surface; the DC is freed before the bitmap is read.
  SendMessageW(dialog, WM_DRAWITEM, WPARAM(id), LPARAM(&item));
  SelectObject(dc, old);
  DeleteDC(dc);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // The size is not checked; callers compare only the byte vectors.
  plat::ui::ReadBitmapRgb(surface, &w, &h, &rgb);
  plat::ui::DeleteRasterObject(surface);
  return rgb;
}
// The library bitmap as RGB bytes, for comparison with what the dialog draws.
std::vector<uint8_t> LibraryPicture(WORD id) {
  HBITMAP bitmap = LoadBitmapW(ui::Module().resources, MAKEINTRESOURCEW(id));
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  plat::ui::ReadBitmapRgb(bitmap, &w, &h, &rgb);
  plat::ui::DeleteRasterObject(bitmap);
  return rgb;
}

class BlackDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadResources();
    ASSERT_NE(ui::Module().resources, nullptr);
    // The default record shows the full card, 0 0 2112 1324 at 600 dpi; the failure cases below
    // rely on that full width.
    dc::DefaultPrivateDevMode(nullptr, record_.get());
    record_->Unit = 2;
    // Copies ui::kDevModeFields into the context, sized by the destination table.
    std::memcpy(ctx_->fieldTable, ui::kDevModeFields, sizeof ctx_->fieldTable);
    ctx_->privateDM = record_.get();
    ctx_->publicDM = &dm_;
    // Page 2 with a simplex setting makes the dialog edit Graphic[0]; the back-page case uses page
    // 3 with a duplex setting to reach Graphic[1].
    ctx_->pageNumber = 2;
    dm_.dmDuplex = DMDUP_SIMPLEX;
    dm_.dmOrientation = DMORIENT_LANDSCAPE;
    dm_.dmPrintQuality = 600;
    dm_.dmYResolution = 600;
    // The dialog record points at the context; its changed flag is what the cases check after OK
    // or Cancel.
    dialog_.ctx = ctx_.get();
  }
  fm::SideSettings& Front() { return record_->Graphic[0]; }
  // Raw bytes of the whole record, so a comparison catches any field the dialog writes.
  std::vector<BYTE> Bytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(record_.get());
    return std::vector<BYTE>(p, p + sizeof *record_);
  }
  // Template 1132 with the black setting proc; the record's address is the init parameter.
  INT_PTR Run() { return RunTemplate(1132, ui::BlackSettingDialog, LPARAM(&dialog_)); }
  // The four conversion-area edits.
  static std::vector<std::u16string> Shown(HWND d) {
    return {Text(d, kLeft), Text(d, kTop), Text(d, kWidth), Text(d, kHeight)};
  }

  // Held on the heap so that the addresses stored in ctx_ and dialog_ stay valid for the fixture's
  // life.
  std::unique_ptr<dc::PrivateDevMode> record_ = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW dm_{};
  std::unique_ptr<PageContext> ctx_ = std::make_unique<PageContext>();
  ui::PageDialogRecord dialog_{};
};

// Each unit and orientation shows the stored area by the display tables and
// an OK without typing stores it again to the dot, also where display and
// entry would round it to another dot (1200 dpi in inch, top 3).
TEST_F(BlackDialogTest, AreasShowInEachUnitAndOrientationAndOkWithoutTypingKeepsThem) {
  struct Case {
    SHORT unit, orientation, resolution;
    fm::Rect16 stored;
    std::vector<std::u16string> shown, ranges;
  };
  // Unit 2 is pixels, 0 inches with three decimals, 1 millimetres. Portrait swaps the axes: stored
  // {100,200,300,400} shows left 1324-200-400 = 724, top 100 (stored left), width 400 (stored
  // height) and height 300 (stored width). In inches, 2112 and 1324 dots at 600 dpi show 3.520 and
  // 2.207.
  const Case cases[] = {
      {2, DMORIENT_LANDSCAPE, 600, {0, 0, 2112, 1324}, {u"0", u"0", u"2112", u"1324"},
       {u"(0-2111)", u"(0-1323)", u"(1-2112)", u"(1-1324)"}},
      {2, DMORIENT_PORTRAIT, 600, {100, 200, 300, 400}, {u"724", u"100", u"400", u"300"},
       {u"(0-1323)", u"(0-2111)", u"(1-1324)", u"(1-2112)"}},
      {0, DMORIENT_LANDSCAPE, 600, {0, 0, 2112, 1324}, {u"0.000", u"0.000", u"3.520", u"2.207"},
       {u"(0.000-3.518)", u"(0.000-2.205)", u"(0.001-3.520)", u"(0.001-2.207)"}},
      {1, DMORIENT_LANDSCAPE, 600, {10, 20, 2000, 1324 - 20}, {u"0.423", u"0.847", u"84.667", u"55.203"},
       {u"(0.000-89.366)", u"(0.000-56.007)", u"(0.042-89.408)", u"(0.042-56.049)"}},
      {1, DMORIENT_PORTRAIT, 600, {0, 0, 2112, 1324}, {u"0.000", u"0.000", u"56.049", u"89.408"}, {}},
      {0, DMORIENT_LANDSCAPE, 1200, {0, 3, 2112, 1321}, {u"0.000", u"0.003", u"3.520", u"1.101"}, {}},
  };
  // Each case reuses the fixture; the byte snapshot is taken after that case's values are set.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " orientation " << c.orientation);
    record_->Unit = c.unit;
    record_->Resolution = c.resolution;
    dm_.dmOrientation = c.orientation;
    dm_.dmPrintQuality = dm_.dmYResolution = c.resolution;
    Front().BlackArea = c.stored;
    const auto before = Bytes();
    std::vector<std::u16string> shown, ranges;
    vtest::UiScript script;
    // Reads the shown edits and the four range labels before OK closes the dialog.
    script.Do([&](HWND d) {
      shown = Shown(d);
      ranges = {Text(d, 1181), Text(d, 1183), Text(d, 1185), Text(d, 1187)};
    });
    script.Click(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(shown, c.shown);
    if (!c.ranges.empty()) {
      EXPECT_EQ(ranges, c.ranges);
    }
    // OK without typing leaves every byte as it was, yet still sets changed to 1.
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(dialog_.changed, 1);
  }
}

// Typed areas are read in the unit on the axis they show on and stored in
// landscape card coordinates, left and width divided by r.
TEST_F(BlackDialogTest, TypedAreasAreStoredInCardCoordinates) {
  struct Case {
    SHORT unit, orientation, resolution;
    std::vector<std::u16string> typed;
    fm::Rect16 stored;
    SHORT yResolution = 0;  // 0: the same
  };
  // Worked values: inch 1.9 at 600 dpi is 1140 dots; 10 mm is 236.2, stored 236. At 1200 dpi in
  // pixels, left 100 and width 4000 are halved to 50 and 2000. In the last row, left 0.5 in and
  // width 1 in are read at dmYResolution 600 as 300 and 600 dots, giving top 1324-300-600 = 424;
  // top 1 in and height 2 in are read at 1200 and halved to 600 and 1200.
  const Case cases[] = {
      {2, DMORIENT_LANDSCAPE, 600, {u"10", u"20", u"300", u"400"}, {10, 20, 300, 400}},
      {2, DMORIENT_PORTRAIT, 600, {u"724", u"100", u"400", u"300"}, {100, 200, 300, 400}},
      {0, DMORIENT_LANDSCAPE, 600, {u"0.5", u".25", u"1", u"1.9"}, {300, 150, 600, 1140}},
      {1, DMORIENT_LANDSCAPE, 600, {u"10", u"5", u"50.8", u"25.4"}, {236, 118, 1200, 600}},
      {1, DMORIENT_PORTRAIT, 600, {u"10", u"5", u"25.4", u"50.8"}, {118, 1324 - 236 - 600, 1200, 600}},
      {2, DMORIENT_LANDSCAPE, 1200, {u"100", u"20", u"4000", u"1000"}, {50, 20, 2000, 1000}},
      // Portrait shows left and width on the vertical axis, and reads them so.
      {0, DMORIENT_PORTRAIT, 1200, {u"0.5", u"1", u"1", u"2"}, {600, 424, 1200, 600}, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " orientation " << c.orientation);
    record_->Unit = c.unit;
    record_->Resolution = c.resolution;
    dm_.dmOrientation = c.orientation;
    dm_.dmPrintQuality = c.resolution;
    dm_.dmYResolution = c.yResolution ? c.yResolution : c.resolution;
    vtest::UiScript script;
    const int edits[4] = {kLeft, kTop, kWidth, kHeight};
    // Types into the four edits in order, then presses OK.
    for (int i = 0; i < 4; ++i) script.Type(edits[i], c.typed[size_t(i)]);
    script.Click(IDOK);
    EXPECT_EQ(Run(), IDOK);
    const fm::Rect16& a = Front().BlackArea;
    EXPECT_EQ((std::vector<int>{a.Left, a.Top, a.Width, a.Height}),
              (std::vector<int>{c.stored.Left, c.stored.Top, c.stored.Width, c.stored.Height}));
  }
}

// Every failing check shows string 124 with caption 118, puts the focus on
// the failing edit and keeps the dialog open; Cancel then stores nothing.
TEST_F(BlackDialogTest, OutOfRangeOrUnreadableAreasWarnAndFocusTheEdit) {
  struct Case {
    SHORT unit;
    int edit;
    std::u16string text;
    int focus;
  };
  // Pixel width 0 and 2113 fall outside 1 to 2112. Left 1 fails because the default width already
  // reaches 2112. Inch 3.521 passes 3.520, and 89.5 in edit 1082 passes 89.408 mm.
  const Case cases[] = {
      {2, kWidth, u"0", kWidth},          {2, kWidth, u"2113", kWidth},     {2, kLeft, u"1", kLeft},
      {2, kLeft, u"-1", kLeft},           {2, kLeft, u"", kLeft},           {2, kHeight, u"1325", kHeight},
      {2, kTop, u"x", kTop},              {0, kWidth, u"0", kWidth},        {0, kWidth, u"3.521", kWidth},
      {0, kLeft, u"", kLeft},             {0, kLeft, u"1,5", kLeft},        {0, kWidth, u"1.2.3", kWidth},
      {0, kWidth, u".", kWidth},          {1, kWidth, u"99999999999999", kWidth}, {1, kTop, u"-1", kTop},
      {1, 1082, u"89.5", 1082},
  };
  // Set before the loop, so every case's before snapshot already includes it.
  Front().NoBlackAreaOn[2] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " edit " << c.edit << " text " << plat::Utf16ToUtf8(c.text));
    record_->Unit = c.unit;
    const auto before = Bytes();
    HWND focused = nullptr, expected = nullptr;
    vtest::UiScript script;
    // Paste sets the text directly, so the dialog sees only the final text when OK is pressed.
    script.Do([&](HWND d) { Paste(d, c.edit, c.text); })
        .Click(IDOK)
        .AnswerBox(kWarning, IDOK)
        .Do([&](HWND d) {
          focused = GetFocus();
          expected = plat::ui::FindControl(d, c.focus);
        })
        .Click(IDCANCEL);
    // The warning keeps the dialog open, so it is the Cancel that ends it, returning 0.
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].caption, u"警告");
    // 0xF0 keeps only the icon bits of the message box type.
    EXPECT_EQ(script.Boxes()[0].type & 0xF0, MB_ICONWARNING);
    EXPECT_EQ(focused, expected);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(dialog_.changed, 0);
  }
}

// A stored area outside the card shows its sign before the whole number
// and fails the check at OK like a typed one.
TEST_F(BlackDialogTest, ANegativeStoredAreaShowsItsSignAndIsRefused) {
  record_->Unit = 0;
  Front().BlackArea = {-300, 0, 600, 600};
  vtest::UiScript script;
  // -300 dots at 600 dpi is -0.5 in; the left edit is below its lower bound of 0, so OK warns and
  // puts the focus on it.
  script.Do([](HWND d) { EXPECT_EQ(Text(d, kLeft), u"-0.499"); })  // trunc(-500 + 0.5)
      .Click(IDOK)
      .AnswerBox(kWarning, IDOK)
      .Do([](HWND d) { EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, kLeft)); })
      .Click(IDCANCEL);
  EXPECT_EQ(Run(), 0);
  // Cancel after the warning leaves the stored left at -300.
  EXPECT_EQ(Front().BlackArea.Left, -300);
}

// The excluded areas are checked whether switched on or not, with the
// conversion area's bounds: a width between Q and P passes in every unit.
TEST_F(BlackDialogTest, ExcludedAreasUseTheConversionBoundsWhetherOnOrOff) {
  // 2000 dots at 600 dpi is 3.333 in and 84.667 mm, and each is read back to 2000.
  for (SHORT unit : {SHORT(0), SHORT(1), SHORT(2)}) {
    record_->Unit = unit;
    Front().NoBlackAreaOn[1] = 0;
    vtest::UiScript script;
    script.Do([&](HWND d) {
      // Area 2's width edit is disabled while that area is off, yet Paste still sets its text and
      // OK still checks it.
      EXPECT_FALSE(Enabled(d, 1079));
      // 2000 dots wide: more than Q, less than P.
      Paste(d, 1079, unit == 2 ? u"2000" : unit == 0 ? u"3.333" : u"84.667");
      Paste(d, 1077, u"0");
    });
    // By the end NoBlackAreaOn[1] is 1, so the click on 1197 switches area 2 on before OK.
    script.Click(1197).Click(IDOK);
    EXPECT_EQ(Run(), IDOK);
    EXPECT_EQ(Front().NoBlackAreaOn[1], 1);
    EXPECT_EQ(Front().NoBlackArea[1].Width, 2000) << unit;
  }
}

TEST_F(BlackDialogTest, LevelsFollowTheirEditsAndTrackbars) {
  // The red edit shows BlackLevel[2], the green bar BlackLevel[1] and the blue edit BlackLevel[0]:
  // 5, 4 and 3 here.
  Front().BlackLevel[0] = 3;
  Front().BlackLevel[1] = 4;
  Front().BlackLevel[2] = 5;
  vtest::UiScript script;
  script.Do([](HWND d) {
          EXPECT_EQ(Text(d, kRedEdit), u"5");
          EXPECT_EQ(SendMessageW(plat::ui::FindControl(d, kGreenBar), TBM_GETRANGEMAX, 0, 0), 25);
          EXPECT_EQ(SendMessageW(plat::ui::FindControl(d, kGreenBar), TBM_GETPOS, 0, 0), 4);
        })
      .Type(kGreenEdit, u"30")
      .Do([](HWND d) {
        EXPECT_EQ(Text(d, kGreenEdit), u"25");
        EXPECT_EQ(SendMessageW(plat::ui::FindControl(d, kGreenBar), TBM_GETPOS, 0, 0), 25);
        EXPECT_EQ(Text(d, kRedEdit), u"5");
        // Leading zeros are dropped; an unreadable 1x puts back the stored 3.
        Paste(d, kRedEdit, u"007");
        EXPECT_EQ(Text(d, kRedEdit), u"7");
        Paste(d, kBlueEdit, u"1x");
        EXPECT_EQ(Text(d, kBlueEdit), u"3");
      })
      .Trackbar(kGreenBar, 12)
      .Do([](HWND d) { EXPECT_EQ(Text(d, kGreenEdit), u"12"); })
      .Click(IDOK);
  EXPECT_EQ(Run(), IDOK);
  // OK stores blue 3 at index 0, green 12 at index 1 and red 7 at index 2.
  EXPECT_EQ(Front().BlackLevel[0], 3);
  EXPECT_EQ(Front().BlackLevel[1], 12);
  EXPECT_EQ(Front().BlackLevel[2], 7);
}

// Monochrome disables the print method, "Black text data", the excluded
// areas and the levels; a ribbon without colour panels disables colour mode.
TEST_F(BlackDialogTest, ModesEnableTheirControlsAndTheSettingsChangeOnlyAtOk) {
  // These starting values leave every colour-only control enabled at start.
  Front().NoBlackAreaOn[0] = 1;
  Front().BlackKOnly = 1;
  Front().BlackText = 0;
  const auto before = Bytes();
  // Ids enabled in colour mode and disabled once monochrome is clicked; the always list stays
  // enabled in both modes.
  const int colourOnly[] = {1453, 1469, 1456, 1454, 1062, 1192, 1073, 1399, 1188, 1476, 1471, 1464, 1465};
  const int always[] = {kLeft, kWidth, 1063, 1064, 1065, kMonoMode};
  vtest::UiScript script;
  script.Do([&](HWND d) {
          EXPECT_EQ(vtest::TitleOf(d), "Detailed setting of BLACK");
          EXPECT_EQ(Text(d, 1193), u"Pixel");
          EXPECT_EQ(Text(d, 1202), u"Invalid Area3(&A):");
          EXPECT_EQ(Text(d, 1405), u"Width(&I):");
          // The halftone button is enabled only in monochrome.
          EXPECT_FALSE(Enabled(d, kHalftoneButton));
          for (int id : colourOnly) EXPECT_TRUE(Enabled(d, id)) << id;
        })
      .Click(1469)
      .Click(1062)
      .Click(kMonoMode)
      .Do([&](HWND d) {
        EXPECT_TRUE(Enabled(d, kHalftoneButton));
        for (int id : colourOnly) EXPECT_FALSE(Enabled(d, id)) << id;
        for (int id : always) EXPECT_TRUE(Enabled(d, id)) << id;
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run(), 0);
  // Cancel discards all three clicks, so no byte changed.
  EXPECT_EQ(Bytes(), before);

  // With no colour panels the colour-mode button starts disabled; a monochrome click and OK store
  // BlackMode 1.
  Front().ColorPanelOn = 0;
  vtest::UiScript again;
  again.Do([](HWND d) { EXPECT_FALSE(Enabled(d, kColorMode)); }).Click(kMonoMode).Click(IDOK);
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(Front().BlackMode, 1);
}

// A resolution below 600 scales by 1, an invalid orientation counts as
// landscape, and without a record OK closes without storing.
TEST_F(BlackDialogTest, UnusableResolutionsOrientationsAndRecordsAreSafe) {
  // Resolutions 0, 300 and -4 all show the 600-dpi pixel values, a scale of 1, and orientation 7
  // shows them in landscape order.
  for (SHORT resolution : {SHORT(0), SHORT(300), SHORT(-4)}) {
    record_->Resolution = resolution;
    dm_.dmPrintQuality = resolution;
    dm_.dmYResolution = 0;
    dm_.dmOrientation = 7;
    const auto before = Bytes();
    vtest::UiScript script;
    script.Do([](HWND d) { EXPECT_EQ(Shown(d), (std::vector<std::u16string>{u"0", u"0", u"2112", u"1324"})); })
        .Click(IDOK);
    EXPECT_EQ(Run(), IDOK);
    auto after = Bytes();
    // OK with nothing typed writes no byte.
    EXPECT_EQ(after, before) << resolution;
    dm_.dmOrientation = DMORIENT_LANDSCAPE;
  }
  // Without a private record OK shows the warning and the dialog stays open; only Cancel closes
  // it, with changed still 0.
  ctx_->privateDM = nullptr;
  dialog_.changed = 0;
  vtest::UiScript script;
  script.Click(IDOK).AnswerBox(kWarning, IDOK).Click(IDCANCEL);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(dialog_.changed, 0);
}

// The page showing the back edits the back block by the side rule; the
// working copy lives only while the dialog is open.
TEST_F(BlackDialogTest, TheBackPageEditsTheBackBlockAndTheWorkingCopyEndsWithTheDialog) {
  // A vertical duplex setting with page 3 makes the dialog edit Graphic[1].
  dm_.dmDuplex = DMDUP_VERTICAL;
  ctx_->pageNumber = 3;
  // A copy of the front block, used to check that it stays byte-identical.
  const fm::SideSettings front = Front();
  vtest::UiScript script;
  script.Do([](HWND) {
          // The working copy exists, and the open-dialog count is 1, only while the dialog runs;
          // both are cleared once it closes.
          ASSERT_NE(ui::CurrentBlackWorkingCopy(), nullptr);
          EXPECT_EQ(ui::OpenBlackDialogs(), 1u);
        })
      .Type(kHeight, u"1000")
      .Click(IDOK);
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(record_->Graphic[1].BlackArea.Height, 1000);
  EXPECT_EQ(std::memcmp(&Front(), &front, sizeof front), 0);
  EXPECT_EQ(ui::CurrentBlackWorkingCopy(), nullptr);
  EXPECT_EQ(ui::OpenBlackDialogs(), 0u);
}

// Returns 1 and fills dots, or returns 0. For example, 1.0005 in at 600 dpi is 600.3, so 600;
// 0.001 in at 1200 dpi is 1; 56.049 mm is 1324. Pixels take digits only, so 1.5 fails, as do a
// sign, an exponent, an empty string and a bare point. Overflow is clamped to 0x7FFFFFFF, and dpi
// 0 counts as 600.
TEST(AreaText, DecimalsInInchAndMillimetreDigitsInPixels) {
  struct Case {
    const char16_t* text;
    SHORT unit;
    INT dpi;
    INT result, dots;
  };
  const Case cases[] = {
      {u"1", 0, 600, 1, 600},      {u"1.0005", 0, 600, 1, 600}, {u"0.001", 0, 1200, 1, 1},
      {u"25.4", 1, 600, 1, 600},   {u"56.049", 1, 600, 1, 1324}, {u"12", 2, 600, 1, 12},
      {u"1.5", 2, 600, 0, 0},      {u"", 2, 600, 0, 0},          {u"", 0, 600, 0, 0},
      {u"..", 1, 600, 0, 0},       {u"+1", 0, 600, 0, 0},        {u"1e3", 0, 600, 0, 0},
      {u"99999999999", 0, 1200, 1, 0x7FFFFFFF},                  {u"99999999999", 2, 600, 1, 0x7FFFFFFF},
      {u"1", 0, 0, 1, 600},
  };
  for (const Case& c : cases) {
    INT dots = 0;
    EXPECT_EQ(ui::ParseAreaText(c.text, c.unit, c.dpi, &dots), c.result) << plat::Utf16ToUtf8(c.text);
    if (c.result) {
      EXPECT_EQ(dots, c.dots) << plat::Utf16ToUtf8(c.text);
    }
  }
}

class HalftoneDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadResources();
    ASSERT_NE(ui::Module().resources, nullptr);
    // A parameter of 12 is shown as the text of edit 1503.
    copy_.HalftoneParam = 12;
  }
  // Template 1180 with the working copy as the init parameter.
  INT_PTR Run() { return RunTemplate(1180, ui::HalftoneDialog, LPARAM(&copy_)); }
  ui::BlackWorkingCopy copy_{};
};

TEST_F(HalftoneDialogTest, EachMethodShowsItsPicture) {
  // Picture 1117 is drawn unchanged in the source box.
  const std::vector<uint8_t> source = LibraryPicture(1117);
  // Result picture ids indexed by method; 1183 and 1184 are asserted to differ so that the
  // comparisons can tell the methods apart.
  const WORD pictures[4] = {1185, 1183, 1184, 1185};
  ASSERT_NE(LibraryPicture(1183), LibraryPicture(1184));
  vtest::UiScript script;
  script.Do([&](HWND d) {
    EXPECT_EQ(vtest::TitleOf(d), "Halftone Setting");
    EXPECT_EQ(SendMessageW(plat::ui::FindControl(d, kMethodList), CB_GETCOUNT, 0, 0), 4);
    RECT r{};
    GetWindowRect(plat::ui::FindControl(d, kResultPicture), &r);
    EXPECT_EQ(r.right - r.left, 190);
    EXPECT_EQ(r.bottom - r.top, 160);
    EXPECT_EQ(DrawnPicture(d, kSourcePicture), source);
  });
  // Each selection writes HalftoneMethod at once; going from 3 down to 0 leaves 0 for the final
  // OK.
  for (int method = 3; method >= 0; --method) {
    script.Select(kMethodList, method).Do([&, method](HWND d) {
      EXPECT_EQ(copy_.HalftoneMethod, method);
      EXPECT_EQ(DrawnPicture(d, kResultPicture), LibraryPicture(pictures[method])) << method;
    });
  }
  script.Do([](HWND d) { EXPECT_EQ(Text(d, 1503), u"12"); }).Click(IDOK);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(copy_.HalftoneMethod, 0);
  EXPECT_EQ(copy_.HalftoneParam, 12);
}

// Method 4 has no item: no result picture, and OK keeps it. A method chosen
// stays after Cancel; the hidden parameter is taken only as a number.
TEST_F(HalftoneDialogTest, AMethodWithoutAnItemIsKeptAndCancelKeepsAChoice) {
  // Method 4 has no list item: no selection, a white 190 x 160 picture, and OK leaves 4.
  copy_.HalftoneMethod = 4;
  copy_.HalftoneParam = -1;
  {
    vtest::UiScript script;
    script.Do([](HWND d) {
      EXPECT_EQ(SendMessageW(plat::ui::FindControl(d, kMethodList), CB_GETCURSEL, 0, 0), CB_ERR);
      // The parameter -1 shows as its unsigned value.
      EXPECT_EQ(Text(d, 1503), u"4294967295");
      const std::vector<uint8_t> blank(size_t(190) * 160 * 3, 255);
      EXPECT_EQ(DrawnPicture(d, kResultPicture), blank);
    });
    script.Click(IDOK);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(copy_.HalftoneMethod, 4);
    EXPECT_EQ(copy_.HalftoneParam, -1);
  }
  {
    vtest::UiScript script;
    // Selecting writes the copy at once, so Cancel keeps method 2.
    script.Select(kMethodList, 2).Click(IDCANCEL);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(copy_.HalftoneMethod, 2);
  }
  // Non-numeric, empty and 2^32 texts leave the parameter at -1; 77 below is taken.
  for (const char16_t* text : {u"abc", u"", u"4294967296"}) {
    vtest::UiScript script;
    script.Do([text](HWND d) { Paste(d, 1503, text); }).Click(IDOK);
    Run();
    EXPECT_EQ(copy_.HalftoneParam, -1) << plat::Utf16ToUtf8(text);
  }
  vtest::UiScript script;
  script.Do([](HWND d) { Paste(d, 1503, u"77"); }).Click(IDOK);
  Run();
  EXPECT_EQ(copy_.HalftoneParam, 77);
}

// Monochrome with a method chosen in the halftone dialog reaches the side
// block at the black dialog's OK, and only then.
TEST_F(BlackDialogTest, HalftoneMethodReachesTheSettingsAtOk) {
  // Monochrome, then the halftone button opens the nested dialog, method 1 is chosen and its OK
  // closes it. The side block still holds 0, and the focus is back on the button; only the black
  // dialog's OK writes method 1.
  vtest::UiScript script;
  script.Click(kMonoMode)
      .Click(kHalftoneButton)
      .Select(kMethodList, 1)
      .Click(IDOK)
      .Do([&](HWND d) {
        EXPECT_EQ(Front().HalftoneMethod, 0);
        EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, kHalftoneButton));
      })
      .Click(IDOK);
  EXPECT_EQ(Run(), IDOK);
  EXPECT_EQ(Front().BlackMode, 1);
  EXPECT_EQ(Front().HalftoneMethod, 1);
}

}  // namespace
