// The watermark sheet and its layer pages, opened directly on a sheet's
// context, and the picture routines they share.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "drivercommon/privatedevmode.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/uiquery.h"
#include "testing/bmpwriter.h"
#include "testing/uitestkit.h"
#include "ui/module.h"
#include "ui/pictures.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"
#include "ui/tests/previewprobe.h"
#include "ui/tests/sidedialogfixture.h"
#include "ui/watermark.h"

namespace {

namespace fs = std::filesystem;
using ui::PageContext;

constexpr const char16_t* kPrinter = vtest::kSideDialogPrinter;
constexpr char16_t kFormatText[] = u"The format of bitmap selected is not support.";
constexpr char16_t kInvalidText[] = u"File path is invalid. Select again please.";

using vtest::Filled;

class WatermarkTest : public vtest::SideDialogTest {
 protected:
  WatermarkTest() : SideDialogTest("v350-wm-") {}
  void SetUp() override {
    SideDialogTest::SetUp();
    for (auto& side : record_->Graphic)
      for (auto& layer : side.Layers) layer.Halftone = 1;
  }
  void SetRibbon(SHORT ribbon) { record_->Ribbon = ribbon; }
  // This is the layer block in the record itself, the bytes the sheet writes to on OK.
  fm::LayerRecord& Live(int slot, int side = 0) { return record_->Graphic[side].Layers[slot]; }
  INT Run() { return ui::WatermarkSheet(&dialog_, nullptr); }
  static LRESULT Selected(HWND dialog, int id) {
    return SendMessageW(plat::ui::FindControl(dialog, id), CB_GETCURSEL, 0, 0);
  }
  // The centre pixel of the layer preview, as vtest::DrawItemCentre draws it, stands for what the
  // preview shows.
  static COLORREF PreviewCentre(HWND dialog) { return vtest::DrawItemCentre(dialog, ui::kLayerPreview, 190, 160); }
};

TEST(PanelMaskTable, LayerBitsOfEachRibbonAndNoneOutsideTheTable) {
  for (INT ribbon = -2; ribbon < 40; ++ribbon) {
    DWORD expected = 0;
    if (ribbon == 5) expected = ui::kPanelH;
    if (ribbon == 6) expected = ui::kPanelF;
    if (ribbon == 7 || ribbon == 8) expected = ui::kPanelI;
    if (ribbon >= 24 && ribbon <= 26) expected = ui::kPanelS;
    if (ribbon == 28) expected = ui::kPanelI | ui::kPanelS;
    EXPECT_EQ(ui::PanelMaskTable(ribbon), expected) << ribbon;
  }
}

// A ribbon without a layer page shows no sheet (a script with no steps
// fails on any dialog), writes nothing and still answers 1.
TEST_F(WatermarkTest, RibbonsWithoutPagesShowNoSheet) {
  for (SHORT ribbon : {SHORT(0), SHORT(8), SHORT(29), SHORT(-1), SHORT(0x7FFF)}) {
    SetRibbon(ribbon);
    const auto before = Bytes();
    vtest::UiScript script;
    EXPECT_EQ(Run(), 1) << ribbon;
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(dialog_.changed, 0);
  }
}

TEST_F(WatermarkTest, YmcksiEditsSlotsOneAndTwoAndOkWritesBoth) {
  SetRibbon(28);
  const auto before = Bytes();
  vtest::UiScript script;
  script
      .Do([](HWND sheet) {
        EXPECT_EQ(vtest::TitleOf(sheet), "Watermarks Setting");
        EXPECT_EQ(Text(sheet, 1169), u"I Value");
        EXPECT_EQ(Text(sheet, 1173), u"Path of custom bitmap file for define I layer:");
        EXPECT_EQ(SendMessageW(plat::ui::FindControl(sheet, ui::kLayerCoverage), CB_GETCOUNT, 0, 0), 4);
        EXPECT_EQ(Selected(sheet, ui::kLayerHalftone), 0);
        EXPECT_FALSE(IsWindowEnabled(plat::ui::FindControl(sheet, ui::kLayerPath)));
      })
      .Type(ui::kLayerValue, u"40")
      .Select(ui::kLayerCoverage, 1)
      .SwitchPage(1)
      .Do([](HWND sheet) {
        EXPECT_EQ(Text(sheet, 1169), u"S Value");
        EXPECT_EQ(SendMessageW(plat::ui::FindControl(sheet, ui::kLayerCoverage), CB_GETCOUNT, 0, 0), 3);
      })
      .Type(ui::kLayerValue, u"9")
      .Select(ui::kLayerColor, 1)
      .SheetButton(PSBTN_OK);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dialog_.changed, 1);
  // The expected blocks start zeroed and carry the Halftone 1 that SetUp set.
  fm::LayerRecord i{}, s{};
  i.Value = 40, i.Coverage = 1, i.Halftone = 1;
  s.Value = 9, s.Color = 1, s.Halftone = 1;
  EXPECT_EQ(std::memcmp(&Live(1), &i, sizeof i), 0);
  EXPECT_EQ(std::memcmp(&Live(2), &s, sizeof s), 0);
  // Nothing else of the record moved.
  auto after = Bytes();
  // This is the offset of layer slot 0. Copying the old bytes of slots 1 and 2 over the new ones
  // means the comparison ignores only those two records.
  const size_t layers = offsetof(dc::PrivateDevMode, Graphic) + offsetof(fm::SideSettings, Layers);
  std::memcpy(after.data() + layers + sizeof(fm::LayerRecord), before.data() + layers + sizeof(fm::LayerRecord),
              2 * sizeof(fm::LayerRecord));
  EXPECT_EQ(after, before);
}

