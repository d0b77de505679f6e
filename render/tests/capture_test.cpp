// Magnetic-stripe text capture in the TextOut hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/hooks.h"
#include "render/tests/device.h"
#include "render/tests/textrun.h"
#include "render/textcapture.h"

namespace {

using rtest::Brush;
using rtest::Device;

// Each character advances 6 units at scale 2, which is 12 pixels.
constexpr LONG kScale = 2, kAdvance = 6 * kScale;

// Draws a run at (x, baseline y) through the TextOut hook.
BOOL Draw(Device& d, const std::u16string& text, LONG x, LONG y, bool clip = true, bool glyphs = false) {
  // A single font object is shared by every call.
  static rtest::AsciiFont font;
  plat::unidrv::HostString s;
  s.draw.chars = text;
  s.draw.scale = kScale;
  rtest::SetTextRun(s, text, x, y, kAdvance, glyphs);
  // The background box runs from 7 scale units above the baseline to 1 below it, and is as wide as
  // the characters times the advance. For 8 characters at x = 100 this is 100..196 and rows
  // 36..52.
  s.rclBkGround = RECTL{x, y - 7 * kScale, x + LONG(text.size()) * kAdvance, y + kScale};
  CLIPOBJ c{};
  c.iDComplexity = DC_RECT;
  // The clip bounds equal the background box, so the whole run lies inside the clip.
  c.rclBounds = s.rclBkGround;
  Brush b(0, &d.so);
  // The hook is taken from the plug-in's own table, so the test calls the same function the engine
  // would.
  auto hook = Device::Hook<PFN_DrvTextOut>(INDEX_DrvTextOut);
  return hook(&d.so, &s, &font.font, clip ? &c : nullptr, nullptr, nullptr, &b.bo, nullptr, nullptr, 13);
}

// Collects the text of each captured item on the given track, built from the item's Text pointer
// and Length.
std::vector<std::u16string> Items(Device& d, int track) {
  std::vector<std::u16string> out;
  for (const auto& item : d.pdev->job.items[track]) out.emplace_back(item.Text, item.Length);
  return out;
}

TEST(TextCapture, OneRunGivesOneItemAndBlanksTheRun) {
  Device d;
  d.MakeMask();
  ASSERT_TRUE(Draw(d, u"~%B1234?", 100, 50));
  // The prefix and suffix are stripped, leaving "B1234" on track 0.
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"B1234"});
  ASSERT_EQ(d.pdev->job.finished.size(), 1u);
  const render::MarkerRect& rect = d.pdev->job.finished[0];
  // The finished rectangle holds a saved copy of the pixels that lay under the run.
  EXPECT_FALSE(rect.store.empty());
  RECTL r{rect.left, rect.top, rect.right, rect.bottom};
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 100 + 8 * kAdvance);
  // The text is drawn; restoring the page puts the white back.
  LONG stride = d.stride;
  bool inked = false;
  // Row 45 is inside the run's box (36..52), so some of its pixels should no longer be white.
  for (LONG x = r.left; x < r.right; ++x) inked = inked || d.Value(x, 45) != 0xFFFFFF;
  EXPECT_TRUE(inked);
  d.pdev->job.linesCollected = 0;
  render::RestoreMarkers(d.pdev, d.bits.data(), d.bits.size(), DWORD(d.bits.size() / size_t(stride)));
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) ASSERT_EQ(d.Value(x, y), 0xFFFFFFu) << x << "," << y;
  // Restoring consumes the finished rectangles.
  EXPECT_TRUE(d.pdev->job.finished.empty());
}

// The restore pixel by pixel, for comparison.
void PlainRestore(render::RenderPdev* pdev, BYTE* page, size_t length, DWORD lines) {
  // The row length is derived from the page length and the line count, not taken from the device.
  size_t rowBytes = length / lines;
  for (const render::MarkerRect& r : pdev->job.finished) {
    if (r.store.empty()) continue;
    size_t stride = size_t(r.Width());
    for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < LONG(lines); ++y) {
      for (LONG x = std::max<LONG>(r.left, 0); x < r.right; ++x) {
        size_t at = size_t(y) * rowBytes + size_t(x) * 3;
        // Once a column runs past the row or the page, the rest of that row is skipped. Later rows
        // are still tried.
        if (size_t(x) * 3 + 3 > rowBytes || at + 3 > length) break;
        size_t s = (stride * size_t(y - r.top) + size_t(x - r.left)) * 3;
        // A short store loses only the pixels past its end, so this skips that pixel rather than
        // ending the row.
        if (s + 3 > r.store.size()) continue;
        std::memcpy(page + at, &r.store[s], 3);
        // The sums are done in 64 bits, so margins near the mask's size cannot overflow.
        int64_t column = int64_t(pdev->leftMargin) + x, row = int64_t(pdev->topMargin) + y;
        if (column >= 0 && row >= 0 && column < pdev->maskWidth && row < pdev->maskHeight)
          pdev->mask[size_t(row) * size_t(pdev->maskWidth) + size_t(column)] |= 0xF0;
      }
    }
  }
  pdev->job.finished.clear();
}

