#include <fstream>

#include "fmfixture.h"
#include "formatter/panelstore.h"
#include "platform/registry.h"
#include "testing/bmpwriter.h"

using namespace fmtest;
using namespace fm;

namespace {

// The key for documents named card.doc; entries under other.doc and directly under ZQ_Data serve
// as neighbours that must survive.
const std::u16string kKey = u"ZQ_Data\\card.doc";

class PanelStore : public FmTest {
 protected:
  // Converts a filesystem path to the UTF-16 form the store's functions take.
  std::u16string Wide(const fs::path& p) { return plat::Utf8ToUtf16(p.string()); }
  // A folder tree with files, a nested folder and a link to a file outside.
  fs::path MakeOverlay(const fs::path& at) {
    fs::create_directories(at / "sub" / "deeper");
    std::ofstream(at / "a.bmp") << "a";
    std::ofstream(at / "sub" / "deeper" / "b.bmp") << "b";
    return at;
  }
  // Runs a whole job with one document and no pages; after this sequence the tests below see the
  // document's key and overlay folder go.
  void RunDocument(PrintJob& printer, const DocBlock& doc) {
    ZStartJob();
    ZStartDoc(&doc, printer.Handle(), 0);
    ZEndDoc();
    ZEndJob();
  }
};

TEST_F(PanelStore, ReadsPanelValues) {
  PrintJob printer;
  printer.SetString(kKey, u"2_S_1", u"/cards/back-silver.bmp");
  printer.SetString(kKey, u"1_H_1", u"/cards/front-heat.bmp");
  const std::u16string raw = u"/no/terminator";
  // Binary data holding the path without a terminating zero is still read as the path.
  printer.SetData(kKey, u"1_I_1", REG_BINARY, raw.data(), DWORD(raw.size() * 2));
  // Nine bytes hold the four units of /odd plus half of the zero unit; the stray byte is dropped.
  printer.SetData(kKey, u"1_F_1", REG_SZ, u"/odd\0", 9);
  // A zero-length value yields result 0 and an empty path.
  printer.SetData(kKey, u"3_S_1", REG_SZ, "", 0);

  struct Case {
    DWORD page;
    int slot;
    int result;
    std::u16string path;
  } cases[] = {
      {2, 2, 1, u"/cards/back-silver.bmp"},
      {1, 0, 1, u"/cards/front-heat.bmp"},
      {1, 1, 1, u"/no/terminator"},  // not a string type, no NUL
      {1, 3, 1, u"/odd"},            // odd length: the last half unit goes
      {3, 2, 0, u""},                // empty value
      {4, 0, 0, u""},                // missing value
  };
  const WCHAR* name = u"card.doc";
  for (const Case& c : cases) {
    // The trace shows the page and slot of a failing case.
    SCOPED_TRACE(testing::Message() << c.page << "_" << c.slot);
    std::u16string out;
    EXPECT_EQ(ReadPanelImagePath(printer.Handle(), name, out, c.page, kPanelTags[c.slot]), c.result);
    EXPECT_EQ(out, c.path);
  }
  std::u16string out;
  // other.doc has no key, so the lookup fails.
  EXPECT_EQ(ReadPanelImagePath(printer.Handle(), u"other.doc", out, 2, kPanelTags[2]), 0);  // missing key
  EXPECT_EQ(ReadPanelImagePath(INVALID_HANDLE_VALUE, name, out, 2, kPanelTags[2]), 0);
  // A value name longer than its buffer is not looked up.
  EXPECT_EQ(ReadPanelImagePath(printer.Handle(), name, out, 1234567890, u"S_1_long"), 0);
}

TEST_F(PanelStore, EndOfDocumentRemovesKeyAndFolder) {
  PrintJob printer;
  fs::path overlay = MakeOverlay(env_.Tmp() / "overlay");
  // Overlayer_Dir names the overlay folder that the end of the document deletes together with the
  // key.
  printer.SetString(kKey, u"Overlayer_Dir", Wide(overlay));
  printer.SetString(kKey, u"1_H_1", u"/x.bmp");
  printer.SetString(u"ZQ_Data\\other.doc", u"1_H_1", u"/y.bmp");
  DocBlock doc = MakeDoc();
  RunDocument(printer, doc);
  EXPECT_FALSE(fs::exists(overlay));
  EXPECT_FALSE(printer.HasValue(kKey, u"1_H_1"));
  // Only card.doc's key goes; the other.doc entry under ZQ_Data is left.
  EXPECT_TRUE(printer.HasValue(u"ZQ_Data\\other.doc", u"1_H_1"));

  // Without "Overlayer_Dir" the key still goes and nothing is removed.
  fs::path keep = MakeOverlay(env_.Tmp() / "keep");
  printer.SetString(kKey, u"1_H_1", u"/x.bmp");
  // The keep folder exists but no value names it, so it survives while the recreated 1_H_1 value
  // is still deleted.
  RunDocument(printer, doc);
  EXPECT_FALSE(printer.HasValue(kKey, u"1_H_1"));
  EXPECT_TRUE(fs::exists(keep / "a.bmp"));

  // A folder that does not exist.
  EXPECT_EQ(RemoveFolderTree(Wide(env_.Tmp() / "missing")), 0);
  EXPECT_EQ(RemoveFolderTree(u""), 0);
}

TEST_F(PanelStore, PrinterThatMayNotBeManaged) {
  PrintJob printer(u"V350 Test", false);
  fs::path overlay = MakeOverlay(env_.Tmp() / "overlay");
  // The outside writer is allowed; the format library is not.
  plat::SpoolPrinter p;
  ASSERT_TRUE(plat::ReadSpoolPrinter(u"V350 Test", p));
  // userMayManage is switched on only so the test can store Overlayer_Dir, then switched off
  // before the store is used.
  p.userMayManage = true;
  plat::UpdateSpoolPrinter(p);
  printer.SetString(kKey, u"Overlayer_Dir", Wide(overlay));
  p.userMayManage = false;
  plat::UpdateSpoolPrinter(p);

  std::u16string out;
  // With management not allowed, the card-data printer cannot be opened, so reading the overlay
  // folder and deleting the key both return 0.
  EXPECT_EQ(OpenCardDataPrinter(u"V350 Test"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOverlayDir(u"V350 Test", u"card.doc", out), 0);
  EXPECT_EQ(DeleteCardDataKey(u"V350 Test", u"card.doc"), 0);
  DocBlock doc = MakeDoc();
  RunDocument(printer, doc);
  // The end of the document therefore leaves both the value and the folder.
  EXPECT_TRUE(printer.HasValue(kKey, u"Overlayer_Dir"));
  EXPECT_TRUE(fs::exists(overlay / "a.bmp"));
  // Still readable through the job's own handle.
  EXPECT_EQ(ReadPanelImagePath(printer.Handle(), u"card.doc", out, 0, u"x"), 0);
}

TEST_F(PanelStore, UnusableDocumentNamesTouchNoKeys) {
  PrintJob printer;
  printer.SetString(u"ZQ_Data\\other.doc", u"1_H_1", u"/y.bmp");
  printer.SetString(u"ZQ_Data", u"top", u"/z.bmp");
  DocBlock empty = MakeDoc();
  // The first name starts with a zero unit, the second fills the whole array with n and has no
  // zero, and the third ends in a backslash after other.doc.
  empty.DocumentName[0] = 0;
  DocBlock unterminated = MakeDoc();
  for (auto& c : unterminated.DocumentName) c = u'n';
  DocBlock backslash = MakeDoc();
  plat::CopyBounded(backslash.DocumentName, u"other.doc\\");
  for (const DocBlock* doc : {&empty, &unterminated, &backslash}) {
    RunDocument(printer, *doc);
    // For each bad name, neither other.doc's value nor the value directly under ZQ_Data may be
    // deleted.
    EXPECT_TRUE(printer.HasValue(u"ZQ_Data\\other.doc", u"1_H_1"));
    EXPECT_TRUE(printer.HasValue(u"ZQ_Data", u"top"));
  }
  // A name containing a backslash and a null pointer both give an empty name.
  EXPECT_EQ(UsableDocumentName(u"a\\b"), u"");
  EXPECT_EQ(UsableDocumentName(nullptr), u"");
  // A 64-character name fits the key.
  std::u16string name64(64, u'q');
  EXPECT_EQ(UsableDocumentName(name64.c_str()), name64);
  // An unterminated device name opens no printer.
  std::vector<WCHAR> device(512, u'd');
  EXPECT_EQ(OpenCardDataPrinter(device.data()), INVALID_HANDLE_VALUE);
}

TEST_F(PanelStore, DeletesOneValue) {
  PrintJob printer;
  printer.SetString(kKey, u"2_S_1", u"/s.bmp");
  printer.SetString(kKey, u"2_H_1", u"/h.bmp");
  // The first delete of 2_S_1 reports 1 and the repeat 0, since the value is gone; 2_H_1 on the
  // same page stays.
  EXPECT_EQ(DeletePanelImageValue(u"V350 Test", u"card.doc", 2, kPanelTags[2]), 1);
  EXPECT_EQ(DeletePanelImageValue(u"V350 Test", u"card.doc", 2, kPanelTags[2]), 0);
  EXPECT_FALSE(printer.HasValue(kKey, u"2_S_1"));
  EXPECT_TRUE(printer.HasValue(kKey, u"2_H_1"));
}

TEST_F(PanelStore, FolderRemovalStaysInsideTheRoot) {
  // The allowed root is the temporary folder; outside sits beside it under the base folder.
  fs::path root = env_.Tmp();
  fs::path outside = env_.Base() / "outside";
  MakeOverlay(outside);
  std::ofstream(outside / "target.txt") << "keep";

  // A link inside the folder goes; its target stays.
  fs::path overlay = MakeOverlay(root / "overlay");
  fs::create_symlink(outside / "target.txt", overlay / "link.txt");
  fs::create_directory_symlink(outside, overlay / "sub" / "dirlink");
  // Links inside are removed as links: the file link and the directory link into outside leave
  // their targets, including outside/sub/deeper/b.bmp.
  EXPECT_EQ(RemoveFolderTree(Wide(overlay)), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(overlay)));
  EXPECT_TRUE(fs::exists(outside / "target.txt"));
  EXPECT_TRUE(fs::exists(outside / "sub" / "deeper" / "b.bmp"));

  // The folder itself a link: the link goes, not its target.
  fs::create_directory_symlink(outside, root / "linked");
  EXPECT_EQ(RemoveFolderTree(Wide(root / "linked")), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linked")));
  EXPECT_TRUE(fs::exists(outside / "a.bmp"));

  // Refused paths are left alone.
  fs::create_directory_symlink(outside, root / "via");
  MakeOverlay(root / "kept");
  struct Case {
    const char* what;
    std::u16string path;
  } refused[] = {
      {"outside the root", Wide(outside)},
      {"the root itself", Wide(root)},
      {"relative", u"kept"},
      {"dot-dot", Wide(root / "kept" / ".." / "kept")},
      {"dot", Wide(root / "." / "kept")},
      {"through a link", Wide(root / "via" / "sub")},
      {"a sibling sharing the root's prefix", Wide(env_.Base() / "tmpx")},
  };
  // tmpx is created after the cases are listed, so the sibling exists when RemoveFolderTree sees
  // it.
  fs::create_directories(env_.Base() / "tmpx");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    // Each refused path returns 0; the checks after the loop show nothing under outside, kept or
    // tmpx was removed.
    EXPECT_EQ(RemoveFolderTree(c.path), 0);
  }
  EXPECT_TRUE(fs::exists(outside / "sub" / "deeper" / "b.bmp"));
  EXPECT_TRUE(fs::exists(root / "kept" / "a.bmp"));
  EXPECT_TRUE(fs::exists(env_.Base() / "tmpx"));
  // Backslashes separate folders as well.
  std::u16string backslashed = Wide(root / "kept");
  for (auto& ch : backslashed)
    if (ch == u'/') ch = u'\\';
  // With slashes turned into backslashes, the path still names root/kept and is removed.
  EXPECT_EQ(RemoveFolderTree(backslashed), 1);
  EXPECT_FALSE(fs::exists(root / "kept"));
}

class GreyImage : public FmTest {
 protected:
  // Writes a w x h bitmap into the temporary folder and returns its path in UTF-16.
  std::u16string Write(const char* name, int w, int h, const std::vector<uint32_t>& px) {
    fs::path p = env_.Tmp() / name;
    EXPECT_TRUE(vtest::WriteBmp(p, w, h, px));
    return plat::Utf8ToUtf16(p.string());
  }
};

TEST_F(GreyImage, TurnsAndCentres) {
  // 200 x 100, each pixel's grey = its column mod 256 (r = g = b).
  std::vector<uint32_t> wide(200 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) wide[size_t(y * 200 + x)] = uint32_t(x) * 0x010101u;
  std::u16string path = Write("wide.bmp", 200, 100, wide);
  // Into 100 x 200: anticlockwise, the right edge on top, filling it.
  std::vector<BYTE> buf(100 * 200, 7);
  // Target width 100 and height 200 with last argument 0; the 200 x 100 picture fills it exactly
  // once turned.
  ASSERT_EQ(LoadGreyImage(path, buf.data(), 100, 200, 0), 1);
  // Row y of the target is the image's column 199 - y.
  int wrong = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 100; ++x) wrong += buf[size_t(y * 100 + x)] != BYTE(199 - y);
  EXPECT_EQ(wrong, 0);

