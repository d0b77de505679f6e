// The protected-area dialog, opened directly on a sheet's context with its
// dialog record, and on the UI host's document sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "drivercommon/privatedevmode.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "testing/bmpwriter.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "testing/uitestkit.h"
#include "tools/uihost/uihost.h"
#include "ui/module.h"
#include "ui/pictures.h"
#include "ui/protectedarea.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"
#include "ui/tests/previewprobe.h"
#include "ui/tests/sidedialogfixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char16_t* kPrinter = vtest::kSideDialogPrinter;
constexpr int kPreviewWidth = 266, kPreviewHeight = 180;
using vtest::Filled;

class ProtectedAreaTest : public vtest::SideDialogTest {
 protected:
  ProtectedAreaTest() : SideDialogTest("v350-protect-") {}
  fm::SideSettings& Side(int side = 0) { return record_->Graphic[side]; }
  // The record as it was with the three fields of `side` put at their offsets.
  static std::vector<BYTE> WithFields(std::vector<BYTE> bytes, int side, SHORT mode, SHORT area, std::u16string path) {
    const size_t at = offsetof(dc::PrivateDevMode, Graphic) + size_t(side) * sizeof(fm::SideSettings);
    std::memcpy(bytes.data() + at + offsetof(fm::SideSettings, ProtectMode), &mode, 2);
    std::memcpy(bytes.data() + at + offsetof(fm::SideSettings, ProtectArea), &area, 2);
    path.resize(260, 0);
    std::memcpy(bytes.data() + at + offsetof(fm::SideSettings, ProtectBitmapPath), path.data(), 520);
    return bytes;
  }
  INT_PTR Run() {
    HMODULE resources = ui::Module().resources;
    HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(ui::kProtectTemplate), RT_DIALOG);
    EXPECT_NE(found, nullptr);
    const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(resources, found)));
    return DialogBoxIndirectParamW(static_cast<HINSTANCE>(resources), dialog, nullptr, ui::ProtectedAreaDialog,
                                   reinterpret_cast<LPARAM>(&dialog_));
  }
  static bool Shown(HWND dialog, int id) { return IsWindowVisible(plat::ui::FindControl(dialog, id)); }
  static bool Enabled(HWND dialog, int id) { return IsWindowEnabled(plat::ui::FindControl(dialog, id)); }
  static std::vector<uint32_t> Preview(HWND dialog) {
    return vtest::DrawItemPixels(dialog, ui::kProtectPreview, kPreviewWidth, kPreviewHeight);
  }
  // The grey ground with the resource picture fitted on it.
  static std::vector<uint32_t> Expected(WORD picture) {
    return vtest::PaintedPixels(kPreviewWidth, kPreviewHeight, [&](HDC dc, const RECT& box) {
      ui::PaintPreviewBackground(dc, box);
      ui::DrawResourceFitted(dc, box, picture);
    });
  }
};