TEST_F(WatermarkTest, ValueTextIsCheckedAsTyped) {
  SetRibbon(5);
  Live(0).Value = 12;
  // Ribbon 5 shows the H page on slot 0. "300" is clamped to 255 and "007" loses its leading
  // zeros. "1x" is refused, so the 7 from the case before stays. An empty field stays empty.
  struct Case {
    std::u16string typed, shown;
  };
  // The edit takes digits only as typed; a letter arrives by pasting.
  const Case cases[] = {{u"300", u"255"}, {u"007", u"7"}, {u"1x", u"7"}, {u"", u""}};
  vtest::UiScript script;
  for (const Case& c : cases) {
    script
        .Do([c](HWND sheet) { SetWindowTextW(plat::ui::FindControl(sheet, ui::kLayerValue), c.typed.c_str()); },
            "paste")
        .Do([c](HWND sheet) { EXPECT_EQ(Text(sheet, ui::kLayerValue), c.shown); });
  }
  script.SheetButton(PSBTN_OK);
  Run();
  // An empty field is written as 0 and still counts as a change.
  EXPECT_EQ(Live(0).Value, 0);
  EXPECT_EQ(dialog_.changed, 1);
}

// A change of the halftone method alone is a change: OK writes it (the
// format library screens the special panel with it); Cancel writes nothing.
TEST_F(WatermarkTest, HalftoneAloneIsWrittenAndCancelWritesNothing) {
  // Ribbon 6 shows the F page on slot 3. Cancel throws away both the typed value and the halftone
  // choice.
  SetRibbon(6);
  const auto before = Bytes();
  {
    vtest::UiScript script;
    script.Type(ui::kLayerValue, u"99").Select(ui::kLayerHalftone, 2).SheetButton(PSBTN_CANCEL);
    Run();
  }
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(dialog_.changed, 0);
  {
    vtest::UiScript script;
    script.Select(ui::kLayerHalftone, 2).SheetButton(PSBTN_OK);
    Run();
  }
  EXPECT_EQ(Live(3).Halftone, 3);
  EXPECT_EQ(dialog_.changed, 1);
  auto after = Bytes();
  // This is the offset of slot 3's Halftone field; putting its old INT back leaves that field as
  // the only byte range that may differ.
  const size_t halftone = offsetof(dc::PrivateDevMode, Graphic) + offsetof(fm::SideSettings, Layers) +
                          3 * sizeof(fm::LayerRecord) + offsetof(fm::LayerRecord, Halftone);
  std::memcpy(after.data() + halftone, before.data() + halftone, sizeof(INT));
  EXPECT_EQ(after, before);
}

