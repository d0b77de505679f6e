// Raster GDI and window drawing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/treeview.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

// A DIB section with its DC; pixels read back as COLORREF.
struct Dib {
  // The memory DC is created when the member is initialized, before the constructor body selects
  // the bitmap into it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  Dib(int w, int h, int depth, std::vector<RGBQUAD> palette = {}) {
    // Zeroed room for the header and a full 256-entry colour table, enough for any depth up to 8
    // bits.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    // biClrUsed is the palette's size; the positive height makes the DIB bottom-up.
    bi->bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, WORD(depth), BI_RGB, 0, 0, 0, DWORD(palette.size()), 0};
    for (size_t i = 0; i < palette.size(); ++i) bi->bmiColors[i] = palette[i];
    // bits receives the pixel memory, which starts zeroed as the depth-32 and depth-24 cases rely
    // on.
    bitmap = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    SelectObject(dc, bitmap);
  }
  // The DC goes first so the bitmap is no longer selected when it is deleted; a selected bitmap
  // cannot be deleted.
  ~Dib() {
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// Fills a 3 x 1 rectangle at each depth, then checks a pixel inside it, one outside it and one off
// the surface. Paletted depths must map the fill colour to the nearest table entry, and deeper
// ones keep it exactly.
TEST(Raster, DibSectionsOfEveryDepthKeepColoursThroughTheirTables) {
  // RGBQUAD lists blue, green, red, reserved, so these entries are black, red, green and blue.
  const std::vector<RGBQUAD> four = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
  struct Case {
    int depth;
    std::vector<RGBQUAD> palette;
    COLORREF in, out;
  };
  const Case cases[] = {
      {1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, RGB(200, 200, 200), RGB(255, 255, 255)},
      {1, {{0, 0, 0, 0}, {255, 255, 255, 0}}, RGB(20, 30, 10), RGB(0, 0, 0)},
      {4, four, RGB(250, 10, 10), RGB(255, 0, 0)},
      {8, four, RGB(10, 240, 10), RGB(0, 255, 0)},
      {24, {}, RGB(1, 2, 3), RGB(1, 2, 3)},
      {32, {}, RGB(9, 8, 7), RGB(9, 8, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Dib d(5, 3, c.depth, c.palette);
    ASSERT_NE(d.bitmap, nullptr);
    ASSERT_NE(d.bits, nullptr);
    // Covers x 1 to 3 on row 1 only, so (2, 1) is filled and (0, 0) keeps index 0 or zero bits.
    const RECT r{1, 1, 4, 2};
    HBRUSH brush = CreateSolidBrush(c.in);
    EXPECT_TRUE(FillRect(d.dc, &r, brush));
    DeleteObject(brush);
    EXPECT_EQ(GetPixel(d.dc, 2, 1), c.out);
    EXPECT_EQ(GetPixel(d.dc, 0, 0), c.depth <= 8 ? COLORREF(RGB(c.palette[0].rgbRed, c.palette[0].rgbGreen,
                                                                    c.palette[0].rgbBlue))
                                                 : RGB(0, 0, 0));
    // A pixel off the 5 x 3 surface reads as all ones.
    EXPECT_EQ(GetPixel(d.dc, 9, 9), 0xFFFFFFFFu);  // outside
    BITMAP info{};
    ASSERT_EQ(GetObjectW(d.bitmap, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmBitsPixel, c.depth);
    EXPECT_EQ(info.bmWidth, 5);
  }
}

// Each case resets the destination to 0xAA per channel, so the expectations are plain bitwise
// results: SRCAND gives 0xF0 & 0xAA = 0xA0 and SRCPAINT gives 0xF0 | 0xAA = 0xFA.
TEST(Raster, BlitsCombineAsTheRasterOperationsSay) {
  Dib src(2, 1, 24), dst(2, 1, 24);
  SetPixel(src.dc, 0, 0, RGB(0xF0, 0x0F, 0x33));
  SetPixel(src.dc, 1, 0, RGB(0x00, 0xFF, 0x00));
  struct Case {
    DWORD rop;
    COLORREF expect;
  };
  const Case cases[] = {{SRCCOPY, RGB(0xF0, 0x0F, 0x33)}, {SRCAND, RGB(0xA0, 0x0A, 0x22)}, {SRCPAINT, RGB(0xFA, 0xAF, 0xBB)}};
  for (const Case& c : cases) {
    SetPixel(dst.dc, 0, 0, RGB(0xAA, 0xAA, 0xAA));
    EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), c.expect) << std::hex << c.rop;
  }
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, 0x00550009));  // unsupported operation
  // A source operation with no source DC fails.
  EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

// Doubling a 2 x 2 source gives each source pixel a 2 x 2 block, so destination (2, 1) comes from
// source (1, 0) and (3, 3) from (1, 1).
TEST(Raster, StretchScalesNearestAndClipsToTheSurface) {
  Dib src(2, 2, 32), dst(4, 4, 32);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 0, RGB(0, 255, 0));
  SetPixel(src.dc, 0, 1, RGB(0, 0, 255));
  SetPixel(src.dc, 1, 1, RGB(9, 9, 9));
  // The previous mode is returned, and a new DC reports BLACKONWHITE.
  EXPECT_EQ(SetStretchBltMode(dst.dc, COLORONCOLOR), BLACKONWHITE);
  EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 2, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(dst.dc, 1, 2), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(9, 9, 9));
  // Partly outside: what lies inside is drawn, nothing else is touched.
  EXPECT_TRUE(StretchBlt(dst.dc, 3, 3, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  // Only destination (3, 3) lies inside the surface, and it takes source (0, 0).
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(255, 0, 0));
  // A zero source width is refused.
  EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0, 2, SRCCOPY));
}