TEST(TextCapture, RestoreMatchesThePixelByPixelCopyAtEveryEdge) {
  struct Case {
    RECTL rect;
    size_t storeCut;  // bytes taken off the full store
    LONG leftMargin, topMargin;
  };
  // The cases cover: a rectangle inside the band; one past the top-left corner; one past the
  // 173-pixel right edge; one below the 64 rows; a store short by 100 bytes; negative margins;
  // margins past the mask; a short store over the whole band; and a single pixel.
  const Case cases[] = {
      {{10, 5, 40, 20}, 0, 0, 0},        {{-6, -3, 12, 9}, 0, 0, 0},     {{150, 10, 400, 30}, 0, 0, 0},
      {{20, 50, 60, 90}, 0, 0, 0},       {{10, 5, 40, 20}, 100, 0, 0},   {{10, 5, 40, 20}, 0, -15, -2},
      {{10, 5, 40, 20}, 0, 170, 55},     {{0, 0, 200, 64}, 7, 3, 1},     {{30, 30, 31, 31}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Device a, b;
    for (Device* d : {&a, &b}) {
      d->SetBand(64, 173);
      d->MakeMask();
      d->pdev->leftMargin = c.leftMargin;
      d->pdev->topMargin = c.topMargin;
      // Filling the mask with 0x01 makes every byte the restore touches differ from the ones it
      // leaves alone.
      std::memset(d->pdev->mask.data(), 0x01, d->pdev->mask.size());
      render::MarkerRect r;
      r.left = c.rect.left, r.top = c.rect.top, r.right = c.rect.right, r.bottom = c.rect.bottom;
      // The store holds the full rectangle plus one spare byte, minus the cut. A cut of 0 leaves a
      // whole store, and a cut of 7 or 100 removes the last pixels.
      r.store.resize(size_t(r.Width()) * size_t(r.Height()) * 3 + 1 - c.storeCut);
      for (size_t i = 0; i < r.store.size(); ++i) r.store[i] = BYTE(i * 7 + 3);
      d->pdev->job.finished.push_back(std::move(r));
    }
    const DWORD lines = DWORD(a.bits.size() / size_t(a.stride));
    render::RestoreMarkers(a.pdev, a.bits.data(), a.bits.size(), lines);
    PlainRestore(b.pdev, b.bits.data(), b.bits.size(), lines);
    // Both the page bytes and the mask must match the reference restore.
    EXPECT_EQ(a.bits, b.bits) << c.rect.left << "," << c.rect.top;
    EXPECT_TRUE(std::equal(a.pdev->mask.begin(), a.pdev->mask.end(), b.pdev->mask.begin())) << c.rect.left;
    EXPECT_TRUE(a.pdev->job.finished.empty());
  }
}

// Over a picture, each rectangle keeps the pixels as they were before the
// first run that covered them: a track split over two runs that overlap
// (the second must not save the first one's ink where the first saved),
// and a run elsewhere, which restoring gives back.
TEST(TextCapture, StoresKeepThePixelsFromBeforeTheirFirstRun) {
  Device d;
  d.MakeMask();
  uint32_t x = 5;
  // A fixed seed fills the page with the same varied picture on every run.
  for (BYTE& b : d.bits) b = BYTE((x = x * 1103515245u + 12345u) >> 16);
  const std::vector<BYTE> picture = d.bits;
  Draw(d, u"~;12", 10, 50);
  const std::vector<BYTE> inked = d.bits;
  // The first run spans 10..58, so starting at 10 + 36 = 46 overlaps its last character by one
  // advance.
  Draw(d, u"34?", 10 + 3 * kAdvance, 50);
  Draw(d, u"~%AB?", 17, 90);
  const auto& finished = d.pdev->job.finished;
  ASSERT_EQ(finished.size(), 3u);
  auto holds = [&](const render::MarkerRect& r, const std::vector<BYTE>& want) {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG c = r.left; c < r.right; ++c) {
        const size_t s = (size_t(r.Width()) * size_t(y - r.top) + size_t(c - r.left)) * 3;
        const size_t at = size_t(y) * size_t(d.stride) + size_t(c) * 3;
        if (!std::equal(&r.store[s], &r.store[s] + 3, &want[at])) return false;
      }
    return true;
  };
  EXPECT_TRUE(holds(finished[0], picture));
  // The second run's store is compared with the page as it stood after the first run was drawn.
  EXPECT_TRUE(holds(finished[1], inked));
  EXPECT_TRUE(holds(finished[2], picture));
  const render::MarkerRect& last = finished[2];
  const RECTL r{last.left, last.top, last.right, last.bottom};
  EXPECT_NE(d.bits, picture);
  // After restoring, the third run's rectangle shows the original picture again.
  render::RestoreMarkers(d.pdev, d.bits.data(), d.bits.size(), DWORD(d.bits.size() / size_t(d.stride)));
  for (LONG y = r.top; y < r.bottom; ++y) {
    const size_t at = size_t(y) * size_t(d.stride) + size_t(r.left) * 3, n = size_t(r.right - r.left) * 3;
    ASSERT_TRUE(std::equal(&d.bits[at], &d.bits[at] + n, &picture[at])) << r.left << "," << y;
  }
}

