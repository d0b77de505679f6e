/*
 * Exercises BuildPanelMask on an 8 x 6 harness page printed to a registered USB printer. It checks
 * the ink mask built for one layer slot from four sources: the layer's coverage, a bitmap named in
 * the settings, a picture stored in printer data, or the protect-area setting. Each case edits
 * layer or page settings, calls Start to open a job, document and page 1, runs Build, and ends the
 * job with ZEndJob before the next change. Build hands the builder an empty buffer and copies out
 * what it returns, so no mask shows as an empty vector.
 */
#include "formatter/panelmask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "formatter/protectedarea.h"
#include "formatter/testhooks.h"
#include "formatter/tests/page_harness.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/spooler.h"
#include "testing/bmpwriter.h"
#include "testing/usbprinter.h"

namespace {

using namespace fm;
using Mask = std::vector<uint8_t>;

// Owns one printer handle and the page harness; every test reuses them across several jobs in
// turn.
class PanelMaskTest : public ::testing::Test {
 protected:
  // The document name card.doc is the one SetPanelImage stores pictures under, as the key
  // ZQ_Data\card.doc.
  void SetUp() override {
    ASSERT_TRUE(vtest::AddUsbPrinter(u"V350 Test"));
    ASSERT_TRUE(OpenPrinterW(u"V350 Test", &printer_, nullptr));
    plat::CopyBounded(h_.doc.DocumentName, u"card.doc");
  }
  // ZEndJob runs even when a test has already ended its job, and the fault hooks are reset so an
  // AllocFailAt set by one test cannot fail a later test's allocations.
  void TearDown() override {
    ZEndJob();
    ClosePrinter(printer_);
    testhooks::ThreadFaults() = {};
  }
  // Page 1 is asserted because the printer-data value names used here begin with that page number,
  // as in 1_S_1.
  void Start() {
    ZStartJob();
    ZStartDoc(&h_.doc, printer_, 0);
    ASSERT_EQ(h_.StartPage(), 1);
  }
  // The printer-data picture of page 1 for a layer tag.
  void SetPanelImage(const std::u16string& valueName, const std::filesystem::path& file) {
    // A second handle with administer access is opened only to write printer data; printer_ is
    // opened without defaults.
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
    ASSERT_TRUE(OpenPrinterW(u"V350 Test", &admin, &defaults));
    const std::u16string path = plat::Utf8ToUtf16(file.string());
    // The byte count covers the UTF-16 path plus its terminating zero at two bytes per unit: a
    // 10-unit path gives 22 bytes.
    ASSERT_EQ(SetPrinterDataExW(admin, u"ZQ_Data\\card.doc", valueName.c_str(), 1 /* REG_SZ */,
                                reinterpret_cast<const BYTE*>(path.c_str()), DWORD((path.size() + 1) * 2)),
              DWORD(ERROR_SUCCESS));
    ClosePrinter(admin);
  }
  // A width x height 24-bit picture, black where dark(x, y).
  std::filesystem::path Picture(const char* name, int width, int height, bool (*dark)(int, int)) {
    // Pixels are stored row by row, black as 0 and white as 0xFFFFFF, in the layout WriteBmp
    // receives.
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[size_t(y) * width + x] = dark(x, y) ? 0 : 0xFFFFFF;
    auto path = h_.env.Tmp() / name;
    EXPECT_TRUE(vtest::WriteBmp(path, width, height, pixels));
    return path;
  }
  LayerRecord& Layer(int slot) { return h_.page.Settings.Layers[slot]; }
  // Builds the mask of a slot with a fresh buffer; result and mask.
  std::pair<int, Mask> Build(int slot) {
    // A null buffer with size 0 makes the builder allocate one; the bytes are copied before
    // FreeMemory releases it, and a null result stays an empty mask.
    BYTE* mask = nullptr;
    DWORD size = 0;
    // The front side settings are copied and passed by address because a null side pointer is
    // refused.
    const SideSettings side = h_.Job().FrontSettings;
    const int result = BuildPanelMask(h_.Job(), slot, &mask, &size, &side);
    Mask out;
    if (mask) out.assign(mask, mask + size);
    FreeMemory(mask);
    return {result, out};
  }

