// The device record and band collection.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/tests/device.h"

namespace {

using rtest::Device;

// Holds one band's bytes together with the bitmap header that describes them, in the form the
// band-processing call takes.
struct Band {
  std::vector<BYTE> bits;
  BITMAPINFOHEADER info{};
  Band(LONG width, LONG rows, BYTE fill, WORD bpp = 24) {
    // Each row is rounded up to a multiple of 4 bytes. Width 8 at 24 bpp gives (192 + 31) / 32 * 4
    // = 24 bytes, and width 5 gives (120 + 31) / 32 * 4 = 16.
    DWORD stride = DWORD(((width * bpp + 31) / 32) * 4);
    bits.assign(size_t(stride) * size_t(rows), fill);
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = rows;
    info.biPlanes = 1;
    info.biBitCount = bpp;
    // The header's size starts out equal to the whole buffer (stride times rows), so a test can
    // change it to make a band disagree with itself or with earlier bands.
    info.biSizeImage = DWORD(bits.size());
  }
};

// Sends one band through render::ImageProcessing with a sized IPPARAMS carrying the blank flag. A
// blank band passes null bits, and callers that ignore the handed-back pointer get a local to
// receive it.
HRESULT Process(Device& d, Band& b, bool blank = false, BYTE** result = nullptr, DWORD callback = 5) {
  IPPARAMS ip{};
  ip.dwSize = sizeof(ip);
  ip.bBlankBand = blank;
  BYTE* r = nullptr;
  return render::ImageProcessing(&d.obj, blank ? nullptr : b.bits.data(), &b.info, nullptr, callback, &ip,
                                 result ? result : &r);
}

TEST(BandCollection, BandsAreAppendedAndHandedBackWhite) {
  Device d;
  Band a(8, 3, 0x11), b(8, 2, 0x22);
  BYTE* result = nullptr;
  ASSERT_EQ(Process(d, a, false, &result), S_OK);
  // The test expects the value 1 back rather than an address in the band.
  EXPECT_EQ(result, reinterpret_cast<BYTE*>(1));
  // After its bytes are collected, the band's own buffer is overwritten with white.
  EXPECT_TRUE(std::all_of(a.bits.begin(), a.bits.end(), [](BYTE v) { return v == 0xFF; }));
  ASSERT_EQ(Process(d, b), S_OK);
  // 3 rows plus 2 rows give 5 lines, and 5 rows of 24 bytes give 120 bytes. The bands are appended
  // in order, so byte 72 (24 * 3) is the first byte of the second band.
  EXPECT_EQ(d.pdev->job.linesCollected, 5u);
  EXPECT_EQ(d.pdev->job.bytesCollected, DWORD(24 * 5));
  ASSERT_EQ(d.pdev->page.size(), size_t(24 * 5));
  EXPECT_EQ(d.pdev->page[0], 0x11);
  EXPECT_EQ(d.pdev->page[24 * 3], 0x22);
}

TEST(BandCollection, ALargeBandIsCopiedWholeAndHandedBackWhite) {
  for (LONG rows : {1, 7, 40}) {
    Device d;
    Band a(2112, rows, 0);
    // The bytes vary across the buffer, so a chunk copied to the wrong place or dropped shows up
    // in the comparison with the page.
    for (size_t i = 0; i < a.bits.size(); ++i) a.bits[i] = BYTE(i * 31 + i / 251);
    const std::vector<BYTE> sent = a.bits;
    ASSERT_EQ(Process(d, a), S_OK);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), d.pdev->page.begin(), d.pdev->page.end())) << rows;
    EXPECT_TRUE(std::all_of(a.bits.begin(), a.bits.end(), [](BYTE v) { return v == 0xFF; })) << rows;
  }
}

TEST(BandCollection, BlankBandAddsWhiteLines) {
  Device d;
  Band a(8, 4, 0x33);
  // The band's bits are not passed, yet its 4 lines still count and the page receives only white.
  ASSERT_EQ(Process(d, a, true), S_OK);
  EXPECT_EQ(d.pdev->job.linesCollected, 4u);
  EXPECT_TRUE(std::all_of(d.pdev->page.begin(), d.pdev->page.end(), [](BYTE v) { return v == 0xFF; }));
}

TEST(BandCollection, ZeroImageSizeIsComputed) {
  Device d;
  Band a(5, 2, 0x44);
  // With a zero size the band's length comes from its stride: 5 pixels are 15 bytes, rounded to
  // 16, and 2 rows give the 32 bytes checked below.
  a.info.biSizeImage = 0;
  ASSERT_EQ(Process(d, a), S_OK);
  EXPECT_EQ(d.pdev->page.size(), size_t(16 * 2));
}