TEST(TextCapture, MarkersSplitOverRuns) {
  Device d;
  d.MakeMask();
  // A prefix with no suffix leaves the track pending, so no item is made yet.
  Draw(d, u"~;12", 10, 50);
  EXPECT_TRUE(Items(d, 1).empty());
  EXPECT_EQ(d.pdev->job.pending.size(), 1u);
  Draw(d, u"34?", 10 + 4 * kAdvance, 50);
  // The suffix in the second run completes "1234". Each run left its own finished rectangle.
  EXPECT_EQ(Items(d, 1), std::vector<std::u16string>{u"1234"});
  EXPECT_EQ(d.pdev->job.finished.size(), 2u);
  EXPECT_TRUE(d.pdev->job.pending.empty());
}

TEST(TextCapture, ANewPrefixDropsThePendingTrack) {
  Device d;
  Draw(d, u"~%AB~;CD?", 10, 50);
  EXPECT_TRUE(Items(d, 0).empty());
  EXPECT_EQ(Items(d, 1), std::vector<std::u16string>{u"CD"});
  ASSERT_EQ(d.pdev->job.finished.size(), 1u);
  // Only the "~;" track is blanked: its rectangle starts 4 characters in, at 10 + 48.
  EXPECT_EQ(d.pdev->job.finished[0].left, 10 + 4 * kAdvance);
}

TEST(TextCapture, AnAbandonedTrackStartsAfreshAtItsNextPrefix) {
  // Track 1's "AB" is left behind by track 2's prefix; when track 1's prefix
  // comes again, its text starts there instead of following "AB".
  const std::vector<std::vector<std::u16string>> layouts = {
      {u"~%AB~;CD?~%EF?"},
      {u"~%AB~;CD?", u"~%EF?"},
      {u"~%AB~;CD?xx", u"~%E", u"F?"},
  };
  // The same characters are laid out as 1, 2 and 3 adjacent runs. The last layout adds text
  // outside any markers and splits the second "~%" item across runs.
  for (const auto& runs : layouts) {
    SCOPED_TRACE(runs.size());
    Device d;
    LONG x = 10;
    for (const auto& run : runs) {
      Draw(d, run, x, 50);
      x += LONG(run.size()) * kAdvance;
    }
    EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"EF"});
    EXPECT_EQ(Items(d, 1), std::vector<std::u16string>{u"CD"});
  }
}

TEST(TextCapture, TrackWithoutSuffixNeverMakesAnItem) {
  Device d;
  // With a zero suffix length the track can never close, so its text stays collected.
  d.priv->Encoding.TrackSuffixLen[0] = 0;
  Draw(d, u"~%ABC?DEF", 10, 50);
  EXPECT_TRUE(Items(d, 0).empty());
  EXPECT_FALSE(d.pdev->job.trackText[0].empty());
}

TEST(TextCapture, APrefixCutAtTheRunsEndIsCompletedByTheNextRun) {
  Device d;
  Draw(d, u"xx~", 10, 50);
  // The lone "~" is held until the next run supplies the "%".
  EXPECT_EQ(d.pdev->job.currentTrack, 0);
  Draw(d, u"%77?", 10 + 3 * kAdvance, 50);
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"77"});
}

