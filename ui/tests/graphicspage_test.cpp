// The graphics pages and the gamma dialog, run as a modal sheet of both
// pages over one sheet context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "companions/tavrolincl.h"
#include "drivercommon/privatedevmode.h"
#include "drivercommon/settings.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/prsht.h"
#include "platform/ui/uiquery.h"
#include "testing/uitestkit.h"
#include "ui/graphicspage.h"
#include "ui/module.h"
#include "ui/protectedarea.h"
#include "ui/settings.h"
#include "ui/tests/previewprobe.h"

namespace {

namespace fs = std::filesystem;
using ui::PageContext;

// Loads the resource module once into the shared ModuleState; later fixtures find it already set
// and return at once, so it stays loaded for the whole run.
void LoadResources() {
  ui::ModuleState& m = ui::Module();
  if (m.resources) return;
  m.folder = V350_TEST_BIN_DIR;
  m.resources = plat::LoadModule(m.folder / plat::ModuleFileName("TavrolinRC.dll"));
}

HWND Control(HWND sheet, int id) { return plat::ui::FindControl(sheet, id); }
// IsWindowEnabled returns a BOOL, so it is compared against FALSE to give a bool for EXPECT_EQ.
bool Enabled(HWND sheet, int id) { return IsWindowEnabled(Control(sheet, id)) != FALSE; }

// Both pages share one record, one DEVMODEW and one PageContext; each test sets fields on them,
// queues a UiScript, calls Run, then reads the record back.
class GraphicsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadResources();
    ASSERT_NE(ui::Module().resources, nullptr);
    // The sample files of this test's own, apart from other tests'.
    ASSERT_TRUE(root_.ok());
    // The previous value is kept so TearDown can put it back; an empty previous value is treated
    // as unset.
    if (const char* root = std::getenv("V350_ROOT")) oldRoot_ = root;
    setenv("V350_ROOT", root_.path().c_str(), 1);
    // The copy's length comes from the destination array, so PageContext fixes how many bytes are
    // taken from kDevModeFields.
    std::memcpy(ctx_->fieldTable, ui::kDevModeFields, sizeof ctx_->fieldTable);
    // The record gets its defaults first, and then the context points at it and at dm_; both live
    // in the fixture, so the pointers stay valid through Run.
    dc::DefaultPrivateDevMode(nullptr, record_.get());
    ctx_->privateDM = record_.get();
    ctx_->publicDM = &dm_;
    dm_.dmDuplex = DMDUP_SIMPLEX;
    record_->Ribbon = 4;  // YMCKO: colour and black panels, no special layer
    // The fixture's one DEVMODEW and record fill both pairs of arguments; tests that change Ribbon
    // call this again.
    dc::ReconcileSettings(&dm_, &dm_, record_.get(), record_.get());
  }
  void TearDown() override {
    if (oldRoot_.empty()) unsetenv("V350_ROOT");
    else setenv("V350_ROOT", oldRoot_.c_str(), 1);
  }
  // Both pages as the document sheet shows them; `first` is shown first.
  INT_PTR Run(int first = 0) {
    PROPSHEETPAGEW pages[2] = {};
    const WORD templates[2] = {1108, 1142};
    // Each page procedure is paired with its template by index, and a shown page reports
    // pageNumber 2 or 3.
    const DLGPROC procs[2] = {ui::GraphicsPage<2>, ui::GraphicsPage<3>};
    for (int i = 0; i < 2; ++i) {
      pages[i].dwSize = sizeof pages[i];
      pages[i].hInstance = ui::Module().resources;
      pages[i].pszTemplate = MAKEINTRESOURCEW(templates[i]);
      pages[i].pfnDlgProc = procs[i];
      pages[i].lParam = LPARAM(ctx_.get());
    }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE;
    header.pszCaption = u"Printing Preferences";
    header.nPages = 2;
    header.nStartPage = UINT(first);
    header.ppsp = pages;
    return PropertySheetW(&header);
  }
  fm::SideSettings& Block(int index) { return record_->Graphic[index]; }
  // Copies the whole record byte for byte, so a test can prove that nothing changed except the
  // fields it expects.
  std::vector<BYTE> Bytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(record_.get());
    return std::vector<BYTE>(p, p + sizeof *record_);
  }

  plat::TempFolderGuard root_{"v350-gfx-root-"};
  std::string oldRoot_;
  std::unique_ptr<dc::PrivateDevMode> record_ = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW dm_{};
  std::unique_ptr<PageContext> ctx_ = std::make_unique<PageContext>();
};

