// The host rasteriser's drawing functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/unidrv/raster.h"

namespace {

using namespace plat::unidrv;

TEST(Raster, TernaryRasterOperations) {
  EXPECT_EQ(Rop3Byte(ROP_SRCCOPY, 0x0F, 0x33, 0x55), 0x33);
  EXPECT_EQ(Rop3Byte(ROP_PATCOPY, 0x0F, 0x33, 0x55), 0x0F);
  EXPECT_EQ(Rop3Byte(ROP_SRCAND, 0x0F, 0x33, 0x55), 0x11);
  EXPECT_EQ(Rop3Byte(ROP_SRCINVERT, 0x0F, 0x33, 0x55), 0x66);
  EXPECT_EQ(Rop3Byte(ROP_BLACKNESS, 0x0F, 0x33, 0x55), 0x00);
  // Every code gives its own truth table on the canonical operands.
  for (int rop = 0; rop < 256; ++rop) EXPECT_EQ(Rop3Byte(BYTE(rop), 0xF0, 0xCC, 0xAA), rop) << rop;
}

// A 24-bit surface of w x h pixels, rows padded to four bytes.
struct Surface {
  std::vector<BYTE> bits;
  SURFOBJ so{};
  Surface(LONG w, LONG h, BYTE fill) : bits(size_t((w * 3 + 3) / 4 * 4) * size_t(h), fill) {
    so.sizlBitmap = SIZEL{w, h};
    so.lDelta = (w * 3 + 3) / 4 * 4;
    so.pvBits = so.pvScan0 = bits.data();
    so.cjBits = ULONG(bits.size());
    so.iBitmapFormat = BMF_24BPP;
    so.iType = STYPE_BITMAP;
  }
  ULONG At(LONG x, LONG y) const {
    const BYTE* p = &bits[size_t(y) * size_t(so.lDelta) + size_t(x) * 3];
    return (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
  }
};

void StretchFromSourceOfWidth(LONG width);

// Unidrv's function of a DDI index.
template <typename F>
F UnidrvFn(ULONG index) {
  const DRVENABLEDATA& d = UnidrvEnableData();
  for (ULONG i = 0; i < d.c; ++i)
    if (d.pdrvfn[i].iFunc == index) return reinterpret_cast<F>(d.pdrvfn[i].pfn);
  return nullptr;
}

PFN_DrvStretchBlt StretchBltFn() { return UnidrvFn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt); }

CLIPOBJ RectClip(const RECTL& r) {
  CLIPOBJ clip{};
  clip.iDComplexity = DC_RECT;
  clip.rclBounds = r;
  return clip;
}

// Nearest source pixel for every target pixel inside the clip; pixels whose
// source falls outside the source bitmap keep what they had. Sources with
// padded rows and with rows of whole words, whose last pixel ends the row.
TEST(Raster, StretchTakesTheNearestSourcePixelInsideTheClip) {
  for (LONG width : {5, 4}) StretchFromSourceOfWidth(width);
}

void StretchFromSourceOfWidth(LONG width) {
  SCOPED_TRACE("source width " + std::to_string(width));
  Surface src(width, 3, 0);
  for (LONG y = 0; y < 3; ++y)
    for (LONG x = 0; x < width; ++x) {
      BYTE* p = &src.bits[size_t(y) * size_t(src.so.lDelta) + size_t(x) * 3];
      p[0] = BYTE(10 * x + y), p[1] = BYTE(100 + x), p[2] = BYTE(200 + y);
    }
  auto stretch = StretchBltFn();
  ASSERT_NE(stretch, nullptr);
  struct Case {
    RECTL dst, srcRect, clip;
  } cases[] = {
      {{1, 1, 12, 8}, {0, 0, width, 3}, {0, 0, 13, 9}},  // enlarged
      {{0, 0, 3, 2}, {0, 0, width, 3}, {0, 0, 13, 9}},   // reduced
      {{-2, -1, 9, 7}, {1, 1, 4, 3}, {2, 3, 8, 6}},      // clipped, part of the source
      {{0, 0, 10, 6}, {-2, -1, 7, 4}, {0, 0, 13, 9}},    // source rectangle beyond the bitmap
      {{2, 1, 7, 4}, {0, 0, width, 3}, {0, 0, 13, 9}},   // one to one
      {{3, 2, 8, 5}, {0, 0, width, 3}, {4, 0, 13, 4}},   // one to one, clipped
      {{0, 0, 10, 9}, {0, 0, width, 3}, {0, 0, 13, 9}},  // twice across, three times down
      {{-3, 0, 11, 9}, {1, 0, 4, 3}, {1, 2, 12, 8}},     // enlarged, clipped on every side
      {{0, 0, 13, 2}, {0, 0, width, 3}, {0, 0, 13, 9}},  // wider, lower
  };
  for (const Case& c : cases) {
    Surface dst(13, 9, 0x77);
    CLIPOBJ clip{};
    clip.iDComplexity = DC_RECT;
    clip.rclBounds = c.clip;
    RECTL d = c.dst, s = c.srcRect;
    ASSERT_TRUE(stretch(&dst.so, &src.so, nullptr, &clip, nullptr, nullptr, nullptr, &d, &s, nullptr, 3));
    const LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = 0; y < 9; ++y)
      for (LONG x = 0; x < 13; ++x) {
        ULONG want = 0x777777;
        const bool inside = x >= std::max(d.left, c.clip.left) && x < std::min(d.right, c.clip.right) &&
                            y >= std::max(d.top, c.clip.top) && y < std::min(d.bottom, c.clip.bottom);
        if (inside) {
          const LONG sx = s.left + (x - d.left) * sw / dw, sy = s.top + (y - d.top) * sh / dh;
          if (sx >= 0 && sx < width && sy >= 0 && sy < 3) want = src.At(sx, sy);
        }
        ASSERT_EQ(dst.At(x, y), want) << "dst " << d.left << "," << d.top << " pixel " << x << "," << y;
      }
  }
}