TEST(BandCollection, RefusedBandsAddNothing) {
  struct Case {
    const char* what;
    void (*change)(Band&);
  };
  // Each change keeps the band's size consistent with its own header, except the first case, so
  // the refusal comes from disagreeing with the first band: width 4 makes 12-byte rows, and 8 bpp
  // at width 8 makes 8-byte rows.
  const Case cases[] = {
      {"size disagrees with rows", [](Band& b) { b.info.biSizeImage += 4; }},
      {"width differs", [](Band& b) { b.info.biWidth = 4; b.info.biSizeImage = 12 * 2; }},
      {"bit count differs", [](Band& b) { b.info.biBitCount = 8; b.info.biSizeImage = 8 * 2; }},
  };
  for (const Case& c : cases) {
    Device d;
    Band first(8, 2, 0);
    ASSERT_EQ(Process(d, first), S_OK);
    Band b(8, 2, 0x55);
    c.change(b);
    EXPECT_EQ(Process(d, b), E_FAIL) << c.what;
    EXPECT_EQ(d.pdev->job.linesCollected, 2u) << c.what;
    // 48 bytes is the first band alone: 2 rows of 24.
    EXPECT_EQ(d.pdev->page.size(), size_t(48)) << c.what;
  }
  Device d;
  Band b(8, 2, 0);
  // The parameters are left zeroed, without their size, and the bits are null although the band is
  // not blank.
  IPPARAMS ip{};
  BYTE* r = nullptr;
  EXPECT_EQ(render::ImageProcessing(&d.obj, nullptr, &b.info, nullptr, 5, &ip, &r), E_FAIL) << "no bits";
  EXPECT_EQ(d.pdev->job.linesCollected, 0u);
}

TEST(BandCollection, UnreadablePaletteFailsTheFirstBand) {
  Device d;  // a 24-bit device: its palette has no entries
  Band a(8, 1, 0);
  // This passes 3 as the callback argument instead of the default 5.
  EXPECT_EQ(Process(d, a, false, nullptr, 3), E_FAIL);
}

TEST(EnablePdev, PaletteAndIcmCaps) {
  Device eight(DMORIENT_LANDSCAPE, SIZEL{2112, 1324}, 0, 8);
  // At 8 bpp no default palette is given, but ICM is still advertised. The full 24-bit device gets
  // a BGR palette.
  EXPECT_EQ(eight.info.hpalDefault, nullptr);
  EXPECT_TRUE(eight.info.flGraphicsCaps & GCAPS_ICM);
  Device full;
  EXPECT_NE(full.info.hpalDefault, nullptr);
  EXPECT_EQ(EngQueryPaletteMode(full.info.hpalDefault), PAL_BGR);
  // Creating the device writes exactly one message to the monitor pipe: a UTF-16LE string built
  // from the device name and ending in a null character.
  ASSERT_EQ(full.pipe.written.size(), 1u);
  EXPECT_EQ(full.pipe.written[0], vtest::ScriptedPipe::Utf16Le(std::u16string(u"ShowSM/Card/") + u'\0'));
}

TEST(EnablePdev, MarginsAndMaskPositions) {
  // The expected margins are half of the difference from the default 2112 × 1324, rounded down: 3
  // / 2 = 1 and 4 / 2 = 2, and later 2112 − 2200 = −88 gives −44.
  Device odd(DMORIENT_LANDSCAPE, SIZEL{2109, 1320});
  EXPECT_EQ(odd.pdev->leftMargin, 1);
  EXPECT_EQ(odd.pdev->topMargin, 2);
  Device wide(DMORIENT_LANDSCAPE, SIZEL{2200, 1324});
  wide.MakeMask();
  EXPECT_EQ(wide.pdev->leftMargin, -44);
  // With a left margin of −44, surface columns 44 through 2155 fall inside the 2112-column mask.
  // Column 43 and column 2156 do not.
  EXPECT_EQ(render::MaskAt(wide.pdev, 43, 0), nullptr);
  EXPECT_NE(render::MaskAt(wide.pdev, 44, 0), nullptr);
  EXPECT_NE(render::MaskAt(wide.pdev, 44 + 2111, 0), nullptr);
  EXPECT_EQ(render::MaskAt(wide.pdev, 44 + 2112, 0), nullptr);  // column == width
}

}  // namespace