// The side rule: which block each page shows and whether it is active, by
// the brightness bar it moves and the before picture it draws.
TEST_F(GraphicsPageTest, EachPageEditsItsSideBlockAndPreviewsGreyWhenInactive) {
  // For each duplex and UseBack pair, this gives the block each page shows and whether that page
  // is active. With duplex 1 and UseBack 1, for example, page 2 shows block 1 and is inactive,
  // while page 3 edits block 0; with duplex 2 both pages are active.
  struct Case {
    SHORT duplex, useBack;
    int page2Block, page3Block;
    bool page2Active, page3Active;
  } cases[] = {
      {1, 0, 0, 1, true, false}, {1, 1, 1, 0, false, true}, {1, 3, 1, 0, false, true}, {1, 2, 0, 1, true, false},
      {2, 1, 0, 1, true, true},  {2, 2, 1, 0, true, true},  {3, 3, 1, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "duplex " << c.duplex << " UseBack " << c.useBack);
    dm_.dmDuplex = c.duplex;
    record_->UseBack = c.useBack;
    // ColorStyle 2 on every block keeps the bar enabled on an active page; with style 0 it is
    // disabled.
    for (auto& b : record_->Graphic) b.ColorStyle = 2;
    const auto before = Bytes();
    COLORREF pictures[2] = {};
    const bool active[2] = {c.page2Active, c.page3Active};
    const int blockOf[2] = {c.page2Block, c.page3Block};
    // Each page gets a different value, so a write into the wrong block fails the checks.
    const SHORT moved[2] = {30, -40};
    vtest::UiScript script;
    for (int page = 0; page < 2; ++page) {
      // page is copied into the lambda because the step runs later, inside Run; the arrays are
      // read by reference and live until this iteration ends.
      script.SwitchPage(page).Do([&, page](HWND sheet) {
        EXPECT_EQ(ctx_->pageNumber, page + 2);
        EXPECT_EQ(Enabled(sheet, 1463), active[page]);
        EXPECT_EQ(Enabled(sheet, 1061), active[page]);
        for (int id : {1066, 1416, 1417, 105}) EXPECT_EQ(Enabled(sheet, id), active[page]) << id;
        // Only the centre pixel of item 1410, drawn at 190 by 160, is kept for the colour check.
        pictures[page] = vtest::DrawItemCentre(sheet, 1410, 190, 160);
      });
      // Only an active page's bar is moved, since an inactive page has it disabled.
      if (active[page]) script.Trackbar(1061, moved[page]);
    }
    script.SheetButton(PSBTN_OK);
    Run();
    auto after = Bytes();
    for (int page = 0; page < 2; ++page) {
      // An inactive page shows the grey sample, an active one the colour one.
      const COLORREF p = pictures[page];
      const bool grey = GetRValue(p) == GetGValue(p) && GetGValue(p) == GetBValue(p);
      EXPECT_EQ(grey, !active[page]) << std::hex << p;
      if (!active[page]) continue;
      const fm::SideSettings& b = Block(blockOf[page]);
      EXPECT_EQ(b.Brightness, moved[page]);
      EXPECT_EQ(b.StylePresets[2].Brightness, moved[page]);
      // Only these two fields of the shown block moved.
      const size_t at = offsetof(dc::PrivateDevMode, Graphic) + size_t(blockOf[page]) * sizeof(fm::SideSettings);
      // at is the shown block's byte offset in the record. The two bytes of Brightness and the two
      // at the start of preset 2 are copied from before into after, so after must equal before
      // everywhere else.
      for (size_t field : {offsetof(fm::SideSettings, Brightness),
                           offsetof(fm::SideSettings, StylePresets) + 2 * sizeof(fm::StylePreset)})
        std::memcpy(after.data() + at + field, before.data() + at + field, 2);
    }
    // This also proves that an inactive page's block, and every other byte of the record, was left
    // alone.
    EXPECT_EQ(after, before);
  }
}

