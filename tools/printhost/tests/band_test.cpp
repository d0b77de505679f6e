// The print host's band: what is whitened before a band is drawn, and the
// copies that need no white under them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unidrv/raster.h"
#include "tools/printhost/band.h"

namespace {

using namespace plat::unidrv;

// Each case fills a band with a pattern, whitens it around a kept rectangle, then checks every
// byte against what the rectangle predicts.
TEST(Band, WhitensAllButTheKeptPixelsAndEveryRowsPadding) {
  constexpr LONG kWidth = 5, kRows = 4;  // 15 bytes of pixels and one of padding a row
  constexpr size_t kStride = 16;
  const RECTL cases[] = {
      {0, 0, 0, 0},     // nothing kept
      {0, 0, 5, 4},     // everything
      {1, 1, 4, 3},     // the middle
      {-3, 2, 9, 7},    // reaching past the band: clipped to it
      {2, 0, 3, 4},     // one column
      {3, 1, 2, 3},     // inverted: nothing kept
  };
  for (const RECTL& kept : cases) {
    SCOPED_TRACE(std::to_string(kept.left) + "," + std::to_string(kept.top) + "," + std::to_string(kept.right) + "," +
                 std::to_string(kept.bottom));
    // One byte past the last row lets the test catch any write beyond the band.
    std::vector<BYTE> band(kStride * kRows + 1);
    // Values run 0 to 250, never 0xFF, so any byte that should have been whitened but was not
    // shows up as a mismatch.
    for (size_t i = 0; i < band.size(); ++i) band[i] = BYTE(i % 251);
    WhitenBand(band.data(), kStride, kWidth, kRows, kept);
    for (size_t i = 0; i < band.size(); ++i) {
      // With three bytes a pixel, the padding byte at offset 15 of a row gets x 5, which lies
      // outside every kept range that ends at the band's width.
      const LONG y = LONG(i / kStride), x = LONG(i % kStride / 3);
      const bool pixel = i % kStride < size_t(kWidth) * 3 && y < kRows;
      // The kept rectangle is half-open; for {-3,2,9,7} only columns 0 to 4 of rows 2 and 3 pass,
      // and for the inverted {3,1,2,3} no x is both at least 3 and below 2.
      const bool keep = pixel && x >= kept.left && x < kept.right && y >= kept.top && y < kept.bottom;
      // Row padding is never a pixel, so it is expected white like any unkept pixel.
      const BYTE want = y >= kRows ? BYTE(i % 251) : keep ? BYTE(i % 251) : 0xFF;  // the byte past the band stays
      ASSERT_EQ(band[i], want) << "byte " << i;
    }
  }
}

// The cases expect BitBlt to count as a copy with rop -1 or ROP_SRCCOPY but not with ROP_SRCAND,
// and StretchBltROP likewise but not with ROP_SRCINVERT.
TEST(Band, OnlyPlainCopiesOfPicturesNeedNoWhiteUnderThem) {
  Picture colour, mono, none;
  colour.width = mono.width = 4;
  colour.height = mono.height = 3;
  colour.bits = 24;
  mono.bits = 1;
  struct Case {
    PageObject::Type type;
    DrawCall call;
    int rop;
    const Picture* picture;
    bool copies;
  } cases[] = {
      {PageObject::Type::Image, DrawCall::Default, -1, &colour, true},
      {PageObject::Type::Image, DrawCall::StretchBlt, -1, &mono, true},
      {PageObject::Type::Image, DrawCall::CopyBits, ROP_SRCAND, &colour, true},  // CopyBits has no operation
      {PageObject::Type::Image, DrawCall::BitBlt, -1, &mono, true},
      {PageObject::Type::Image, DrawCall::BitBlt, ROP_SRCCOPY, &colour, true},
      {PageObject::Type::Image, DrawCall::BitBlt, ROP_SRCAND, &colour, false},
      {PageObject::Type::Image, DrawCall::StretchBltROP, -1, &colour, true},
      {PageObject::Type::Image, DrawCall::StretchBltROP, ROP_SRCINVERT, &colour, false},
      {PageObject::Type::Image, DrawCall::TransparentBlt, -1, &colour, false},
      {PageObject::Type::Image, DrawCall::AlphaBlend, -1, &colour, false},
      {PageObject::Type::Image, DrawCall::Default, -1, &none, false},  // an empty picture draws nothing
      {PageObject::Type::Rect, DrawCall::Default, -1, &colour, false},
  };
  for (const Case& c : cases) {
    PageObject o;
    o.type = c.type;
    o.call = c.call;
    o.rop = c.rop;
    // The call is printed as its number, so a failing case is named by enum value and rop.
    EXPECT_EQ(CopiesOverItsRectangle(o, *c.picture), c.copies) << int(c.call) << " rop " << c.rop;
  }
}

// A 24-bit band of w x h pixels filled with one byte.
struct Surface {
  std::vector<BYTE> bits;
  SURFOBJ so{};
  // Each row is rounded up to a multiple of four bytes: 5 pixels take 15 bytes and get 16, while
  // 60 pixels take exactly 180.
  Surface(LONG w, LONG h, BYTE fill) : bits(size_t((w * 3 + 3) / 4 * 4) * size_t(h), fill) {
    so.sizlBitmap = SIZEL{w, h};
    so.lDelta = (w * 3 + 3) / 4 * 4;
    // Both pointers sit at the buffer's start with a positive lDelta, so row 0 is the first row in
    // memory.
    so.pvBits = so.pvScan0 = bits.data();
    so.cjBits = ULONG(bits.size());
    so.iBitmapFormat = BMF_24BPP;
    so.iType = STYPE_BITMAP;
  }
};

// Searches the table returned by UnidrvEnableData for the entry with this index and returns
// nullptr when it is absent; the test asserts all four were found.
template <typename F>
F UnidrvFn(ULONG index) {
  const DRVENABLEDATA& d = UnidrvEnableData();
  for (ULONG i = 0; i < d.c; ++i)
    if (d.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(d.pdrvfn[i].pfn);
  return nullptr;
}

// What the host leaves unwhitened the copying calls set whole: drawn on a
// band of one byte and on a band of another, as the host draws pictures
// (the whole picture, CopyBits and BitBlt from its corner), the clipped
// rectangle comes out the same; 24- and 1-bit pictures, enlarged, reduced
// and one to one.
TEST(Band, CopiesSetEveryPixelOfTheirRectangle) {
  auto stretchBlt = UnidrvFn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt);
  auto stretchBltRop = UnidrvFn<PFN_DrvStretchBltROP>(INDEX_DrvStretchBltROP);
  auto copyBits = UnidrvFn<PFN_DrvCopyBits>(INDEX_DrvCopyBits);
  auto bitBlt = UnidrvFn<PFN_DrvBitBlt>(INDEX_DrvBitBlt);
  ASSERT_TRUE(stretchBlt && stretchBltRop && copyBits && bitBlt);
  for (int bits : {24, 1}) {
    for (LONG pw : {7, 40}) {
      const LONG ph = 5;
      Picture p;
      p.width = pw, p.height = ph, p.bits = bits;
      // A 1-bit row of 7 pixels takes 4 bytes, 40 pixels take 8; a 24-bit row of 7 pixels takes 21
      // bytes, rounded to 24.
      p.stride = bits == 24 ? size_t((pw * 3 + 3) / 4 * 4) : size_t((pw + 31) / 32 * 4);
      p.rows.resize(p.stride * size_t(ph));
      for (size_t i = 0; i < p.rows.size(); ++i) p.rows[i] = BYTE(i * 29 + 3);
      p.palette[0] = 0x102030, p.palette[1] = 0xF0E0D0;
      SURFOBJ src{};
      src.sizlBitmap = SIZEL{p.width, p.height};
      src.pvBits = src.pvScan0 = p.rows.data();
      src.lDelta = LONG(p.stride);
      src.cjBits = ULONG(p.rows.size());
      src.iBitmapFormat = bits == 1 ? BMF_1BPP : BMF_24BPP;
      ULONG table[2] = {p.palette[0], p.palette[1]};
      XLATEOBJ xlate{};
      xlate.flXlate = XO_TABLE;
      xlate.iSrcType = PAL_INDEXED;
      xlate.iDstType = PAL_BGR;
      xlate.cEntries = 2;
      xlate.pulXlate = table;
      // Only the 1-bit picture is translated, through the two-entry palette table; the 24-bit
      // picture is passed with no translation.
      XLATEOBJ* pxlo = bits == 1 ? &xlate : nullptr;
      for (DrawCall call : {DrawCall::StretchBlt, DrawCall::StretchBltROP, DrawCall::CopyBits, DrawCall::BitBlt}) {
        // The first destination overruns the clip on every side and enlarges the picture, the
        // second is smaller than the picture, and the third is one to one.
        for (const RECTL& dst : {RECTL{-3, 2, 90, 11}, RECTL{2, 1, 6, 4}, RECTL{1, 0, 1 + pw, ph}}) {
          SCOPED_TRACE("bits " + std::to_string(bits) + " width " + std::to_string(pw) + " call " +
                       std::to_string(int(call)) + " to " + std::to_string(dst.left) + "," + std::to_string(dst.top));
          const RECTL clip{0, 1, 60, 9};
          RECTL area = dst;
          // CopyBits and BitBlt do not stretch, so they cover only the picture's size from the
          // corner: with pw 7 and ph 5, {-3,2,90,11} becomes {-3,2,4,7}, and the clip below then
          // cuts it to {0,2,4,7}.
          if (call == DrawCall::CopyBits || call == DrawCall::BitBlt)
            area = RECTL{dst.left, dst.top, dst.left + std::min(dst.right - dst.left, pw),
                         dst.top + std::min(dst.bottom - dst.top, ph)};
          area = RECTL{std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                       std::min(area.bottom, clip.bottom)};
          std::vector<BYTE> drawn[2];
          for (int k = 0; k < 2; ++k) {
            // The same drawing goes on a white band and on a black one; any pixel in the area that
            // the call leaves untouched keeps its background and makes the two results differ.
            Surface band(60, 10, k ? 0x00 : 0xFF);
            CLIPOBJ c{};
            c.iDComplexity = DC_RECT;
            c.rclBounds = clip;
            // The stretching calls get the whole picture as the source rectangle, and the copying
            // calls read from its top-left corner.
            RECTL d = dst, whole{0, 0, pw, ph}, r = area;
            POINTL from{0, 0};
            if (call == DrawCall::CopyBits || call == DrawCall::BitBlt) {
              r = RECTL{dst.left, dst.top, dst.left + std::min(dst.right - dst.left, pw),
                        dst.top + std::min(dst.bottom - dst.top, ph)};
              ASSERT_TRUE(call == DrawCall::CopyBits ? copyBits(&band.so, &src, &c, pxlo, &r, &from)
                                                     : bitBlt(&band.so, &src, nullptr, &c, pxlo, &r, &from, nullptr,
                                                              nullptr, nullptr, MakeRop4(ROP_SRCCOPY)));
            } else if (call == DrawCall::StretchBlt) {
              ASSERT_TRUE(stretchBlt(&band.so, &src, nullptr, &c, pxlo, nullptr, nullptr, &d, &whole, nullptr, 3));
            } else {
              ASSERT_TRUE(stretchBltRop(&band.so, &src, nullptr, &c, pxlo, nullptr, nullptr, &d, &whole, nullptr, 3,
                                        nullptr, MakeRop4(ROP_SRCCOPY)));
            }
            // Only the clipped area is gathered, row by row at three bytes a pixel, so pixels
            // outside it may differ between the two bands.
            for (LONG y = area.top; y < area.bottom; ++y)
              drawn[k].insert(drawn[k].end(), band.bits.begin() + y * band.so.lDelta + area.left * 3,
                              band.bits.begin() + y * band.so.lDelta + area.right * 3);
          }
          // Equal bytes show that the call set every pixel of the area regardless of what lay
          // beneath.
          EXPECT_EQ(drawn[0], drawn[1]);
        }
      }
    }
  }
}

}  // namespace