  // An 8 x 6 page, so a whole-page mask is 48 bytes.
  fmtest::PageHarness h_{8, 6};
  HANDLE printer_ = nullptr;
};

TEST_F(PanelMaskTest, CoverageOfTheLayerSettings) {
  struct Case {
    const char* name;
    int slot;
    SHORT coverage;
    int result;
    bool hasMask;
    uint8_t fill;
  };
  // Coverage 1 fills the page with Value; coverage 2 without a bitmap path fills slot 0 but gives
  // no mask for slot 2; coverages 4 and -1 fail yet still hand back 48 zero bytes.
  const Case cases[] = {
      {"none", 1, 0, 1, false, 0},
      {"full page", 2, 1, 1, true, 70},
      {"blank bitmap path, H: full page", 0, 2, 1, true, 70},
      {"blank bitmap path, S: no mask", 2, 2, 1, false, 0},
      {"card design file", 3, 4, 0, true, 0},
      {"unknown coverage", 3, -1, 0, true, 0},
  };
  for (const Case& c : cases) {
    Layer(c.slot).Coverage = c.coverage;
    Layer(c.slot).Value = 70;
    Start();
    auto [result, mask] = Build(c.slot);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(mask, c.hasMask ? Mask(48, c.fill) : Mask()) << c.name;
    // Each case ends its job so the next Start picks up the changed coverage.
    ZEndJob();
  }
}

TEST_F(PanelMaskTest, BitmapLayersByColour) {
  // A 4 x 2 picture, dark on its left half, centred on the 8 x 6 page.
  auto path = Picture("layer.bmp", 4, 2, [](int x, int) { return x < 2; });
  for (SHORT colour : {0, 1, 2}) {
    LayerRecord& l = Layer(1);
    l.Coverage = 2;
    l.Color = colour;
    l.Value = 9;
    plat::CopyBounded(l.BitmapPath, plat::Utf8ToUtf16(path.string()));
    Start();
    auto [result, mask] = Build(1);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(mask.size(), 48u);
    // Colour 0 marks the light pixels with Value and leaves the dark ones 0; colours 1 and 2 do
    // the reverse.
    const uint8_t marked = colour ? 9 : 0, unmarked = colour ? 0 : 9;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        // Centring offsets by (8 - 4) / 2 = 2 columns and (6 - 2) / 2 = 2 rows, so dark picture
        // columns 0 and 1 land on page columns 2 and 3 of rows 2 and 3.
        const bool dark = y >= 2 && y < 4 && x >= 2 && x < 4;
        EXPECT_EQ(mask[size_t(y) * 8 + x], dark ? marked : unmarked) << colour << " " << x << "," << y;
      }
    ZEndJob();
  }
  // A file the settings name and that cannot be read fails the mask, with
  // the file and the reason: the card would print without its layer.
  plat::CopyBounded(Layer(1).BitmapPath, u"/nonexistent/layer.bmp");
  Layer(1).Color = 0;
  Start();
  // The problem text is cleared first so the message checked comes from this Build.
  plat::ClearFileProblem();
  EXPECT_EQ(Build(1).first, 0);
  EXPECT_EQ(plat::FileProblem(), "cannot read the layer bitmap /nonexistent/layer.bmp: No such file or directory");
}