TEST(Raster, FramesAndSystemColourBrushes) {
  Dib d(4, 4, 24);
  const RECT all{0, 0, 4, 4};
  // A brush value of a system colour index plus one paints with that system colour.
  FillRect(d.dc, &all, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)));
  EXPECT_EQ(GetPixel(d.dc, 1, 1), GetSysColor(COLOR_WINDOW));
  // The frame is one pixel wide: edge pixels turn black while (1, 1) keeps the window colour.
  FrameRect(d.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(d.dc, 0, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(d.dc, 3, 3), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(d.dc, 1, 1), GetSysColor(COLOR_WINDOW));
  // The button face colour is fixed at 0xF0F0F0.
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xF0F0F0u);
}

TEST(Raster, SetDIBitsToDeviceReadsBottomUpRowsAndColourTables) {
  // A 2 x 2, 8-bit bottom-up DIB: the last row in memory is the top row.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD));
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
  bi->bmiColors[0] = {0, 0, 255, 0};  // red
  bi->bmiColors[1] = {255, 0, 0, 0};  // blue
  // Each 2-byte row is padded to 4 bytes; indices 0 are red and 1 are blue.
  const uint8_t bits[8] = {0, 0, 0, 0, 1, 1, 0, 0};  // bottom row red, top row blue
  Dib d(2, 2, 24);
  // Returns the number of scan lines set, here both.
  EXPECT_EQ(SetDIBitsToDevice(d.dc, 0, 0, 2, 2, 0, 0, 0, 2, bits, bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(d.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(d.dc, 1, 1), RGB(255, 0, 0));
  EXPECT_EQ(SetDIBitsToDevice(d.dc, 0, 0, 2, 2, 0, 0, 5, 2, bits, bi, DIB_RGB_COLORS), 0);  // no such scan lines
  // Palette calls do nothing.
  EXPECT_EQ(SelectPalette(d.dc, nullptr, FALSE), nullptr);
  EXPECT_EQ(RealizePalette(d.dc), 0u);
}

TEST(Raster, ASelectedBitmapIsNotDeletedAndBadDibsAreRefused) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = CreateCompatibleBitmap(dc, 3, 3);
  HGDIOBJ old = SelectObject(dc, b);
  // Deletion fails while the bitmap is selected into a DC and succeeds once the old object is
  // back.
  EXPECT_FALSE(DeleteObject(b));
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_TRUE(DeleteObject(b));
  BITMAPINFO bad{{sizeof(BITMAPINFOHEADER), 4, 4, 1, 16, BI_RGB, 0, 0, 0, 0, 0}, {}};
  void* bits = nullptr;
  // A 16-bit BI_RGB section is refused and the bits pointer is left null.
  EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
  EXPECT_EQ(bits, nullptr);
  // A packed DIB whose pixels run past its end is no image.
  const uint8_t truncated[44] = {40, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0, 1, 0, 24, 0};
  // The table is presented as a module so LoadBitmapW can look up entry 5 in it.
  const RESOURCE_ENTRY entries[] = {{RT_BITMAP, 5, 0, truncated, sizeof truncated}};
  const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, entries, 1};
  EXPECT_EQ(LoadBitmapW(plat::ResourceModuleOf(&table), MAKEINTRESOURCEW(5)), nullptr);
  // The same bytes are refused by the PNG decoder too.
  EXPECT_EQ(plat::ui::DecodePng(truncated, sizeof truncated), nullptr);
}