// The page sizes its sample pictures itself: each label stands over its
// picture, on both pages.
TEST_F(GraphicsPageTest, TheSampleLabelsStandOverTheirPictures) {
  vtest::UiScript script;
  for (int page = 0; page < 2; ++page)
    script.SwitchPage(page).Do([](HWND sheet) {
      // Each label must start within 2 pixels of its picture's left edge and end at most 8 pixels
      // above the picture's top, never overlapping it.
      for (auto [label, picture] : {std::pair{1358, 1410}, std::pair{1311, 1411}}) {
        RECT l{}, p{};
        GetWindowRect(Control(sheet, label), &l);
        GetWindowRect(Control(sheet, picture), &p);
        EXPECT_NEAR(l.left, p.left, 2) << label;
        EXPECT_LE(l.bottom, p.top) << label;
        EXPECT_GE(l.bottom, p.top - 8) << label;
      }
    });
  script.SheetButton(PSBTN_OK);
  Run();
}

TEST_F(GraphicsPageTest, ColourStyleTakesItsPresetAndUserDefinedKeepsTheBarValues) {
  vtest::UiScript script;
  // Style 2 takes the bar values 55 and 7. Switching to style 0 loads that style's preset and
  // disables the bar, and switching back must bring back 55 and 7 as the values kept for style 2.
  script.Select(1463, 2)
      .Trackbar(1061, 55)
      .Trackbar(1318, 7)
      .Select(1463, 0)
      .Do([](HWND sheet) {
        EXPECT_FALSE(Enabled(sheet, 1061));
        // TBM_GETPOS reads the disabled bar's position, which follows the preset.
        EXPECT_EQ(SendMessageW(Control(sheet, 1061), TBM_GETPOS, 0, 0), 20);
      })
      .Do([this](HWND) {
        const fm::SideSettings& b = Block(0);
        EXPECT_EQ(b.ColorStyle, 0);
        EXPECT_EQ(b.Brightness, 20);
        EXPECT_EQ(b.Contrast, 40);
        EXPECT_EQ(b.Chroma, 20);
        EXPECT_EQ(b.Sharpness, 3);
      })
      .Select(1463, 2)
      .Do([this](HWND sheet) {
        EXPECT_TRUE(Enabled(sheet, 1061));
        EXPECT_EQ(Block(0).Brightness, 55);
        EXPECT_EQ(Block(0).Sharpness, 7);
        WCHAR text[8] = {};
        GetWindowTextW(Control(sheet, 1057), text, 8);
        // The edit control beside the bar shows the same value as text.
        EXPECT_EQ(std::u16string(text), u"55");
      })
      .SheetButton(PSBTN_OK);
  Run();
}

// With the fixture's simplex setup only the first page is active, so the second page has all of
// these controls disabled whatever the ribbon.
TEST_F(GraphicsPageTest, RibbonPanelsDecideTheBlackAndWatermarkControls) {
  struct Case {
    SHORT ribbon;
    bool black, watermark;
  } cases[] = {{4, true, false}, {5, true, true}, {24, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ribbon);
    record_->Ribbon = c.ribbon;
    // Reconciled again so the record matches the new ribbon before the sheet opens.
    dc::ReconcileSettings(&dm_, &dm_, record_.get(), record_.get());
    // Set after reconciling, so the page sees the flag exactly as written.
    Block(0).UseBlackRibbon = 1;
    vtest::UiScript script;
    for (int page = 0; page < 2; ++page)
      script.SwitchPage(page).Do([c, page](HWND sheet) {
        const bool active = page == 0;
        EXPECT_EQ(Enabled(sheet, 1066), active && c.black);
        EXPECT_EQ(Enabled(sheet, 1414), active && c.black);
        for (int id : {1068, 1069, 1415, 1305}) EXPECT_EQ(Enabled(sheet, id), active && c.watermark) << id;
      });
    script.SheetButton(PSBTN_CANCEL);
    Run();
  }
}

