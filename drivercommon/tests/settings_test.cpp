/*
 * Tests the private settings record in three ways. The record from DefaultPrivateDevMode is
 * compared byte for byte with an image rebuilt from raw offsets and values. ValidatePrivateDevMode
 * is run on random records, which must come out with every checked field in range and be left
 * unchanged by a second pass. ReconcileSettings is checked against a table of ribbon, ribbon-mode
 * and duplex changes, and RibbonLayerSlot against a table of ribbon numbers. The offsets in
 * ExpectedDefaults are tied to PrivateDevMode's layout, so any change to the record's fields must
 * be made there too.
 */
#include "drivercommon/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace dc {
namespace {

// An integer field of width bytes at offset, written little-endian.
struct Row {
  size_t offset, width;
  uint64_t value;
};
// A UTF-16 string at offset, one code unit every two bytes. Its terminator comes from the
// zero-filled image.
struct TextRow {
  size_t offset;
  std::u16string text;
};

// The default record built from offsets and values alone.
std::vector<BYTE> ExpectedDefaults() {
  // 29440 bytes, the same number the record stores at offset 0. Any byte not listed stays 0.
  std::vector<BYTE> image(29440, 0);
  auto put = [&](size_t offset, size_t width, uint64_t value) {
    // Byte i takes bits 8i to 8i+7 of value; for example, 600 at width 2 gives 0x58, then 0x02.
    for (size_t i = 0; i < width; ++i) image[offset + i] = BYTE(value >> (8 * i));
  };
  const Row record[] = {
      {0, 4, 29440},        {4, 4, 0x51564350},   {8, 4, 21200},        {16, 2, 2},           {20, 2, 1},
      {13191, 1, 255},      {13192, 4, 1},        {13200, 4, 1},        {13208, 4, 1},        {13216, 8, 0x170004E7},
      {13224, 8, 0x170004E7}, {13232, 4, 1},      {13240, 2, 2},        {13244, 4, 540},      {13248, 4, 856},
      {22096, 8, 0x170000E0}, {22110, 2, 600},    {22120, 2, 1},        {22648, 4, 258},      {24212, 4, 2},
      {24216, 4, 2},        {24220, 4, 2},        {25784, 4, 1},        {25788, 4, 1},        {25792, 4, 1},
      {29436, 4, 1},
  };
  for (const Row& r : record) put(r.offset, r.width, r.value);
  const TextRow texts[] = {
      {22652, u"~%"}, {23172, u"~;"}, {23692, u"~#"}, {24224, u"?"}, {24744, u"?"}, {25264, u"?"},
      {25796, u"~"},  {26316, u"%"},  {26836, u";"},  {27356, u"#"}, {27876, u"?"}, {28396, u"?"}, {28916, u"?"},
  };
  for (const TextRow& t : texts)
    for (size_t i = 0; i < t.text.size(); ++i) put(t.offset + 2 * i, 2, t.text[i]);

  // Per-side rows, with offsets relative to the side's base. They are applied at bases 24 and
  // 6572, one block per side, 6548 bytes apart.
  const Row side[] = {
      {4, 2, 1},      {12, 2, 3},     {14, 2, 20},    {16, 2, 40},    {18, 2, 20},    {20, 2, 3},
      {28, 2, 3},     {36, 2, 3},     {40, 2, 10},    {564, 2, 1},    {566, 2, 1},    {582, 2, 1},
      {584, 2, 1},    {590, 2, 1},    {592, 2, 1},    {598, 2, 1},    {600, 2, 1},    {606, 2, 2112},
      {608, 2, 1324}, {610, 2, 1},    {612, 2, 1},    {616, 2, 1},    {640, 2, 2112}, {642, 2, 1324},
      {648, 2, 1},    {650, 2, 1},    {656, 2, 1},    {658, 2, 1},    {664, 2, 1},    {666, 2, 1},
      {672, 2, 1},    {674, 2, 1},    {680, 2, 1},    {682, 2, 1},    {1760, 4, 1},   {1764, 4, 12},
      {1768, 4, 1},   {5996, 4, 0x101}, {6544, 4, 1},
  };
  const uint64_t layerValue[4] = {255, 255, 255, 180}, layerCoverage[4] = {1, 0, 1, 1};
  for (size_t base : {size_t(24), size_t(6572)}) {
    for (const Row& r : side) put(base + r.offset, r.width, r.value);
    for (size_t slot = 0; slot < 4; ++slot) {
      // Four layer slots of 1056 bytes each, starting at base + 1772; on the first side, slot 2
      // starts at 24 + 1772 + 2112 = 3908. Slot 1 gets coverage 0 and slot 3 the value 180.
      const size_t layer = base + 1772 + slot * 1056;
      put(layer + 0, 1, layerValue[slot]);
      put(layer + 2, 2, layerCoverage[slot]);
      put(layer + 4, 2, 1);
      put(layer + 1048, 4, 1);
    }
  }
  return image;
}

TEST(PrivateDevModeDefaults, MatchTheRecordImageByteForByte) {
  // Filling with 0xCD first makes any byte that DefaultPrivateDevMode left unwritten show up,
  // padding included.
  std::vector<BYTE> buffer(sizeof(PrivateDevMode), 0xCD);
  auto* record = reinterpret_cast<PrivateDevMode*>(buffer.data());
  ASSERT_EQ(DefaultPrivateDevMode(nullptr, record), 0);
  const auto expected = ExpectedDefaults();
  // Compares expected.size() bytes, and ASSERT stops at the first offset that differs.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(buffer[i], expected[i]) << "offset " << i;
  EXPECT_EQ(DefaultPrivateDevMode(nullptr, nullptr), -1);
}

// ---- Validation ------------------------------------------------------------

int AreaWidth(int resolution) {
  // Area width in dots: 2112 for each whole 600 dpi, 0 below 600, and 0 when the result would not
  // fit in a SHORT. For example, 1200 gives 4224, 9599 gives 2112 × 15 = 31680, and 9600 would
  // give 33792, so it gives 0.
  const int w = resolution >= 600 ? 2112 * (resolution / 600) : 0;
  return w > 32767 ? 0 : w;
}

// Each checked value is in its range, or at its reset value when the range
// is empty.
void ExpectInRange(int value, int lo, int hi, int reset, const std::string& what) {
  // An empty range (lo > hi) can hold no value, so the value must equal the reset value instead.
  if (lo <= hi)
    EXPECT_TRUE(value >= lo && value <= hi) << what << " = " << value;
  else
    EXPECT_EQ(value, reset) << what;
}

void ExpectRect(const fm::Rect16& r, int w, int h, int minSize, const std::string& what) {
  ExpectInRange(r.Left, 0, w - 1, 0, what + ".left");
  ExpectInRange(r.Top, 0, h - 1, 0, what + ".top");
  // With minSize 1 and a zero-wide area, the width range 1..0 is empty, so the width must equal
  // the reset value w, which is 0.
  ExpectInRange(r.Width, minSize, w, w, what + ".width");
  ExpectInRange(r.Height, minSize, h, h, what + ".height");
}

void ExpectValid(const PrivateDevMode& r) {
  ExpectInRange(r.PaperSize, 0, 3, 0, "PaperSize");
  ExpectInRange(r.ColorMode, 0, 3, 0, "ColorMode");
  ExpectInRange(r.UseBack, 0, 3, 0, "UseBack");
  ExpectInRange(r.Duplex, 1, 2, 2, "Duplex");
  ExpectInRange(r.Rotate, 0, 4, 0, "Rotate");
  ExpectInRange(r.Unit, 0, 2, 0, "Unit");
  ExpectInRange(r.Changed, 0, 1, 0, "Changed");
  // Each fixed text field must end in a zero unit after validation.
  EXPECT_EQ(r.Password[19], 0);
  EXPECT_TRUE(r.UserCardWidth >= 500 && r.UserCardWidth <= 600 && r.UserCardLength >= 800 &&
              r.UserCardLength <= 950);
  // Heights are checked against a fixed 1324 rows, while widths follow the resolution.
  const int w = AreaWidth(r.Resolution), h = 1324;
  for (const fm::SideSettings& s : r.Graphic) {
    ExpectInRange(s.HalftoneMethod, 0, 4, 0, "HalftoneMethod");
    for (int v : {s.Brightness, s.Contrast, s.Chroma}) ExpectInRange(v, -100, 100, 0, "colour");
    ExpectInRange(s.ReservedToggle, 0, 1, 0, "ReservedToggle");
    ExpectInRange(s.ReservedLevel, 0, 22, 10, "ReservedLevel");
    EXPECT_EQ(s.ReservedText[259], 0);
    for (int v : {s.UseBlackRibbon, s.BlackKOnly, s.BlackCmy, s.BlackCmyAndK}) ExpectInRange(v, 0, 1, 0, "black");
    ExpectRect(s.BlackArea, w, h, 0, "BlackArea");
    for (int i = 0; i < 3; ++i) {
      ExpectInRange(s.NoBlackAreaOn[i], 0, 1, 0, "NoBlackAreaOn");
      ExpectRect(s.NoBlackArea[i], w, h, 0, "NoBlackArea");
    }
    const auto& rb = s.ReservedBlock;
    for (int v : {rb.Flag, rb.Flag684, rb.Flag686, rb.Flag1216}) ExpectInRange(v, 0, 1, 0, "reserved flag");
    for (const auto& rect : rb.Rects) ExpectRect(rect, w, h, 1, "reserved rect");
    ExpectInRange(rb.Vertical1, 0, h - 1, 0, "Vertical1");
    ExpectInRange(rb.Vertical2, 0, h - 1, 0, "Vertical2");
    ExpectInRange(rb.Horizontal1, 0, w - 1, 0, "Horizontal1");
    ExpectInRange(rb.Horizontal2, 0, w - 1, 0, "Horizontal2");
    EXPECT_EQ(rb.Path1[259], 0);
    EXPECT_EQ(rb.Path2[259], 0);
  }
}

TEST(ValidatePrivateDevMode, RandomRecordsEndInRangeAndValidationIsIdempotent) {
  // A fixed seed makes any failure repeatable. The resolutions cover negatives, values below 600,
  // exact multiples and both sides of the 9600 cutoff.
  std::mt19937 random(350);
  const SHORT resolutions[] = {-600, -1, 0, 300, 599, 600, 1199, 1200, 2400, 9599, 9600, 32767};
  for (SHORT resolution : resolutions) {
    for (int round = 0; round < 20; ++round) {
      std::vector<BYTE> buffer(sizeof(PrivateDevMode));
      // Small values half the time, so ranges are hit from both sides.
      for (auto& b : buffer) b = BYTE(round % 2 ? random() : random() % 3);
      auto* r = reinterpret_cast<PrivateDevMode*>(buffer.data());
      // Resolution is set before validation and must come out unchanged, because it selects the
      // width the rectangles are checked against.
      r->Resolution = resolution;
      ASSERT_EQ(ValidatePrivateDevMode(r, nullptr), 0);
      EXPECT_EQ(r->Resolution, resolution);
      SCOPED_TRACE(resolution);
      ExpectValid(*r);
      // After one pass, a second pass must leave every byte as it is.
      const auto once = buffer;
      ValidatePrivateDevMode(r, nullptr);
      ASSERT_EQ(buffer, once) << "not idempotent at " << resolution;
    }
  }
  EXPECT_EQ(ValidatePrivateDevMode(nullptr, nullptr), -1);
}

// Out-of-range values get fixed reset values rather than the nearest bound: Brightness 101 and
// Contrast -101 become 0, ReservedLevel 23 becomes 10, Duplex 3 becomes 2, Unit 3 becomes 0,
// UseBlackRibbon -1 becomes 1, and BlackCmyAndK 7 becomes 1. A card width of 601 resets both sizes
// to 540 by 856, although the length of 900 was in range.
TEST(ValidatePrivateDevMode, ResetValuesAreNotClamps) {
  PrivateDevMode r;
  DefaultPrivateDevMode(nullptr, &r);
  fm::SideSettings& s = r.Graphic[1];
  s.Brightness = 101;
  s.Contrast = -101;
  s.BlackCmyAndK = 7;
  s.BlackKOnly = 7;
  s.BlackCmy = 7;
  s.UseBlackRibbon = -1;
  s.ReservedLevel = 23;
  r.Duplex = 3;
  r.Unit = 3;
  r.UserCardWidth = 601;
  r.UserCardLength = 900;
  ValidatePrivateDevMode(&r, nullptr);
  EXPECT_EQ(s.Brightness, 0);
  EXPECT_EQ(s.Contrast, 0);
  EXPECT_EQ(s.BlackCmyAndK, 1);
  EXPECT_EQ(s.BlackKOnly, 0);
  EXPECT_EQ(s.BlackCmy, 0);
  EXPECT_EQ(s.UseBlackRibbon, 1);
  EXPECT_EQ(s.ReservedLevel, 10);
  EXPECT_EQ(r.Duplex, 2);
  EXPECT_EQ(r.Unit, 0);
  EXPECT_EQ(r.UserCardWidth, 540);
  EXPECT_EQ(r.UserCardLength, 856);
}

TEST(ValidatePrivateDevMode, BlackAreaFollowsResolution) {
  PrivateDevMode r;
  DefaultPrivateDevMode(nullptr, &r);
  r.Resolution = 1200;
  // At 1200 dpi the area is 4224 by 1324. Side 0 is in range and kept. On side 1, left 4224 and
  // top 1324 are one past the end and become 0, and width 4225 and height 1325 reset to the full
  // 4224 and 1324.
  r.Graphic[0].BlackArea = {4223, 1323, 4224, 1324};
  r.Graphic[1].BlackArea = {4224, 1324, 4225, 1325};
  ValidatePrivateDevMode(&r, nullptr);
  EXPECT_EQ(r.Graphic[0].BlackArea.Left, 4223);
  EXPECT_EQ(r.Graphic[0].BlackArea.Width, 4224);
  EXPECT_EQ(r.Graphic[1].BlackArea.Left, 0);
  EXPECT_EQ(r.Graphic[1].BlackArea.Top, 0);
  EXPECT_EQ(r.Graphic[1].BlackArea.Width, 4224);
  EXPECT_EQ(r.Graphic[1].BlackArea.Height, 1324);

  // Below 600 dpi the area is 0 wide: every left and width becomes 0.
  DefaultPrivateDevMode(nullptr, &r);
  r.Resolution = 300;
  r.Graphic[0].NoBlackArea[2] = {5, 5, 10, 10};
  ValidatePrivateDevMode(&r, nullptr);
  for (const auto& s : r.Graphic) {
    EXPECT_EQ(s.BlackArea.Left, 0);
    EXPECT_EQ(s.BlackArea.Width, 0);
    EXPECT_EQ(s.BlackArea.Height, 1324);
    for (const auto& a : s.NoBlackArea) {
      EXPECT_EQ(a.Left, 0);
      EXPECT_EQ(a.Width, 0);
    }
  }
  // Top is checked against the fixed 1324 rows, not the resolution, so it keeps its 5.
  EXPECT_EQ(r.Graphic[0].NoBlackArea[2].Top, 5);
}

// ---- Reconciliation --------------------------------------------------------

using Set = std::array<int, 7>;  // UseBlackRibbon, BlackMode, ColorPanelOn, BlackKOnly, BlackCmyAndK, BlackCmy, BlackPanelOn
constexpr Set S = {1, 0, 1, 1, 0, 0, 1};  // standard
constexpr Set K = {1, 1, 0, 1, 0, 0, 1};  // K only
constexpr Set C = {0, 0, 1, 0, 0, 1, 0};  // CMY
// 7 lies outside every field's range, so a field still 7 after reconciling was not written.
constexpr Set M = {7, 7, 7, 7, 7, 7, 7};  // untouched marker
// Partial sets, where 7 marks a field left alone. SkeepMode, for example, is the standard set with
// BlackMode not written.
constexpr Set SkeepMode = {1, 7, 1, 1, 0, 0, 1};
constexpr Set AfterYmcs = {7, 7, 1, 1, 0, 0, 1};   // leaving ribbon 24
constexpr Set AfterKOnly = {7, 7, 0, 1, 7, 7, 1};  // ribbon 10 / 27 on an untouched side
constexpr Set PanelsOn = {7, 7, 1, 7, 7, 7, 1};    // leaving ribbon 10 / 27

// Reads the seven fields in the order Set declares, with the panel flags converted to int.
Set Read(const fm::SideSettings& s) {
  return {s.UseBlackRibbon, s.BlackMode, int(s.ColorPanelOn), s.BlackKOnly, s.BlackCmyAndK, s.BlackCmy,
          int(s.BlackPanelOn)};
}

// Marks UseWatermark too, so the test can tell which sides' watermarks were written.
void Mark(fm::SideSettings& s) {
  s.UseBlackRibbon = s.BlackMode = s.BlackKOnly = s.BlackCmyAndK = s.BlackCmy = 7;
  s.ColorPanelOn = s.BlackPanelOn = s.UseWatermark = 7;
}

// One row per case: the ribbon, mode and duplex before and after, the expected fields for each
// side, each side's UseWatermark, and RibbonMode afterwards.
struct ReconcileCase {
  int a, b;               // new and previous Ribbon
  int mode, prevMode;     // new and previous RibbonMode
  int duplex, prevDuplex; // new and previous dmDuplex
  Set front, back;
  int wmFront, wmBack, modeAfter;
};

TEST(ReconcileSettings, Table) {
  // For example, a one-sided change from ribbon 0 to 1 writes the standard set on the front and
  // K-only on the back, with RibbonMode 1. Two-sided ribbon 24 with mode 1 gives CMY on both
  // sides, leaves the watermarks alone and sets RibbonMode to 0.
  const ReconcileCase cases[] = {
      // One-sided.
      {1, 0, 0, 0, 1, 1, S, K, 0, 0, 1},            // 0 -> 1 splits the panels
      {0, 24, 0, 0, 1, 1, AfterYmcs, AfterYmcs, 0, 0, 0},
      {10, 0, 0, 0, 1, 1, K, AfterKOnly, 0, 0, 0},
      {27, 10, 0, 0, 1, 1, K, AfterKOnly, 0, 0, 0},
      {0, 0, 0, 0, 1, 1, M, M, 0, 0, 0},             // no layer slot: layers off
      {24, 0, 0, 0, 1, 1, C, M, 1, 1, 0},
      {24, 10, 0, 0, 1, 1, C, M, 1, 1, 0},
      {6, 0, 0, 1, 1, 2, S, M, 1, 1, 0},             // split had been on, two-sided
      {6, 0, 0, 1, 1, 1, M, M, 1, 1, 0},
      // Two-sided.
      {24, 24, 1, 1, 2, 2, C, C, 7, 7, 0},           // 24 clears the split
      {10, 0, 1, 0, 2, 2, K, K, 0, 0, 0},
      {10, 24, 0, 0, 2, 2, K, K, 0, 0, 0},
      {0, 24, 0, 0, 2, 2, S, S, 0, 0, 0},
      {6, 6, 1, 1, 2, 2, C, K, 7, 0, 1},             // split with 6: back layers off
      {25, 25, 1, 0, 2, 2, C, K, 7, 0, 1},
      {28, 0, 1, 0, 2, 2, C, K, 0, 1, 1},
      {1, 1, 1, 1, 2, 2, M, K, 0, 0, 1},             // split kept: front alone
      {1, 1, 1, 0, 2, 2, SkeepMode, K, 0, 0, 1},
      {1, 1, 1, 1, 2, 1, SkeepMode, K, 0, 0, 1},
      {0, 1, 1, 1, 2, 2, C, K, 0, 0, 1},
      {25, 0, 0, 1, 2, 2, S, S, 1, 1, 0},            // split switched off
      {28, 28, 0, 1, 2, 2, S, S, 1, 7, 0},
      {0, 10, 0, 0, 2, 2, PanelsOn, PanelsOn, 0, 0, 0},
      {0, 27, 0, 0, 2, 2, PanelsOn, PanelsOn, 0, 0, 0},
      {1, 0, 0, 0, 2, 2, S, K, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ribbon " << c.b << " -> " << c.a << ", mode " << c.prevMode << " -> "
                                      << c.mode << ", duplex " << c.prevDuplex << " -> " << c.duplex);
    // Both records start from the defaults, so cases differ only in ribbon, mode, duplex and the
    // marked fields.
    PrivateDevMode next, previous;
    DefaultPrivateDevMode(nullptr, &next);
    DefaultPrivateDevMode(nullptr, &previous);
    next.Ribbon = SHORT(c.a);
    next.RibbonMode = BYTE(c.mode);
    Mark(next.Graphic[0]);
    Mark(next.Graphic[1]);
    previous.Ribbon = SHORT(c.b);
    previous.RibbonMode = BYTE(c.prevMode);
    DEVMODEW pub{}, prevPub{};
    pub.dmDuplex = SHORT(c.duplex);
    prevPub.dmDuplex = SHORT(c.prevDuplex);
    // Returns 1 when all four records are given. Ribbon is expected to stay as it was set.
    ASSERT_EQ(ReconcileSettings(&pub, &prevPub, &next, &previous), 1);
    EXPECT_EQ(Read(next.Graphic[0]), c.front);
    EXPECT_EQ(Read(next.Graphic[1]), c.back);
    EXPECT_EQ(int(next.Graphic[0].UseWatermark), c.wmFront);
    EXPECT_EQ(int(next.Graphic[1].UseWatermark), c.wmBack);
    EXPECT_EQ(next.RibbonMode, c.modeAfter);
    EXPECT_EQ(next.Ribbon, c.a);
  }
}

// Any null argument returns 0 and leaves next byte-for-byte as it was.
TEST(ReconcileSettings, NullArgumentsChangeNothing) {
  PrivateDevMode next, previous;
  DefaultPrivateDevMode(nullptr, &next);
  DefaultPrivateDevMode(nullptr, &previous);
  next.Ribbon = 1;
  const PrivateDevMode before = next;
  DEVMODEW pub{};
  EXPECT_EQ(ReconcileSettings(nullptr, &pub, &next, &previous), 0);
  EXPECT_EQ(ReconcileSettings(&pub, nullptr, &next, &previous), 0);
  EXPECT_EQ(ReconcileSettings(&pub, &pub, nullptr, &previous), 0);
  EXPECT_EQ(ReconcileSettings(&pub, &pub, &next, nullptr), 0);
  EXPECT_EQ(std::memcmp(&next, &before, sizeof next), 0);
}

TEST(RibbonLayerSlot, Table) {
  // Ribbons 5 and 7 map to slots 0 and 1, 24 to 26 share slot 2, 6 maps to 3 and 28 to 4. Every
  // other value tested, including 10, 27 and -1, gives -1.
  const std::pair<int, int> slots[] = {{5, 0}, {7, 1}, {24, 2}, {25, 2}, {26, 2}, {6, 3}, {28, 4},
                                       {0, -1}, {1, -1}, {10, -1}, {27, -1}, {29, -1}, {-1, -1}};
  for (auto [ribbon, slot] : slots) EXPECT_EQ(RibbonLayerSlot(ribbon), slot) << ribbon;
}

}  // namespace
}  // namespace dc