TEST(Raster, ResourceBitmapsMayBeRunLengthEncoded) {
  // 3 x 2, RLE8 over black, red and blue: the bottom row red, red, blue; the
  // top row blue, then two pixels the stream skips.
  std::vector<uint8_t> dib(40, 0);
  // Compression 1 with a 10-byte image covers the encoded stream that follows the three-entry
  // colour table.
  const BITMAPINFOHEADER h{40, 3, 2, 1, 8, 1, 10, 0, 0, 3, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  const uint8_t rest[] = {0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 2, 1, 1, 2, 0, 0, 1, 2, 0, 1};
  dib.insert(dib.end(), std::begin(rest), std::end(rest));
  const RESOURCE_ENTRY entries[] = {{RT_BITMAP, 9, 0, dib.data(), DWORD(dib.size())}};
  const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, entries, 1};
  HBITMAP b = LoadBitmapW(plat::ResourceModuleOf(&table), MAKEINTRESOURCEW(9));
  ASSERT_NE(b, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(GetPixel(dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 255));
  // A pixel the stream skips keeps colour index 0, which is black.
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(0, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(b);
}

TEST(Raster, IconsBlendTheirAlpha) {
  // A 2 x 1 32-bit icon: opaque red, then fully transparent.
  std::vector<uint8_t> dib(40 + 8, 0);
  // A 32-bit header with 8 bytes of pixels and no colour table.
  const BITMAPINFOHEADER h{40, 2, 1, 1, 32, BI_RGB, 8, 0, 0, 0, 0};
  std::memcpy(dib.data(), &h, sizeof h);
  const uint8_t px[8] = {0, 0, 255, 255, 0, 255, 0, 0};
  std::memcpy(dib.data() + 40, px, 8);
  const RESOURCE_ENTRY entries[] = {{RT_GROUP_ICON, 7, 0, dib.data(), DWORD(dib.size())}};
  const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, entries, 1};
  // Loading at 4 x 2 scales the 2 x 1 image, so IconSize reports the requested width.
  HICON icon = static_cast<HICON>(LoadImageW(plat::ResourceModuleOf(&table), MAKEINTRESOURCEW(7), IMAGE_ICON, 4, 2, 0));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(IconSize(icon).cx, 4);
  Dib d(4, 2, 24);
  const RECT all{0, 0, 4, 2};
  FillRect(d.dc, &all, reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1)));
  EXPECT_TRUE(DrawIconEx(d.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  // The opaque red pixel covers the left half after scaling.
  EXPECT_EQ(GetPixel(d.dc, 1, 1), RGB(255, 0, 0));
  // The transparent pixel leaves the window colour showing through.
  EXPECT_EQ(GetPixel(d.dc, 3, 0), GetSysColor(COLOR_WINDOW));
  EXPECT_TRUE(DestroyIcon(icon));
  // A second destroy of the same handle fails.
  EXPECT_FALSE(DestroyIcon(icon));
}

// Window drawing.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// Paints every owner-drawn item solid green and reports TRUE only for WM_INITDIALOG.
INT_PTR CALLBACK_Quiet(HWND, UINT msg, WPARAM, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
    FillRect(dis->hDC, &dis->rcItem, b);
    DeleteObject(b);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

// Draws the window to a bitmap and returns its pixels as three bytes each, freeing the bitmap.
std::vector<uint8_t> Pixels(HWND hwnd, int* w, int* h) {
  HBITMAP b = DrawWindow(hwnd);
  std::vector<uint8_t> rgb;
  EXPECT_TRUE(ReadBitmapRgb(b, w, h, &rgb));
  DeleteObject(b);
  return rgb;
}

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override { setenv("V350_ROOT", root_.path().c_str(), 1); }
  void TearDown() override { unsetenv("V350_ROOT"); }
  // Each call creates a 100 x 40 unit dialog with a caption; the controls are copied into
  // controls_ and the template is repointed to that copy, so the template outlives a temporary
  // argument. Each call replaces the template of the previous one.
  HWND Make(const std::vector<ControlTemplate>& controls) {
    tpl_ = {1, u"Draw / test", u"MS Shell Dlg", 8, 0, 0, 100, 40, WS_POPUP | WS_CAPTION, 0, controls.data(),
            controls.size()};
    controls_ = controls;
    tpl_.controls = controls_.data();
    return CreateDialogIndirectParamW(nullptr, &tpl_, nullptr, CALLBACK_Quiet, 0);
  }
  plat::TempFolderGuard root_{"v350-raster-"};
  DialogTemplate tpl_{};
  std::vector<ControlTemplate> controls_;
};

TEST_F(Drawing, PasswordsShowAsBulletsAndHiddenControlsNotAtAll) {
  int w = 0, h = 0;
  HWND a = Make({{10, u"Edit", u"secret", 4, 4, 60, 12, kChild | ES_PASSWORD, 0}});
  HWND b = Make({{10, u"Edit", u"guess!", 4, 4, 60, 12, kChild | ES_PASSWORD, 0}});
  HWND c = Make({{10, u"Edit", u"secret", 4, 4, 60, 12, kChild, 0}});
  const auto pa = Pixels(a, &w, &h), pb = Pixels(b, &w, &h), pc = Pixels(c, &w, &h);
  // 150 x 65 equals 100*6/4 by 40*13/8, the same unit scale the sheet test uses.
  EXPECT_EQ(w, 150);
  EXPECT_EQ(h, 65);
  // Both texts have six characters.
  EXPECT_EQ(pa, pb);  // the same count of bullets, whatever the text
  EXPECT_NE(pa, pc);
  // Without WS_VISIBLE the button draws nothing, matching a dialog with no controls.
  HWND hidden = Make({{11, u"Button", u"Hidden", 4, 4, 60, 14, WS_CHILD, 0}});
  HWND none = Make({});
  EXPECT_EQ(Pixels(hidden, &w, &h), Pixels(none, &w, &h));
  for (HWND x : {a, b, c, hidden, none}) DestroyWindow(x);
}

TEST_F(Drawing, OwnerDrawSurfacesAndCheckMarks) {
  HWND d = Make({{12, u"Static", nullptr, 10, 10, 20, 16, kChild | 0xD, 0},
                 {13, u"Button", u"", 40, 10, 30, 10, kChild | BS_AUTOCHECKBOX, 0}});
  int w = 0, h = 0;
  auto px = Pixels(d, &w, &h);
  // Reads pixel (x, y) of the three-bytes-per-pixel picture as a COLORREF.
  auto at = [&](int x, int y) { return RGB(px[(size_t(y) * w + x) * 3], px[(size_t(y) * w + x) * 3 + 1], px[(size_t(y) * w + x) * 3 + 2]); };
  // Owner-draw control at (15, 16) .. (45, 42) pixels: filled by the dialog.
  EXPECT_EQ(at(16, 17), RGB(0, 128, 0));
  EXPECT_EQ(at(44, 41), RGB(0, 128, 0));
  EXPECT_NE(at(46, 43), RGB(0, 128, 0));
  const auto unchecked = px;
  // Checking the box must change the picture.
  CheckDlgButton(d, 13, BST_CHECKED);
  px = Pixels(d, &w, &h);
  EXPECT_NE(px, unchecked);
  DestroyWindow(d);
}

TEST_F(Drawing, ListAndTreeRowsShowTheirTextAndSelection) {
  HWND d = Make({{20, u"SysListView32", nullptr, 2, 2, 45, 36, kChild | LVS_REPORT | LVS_SINGLESEL, 0},
                 {21, u"SysTreeView32", nullptr, 52, 2, 45, 36, kChild, 0}});
  int w = 0, h = 0;
  const auto empty = Pixels(d, &w, &h);
  // A report column 60 wide, with one row and one tree node inserted after the empty picture was
  // taken.
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 60, const_cast<WCHAR*>(u"Name"), 0, 0, 0, 0};
  SendDlgItemMessageW(d, 20, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
  LVITEMW item{LVIF_TEXT, 0, 0, 0, 0, const_cast<WCHAR*>(u"row"), 0, 0, 0};
  SendDlgItemMessageW(d, 20, LVM_INSERTITEMW, 0, LPARAM(&item));
  TVINSERTSTRUCTW ins{};
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT;
  ins.item.pszText = const_cast<WCHAR*>(u"node");
  SendDlgItemMessageW(d, 21, TVM_INSERTITEMW, 0, LPARAM(&ins));
  auto px = Pixels(d, &w, &h);
  // Compares every row between columns x0 and x1.
  auto differs = [&](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x0, int x1) {
    for (int y = 0; y < h; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < 3; ++k)
          if (a[(size_t(y) * w + x) * 3 + k] != b[(size_t(y) * w + x) * 3 + k]) return true;
    return false;
  };
  EXPECT_TRUE(differs(px, empty, 3, 70));    // list: header and row
  EXPECT_TRUE(differs(px, empty, 78, 145));  // tree: its item
  // A selected row is highlighted.
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED;
  state.state = LVIS_SELECTED;
  SendDlgItemMessageW(d, 20, LVM_SETITEMSTATE, 0, LPARAM(&state));
  const auto selected = Pixels(d, &w, &h);
  int blue = 0;
  for (size_t i = 0; i + 2 < selected.size(); i += 3)
    blue += selected[i] == 0x00 && selected[i + 1] == 0x78 && selected[i + 2] == 0xD7;
  EXPECT_GT(blue, 50);
  DestroyWindow(d);
}

// A text is cut where it neither fits nor scrolls: a read-only value box
// with a long number is, a read-only path that scrolls is not.
TEST_F(Drawing, CutTextsAreTheOnesThatNeitherFitNorScroll) {
  const char16_t* path = u"/a/rather/long/folder/name/that/holds/the/protect-mask.bmp";
  HWND d = Make({{30, u"Edit", path, 4, 4, 40, 12, kChild | ES_READONLY | ES_AUTOHSCROLL, 0},
                 {31, u"Edit", u"1234567890123", 4, 20, 20, 12, kChild | ES_READONLY, 0},
                 {32, u"Edit", path, 50, 4, 40, 12, kChild | ES_AUTOHSCROLL, 0},
                 {33, u"Static", u"Fits", 50, 20, 40, 10, kChild | SS_LEFT, 0}});
  // Only control 31 is reported: control 30 scrolls, control 32 scrolls, and "Fits" fits. Each
  // entry starts with the id, the lowercase class and the quoted text.
  const std::vector<std::string> cut = CutTexts(d);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].rfind("31 edit \"1234567890123\": ", 0), 0u) << cut[0];
  DestroyWindow(d);
}