TEST_F(GraphicsPageTest, RadiosListsAndResetWriteTheShownBlock) {
  record_->Ribbon = 5;
  dc::ReconcileSettings(&dm_, &dm_, record_.get(), record_.get());
  // The ribbon stays, so the default block comes back as it is.
  auto fresh = std::make_unique<dc::PrivateDevMode>();
  dc::DefaultPrivateDevMode(nullptr, fresh.get());
  const fm::SideSettings defaults = fresh->Graphic[0];
  // Watermark is switched off so the click visibly turns it on, and block 1 gets a marked
  // brightness to prove the reset leaves the other block alone.
  Block(0).UseWatermark = 0;
  Block(1).Brightness = 17;
  vtest::UiScript script;
  // Each click or selection writes block 0 at once, so the checks can run before OK.
  script.Click(1067)
      .Click(1068)
      .Select(1521, 2)
      .Do([this](HWND sheet) {
        EXPECT_EQ(Block(0).UseBlackRibbon, 0);
        EXPECT_EQ(Block(0).UseWatermark, 1u);
        EXPECT_EQ(Block(0).TwiceTransfer, 2);
        EXPECT_FALSE(Enabled(sheet, 1414));
        // The screen list is filled but never shown.
        EXPECT_EQ(SendMessageW(Control(sheet, 1522), CB_GETCOUNT, 0, 0), 3);
        EXPECT_FALSE(IsWindowVisible(Control(sheet, 1522)));
        // At least one change notice for each of the three edits.
        EXPECT_GE(plat::ui::SheetChangedCount(sheet), 3);
      })
      .Click(106)
      .Do([&](HWND sheet) {
        // memcmp compares every byte of the block, padding included, with the fresh default block.
        EXPECT_EQ(std::memcmp(&Block(0), &defaults, sizeof defaults), 0);
        EXPECT_EQ(Block(1).Brightness, 17);
        // The check box lives in the page, not in the sheet window, so the control's parent is the
        // dialog that is asked.
        EXPECT_EQ(IsDlgButtonChecked(GetParent(Control(sheet, 1066)), 1066), UINT(BST_CHECKED));
      })
      .SheetButton(PSBTN_OK);
  Run();
}

TEST_F(GraphicsPageTest, WithoutPermissionOnlyTheBlackSettingsButtonStaysUsable) {
  // With no permission every listed control is disabled, while 1414 and 1318 stay enabled;
  // ColorStyle 2 means the bar is not disabled by the style.
  ctx_->noPermission = TRUE;
  Block(0).ColorStyle = 2;
  vtest::UiScript script;
  script
      .Do([](HWND sheet) {
        for (int id : {1061, 1271, 1314, 1066, 1067, 1068, 1069, 1415, 105, 106})
          EXPECT_FALSE(Enabled(sheet, id)) << id;
        EXPECT_TRUE(Enabled(sheet, 1414));
        EXPECT_TRUE(Enabled(sheet, 1318));
      })
      .SheetButton(PSBTN_CANCEL);
  Run();
}