// Copying stretches of rows many pixels wide, built by byte shuffles where
// the processor has them and pixel by pixel: the nearest source pixel for
// every target pixel inside the clip, whatever the scale, with sources
// whose last pixel ends their row and whose reads stop at it.
TEST(Raster, WideStretchesMatchTheNearestPixelOnEveryPath) {
  auto stretch = StretchBltFn();
  ASSERT_NE(stretch, nullptr);
  struct Case {
    LONG srcW;
    RECTL dst, srcRect, clip;
  } cases[] = {
      {800, {0, 0, 2112, 3}, {0, 0, 800, 2}, {0, 0, 2112, 3}},      // the sample card's scale
      {100, {0, 0, 105, 2}, {0, 0, 100, 2}, {0, 0, 105, 2}},        // barely enlarged
      {64, {0, 0, 96, 2}, {0, 0, 64, 2}, {0, 0, 96, 2}},            // one and a half
      {40, {-7, 0, 333, 2}, {0, 0, 40, 2}, {5, 0, 301, 2}},         // many times, clipped both sides
      {61, {3, 0, 64, 2}, {0, 0, 61, 2}, {0, 0, 70, 2}},            // one to one, odd width
      {200, {0, 0, 150, 2}, {0, 0, 200, 2}, {0, 0, 150, 2}},        // reduced
      {50, {0, 0, 77, 2}, {30, 0, 50, 2}, {0, 0, 77, 2}},           // the source's right end only
      {9, {0, 0, 5, 2}, {0, 0, 9, 2}, {0, 0, 5, 2}},                // narrower than a piece
      {22, {0, 0, 71, 2}, {0, 0, 22, 2}, {0, 0, 71, 2}},            // a row of one piece and two bytes
      {17, {0, 0, 37, 2}, {-3, 0, 17, 2}, {0, 0, 37, 2}},           // source rectangle left of the bitmap
  };
  for (int path : {2, 1, 0}) {
    if (path > BestStretchPath()) continue;
    SetStretchPath(path);
    for (const Case& c : cases) {
      SCOPED_TRACE("path " + std::to_string(path) + " source width " + std::to_string(c.srcW));
      // The last row without its padding: the source's last pixel ends the
      // buffer.
      Surface src(c.srcW, 2, 0);
      src.bits.resize(size_t(src.so.lDelta) + size_t(c.srcW) * 3);
      src.bits.shrink_to_fit();
      src.so.pvBits = src.so.pvScan0 = src.bits.data();
      src.so.cjBits = ULONG(src.bits.size());
      for (size_t i = 0; i < src.bits.size(); ++i) src.bits[i] = BYTE(i * 37 + i / 251);
      const LONG tw = std::max(c.dst.right, c.clip.right) + 2;
      Surface dst(tw, 3, 0x77);
      CLIPOBJ clip = RectClip(c.clip);
      RECTL d = c.dst, s = c.srcRect;
      ASSERT_TRUE(stretch(&dst.so, &src.so, nullptr, &clip, nullptr, nullptr, nullptr, &d, &s, nullptr, 3));
      const int64_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
      for (LONG y = 0; y < 3; ++y)
        for (LONG x = 0; x < tw; ++x) {
          ULONG want = 0x777777;
          if (x >= std::max(d.left, c.clip.left) && x < std::min(d.right, c.clip.right) &&
              y >= std::max(d.top, c.clip.top) && y < std::min(d.bottom, c.clip.bottom)) {
            const LONG sx = LONG(s.left + (x - d.left) * sw / dw), sy = LONG(s.top + (y - d.top) * sh / dh);
            if (sx >= 0 && sx < c.srcW && sy >= 0 && sy < 2) want = src.At(sx, sy);
          }
          ASSERT_EQ(dst.At(x, y), want) << "pixel " << x << "," << y;
        }
    }
  }
  SetStretchPath(-1);
}