TEST_F(ProtectedAreaTest, OpensOnTheSideAndOkWithoutChangesLeavesTheSheetUnchanged) {
  Side().ProtectMode = 1;
  Side().ProtectArea = 2;
  dialog_.changed = 1;
  const auto before = Bytes();
  vtest::UiScript script;
  script
      .Do([](HWND d) {
        EXPECT_EQ(vtest::TitleOf(d), "Card Printer_Protected Area Setting");
        EXPECT_EQ(Text(d, ui::kProtectEntireSide), u"Print entire side of card.");
        EXPECT_EQ(Text(d, ui::kProtectBlockArea), u"Block printing over this area:");
        HWND areas = plat::ui::FindControl(d, ui::kProtectArea);
        ASSERT_EQ(SendMessageW(areas, CB_GETCOUNT, 0, 0), 4);
        WCHAR item[64] = {};
        SendMessageW(areas, CB_GETLBTEXT, 2, LPARAM(item));
        EXPECT_EQ(std::u16string(item), u"ISO 7816 IC Card 180°");
        EXPECT_EQ(SendMessageW(areas, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(IsDlgButtonChecked(d, ui::kProtectBlockArea), UINT(BST_CHECKED));
        EXPECT_EQ(IsDlgButtonChecked(d, ui::kProtectEntireSide), UINT(BST_UNCHECKED));
        for (int id : {int(ui::kProtectPath), int(ui::kProtectBrowse), int(ui::kProtectClear), 1500}) EXPECT_FALSE(Shown(d, id)) << id;
        EXPECT_EQ(Preview(d), Expected(ui::kChipTurnedPicture));
      })
      .Click(ui::kProtectOk);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dialog_.changed, 0);
  EXPECT_EQ(Bytes(), before);
}

// Each mode and area: the preview, and OK storing exactly the two fields.
TEST_F(ProtectedAreaTest, EachModeAndAreaIsPreviewedAndStored) {
  struct Case {
    int radio;
    int area;  // -1: left as it is
    WORD picture;
    SHORT mode, storedArea;
  };
  const Case cases[] = {
      {ui::kProtectBlockArea, 0, ui::kMagneticStripePicture, 1, 0},
      {ui::kProtectBlockArea, 1, ui::kChipPicture, 1, 1},
      {ui::kProtectBlockArea, 2, ui::kChipTurnedPicture, 1, 2},
      {ui::kProtectBlockArea, 3, ui::kBlankCardPicture, 1, 3},  // no bitmap: the blank card
      {ui::kProtectEntireSide, 2, ui::kBlankCardPicture, 0, 2},  // the entire side whatever the area
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture * 10 + c.area);
    *record_ = dc::PrivateDevMode{};
    Side().ProtectMode = c.mode == 0 ? 1 : 0;
    const auto before = Bytes();
    vtest::UiScript script;
    script.Click(c.radio).Select(ui::kProtectArea, c.area).Do([&](HWND d) {
      EXPECT_EQ(Preview(d), Expected(c.picture));
      const bool user = c.mode == 1 && c.area == 3;
      EXPECT_EQ(Shown(d, ui::kProtectBrowse), user);
      EXPECT_EQ(Shown(d, ui::kProtectPath), user);
    });
    script.Click(ui::kProtectOk);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(dialog_.changed, 1);
    EXPECT_EQ(Bytes(), WithFields(before, 0, c.mode, c.storedArea, u""));
  }
  // The pictures differ from one another.
  EXPECT_NE(Expected(ui::kMagneticStripePicture), Expected(ui::kBlankCardPicture));
  EXPECT_NE(Expected(ui::kChipPicture), Expected(ui::kChipTurnedPicture));
}

// A browsed card bitmap is shown, previewed and stored; Clear stays as the
// area rule last left it.
TEST_F(ProtectedAreaTest, BrowsedUserBitmapIsStoredAndClearEmptiesIt) {
  const auto before = Bytes();
  vtest::UiScript script;
  script.Click(ui::kProtectBlockArea)
      .Select(ui::kProtectArea, 3)
      .Do([](HWND d) {
        EXPECT_TRUE(Shown(d, ui::kProtectBrowse));
        EXPECT_TRUE(Shown(d, ui::kProtectClear));
        EXPECT_FALSE(Enabled(d, ui::kProtectClear));
      })
      .Click(ui::kProtectBrowse)
      .ChooseFile(mono_.u16string())
      .Do([&](HWND d) {
        EXPECT_EQ(Text(d, ui::kProtectPath), mono_.u16string());
        // Only Browse sets the path: the edit is read-only, typing goes nowhere.
        EXPECT_FALSE(plat::ui::TypeText(GetDlgItem(d, ui::kProtectPath), u"x.bmp"));
        EXPECT_EQ(Text(d, ui::kProtectPath), mono_.u16string());
        EXPECT_FALSE(Enabled(d, ui::kProtectClear));  // Browse does not re-run the rule
        const auto pixels = Preview(d);
        EXPECT_EQ(pixels[size_t(kPreviewHeight / 2) * kPreviewWidth + kPreviewWidth / 2], 0u);  // the black card
      })
      .Click(ui::kProtectOk);
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(script.Files().size(), 1u);
  EXPECT_EQ(script.Files()[0].filters.at(0).first, u"bitmap files(*.bmp)");
  EXPECT_EQ(dialog_.changed, 1);
  EXPECT_EQ(Bytes(), WithFields(before, 0, 1, 3, mono_.u16string()));

  // Clear (enabled now that a path is stored) empties it; OK takes the empty path.
  vtest::UiScript clear;
  clear.Do([](HWND d) { EXPECT_TRUE(Enabled(d, ui::kProtectClear)); })
      .Click(ui::kProtectClear)
      .Do([](HWND d) { EXPECT_EQ(Text(d, ui::kProtectPath), u""); })
      .Click(ui::kProtectOk);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(dialog_.changed, 1);
  EXPECT_EQ(Bytes(), WithFields(before, 0, 1, 3, u""));
}