TEST_F(PanelMaskTest, LandscapeBitmapTurnsAndRotateTurnsOnlyUprightOnes) {
  // 6 x 8 portrait page; a landscape 8 x 6 picture dark in its right column
  // lands on the top row; Rotate180 does not change that.
  h_.Resize(6, 8);
  auto landscape = Picture("wide.bmp", 8, 6, [](int x, int) { return x == 7; });
  auto upright = Picture("tall.bmp", 6, 8, [](int, int y) { return y == 0; });
  for (INT rotate : {0, 1}) {
    h_.page.Rotate180 = rotate;
    LayerRecord& l = Layer(0);
    l.Coverage = 2;
    l.Color = 1;
    l.Value = 255;
    plat::CopyBounded(l.BitmapPath, plat::Utf8ToUtf16(landscape.string()));
    Start();
    Mask mask = Build(0).second;
    ASSERT_EQ(mask.size(), 48u);
    // The landscape picture's dark column 7 becomes the 6-byte top row with or without Rotate180,
    // and no other byte is marked.
    EXPECT_EQ(Mask(mask.begin(), mask.begin() + 6), Mask(6, 255)) << rotate;
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 6) << rotate;
    ZEndJob();
    plat::CopyBounded(l.BitmapPath, plat::Utf8ToUtf16(upright.string()));
    Start();
    mask = Build(0).second;
    // With Rotate180 the upright picture's dark top row lands on the last row, which starts at 7 x
    // 6 = 42.
    const size_t firstRow = rotate ? 42 : 0;
    EXPECT_EQ(Mask(mask.begin() + long(firstRow), mask.begin() + long(firstRow) + 6), Mask(6, 255)) << rotate;
    ZEndJob();
  }
}

TEST_F(PanelMaskTest, PrinterDataPictureWinsOverEveryCoverage) {
  auto path = Picture("panel.bmp", 8, 6, [](int x, int) { return x >= 4; });
  // 1_S_1 is the name read for slot 2 on page 1, so only Build(2) finds this picture.
  SetPanelImage(u"1_S_1", path);
  for (SHORT coverage : {0, 1, 2, 3, 4}) {
    LayerRecord& l = Layer(2);
    l.Coverage = coverage;
    l.Color = 1;
    l.Value = 40;
    l.Halftone = 2;
    Start();
    auto [result, mask] = Build(2);
    EXPECT_EQ(result, 1) << coverage;
    // Dark pixels read as high ink levels, which halftone to 0xFF: marked.
    Mask want(48, 0);
    // Columns 4 to 7 of each 8-byte row are dark in the picture, so with Color 1 they take Value
    // 40 and the rest stay 0 for every coverage.
    for (size_t i = 0; i < 48; ++i) want[i] = (i % 8 >= 4) ? 40 : 0;
    EXPECT_EQ(mask, want) << coverage;
    ZEndJob();
  }
  // Another layer, or another page, finds no picture.
  Layer(0).Coverage = 0;
  Start();
  // Slot 0 with coverage 0 succeeds with no mask, because the stored picture belongs to slot 2.
  EXPECT_EQ(Build(0), std::make_pair(1, Mask()));
}

TEST_F(PanelMaskTest, UnreadablePrinterDataPictureIsAllWhite) {
  // The value names a file that was never written; the builder reads it as an all-white picture
  // instead of failing.
  SetPanelImage(u"1_F_1", h_.env.Tmp() / "missing.bmp");
  Layer(3).Color = 0;
  Layer(3).Value = 5;
  Layer(3).Halftone = 1;
  Start();
  // All white with Color 0 marks every byte with Value 5; with Color 1 below, none is marked.
  EXPECT_EQ(Build(3), std::make_pair(1, Mask(48, 5)));
  ZEndJob();
  Layer(3).Color = 1;
  Start();
  EXPECT_EQ(Build(3), std::make_pair(1, Mask(48, 0)));
}