// Ribbon 24 shows the S page on slot 2. Coverage 2 makes the page show and take a bitmap path.
TEST_F(WatermarkTest, BrowseTakesACardBitmapAndOkWritesThePath) {
  SetRibbon(24);
  Live(2).Coverage = 2;
  plat::CopyBounded(Live(2).BitmapPath, u"/old.bmp");
  vtest::UiScript script;
  script.Do([](HWND sheet) { EXPECT_EQ(Text(sheet, ui::kLayerPath), u"/old.bmp"); })
      .Click(ui::kLayerBrowse)
      .ChooseFile(mono_.u16string())
      .Do([&](HWND sheet) { EXPECT_EQ(Text(sheet, ui::kLayerPath), mono_.u16string()); })
      .SheetButton(PSBTN_OK);
  Run();
  ASSERT_EQ(script.Files().size(), 1u);
  EXPECT_EQ(script.Files()[0].filters.at(0).first, u"bitmap files(*.bmp)");
  EXPECT_EQ(script.Files()[0].flags, 0x40806u);
  EXPECT_EQ(plat::ViewOf(Live(2).BitmapPath), mono_.u16string());
  EXPECT_EQ(dialog_.changed, 1);
}

// Refused files keep the stored path: a 24-bit or top-down card bitmap gets
// the format message, a missing file or one whose path would be cut the
// path message.
TEST_F(WatermarkTest, BrowseRefusesWhatIsNoCardBitmap) {
  SetRibbon(5);
  Live(0).Coverage = 2;
  const fs::path colour = temp_.path() / "colour.bmp", topDown = temp_.path() / "topdown.bmp";
  // This file has the card size but the default bit depth, so only its format should make the
  // sheet refuse it.
  ASSERT_TRUE(vtest::WriteBmp(colour, 2112, 1324, Filled(2112, 1324, 0)));
  vtest::BmpOptions down;
  down.Bits = 1;
  down.TopDown = true;
  down.Palette = {0, 0xFFFFFF};
  ASSERT_TRUE(vtest::WriteBmp(topDown, 2112, 1324, Filled(2112, 1324, 0), down));
  // A card bitmap whose path is longer than 255 characters, beside another
  // one named by its first 255: a cut path would be taken.
  const size_t cut = 255 - temp_.path().native().size() - 1;
  // The name length is 255 minus the folder length minus one for the separator. A 40-character
  // folder, for example, gives 214, and 40 + 1 + 214 = 255, which the next check confirms.
  const fs::path cutPath = temp_.path() / std::string(cut, 'c');
  // This path is 10 characters longer. Cut to 255 characters it would name cutPath, a good card
  // bitmap, so the path message proves that no cut path was taken.
  const fs::path longPath = cutPath.string() + "-whole.bmp";
  ASSERT_EQ(cutPath.native().size(), 255u);
  fs::copy_file(mono_, cutPath);
  fs::copy_file(mono_, longPath);
  // A card bitmap without its last byte: the layer would print without it.
  const fs::path cutShort = temp_.path() / "cut-short.bmp";
  fs::copy_file(mono_, cutShort);
  fs::resize_file(cutShort, fs::file_size(mono_) - 1);
  struct Case {
    fs::path file;
    const char16_t* message;
  };
  const Case cases[] = {{colour, kFormatText},
                        {topDown, kFormatText},
                        {cutShort, kFormatText},
                        {temp_.path() / "gone.bmp", kInvalidText},
                        {longPath, kInvalidText}};
  vtest::UiScript script;
  // Each browse is followed by its message box, answered with OK. The path field stays empty
  // throughout.
  for (const Case& c : cases) script.Click(ui::kLayerBrowse).ChooseFile(c.file.u16string()).AnswerBox(c.message, IDOK);
  script.Do([](HWND sheet) { EXPECT_EQ(Text(sheet, ui::kLayerPath), u""); }).SheetButton(PSBTN_OK);
  Run();
  for (const auto& box : script.Boxes()) EXPECT_EQ(box.caption, kPrinter);
  // Nothing changed, so OK writes no path and leaves changed at 0.
  EXPECT_EQ(Live(0).BitmapPath[0], 0);
  EXPECT_EQ(dialog_.changed, 0);
}