// The sample files go into the user's private temporary folder as new
// files: a link planted under a sample's name is replaced, never followed.
TEST_F(GraphicsPageTest, SampleFilesAreWrittenAfreshWithoutFollowingALink) {
  // The temporary folder itself must be private to the user, with mode 0700, before the sample
  // files are looked at.
  WCHAR folder[260] = {};
  ASSERT_GT(GetTempPathW(260, folder), 0u);
  const fs::path temp = plat::Utf16ToUtf8(folder);
  struct stat info {};
  ASSERT_EQ(::lstat(temp.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  plat::TempFolderGuard elsewhere{"v350-gfx-"};
  ASSERT_TRUE(elsewhere.ok());
  const fs::path victim = elsewhere.path() / "victim";
  std::ofstream(victim) << "keep";
  // Removed first so that create_symlink does not fail on a file left there by an earlier run.
  fs::remove(temp / "vrngray.bmp");
  fs::create_symlink(victim, temp / "vrngray.bmp");
  vtest::UiScript script;
  script.SheetButton(PSBTN_CANCEL);
  // Opening the sheet and cancelling it at once is enough for both sample files to be present
  // afterwards.
  Run();
  std::ifstream in(victim);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  for (const char* name : {"vrncolor.bmp", "vrngray.bmp"}) {
    ASSERT_EQ(::lstat((temp / name).c_str(), &info), 0) << name;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    // Each sample must be larger than 30400 bytes, one byte for each pixel of a 190 by 160
    // picture.
    EXPECT_GT(info.st_size, 190 * 160) << name;
  }
}

TEST_F(GraphicsPageTest, UnitDialogMarksTheSheetChangedAtOkEvenWithoutAChange) {
  // Unit stays 2 after OK, yet the sheet is marked changed exactly once.
  record_->Unit = 2;
  int changes = -1;
  vtest::UiScript script;
  script.Click(105)
      .Click(IDOK)
      .Do([&](HWND sheet) { changes = plat::ui::SheetChangedCount(sheet); })
      .SheetButton(PSBTN_CANCEL);
  Run();
  EXPECT_EQ(record_->Unit, 2);
  EXPECT_EQ(changes, 1);
}

// The watermark sheet and the protected-area dialog over each page:
// "Graphics" asks for the dialog's changed flag, "Graphics(Back)" marks the
// sheet whenever the dialog ends with a non-zero result.
TEST_F(GraphicsPageTest, WatermarkAndProtectedAreaDialogsMarkTheSheetByEachPagesRule) {
  // Both pages are active, and ribbon 5 enables the watermark controls, as the ribbon test shows.
  dm_.dmDuplex = DMDUP_VERTICAL;
  record_->Ribbon = 5;
  dc::ReconcileSettings(&dm_, &dm_, record_.get(), record_.get());
  struct Case {
    const char* what;
    int button;
    std::function<void(vtest::UiScript&)> steps;
    bool stores;
    int graphics, back;  // the sheet's changed count after it
  };
  const Case cases[] = {
      {"watermark sheet closed", 1415, [](vtest::UiScript& s) {
         s.Do([](HWND sheet) { EXPECT_EQ(vtest::TitleOf(sheet), "Watermarks Setting"); }).SheetButton(PSBTN_CANCEL);
       }, false, 0, 1},
      {"protected area cancelled", 1416, [](vtest::UiScript& s) {
         s.Click(ui::kProtectBlockArea).Click(ui::kProtectCancel);
       }, false, 0, 0},
      {"protected area OK unchanged", 1416, [](vtest::UiScript& s) { s.Click(ui::kProtectOk); }, false, 0, 1},
      {"protected area OK changed", 1416, [](vtest::UiScript& s) {
         s.Click(ui::kProtectBlockArea).Select(ui::kProtectArea, 1).Click(ui::kProtectOk);
       }, true, 1, 1},
  };
  for (const Case& c : cases) {
    for (int page = 0; page < 2; ++page) {
      SCOPED_TRACE(testing::Message() << c.what << " on page " << page);
      // The comma operator clears both fields of every block, undoing whatever a previous storing
      // case wrote.
      for (auto& b : record_->Graphic) b.ProtectMode = 0, b.ProtectArea = 0;
      const auto before = Bytes();
      int changes = -1;
      vtest::UiScript script;
      script.SwitchPage(page).Click(c.button);
      c.steps(script);
      // The count is read while the sheet is still open, just before its Cancel.
      script.Do([&](HWND sheet) { changes = plat::ui::SheetChangedCount(sheet); }).SheetButton(PSBTN_CANCEL);
      Run();
      // Page 0 follows the graphics column of the table and page 1 the back column.
      EXPECT_EQ(changes, page == 0 ? c.graphics : c.back);
      if (c.stores) {
        // Both pages are active: each edits its own block.
        EXPECT_EQ(Block(page).ProtectMode, 1);
        EXPECT_EQ(Block(page).ProtectArea, 1);
        EXPECT_EQ(Block(1 - page).ProtectMode, 0);
      } else {
        // When nothing is stored, the record must be byte for byte as before.
        EXPECT_EQ(Bytes(), before);
      }
    }
  }
}

// The previews through the pages and the gamma dialog: a bar step repaints
// the after picture differently, the before picture stays as it was.
TEST_F(GraphicsPageTest, ABarStepChangesTheAfterPictureOnlyOnBothPagesAndInTheGammaDialog) {
  dm_.dmDuplex = DMDUP_VERTICAL;
  // Style 2 keeps the bar enabled on both pages.
  for (auto& b : record_->Graphic) b.ColorStyle = 2;
  using Pixels = std::vector<uint32_t>;
  struct Pictures {
    Pixels before, after;
  };
  // Takes both pictures as pixel vectors at 190 by 160: before from item 1410 and after from item
  // 1411.
  auto take = [](HWND window) {
    return Pictures{vtest::DrawItemPixels(window, 1410, 190, 160), vtest::DrawItemPixels(window, 1411, 190, 160)};
  };
  auto expectStep = [](const Pictures& a, const Pictures& b) {
    EXPECT_EQ(a.before, b.before);
    EXPECT_NE(a.after, b.after);
    EXPECT_NE(a.after, Pixels(a.after.size(), 0xFFFFFF));  // something was drawn
  };
  for (int page = 0; page < 2; ++page) {
    SCOPED_TRACE(page);
    Pictures start, stepped, gammaStart, gammaStepped, cancelled;
    vtest::UiScript script;
    // Each page runs the same sequence: a bar step, then the gamma dialog opened with mode 2
    // selected and its own bar stepped, then the dialog's Cancel.
    script.SwitchPage(page)
        .Do([&](HWND sheet) { start = take(sheet); })
        .Trackbar(1061, 10)
        .Do([&](HWND sheet) { stepped = take(sheet); })
        .Click(1417)
        .Select(1608, 2)
        .Do([&](HWND dialog) { gammaStart = take(dialog); })
        .Trackbar(1615, 10)
        .Do([&](HWND dialog) { gammaStepped = take(dialog); })
        .Click(IDCANCEL)
        .Do([&](HWND sheet) { cancelled = take(sheet); })
        .SheetButton(PSBTN_CANCEL);
    Run();
    expectStep(start, stepped);
    expectStep(gammaStart, gammaStepped);
    // The dialog previews the page's side; its Cancel restores the page's.
    EXPECT_EQ(gammaStart.after, stepped.after);
    EXPECT_EQ(cancelled.after, stepped.after);
  }
}

// The after picture goes through the colour library when the plug-in found
// one beside it, with the page's values.
TEST_F(GraphicsPageTest, WithTheColourLibraryTheAfterPictureGoesThroughIt) {
  ui::ModuleState& m = ui::Module();
  // The recording this library exposes holds a call count and the last values passed to it; only
  // colorAdjustmentN is set from the library for the page to use.
  m.colorAdjust = plat::LoadModule(fs::path(V350_TEST_DIR) / "libTavrolinCLRecorder.so");
  ASSERT_NE(m.colorAdjust, nullptr);
  m.colorAdjustmentN = plat::ModuleSymbol(m.colorAdjust, "ColorAdjustmentN");
  auto recording = reinterpret_cast<decltype(&ColourAdjustmentRecording)>(
      plat::ModuleSymbol(m.colorAdjust, "ColourAdjustmentRecording"));
  ASSERT_NE(recording, nullptr);
  Block(0).ColorStyle = 2;
  uint64_t calls = 0;
  vtest::UiScript script;
  // Moving 1061 to 30 and 1314 to -20 must arrive as values 0 and 2 of the last call.
  script.Trackbar(1061, 30)
      .Trackbar(1314, -20)
      .Do([&](HWND sheet) {
        // The count is taken just before the after picture is drawn, so the later comparison shows
        // that the draw went through the library.
        calls = recording()->calls;
        vtest::DrawItemPixels(sheet, 1411, 190, 160);
      })
      .SheetButton(PSBTN_CANCEL);
  Run();
  // Cleared before the module is freed, because ModuleState is shared with every later test.
  m.colorAdjustmentN = nullptr;
  EXPECT_GT(recording()->calls, calls);
  EXPECT_EQ(recording()->lastValues[0], 30);
  EXPECT_EQ(recording()->lastValues[2], -20);
  plat::FreeModule(m.colorAdjust);
  m.colorAdjust = nullptr;
}

// The gamma dialog over each page: live edits, Cancel restores, and each
// page's rule for marking the sheet changed.
class GammaDialogTest : public GraphicsPageTest {
 protected:
  // Opens the gamma dialog on the given page, runs the steps, reads the sheet's changed count
  // while the sheet is still open, then cancels the sheet; -1 means the reading step never ran.
  int ChangesAfter(int page, const std::function<void(vtest::UiScript&)>& steps) {
    int changes = -1;
    vtest::UiScript script;
    script.SwitchPage(page).Click(1417);
    steps(script);
    script.Do([&](HWND sheet) { changes = plat::ui::SheetChangedCount(sheet); }).SheetButton(PSBTN_CANCEL);
    Run();
    return changes;
  }
};

TEST_F(GammaDialogTest, LinkedModeEnablesOnlyTheRgbControlsAndEditsLive) {
  const int changes = ChangesAfter(0, [this](vtest::UiScript& s) {
    s.Do([](HWND dialog) {
       // The dialog opens with an empty title, and in its starting mode the four listed controls
       // are disabled.
       EXPECT_EQ(vtest::TitleOf(dialog), "");
       for (int id : {1610, 1617, 1616, 1615}) EXPECT_FALSE(Enabled(dialog, id)) << id;
     })
        .Select(1608, 2)
        .Do([](HWND dialog) {
          for (int id : {1610, 1617, 1616, 1611, 1609}) EXPECT_FALSE(Enabled(dialog, id)) << id;
          for (int id : {1614, 1615, 1620, 1621, 1622}) EXPECT_TRUE(Enabled(dialog, id)) << id;
        })
        .Trackbar(1615, -60)
        .Do([this](HWND) {
          // Mode 2 keeps one value for all three channels, so GammaRGB -60 appears as -60 in red,
          // green and blue.
          EXPECT_EQ(Block(0).GammaMode, 2);
          EXPECT_EQ(Block(0).GammaRGB, -60);
          const ui::PreviewGamma g = ui::GammaOf(Block(0));
          EXPECT_EQ(g.red, -60);
          EXPECT_EQ(g.green, -60);
          EXPECT_EQ(g.blue, -60);
        })
        .Click(IDOK);
  });
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Block(0).GammaRGB, -60);
  // Page 0 edits block 0 only.
  EXPECT_EQ(Block(1).GammaMode, 0);
}

TEST_F(GammaDialogTest, CancelRestoresTheBlockAndOkWithoutANetChangeLeavesTheFlagClear) {
  dm_.dmDuplex = DMDUP_VERTICAL;  // both pages active
  // Block 0 starts with red at 12 and block 1 at its default red value; the steps move red away
  // and then back to these values.
  Block(0).GammaMode = 1;
  Block(0).GammaR = 12;
  Block(1).GammaMode = 1;
  const auto before = Bytes();
  // Cancel on either page: restored, not marked.
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(ChangesAfter(page, [&](vtest::UiScript& s) {
                s.Trackbar(1610, 70).Do([this, page](HWND) { EXPECT_EQ(Block(page).GammaR, 70); }).Click(IDCANCEL);
              }),
              0);
    EXPECT_EQ(Bytes(), before);
  }
  // Moved and back, then OK: "Graphics" asks for the changed flag, which is
  // clear; "Graphics(Back)" marks the sheet whenever the dialog ends with OK.
  SHORT start[2] = {12, 0};
  // Each page's red bar is moved back to its block's starting value, so there is no net change
  // when OK is clicked.
  for (int page = 0; page < 2; ++page) {
    EXPECT_EQ(ChangesAfter(page, [&](vtest::UiScript& s) {
                s.Trackbar(1610, 80).Trackbar(1610, start[page]).Click(IDOK);
              }),
              page == 0 ? 0 : 1);
    // OK with no net change leaves the record as it was on both pages.
    EXPECT_EQ(Bytes(), before);
  }
}

}  // namespace