// A copy of the card bitmap without its last byte: the header is whole, the
// last row is not.
fs::path CutShort(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  fs::resize_file(to, fs::file_size(from) - 1);
  return to;
}

// Refused files keep the stored path: a colour card bitmap, or one cut
// short, gets the format message, a missing file, or one whose path would
// be cut, the path message.
TEST_F(ProtectedAreaTest, BrowseRefusesWhatIsNoCardBitmap) {
  Side().ProtectMode = 1;
  Side().ProtectArea = 3;
  const fs::path colour = temp_.path() / "colour.bmp";
  ASSERT_TRUE(vtest::WriteBmp(colour, 2112, 1324, Filled(2112, 1324, 0)));
  const fs::path cutShort = CutShort(mono_, temp_.path() / "cut-short.bmp");
  // A card bitmap named by more than 255 characters, beside one named by
  // its first 255: a cut path would be taken.
  const size_t cut = 255 - temp_.path().native().size() - 1;
  const fs::path cutPath = temp_.path() / std::string(cut, 'c');
  const fs::path longPath = cutPath.string() + "-whole.bmp";
  fs::copy_file(mono_, cutPath);
  fs::copy_file(mono_, longPath);
  const struct {
    fs::path file;
    const char16_t* message;
  } cases[] = {{colour, u"The format of bitmap selected is not support."},
               {cutShort, ui::kCardFormatMessage},
               {temp_.path() / "gone.bmp", ui::kInvalidPathMessage},
               {longPath, ui::kInvalidPathMessage}};
  const auto before = Bytes();
  vtest::UiScript script;
  for (const auto& c : cases) script.Click(ui::kProtectBrowse).ChooseFile(c.file.u16string()).AnswerBox(c.message, IDOK);
  script.Do([](HWND d) { EXPECT_EQ(Text(d, ui::kProtectPath), u""); }).Click(ui::kProtectOk);
  EXPECT_EQ(Run(), 1);
  ASSERT_EQ(script.Boxes().size(), 4u);
  for (const auto& box : script.Boxes()) EXPECT_EQ(box.caption, kPrinter);
  EXPECT_EQ(dialog_.changed, 0);
  EXPECT_EQ(Bytes(), before);
}

// OK while blocking over "User Defined" with a path that is no card bitmap
// (missing, or cut short since it was chosen) keeps the dialog open without
// a message, until the area changes.
TEST_F(ProtectedAreaTest, OkWithAnInvalidUserBitmapStaysOpenSilently) {
  const std::u16string cutShort = CutShort(mono_, temp_.path() / "cut-short.bmp").u16string();
  for (const std::u16string& path : {std::u16string(u"/no/such/card.bmp"), cutShort}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(path));
    *record_ = dc::PrivateDevMode{};
    plat::CopyBounded(Side().ProtectBitmapPath, path);
    Side().ProtectArea = 3;
    const auto before = Bytes();
    vtest::UiScript script;
    script.Click(ui::kProtectBlockArea)
        .Click(ui::kProtectOk)
        .Do([](HWND d) { EXPECT_TRUE(IsWindowVisible(d)); }, "still open")
        .Select(ui::kProtectArea, 0)
        .Click(ui::kProtectOk);
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(script.Boxes().empty());
    EXPECT_EQ(Bytes(), WithFields(before, 0, 1, 0, path));
  }
}