// BitBlt and CopyBits copy the source pixel at the same offset; target
// pixels whose source falls outside the source bitmap keep what they had.
TEST(Raster, CopyTakesTheSourcePixelAtTheSameOffset) {
  Surface src(5, 3, 0);
  for (size_t i = 0; i < src.bits.size(); ++i) src.bits[i] = BYTE(i * 7 + 1);
  const DRVENABLEDATA& d = UnidrvEnableData();
  PFN_DrvBitBlt bitBlt = nullptr;
  PFN_DrvCopyBits copyBits = nullptr;
  for (ULONG i = 0; i < d.c; ++i) {
    if (d.pdrvfn[i].iFunc == INDEX_DrvBitBlt) bitBlt = reinterpret_cast<PFN_DrvBitBlt>(d.pdrvfn[i].pfn);
    if (d.pdrvfn[i].iFunc == INDEX_DrvCopyBits) copyBits = reinterpret_cast<PFN_DrvCopyBits>(d.pdrvfn[i].pfn);
  }
  ASSERT_TRUE(bitBlt && copyBits);
  struct Case {
    RECTL dst;
    POINTL from;
    RECTL clip;
  } cases[] = {
      {{1, 1, 6, 4}, {0, 0}, {0, 0, 13, 9}},    // the whole source
      {{2, 3, 5, 5}, {1, 1}, {3, 0, 13, 9}},    // part of it, clipped
      {{0, 0, 8, 6}, {-1, -2}, {0, 0, 13, 9}},  // reaching past the source on every side
      {{4, 4, 4, 9}, {0, 0}, {0, 0, 13, 9}},    // empty
  };
  for (int call = 0; call < 2; ++call)
    for (const Case& c : cases) {
      Surface dst(13, 9, 0x77);
      CLIPOBJ clip{};
      clip.iDComplexity = DC_RECT;
      clip.rclBounds = c.clip;
      RECTL r = c.dst;
      POINTL from = c.from;
      ASSERT_TRUE(call == 0 ? bitBlt(&dst.so, &src.so, nullptr, &clip, nullptr, &r, &from, nullptr, nullptr, nullptr,
                                     MakeRop4(ROP_SRCCOPY))
                            : copyBits(&dst.so, &src.so, &clip, nullptr, &r, &from));
      for (LONG y = 0; y < 9; ++y)
        for (LONG x = 0; x < 13; ++x) {
          ULONG want = 0x777777;
          const LONG sx = from.x + x - r.left, sy = from.y + y - r.top;
          if (x >= std::max(r.left, c.clip.left) && x < std::min(r.right, c.clip.right) &&
              y >= std::max(r.top, c.clip.top) && y < std::min(r.bottom, c.clip.bottom) && sx >= 0 && sx < 5 &&
              sy >= 0 && sy < 3)
            want = src.At(sx, sy);
          ASSERT_EQ(dst.At(x, y), want) << "call " << call << " dst " << r.left << "," << r.top << " pixel " << x << ","
                                        << y;
        }
    }
}

// A wide pen is a square stamped at every point of the line; only the part
// inside the clip is drawn, however far the line reaches past it.
TEST(Raster, WidePenLinesDrawTheirSquaresInsideTheClip) {
  auto stroke = UnidrvFn<PFN_DrvStrokePath>(INDEX_DrvStrokePath);
  ASSERT_NE(stroke, nullptr);
  struct Case {
    LONG from, to, width;
  } cases[] = {{2, 17, 5}, {-1000000, 1000000, 5}, {-1000000, 1000000, 1}, {-1000000, 1000000, 4}};
  for (const Case& c : cases) {
    Surface s(20, 12, 0xFF);
    CLIPOBJ clip = RectClip(RECTL{3, 2, 18, 10});
    EngPath path;
    path.closed = false;
    path.figures.push_back({POINTL{c.from, c.from}, POINTL{c.to, c.to}});
    LINEATTRS la{};
    la.elWidth.l = c.width;
    BRUSHOBJ brush{};
    brush.iSolidColor = 0x0000FF;
    ASSERT_TRUE(stroke(&s.so, &path, &clip, nullptr, &brush, nullptr, &la, R2_COPYPEN));
    // The diagonal's points are (k, k); the pen's square reaches width / 2
    // before a point and the rest after it.
    const LONG before = c.width > 1 ? c.width / 2 : 0, after = c.width > 1 ? c.width - 1 - before : 0;
    for (LONG y = 0; y < 12; ++y)
      for (LONG x = 0; x < 20; ++x) {
        const bool inked = std::max(c.from, std::max(x, y) - after) <= std::min(c.to, std::min(x, y) + before);
        const bool inside = x >= 3 && x < 18 && y >= 2 && y < 10;
        ASSERT_EQ(s.At(x, y), inked && inside ? 0x0000FFu : 0xFFFFFFu)
            << "line " << c.from << ".." << c.to << " width " << c.width << " pixel " << x << "," << y;
      }
  }
}

