// Magnetic-stripe text capture in the TextOut hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/tests/device.h"
#include "render/tests/textrun.h"
#include "render/textcapture.h"

namespace {

using rtest::Brush;
using rtest::Device;

constexpr LONG kScale = 2, kAdvance = 6 * kScale;

// Draws a run at (x, baseline y) through the TextOut hook.
BOOL Draw(Device& d, const std::u16string& text, LONG x, LONG y, bool clip = true, bool glyphs = false) {
  static rtest::AsciiFont font;
  plat::unidrv::HostString s;
  s.draw.chars = text;
  s.draw.scale = kScale;
  rtest::SetTextRun(s, text, x, y, kAdvance, glyphs);
  s.rclBkGround = RECTL{x, y - 7 * kScale, x + LONG(text.size()) * kAdvance, y + kScale};
  CLIPOBJ c{};
  c.iDComplexity = DC_RECT;
  c.rclBounds = s.rclBkGround;
  Brush b(0, &d.so);
  auto hook = Device::Hook<PFN_DrvTextOut>(INDEX_DrvTextOut);
  return hook(&d.so, &s, &font.font, clip ? &c : nullptr, nullptr, nullptr, &b.bo, nullptr, nullptr, 13);
}

std::vector<std::u16string> Items(Device& d, int track) {
  std::vector<std::u16string> out;
  for (const auto& item : d.pdev->job.items[track]) out.emplace_back(item.Text, item.Length);
  return out;
}

TEST(TextCapture, OneRunGivesOneItemAndBlanksTheRun) {
  Device d;
  d.MakeMask();
  ASSERT_TRUE(Draw(d, u"~%B1234?", 100, 50));
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"B1234"});
  ASSERT_EQ(d.pdev->job.finished.size(), 1u);
  const render::MarkerRect& rect = d.pdev->job.finished[0];
  EXPECT_FALSE(rect.store.empty());
  RECTL r{rect.left, rect.top, rect.right, rect.bottom};
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 100 + 8 * kAdvance);
  // The text is drawn; restoring the page puts the white back.
  LONG stride = d.stride;
  bool inked = false;
  for (LONG x = r.left; x < r.right; ++x) inked = inked || d.Value(x, 45) != 0xFFFFFF;
  EXPECT_TRUE(inked);
  d.pdev->job.linesCollected = 0;
  render::RestoreMarkers(d.pdev, d.bits.data(), d.bits.size(), DWORD(d.bits.size() / size_t(stride)));
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) ASSERT_EQ(d.Value(x, y), 0xFFFFFFu) << x << "," << y;
  EXPECT_TRUE(d.pdev->job.finished.empty());
}

// The restore pixel by pixel, for comparison.
void PlainRestore(render::RenderPdev* pdev, BYTE* page, size_t length, DWORD lines) {
  size_t rowBytes = length / lines;
  for (const render::MarkerRect& r : pdev->job.finished) {
    if (r.store.empty()) continue;
    size_t stride = size_t(r.Width());
    for (LONG y = std::max<LONG>(r.top, 0); y < r.bottom && y < LONG(lines); ++y) {
      for (LONG x = std::max<LONG>(r.left, 0); x < r.right; ++x) {
        size_t at = size_t(y) * rowBytes + size_t(x) * 3;
        if (size_t(x) * 3 + 3 > rowBytes || at + 3 > length) break;
        size_t s = (stride * size_t(y - r.top) + size_t(x - r.left)) * 3;
        if (s + 3 > r.store.size()) continue;
        std::memcpy(page + at, &r.store[s], 3);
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
      std::memset(d->pdev->mask.data(), 0x01, d->pdev->mask.size());
      render::MarkerRect r;
      r.left = c.rect.left, r.top = c.rect.top, r.right = c.rect.right, r.bottom = c.rect.bottom;
      r.store.resize(size_t(r.Width()) * size_t(r.Height()) * 3 + 1 - c.storeCut);
      for (size_t i = 0; i < r.store.size(); ++i) r.store[i] = BYTE(i * 7 + 3);
      d->pdev->job.finished.push_back(std::move(r));
    }
    const DWORD lines = DWORD(a.bits.size() / size_t(a.stride));
    render::RestoreMarkers(a.pdev, a.bits.data(), a.bits.size(), lines);
    PlainRestore(b.pdev, b.bits.data(), b.bits.size(), lines);
    EXPECT_EQ(a.bits, b.bits) << c.rect.left << "," << c.rect.top;
    EXPECT_TRUE(std::equal(a.pdev->mask.begin(), a.pdev->mask.end(), b.pdev->mask.begin())) << c.rect.left;
    EXPECT_TRUE(a.pdev->job.finished.empty());
  }
}

TEST(TextCapture, MarkersSplitOverRuns) {
  Device d;
  d.MakeMask();
  Draw(d, u"~;12", 10, 50);
  EXPECT_TRUE(Items(d, 1).empty());
  EXPECT_EQ(d.pdev->job.pending.size(), 1u);
  Draw(d, u"34?", 10 + 4 * kAdvance, 50);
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
  d.priv->Encoding.TrackSuffixLen[0] = 0;
  Draw(d, u"~%ABC?DEF", 10, 50);
  EXPECT_TRUE(Items(d, 0).empty());
  EXPECT_FALSE(d.pdev->job.trackText[0].empty());
}

TEST(TextCapture, APrefixCutAtTheRunsEndIsCompletedByTheNextRun) {
  Device d;
  Draw(d, u"xx~", 10, 50);
  EXPECT_EQ(d.pdev->job.currentTrack, 0);
  Draw(d, u"%77?", 10 + 3 * kAdvance, 50);
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"77"});
}

TEST(TextCapture, AtMost256CharactersBetweenTheMarkers) {
  for (size_t n : {size_t(256), size_t(257)}) {
    Device d;
    Draw(d, u"~%" + std::u16string(n, u'7') + u"?", 0, 50, false);
    auto items = Items(d, 0);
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
  Draw(d, u"~#9?", 10, 50, true, true);
  EXPECT_EQ(Items(d, 2), std::vector<std::u16string>{u"9"});
}

TEST(TextCapture, TheSameRunInTwoBandsIsCapturedOnce) {
  Device d;
  Draw(d, u"~%AB?", 10, 50);
  Draw(d, u"~%AB?", 10, 50);
  EXPECT_EQ(Items(d, 0).size(), 1u);
  EXPECT_EQ(d.pdev->job.finished.size(), 2u);
  Draw(d, u"~%AB?", 10, 90);  // another place on the page
  EXPECT_EQ(Items(d, 0).size(), 2u);
}

TEST(TextCapture, WithoutClipTheItemIsCapturedButNotBlanked) {
  Device d;
  Draw(d, u"~%X?", 10, 50, false);
  EXPECT_EQ(Items(d, 0), std::vector<std::u16string>{u"X"});
  EXPECT_TRUE(d.pdev->job.finished.empty());
}

TEST(TextCapture, MarkerLengthsAreClampedToTheirStrings) {
  Device d;
  d.priv->Encoding.TrackPrefixLen[0] = 100000;  // "~%" holds 2
  d.priv->Encoding.TrackSuffixLen[0] = -5;
  Draw(d, u"~%Q?", 10, 50);
  EXPECT_TRUE(Items(d, 0).empty());  // no suffix: still collecting
  EXPECT_EQ(d.pdev->job.trackText[0], u"~%Q?");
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