// OK with "From bitmap file" and a path that is no card bitmap says why and
// keeps the sheet open; nothing is written.
TEST_F(WatermarkTest, OkWithAnInvalidBitmapPathSaysSoAndStaysOpen) {
  SetRibbon(7);
  const fs::path colour = temp_.path() / "colour.bmp", cutShort = temp_.path() / "cut-short.bmp";
  ASSERT_TRUE(vtest::WriteBmp(colour, 8, 8, Filled(8, 8, 0)));
  fs::copy_file(mono_, cutShort);
  // Half of a card bitmap has a good header but no longer has its full length.
  fs::resize_file(cutShort, fs::file_size(mono_) / 2);
  vtest::UiScript script;
  script.Select(ui::kLayerCoverage, 2)
      .Type(ui::kLayerPath, colour.u16string())
      .SheetButton(PSBTN_OK)
      .AnswerBox(kFormatText, IDOK)
      .Type(ui::kLayerPath, cutShort.u16string())
      .SheetButton(PSBTN_OK)
      .AnswerBox(kFormatText, IDOK)
      .Type(ui::kLayerPath, u"/no/such/card.bmp")
      .SheetButton(PSBTN_OK)
      .AnswerBox(kInvalidText, IDOK)
      .Type(ui::kLayerPath, mono_.u16string())
      .SheetButton(PSBTN_OK);
  Run();
  EXPECT_EQ(script.Boxes().size(), 3u);
  EXPECT_EQ(Live(1).Coverage, 2);
  EXPECT_EQ(plat::ViewOf(Live(1).BitmapPath), mono_.u16string());
  EXPECT_EQ(dialog_.changed, 1);
}

// Coverage 4 is not in the list, so nothing is selected, and the path field shows ZqxPath instead
// of BitmapPath. The chosen file is a BMP with a .zqx name; only its name matters when browsing.
TEST_F(WatermarkTest, CardDesignLayerShowsItsFileAndOffersZqFiles) {
  SetRibbon(6);
  Live(3).Coverage = 4;
  plat::CopyBounded(Live(3).ZqxPath, u"/cards/design.zqx");
  const fs::path design = temp_.path() / "other.zqx";
  ASSERT_TRUE(vtest::WriteBmp(design, 1, 1, {0}));
  vtest::UiScript script;
  script
      .Do([](HWND sheet) {
        // The browse button stays usable even with no list entry selected.
        EXPECT_EQ(Selected(sheet, ui::kLayerCoverage), CB_ERR);
        EXPECT_EQ(Text(sheet, ui::kLayerPath), u"/cards/design.zqx");
        EXPECT_TRUE(IsWindowEnabled(plat::ui::FindControl(sheet, ui::kLayerBrowse)));
      })
      .Click(ui::kLayerBrowse)
      .ChooseFile(design.u16string())
      .Click(ui::kLayerClear)
      .Do([](HWND sheet) { EXPECT_EQ(Text(sheet, ui::kLayerPath), u""); })
      .Click(ui::kLayerBrowse)
      .ChooseFile(design.u16string())
      .SheetButton(PSBTN_OK);
  // There are two file dialogs, one per browse; the clear in between empties the field.
  Run();
  ASSERT_EQ(script.Files().size(), 2u);
  EXPECT_EQ(script.Files()[0].filters.at(0).first, u"ZQ files(*.zqx)");
  EXPECT_EQ(plat::ViewOf(Live(3).ZqxPath), design.u16string());
}

// The page edits the block the side rule names: on a simplex job printed
// on the back, the back block.
TEST_F(WatermarkTest, PageEditsTheSideTheGraphicsPageShows) {
  // UseBack routes the page to side 1, so side 0 must keep its 0.
  SetRibbon(5);
  record_->UseBack = 1;
  vtest::UiScript script;
  script.Type(ui::kLayerValue, u"77").SheetButton(PSBTN_OK);
  Run();
  EXPECT_EQ(Live(0, 1).Value, 77);
  EXPECT_EQ(Live(0, 0).Value, 0);
}