// A filled rectangle covers the pixels whose centres lie inside it, only
// inside the clip, however far it reaches past it.
TEST(Raster, FilledRectanglesStayInsideTheClip) {
  auto fill = UnidrvFn<PFN_DrvFillPath>(INDEX_DrvFillPath);
  ASSERT_NE(fill, nullptr);
  const RECTL rects[] = {{2, 1, 9, 6}, {-50, -50, 50, 50}, {5, 3, 6, 4}, {12, 0, 30, 12}, {7, 7, 7, 9}};
  for (const RECTL& r : rects) {
    Surface s(20, 12, 0xFF);
    CLIPOBJ clip = RectClip(RECTL{3, 2, 18, 10});
    EngPath path;
    path.figures.push_back({POINTL{r.left, r.top}, POINTL{r.right, r.top}, POINTL{r.right, r.bottom},
                            POINTL{r.left, r.bottom}});
    BRUSHOBJ brush{};
    brush.iSolidColor = 0x123456;
    ASSERT_TRUE(fill(&s.so, &path, &clip, &brush, nullptr, R2_COPYPEN, 0));
    for (LONG y = 0; y < 12; ++y)
      for (LONG x = 0; x < 20; ++x) {
        const bool in = x >= std::max(r.left, LONG{3}) && x < std::min(r.right, LONG{18}) && y >= std::max(r.top, LONG{2}) &&
                        y < std::min(r.bottom, LONG{10});
        ASSERT_EQ(s.At(x, y), in ? 0x123456u : 0xFFFFFFu) << "rect " << r.left << "," << r.top << " pixel " << x
                                                           << "," << y;
      }
  }
}

// Each dot of a glyph is a block of scale x scaleY pixels above the
// baseline; only the blocks' parts inside the clip are drawn.
TEST(Raster, TextDrawsItsGlyphBlocksInsideTheClip) {
  auto textOut = UnidrvFn<PFN_DrvTextOut>(INDEX_DrvTextOut);
  ASSERT_NE(textOut, nullptr);
  const POINTL origins[] = {{-7, 20}, {4, 31}, {-100000, 20}};
  for (const POINTL& origin : origins) {
    Surface s(40, 30, 0xFF);
    CLIPOBJ clip = RectClip(RECTL{2, 3, 37, 26});
    HostString text;
    text.draw.chars = u"AW";
    text.draw.scale = 3;
    text.draw.scaleY = 2;
    for (LONG i = 0; i < 2; ++i) text.positions.push_back(GLYPHPOS{0, nullptr, POINTL{origin.x + 18 * i, origin.y}});
    BRUSHOBJ brush{};
    brush.iSolidColor = 0x00FF00;
    ASSERT_TRUE(textOut(&s.so, &text, nullptr, &clip, nullptr, nullptr, &brush, nullptr, nullptr, R2_COPYPEN));
    for (LONG y = 0; y < 30; ++y)
      for (LONG x = 0; x < 40; ++x) {
        bool inked = false;
        for (LONG i = 0; i < 2; ++i) {
          const LONG col = x - (origin.x + 18 * i), row = y - (origin.y - 14);
          if (col >= 0 && col < 15 && row >= 0 && row < 14)
            inked |= (FontGlyph(text.draw.chars[size_t(i)])[col / 3] >> (row / 2)) & 1;
        }
        const bool inside = x >= 2 && x < 37 && y >= 3 && y < 26;
        ASSERT_EQ(s.At(x, y), inked && inside ? 0x00FF00u : 0xFFFFFFu)
            << "origin " << origin.x << "," << origin.y << " pixel " << x << "," << y;
      }
  }
}

}  // namespace