  // 100 x 100 into 200 x 100: clockwise, 50 untouched columns each side.
  std::vector<uint32_t> square(100 * 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) square[size_t(y * 100 + x)] = uint32_t(y) * 0x010101u;
  path = Write("square.bmp", 100, 100, square);
  std::vector<BYTE> target(200 * 100, 7);
  ASSERT_EQ(LoadGreyImage(path, target.data(), 200, 100, 1), 1);
  // A 100-wide picture in a 200-wide target leaves (200 - 100) / 2 = 50 columns each side, so
  // columns 49 and 150 keep their 7.
  for (int y = 0; y < 100; ++y) {
    EXPECT_EQ(target[size_t(y * 200 + 49)], 7);
    EXPECT_EQ(target[size_t(y * 200 + 150)], 7);
  }
  // Clockwise: the image's bottom row becomes the left column; inverted.
  EXPECT_EQ(target[size_t(0 * 200 + 50)], 255 - 99);
  // Column 50 holds the bottom row, grey 99, as 156; column 149 holds the top row, grey 0, as 255.
  EXPECT_EQ(target[size_t(0 * 200 + 149)], 255 - 0);

  // Grey from colour: (306 R + 601 G + 117 B) >> 10; an odd gap puts the
  // extra pixel at the bottom and right; a longer image is cut evenly.
  path = Write("one.bmp", 3, 1, {0xFF0000, 0x00FF00, 0x0000FF});
  std::vector<BYTE> small(6 * 2, 7);
  ASSERT_EQ(LoadGreyImage(path, small.data(), 6, 2, 0), 1);
  // Red gives (306 x 255) >> 10 = 76, green (601 x 255) >> 10 = 149, blue (117 x 255) >> 10 = 29.
  // The 3-pixel gap in a 6-wide row puts 1 column left and 2 right, and the 1-row gap goes below.
  EXPECT_EQ(small, (std::vector<BYTE>{7, 76, 149, 29, 7, 7, 7, 7, 7, 7, 7, 7}));
  std::vector<BYTE> cut(2 * 1, 7);
  ASSERT_EQ(LoadGreyImage(path, cut.data(), 2, 1, 0), 1);
  // Three columns into two drop the last one, keeping red and green.
  EXPECT_EQ(cut, (std::vector<BYTE>{76, 149}));
}