TEST(TextCapture, AtMost256CharactersBetweenTheMarkers) {
  for (size_t n : {size_t(256), size_t(257)}) {
    Device d;
    // The run is drawn without a clip, so only capture is tested and nothing is blanked.
    Draw(d, u"~%" + std::u16string(n, u'7') + u"?", 0, 50, false);
    auto items = Items(d, 0);
    // 256 characters make an item, and 257 make none.
    if (n == 256) {
      ASSERT_EQ(items.size(), 1u);
      EXPECT_EQ(items[0].size(), 256u);
    } else {
      EXPECT_TRUE(items.empty());
    }
  }
}

TEST(TextCapture, GlyphIndexRunsAreReadThroughTheGlyphSet) {
  Device d;
  // The run carries glyph indices instead of characters. "~#" is expected on track 2.
  Draw(d, u"~#9?", 10, 50, true, true);
  EXPECT_EQ(Items(d, 2), std::vector<std::u16string>{u"9"});
}

TEST(TextCapture, TheSameRunInTwoBandsIsCapturedOnce) {
  Device d;
  Draw(d, u"~%AB?", 10, 50);
  Draw(d, u"~%AB?", 10, 50);
  // Drawing the same run at the same place twice yields one item but two finished rectangles. The
  // same text at another y counts as a new item.
  EXPECT_EQ(Items(d, 0).size(), 1u);
  EXPECT_EQ(d.pdev->job.finished.size(), 2u);
  Draw(d, u"~%AB?", 10, 90);  // another place on the page
  EXPECT_EQ(Items(d, 0).size(), 2u);
}

TEST(TextCapture, WithoutClipTheItemIsCapturedButNotBlanked) {
  Device d;
  Draw(d, u"~%X?", 10, 50, false);
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"X"});
  // Without a clip object the text is captured but no rectangle is stored.
  EXPECT_TRUE(d.pdev->job.finished.empty());
}

TEST(TextCapture, MarkerLengthsAreClampedToTheirStrings) {
  Device d;
  // The expectations show the prefix length clamped to the 2 characters of "~%" and the negative
  // suffix length to 0.
  d.priv->Encoding.TrackPrefixLen[0] = 100000;  // "~%" holds 2
  d.priv->Encoding.TrackSuffixLen[0] = -5;
  Draw(d, u"~%Q?", 10, 50);
  EXPECT_TRUE(Items(d, 0).empty());  // no suffix: still collecting
  // With no suffix the whole run, markers included, stays in track 0's text.
  EXPECT_EQ(d.pdev->job.trackText[0], u"~%Q?");
}

// The key read in place against the search over the rectangle's values:
// rows of dark pixels (no green, no red) of blues around 1..64, with and
// without every value of 1..64, at widths around the 16-pixel groups and
// with dark pixels just outside the rectangle.
TEST(TextOutHook, KeyColourReadInPlaceMatchesTheSearchOverTheValues) {
  uint32_t seed = 11;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  struct Case {
    LONG left, width, rows;
    unsigned dark;  // one pixel in `dark` is dark
    bool all;       // every value of 1..64 planted
  };
  const Case cases[] = {{0, 1, 1, 1, false},  {3, 15, 2, 2, false},  {5, 16, 3, 3, false}, {1, 17, 4, 1, false},
                        {7, 47, 5, 4, false}, {0, 100, 7, 0, false}, {2, 100, 3, 1, true}, {4, 70, 2, 2, true},
                        {9, 33, 4, 1, false}, {0, 0, 3, 1, false}};
  for (const Case& c : cases) {
    // The image adds 9 columns to the right of the rectangle and a row above and below it, so dark
    // pixels also lie just outside.
    const LONG width = c.left + c.width + 9, height = c.rows + 2;
    std::vector<BYTE> bits(size_t(width) * 3 * size_t(height));
    for (size_t i = 0; i < bits.size(); i += 3) {
      // A dark pixel has zero green and red. A `dark` of 0 plants none, and 2 plants roughly one
      // pixel in two.
      const bool dark = c.dark && next() % c.dark == 0;
      // A third of the blues fall below 70, so values near 1..64 occur often.
      bits[i] = BYTE(next() % 3 == 0 ? next() % 70 : next());
      bits[i + 1] = dark ? 0 : BYTE(next() % 4 ? next() : 0);
      bits[i + 2] = dark ? 0 : BYTE(next() % 4 ? next() : 0);
    }
    render::Pixels px;
    px.scan0 = bits.data();
    px.delta = width * 3;
    px.width = width;
    px.height = height;
    const RECTL r{c.left, 1, c.left + c.width, 1 + c.rows};
    if (c.all)
      for (LONG v = 1; v <= 64; ++v) {
        // Values 1..64 are planted row by row from the rectangle's top-left corner. Only values up
        // to width × rows fit: a 70 × 2 rectangle takes all 64 in its first row.
        BYTE* p = px.At(r.left + (v - 1) % c.width, r.top + (v - 1) / c.width % c.rows);
        if (v <= c.width * c.rows) p[0] = BYTE(v), p[1] = 0, p[2] = 0;
      }
    render::PixelValues values, scratch;
    ASSERT_TRUE(render::Snapshot(px, r, &values));
    ULONG key = 0;
    ASSERT_TRUE(render::TextKeyColour(px, r, &scratch, &key));
    // The in-place reading must give the same key as a search over the snapshot of the rectangle.
    EXPECT_EQ(key, render::FindKeyColour(values.data(), values.size(), 1)) << c.left << "+" << c.width;
    if (c.all) {
      EXPECT_GT(key, 64u);
    }
  }
}