TEST_F(Drawing, SnapshotFilesAreEscapedFollowTheUmaskAndAreWrittenOnShowAndClose) {
  // Backslashes and slashes are percent-escaped.
  EXPECT_EQ(SnapshotFileName(u"Printer on \\\\host/queue"), "Printer on %5C%5Chost%2Fqueue");
  // Only the first leading dot is escaped.
  EXPECT_EQ(SnapshotFileName(u"..hidden"), "%2E.hidden");
  EXPECT_EQ(SnapshotFileName(u"100%"), "100%25");
  // An empty title gives the name "untitled".
  EXPECT_EQ(SnapshotFileName(u""), "untitled");
  const std::string folder = root_.path().string() + "/snaps";
  std::filesystem::create_directory(folder);
  SetSnapshotFolder(folder);
  HWND d = Make({{10, u"Button", u"OK", 4, 4, 40, 14, kChild, 0}});
  // Showing and destroying the dialog each write a picture named from its escaped caption.
  ShowWindow(d, SW_SHOW);
  DestroyWindow(d);
  SetSnapshotFolder("");
  // Pictures in the folder the user named are the user's files, as `>`
  // makes them.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  // The umask is read by setting it and putting it back at once.
  for (const char* name : {"/Draw %2F test-1-shown.png", "/Draw %2F test-1-closed.png"}) {
    struct stat st {};
    ASSERT_EQ(stat((folder + name).c_str(), &st), 0) << name;
    // Each file's permissions are 0666 with the process umask removed.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
  }
  // A link in place of the file is not followed.
  const std::string target = root_.path().string() + "/target";
  std::filesystem::create_symlink(target, folder + "/link.png");
  HWND e = Make({});
  // Writing through the link fails and the link's target is never created.
  EXPECT_FALSE(SnapshotWindow(e, folder + "/link.png"));
  EXPECT_FALSE(std::filesystem::exists(target));
  DestroyWindow(e);
}

}  // namespace