TEST_F(ProtectedAreaTest, CancelWritesNothingAndTheBackSideIsEditedOnItsPage) {
  dialog_.changed = 1;
  const auto before = Bytes();
  {
    vtest::UiScript script;
    script.Click(ui::kProtectBlockArea).Select(ui::kProtectArea, 1).Click(ui::kProtectCancel);
    EXPECT_EQ(Run(), 0);
  }
  EXPECT_EQ(dialog_.changed, 0);
  EXPECT_EQ(Bytes(), before);
  // A simplex job printed on the back: the graphics page edits the back block.
  record_->UseBack = 1;
  const auto back = Bytes();
  vtest::UiScript script;
  script.Click(ui::kProtectBlockArea).Click(ui::kProtectOk);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Bytes(), WithFields(back, 1, 1, 0, u""));
}

// The dialog with each area and with a user bitmap, drawn to PNGs.
TEST_F(ProtectedAreaTest, SnapshotsOfEachAreaAndAUserBitmap) {
  const fs::path shots = temp_.path() / "shots";
  fs::create_directories(shots);
  vtest::UiScript script;
  script.SetSnapshotFolder(shots.string());
  script.Snapshot("protected-entire-side").Click(ui::kProtectBlockArea);
  const char* names[] = {"magnetic-stripe", "chip", "chip-turned", "user-defined"};
  for (int area = 0; area < 4; ++area)
    script.Select(ui::kProtectArea, area).Snapshot(std::string("protected-") + names[area]);
  script.Click(ui::kProtectBrowse).ChooseFile(mono_.u16string()).Snapshot("protected-user-bitmap");
  script.Click(ui::kProtectCancel);
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(vtest::DecodePngFiles(shots), 6);
}

// The example script on the host's document sheet: each area pictured, a
// user bitmap browsed, OK on the dialog and the sheet; the queue's stored
// record then differs from the one before in the three fields only.
TEST_F(ProtectedAreaTest, ExampleScriptOnTheHostSheetStoresTheUserArea) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  const fs::path source = V350_SOURCE_DIR;
  const fs::path shots = machine.Scratch() / "pictures";
  fs::create_directories(shots);
  auto run = [&](std::string text) {
    plat::unidrv::UiHostOptions o;
    o.printer = u"Card P";
    o.plugin = machine.PluginPath();
    o.snapshotFolder = shots.string();
    std::string error;
    EXPECT_TRUE(plat::unidrv::ParseUiScript(text, &o.script, &error)) << error;
    return plat::unidrv::RunUiHost(o);
  };
  auto stored = [&] {
    const std::vector<BYTE> all = machine.StoredDevMode(u"Card P");
    return all.size() < sizeof(DEVMODEW) ? all : std::vector<BYTE>(all.begin() + sizeof(DEVMODEW), all.end());
  };
  ASSERT_EQ(run("ok\n").exitCode, 0);
  const std::vector<BYTE> before = stored();
  ASSERT_EQ(before.size(), sizeof(dc::PrivateDevMode));

  std::ifstream in(source / "examples/ui/protected.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::string relative = "examples/ui/protect-mask.bmp";
  const fs::path mask = source / relative;
  script.replace(script.find(relative), relative.size(), mask.string());

  const plat::unidrv::UiHostResult r = run(script);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(stored(), WithFields(before, 0, 1, 3, mask.u16string()));
  EXPECT_EQ(r.snapshots.size(), 6u);
  EXPECT_EQ(vtest::DecodePngFiles(shots), 6);
}

}  // namespace