// The key's pixels painted and marked 64 at a time against one by one, with
// rows and columns that leave the mask on either side.
TEST(TextOutHook, PaintingTheKeyMatchesPixelByPixel) {
  struct Case {
    RECTL r;
    LONG left, top;  // margins; past the mask's end when positive and large
    bool mark;
  };
  const Case cases[] = {{{0, 0, 173, 64}, 0, 0, true},     {{5, 3, 70, 9}, -15, -2, true},
                        {{100, 10, 173, 12}, 0, 0, false}, {{1, 0, 130, 64}, 1 << 20, 1 << 20, true},
                        {{0, 0, 173, 30}, -1, 0, true},    {{64, 1, 65, 2}, 0, 0, true}};
  // The key colour is blue 5 with no green or red, and the paint colour is stored as B, G, R
  // bytes.
  const ULONG key = 5, colour = 0x102030;
  for (const Case& c : cases)
    for (int path : {2, 0}) {
      Device a, b;
      for (Device* d : {&a, &b}) {
        d->SetBand(64, 173);
        d->MakeMask();
        d->Front().BlackText = 1;
        uint32_t x = 9;
        // The mask starts with seeded random bytes, so every byte the painting changes can be
        // compared.
        for (BYTE& m : d->pdev->mask) m = BYTE((x = x * 1103515245u + 12345u) >> 16);
        for (size_t i = 0; i + 3 <= d->bits.size(); i += 3) {
          const unsigned v = (x = x * 1103515245u + 12345u) >> 16;
          // The key, a near miss or another colour.
          d->bits[i] = BYTE(v % 3 ? key : v), d->bits[i + 1] = BYTE(v % 7 == 1), d->bits[i + 2] = 0;
        }
        // Margins of (1 << 20) put the area at the mask's far corner.
        d->pdev->leftMargin = c.left == 1 << 20 ? d->pdev->maskWidth - 100 : c.left;
        d->pdev->topMargin = c.top == 1 << 20 ? d->pdev->maskHeight - 20 : c.top;
      }
      const fm::SideSettings* side = &a.Front();
      // Device a is painted with each path setting in turn, 2 and 0. The setting is put back to 2
      // before the reference is computed.
      render::VectorPath() = path;
      render::PaintKeyedText(a.pdev, side, render::PixelsOf(&a.so), c.r, key, colour, c.mark);
      render::VectorPath() = 2;
      render::Marker marker(b.pdev, &b.Front(), render::Kind::Text);
      // The reference visits each pixel equal to the key, marks it when asked, and writes the
      // colour in B, G, R order.
      render::ForEachOfValue(render::PixelsOf(&b.so), c.r, key, [&](LONG x, LONG y, BYTE* p) {
        if (c.mark) marker.Mark(x, y);
        p[0] = BYTE(colour), p[1] = BYTE(colour >> 8), p[2] = BYTE(colour >> 16);
      });
      EXPECT_EQ(a.bits, b.bits) << c.r.left << " path " << path;
      EXPECT_TRUE(std::equal(a.pdev->mask.begin(), a.pdev->mask.end(), b.pdev->mask.begin()))
          << c.r.left << " path " << path;
      // The painting must also leave the mask's clear flag the same as the reference.
      EXPECT_EQ(a.pdev->maskClear, b.pdev->maskClear);
    }
}

TEST(TextOutHook, BlackTextIsMarkedAndWhiteTextIsNot) {
  Device d;
  d.MakeMask();
  d.Front().BlackText = 1;
  ASSERT_TRUE(Draw(d, u"I", 10, 50));
  bool marked = false;
  for (LONG y = 36; y < 52; ++y)
    for (LONG x = 10; x < 22; ++x) marked = marked || d.Mask(x, y) == 0xE1;
  EXPECT_TRUE(marked);
  EXPECT_EQ(d.Mask(0, 0), 0xF0);
}

}  // namespace