TEST_F(PanelMaskTest, ProtectAreaCoverageAt600And1200Dpi) {
  for (SHORT resolution : {600, 1200}) {
    // Row counts double with resolution, 2112 at 600 dpi and 4224 at 1200 dpi, on a 1324-byte-wide
    // raster.
    const uint16_t lines = resolution == 600 ? 2112 : 4224;
    h_.Resize(1324, lines);
    h_.doc.Resolution = resolution;
    Layer(1).Coverage = 3;
    Layer(1).Value = 3;  // not used
    h_.page.Settings.ProtectMode = 1;
    h_.page.Settings.ProtectArea = 0;
    Start();
    auto [result, mask] = Build(1);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(mask.size(), size_t(1324) * lines);
    for (uint32_t y : {0u, 1000u, lines - 1u}) {
      const uint8_t* row = mask.data() + size_t(y) * 1324;
      // ProtectArea 0 gives a stripe over columns 118 to 415 on every sampled row, 415 - 118 + 1 =
      // 298 bytes of 255, at both resolutions.
      EXPECT_EQ(std::count(row, row + 1324, 255), 298) << resolution << " " << y;
      EXPECT_EQ(row[117], 0);
      EXPECT_EQ(row[118], 255);
      EXPECT_EQ(row[415], 255);
      EXPECT_EQ(row[416], 0);
    }
    // A second Build on the same page matches the first, so nothing from the earlier mask is
    // reused.
    EXPECT_EQ(Build(1).second, mask);  // nothing carried over
    ZEndJob();
    // The chip area at 1200 dpi: raster rows 246..552 on page rows 492..1105.
    h_.page.Settings.ProtectArea = 1;
    Start();
    mask = Build(1).second;
    // At 1200 dpi each raster row covers two page rows: 246 x 2 = 492 and 552 x 2 + 1 = 1105.
    // Column 600 is checked just outside and inside each edge.
    const uint32_t top = resolution == 600 ? 246 : 492, bottom = resolution == 600 ? 552 : 1105;
    for (uint32_t y : {top - 1, top, bottom, bottom + 1})
      EXPECT_EQ(mask[size_t(y) * 1324 + 600], (y >= top && y <= bottom) ? 255 : 0) << resolution << " " << y;
    ZEndJob();
    h_.page.Settings.ProtectMode = 0;
    Start();
    mask = Build(1).second;
    // With ProtectMode 0, coverage 3 marks nothing at all.
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 0), long(mask.size()));
    ZEndJob();
  }
}

TEST_F(PanelMaskTest, ProtectAreaCoverageOnASmallPage) {
  // An 8 x 6 page takes the raster's top-left corner: no stripe there.
  Layer(1).Coverage = 3;
  h_.page.Settings.ProtectMode = 1;
  Start();
  EXPECT_EQ(Build(1), std::make_pair(1, Mask(48, 0)));
}

TEST_F(PanelMaskTest, DeliveryAndFailures) {
  Layer(0).Coverage = 1;
  Layer(0).Value = 7;
  Start();
  const SideSettings side = h_.Job().FrontSettings;
  // A large enough buffer is written in place; its size stays.
  std::vector<BYTE> big(60, 1);
  BYTE* mask = big.data();
  DWORD size = 60;
  EXPECT_EQ(BuildPanelMask(h_.Job(), 0, &mask, &size, &side), 1);
  EXPECT_EQ(mask, big.data());
  EXPECT_EQ(size, 60u);
  // Only the first 48 bytes take Value 7; the other 12 keep their 1s.
  EXPECT_EQ(std::count(big.begin(), big.end(), 7), 48);
  // A smaller one is freed and replaced.
  mask = static_cast<BYTE*>(AllocZeroed(10));
  size = 10;
  EXPECT_EQ(BuildPanelMask(h_.Job(), 0, &mask, &size, &side), 1);
  // The reported size drops to the 48 bytes the page needs.
  EXPECT_EQ(size, 48u);
  EXPECT_EQ(std::count(mask, mask + 48, 7), 48);
  FreeMemory(mask);
  // Refusals leave the mask alone.
  mask = nullptr;
  size = 5;
  // Slots 4 and -1, a null side and a null mask pointer are each refused with 0.
  EXPECT_EQ(BuildPanelMask(h_.Job(), 4, &mask, &size, &side), 0);
  EXPECT_EQ(BuildPanelMask(h_.Job(), -1, &mask, &size, &side), 0);
  EXPECT_EQ(BuildPanelMask(h_.Job(), 0, &mask, &size, nullptr), 0);
  EXPECT_EQ(BuildPanelMask(h_.Job(), 0, nullptr, &size, &side), 0);
  // AllocFailAt = 1 fails the first allocation the builder makes; it returns 0 with mask still
  // null and size still 5.
  testhooks::ThreadFaults().AllocFailAt = 1;
  EXPECT_EQ(BuildPanelMask(h_.Job(), 0, &mask, &size, &side), 0);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(size, 5u);
  ZEndJob();
  // After ZEndJob the overload without a job argument finds no job and returns 0.
  EXPECT_EQ(BuildPanelMask(0, &mask, &size, &side), 0);  // no job
}

}  // namespace