// The preview of each coverage, and each page drawn to a PNG.
TEST_F(WatermarkTest, PreviewOfEachCoverage) {
  constexpr COLORREF kGrey = RGB(130, 130, 130), kBlack = 0, kWhite = RGB(255, 255, 255);
  const fs::path shots = temp_.path() / "shots";
  fs::create_directories(shots);
  const struct {
    SHORT ribbon;
    const char* letter;
  } pages[] = {{5, "H"}, {28, "I"}, {24, "S"}, {6, "F"}};
  COLORREF blank = kGrey;
  for (const auto& page : pages) {
    SetRibbon(page.ribbon);
    vtest::UiScript script;
    script.SetSnapshotFolder(shots.string());
    const int coverages = page.ribbon == 28 ? 4 : 3;
    for (int c = 0; c < coverages; ++c) {
      script.Select(ui::kLayerCoverage, c)
          .Snapshot(std::string("watermark-") + page.letter + "-coverage" + std::to_string(c));
      // c is captured by value because the step only runs later, inside Run, after the loop has
      // moved on.
      script.Do([&, c](HWND sheet) {
        const COLORREF centre = PreviewCentre(sheet);
        // No path: H fills the card black, the others show the blank card;
        // coverage 3 with protection off shows the blank card too.
        if (c == 0) {
          EXPECT_EQ(centre, kWhite) << page.letter;
        } else if (c == 1 || (c == 2 && page.ribbon == 5)) {
          EXPECT_EQ(centre, kBlack) << page.letter;
        } else if (c == 2) {
          EXPECT_NE(centre, kGrey) << page.letter;
          blank = centre;
        } else {
          EXPECT_EQ(centre, blank);
        }
      });
    }
    // Coverage 2 with a good card bitmap shows black at the centre. Cancel keeps the record
    // unchanged for the next page.
    script.Select(ui::kLayerCoverage, 2)
        .Type(ui::kLayerPath, mono_.u16string())
        .Do([&](HWND sheet) { EXPECT_EQ(PreviewCentre(sheet), kBlack); })
        .SheetButton(PSBTN_CANCEL);
    Run();
  }
  // Coverage 4 draws only the background.
  SetRibbon(5);
  // Coverage 4 is not in the list, so it is set in the record directly.
  Live(0).Coverage = 4;
  vtest::UiScript script;
  script.Do([&](HWND sheet) { EXPECT_EQ(PreviewCentre(sheet), kGrey); }).SheetButton(PSBTN_CANCEL);
  Run();
  const int pngs = vtest::DecodePngFiles(shots);
  EXPECT_EQ(pngs, 13);
}

// In the cases below, an empty path counts as a card bitmap. A folder, a missing file and a
// 53-byte file are refused.
TEST_F(WatermarkTest, IsMonoCardBitmapReadsTheHeaderOnly) {
  const fs::path dir = temp_.path();
  vtest::BmpOptions one;
  one.Bits = 1;
  one.Palette = {0, 0xFFFFFF};
  vtest::BmpOptions down = one;
  down.TopDown = true;
  // Being one pixel narrower than the card size is enough to refuse this file.
  ASSERT_TRUE(vtest::WriteBmp(dir / "small.bmp", 2111, 1324, Filled(2111, 1324, 0), one));
  ASSERT_TRUE(vtest::WriteBmp(dir / "down.bmp", 2112, 1324, Filled(2112, 1324, 0), down));
  ASSERT_TRUE(vtest::WriteBmp(dir / "colour.bmp", 2112, 1324, Filled(2112, 1324, 0)));
  // The signature is not read: a card header behind "XX" passes.
  auto bytes = vtest::MakeBmp(2112, 1324, Filled(2112, 1324, 0), one);
  bytes[0] = 'X', bytes[1] = 'X';
  // Only the 54-byte header is kept, so a pass shows that nothing past the header is read.
  bytes.resize(54);
  std::ofstream(dir / "unsigned.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 54);
  std::ofstream(dir / "short.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 53);
  const struct {
    std::u16string path;
    bool card;
  } cases[] = {{u"", true},
               {mono_.u16string(), true},
               {(dir / "unsigned.bmp").u16string(), true},
               {(dir / "small.bmp").u16string(), false},
               {(dir / "down.bmp").u16string(), false},
               {(dir / "colour.bmp").u16string(), false},
               {(dir / "short.bmp").u16string(), false},
               {(dir / "missing.bmp").u16string(), false},
               {dir.u16string(), false}};
  // A failing case names its path so it can be told apart in the output.
  for (const auto& c : cases) EXPECT_EQ(ui::IsMonoCardBitmap(c.path.c_str()), c.card) << plat::Utf16ToUtf8(c.path);
}

}  // namespace