TEST_F(GreyImage, RefusesWhatItCannotLoad) {
  std::vector<BYTE> buf(16);
  fs::path bad = env_.Tmp() / "bad.bmp";
  std::ofstream(bad) << "BM not really";
  // A file that starts with BM but is not a bitmap, a missing file, a null buffer and a zero width
  // each return 0.
  EXPECT_EQ(LoadGreyImage(plat::Utf8ToUtf16(bad.string()), buf.data(), 4, 4, 0), 0);
  EXPECT_EQ(LoadGreyImage(u"/missing.bmp", buf.data(), 4, 4, 0), 0);
  std::u16string good = Write("g.bmp", 1, 1, {0});
  EXPECT_EQ(LoadGreyImage(good, nullptr, 4, 4, 0), 0);
  EXPECT_EQ(LoadGreyImage(good, buf.data(), 0, 4, 0), 0);
}

}  // namespace

namespace {

// Writes the allowed-root setting under HKEY_LOCAL_MACHINE; the byte count includes the
// terminating zero.
void SetAllowedRoot(const std::u16string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
            0);
  RegSetValueExW(h, kAllowedRootValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * 2));
  RegCloseKey(h);
}

TEST_F(PanelStore, AllowedRootSetting) {
  // With no setting written yet, the allowed root is the temporary folder.
  EXPECT_EQ(AllowedRoot(), env_.Tmp());
  fs::path root = env_.Base() / "overlays";
  SetAllowedRoot(plat::Utf8ToUtf16(root.string()));
  EXPECT_EQ(AllowedRoot(), root);
  fs::path inside = root / "doc1";
  fs::create_directories(inside / "x");
  fs::create_directories(env_.Tmp() / "doc2");
  // Removal follows the setting: inside the new root it succeeds, while doc2 under the temporary
  // folder now lies outside and is refused.
  EXPECT_EQ(RemoveFolderTree(plat::Utf8ToUtf16(inside.string())), 1);
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_EQ(RemoveFolderTree(plat::Utf8ToUtf16((env_.Tmp() / "doc2").string())), 0);
  EXPECT_TRUE(fs::exists(env_.Tmp() / "doc2"));
  // A relative setting falls back to the temporary folder.
  SetAllowedRoot(u"overlays");
  EXPECT_EQ(AllowedRoot(), env_.Tmp());
}

}  // namespace
