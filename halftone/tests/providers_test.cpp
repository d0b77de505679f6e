/*
 * Checks the screen providers' shared calling rules and the content of the built-in screens and
 * dot cells. Each provider reports its size. Given capacity 0 and a null pointer, it allocates a
 * block that the caller frees with std::free; with a caller buffer it copies only when the
 * capacity covers the whole screen. Full and DotCell fetch a screen in this way and copy it into a
 * vector, with -7 defaults so that unwritten outputs show. The content tests rebuild each screen's
 * dot lattice from an origin and two step vectors, then check thresholds, tiling and tone.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "halftone/alloc.h"
#include "halftone/screens.h"
#include "halftone/tests/test_util.h"

using httest::Row;

namespace {

// A provider's screen, fetched into a new block and copied out.
struct Fetched {
  // The -7 and -1 defaults are values no check expects a provider to write, so an output left
  // unwritten is easy to spot.
  int32_t result = -1, width = -7, height = -7, maxLevel = -7;
  std::vector<uint8_t> bytes;
};

// Capacity 0 with a null pointer asks the provider to allocate. Bytes are copied only on result 1
// with a positive width. The block is then freed, and std::free accepts null.
Fetched Full(int size, int32_t channel) {
  Fetched f;
  uint8_t* m = nullptr;
  f.result = (size == 40 ? BuiltinScreens40 : BuiltinScreens60)(nullptr, channel, 0, &m, 0, &f.width, &f.height,
                                                                &f.maxLevel);
  if (m != nullptr && f.result == 1 && f.width > 0) f.bytes.assign(m, m + f.width * f.height);
  std::free(m);
  return f;
}

struct Cell {
  std::vector<uint8_t> entries;
  // csx/csy and rsx/rsy are two step vectors. The tiling check places copies of the cell at first
  // plus whole multiples of each, shifted back by anchor.
  int32_t width = -7, height = -7, maxLevel = -7, csx = -7, csy = -7, rsx = -7, rsy = -7;
  int32_t anchor[2] = {-7, -7}, first[2] = {-7, -7};
  int32_t result = -1;
};

// Fetches a dot cell the same way as Full, together with its steps, anchor and first position.
Cell DotCell(int32_t channel) {
  Cell c;
  uint8_t* m = nullptr;
  c.result = BuiltinDotCells(nullptr, channel, 0, &m, 0, &c.width, &c.height, &c.maxLevel, &c.csx, &c.csy, &c.rsx,
                             &c.rsy, c.anchor, c.first);
  if (m != nullptr && c.width > 0) c.entries.assign(m, m + c.width * c.height);
  std::free(m);
  return c;
}

// Gives a remainder that is never negative, so Mod(-1, 40) is 39. It wraps coordinates around a
// screen.
int Mod(int v, int n) { return ((v % n) + n) % n; }

}  // namespace

TEST(ScreenProviders, NullOutAddressesWriteNothing) {
  int32_t w = -7, h = -7, lvl = -7, s[4] = {-7, -7, -7, -7}, anchor[2] = {-7, -7}, first[2] = {-7, -7};
  uint8_t* m = nullptr;
  // Each call has one null output address, including the address for the matrix pointer. Each must
  // return 0 without allocating or writing any other output.
  EXPECT_EQ(BuiltinScreens40(nullptr, 0, 0, &m, 0, &w, nullptr, &lvl), 0);
  EXPECT_EQ(BuiltinScreens40(nullptr, 0, 0, nullptr, 0, &w, &h, &lvl), 0);
  EXPECT_EQ(BuiltinScreens60(nullptr, 0, 0, &m, 0, nullptr, &h, &lvl), 0);
  EXPECT_EQ(BuiltinScreens60(nullptr, 0, 0, &m, 0, &w, &h, nullptr), 0);
  EXPECT_EQ(BankedScreens40(nullptr, 0, 0, &m, 0, &w, nullptr, 3), 0);
  EXPECT_EQ(BuiltinDotCells(nullptr, 0, 0, &m, 0, &w, &h, &lvl, &s[0], &s[1], &s[2], &s[3], anchor, nullptr), 0);
  EXPECT_EQ(BuiltinDotCells(nullptr, 0, 0, &m, 0, &w, &h, &lvl, &s[0], nullptr, &s[2], &s[3], anchor, first), 0);
  EXPECT_EQ(LoadResourceScreen(nullptr, 0, 0, &m, 0, &w, &h, nullptr), 0);
  EXPECT_EQ(GenerateLineScreens13(nullptr, 0, 0, &m, 0, nullptr, &h), 0);
  EXPECT_EQ(GenerateLineScreens26(nullptr, 0, 0, nullptr, 0, &w, &h), 0);
  // m is still null, which shows no block was allocated.
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  EXPECT_EQ(lvl, -7);
  EXPECT_EQ(anchor[0], -7);
}

// Capacity below, at and above the size, and negative, for each provider.
TEST(ScreenProviders, CallerBuffer) {
  using Call = std::function<int32_t(uint8_t**, int32_t, int32_t*, int32_t*)>;
  struct Case {
    const char* name;
    Call call;
    int32_t size;
  };
  int32_t lvl, s[4], anchor[2], first[2];
  // Each size is width times height: 40 x 40 and 60 x 60 for the two screens, and 6 x 5 for the
  // channel 2 cell.
  const Case cases[] = {
      {"40", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return BuiltinScreens40(nullptr, 0, 0, m, cap, w, h, &lvl); }, 1600},
      {"60", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return BuiltinScreens60(nullptr, 2, 0, m, cap, w, h, &lvl); }, 3600},
      {"cells", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) {
         return BuiltinDotCells(nullptr, 2, 0, m, cap, w, h, &lvl, &s[0], &s[1], &s[2], &s[3], anchor, first); }, 30},
      {"banks", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return BankedScreens40(nullptr, 1, 0, m, cap, w, h, 9); }, 1600},
      {"resource", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return LoadResourceScreen(nullptr, 0, 0, m, cap, w, h, &lvl); }, 256},
      {"lines13", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return GenerateLineScreens13(nullptr, 0, 0, m, cap, w, h); }, 169},
      {"lines26", [&](uint8_t** m, int32_t cap, int32_t* w, int32_t* h) { return GenerateLineScreens26(nullptr, 2, 0, m, cap, w, h); }, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* fresh = nullptr;
    int32_t w = 0, h = 0;
    // Capacity 0 with a null pointer allocates. Two such calls must give distinct blocks with
    // identical content.
    ASSERT_EQ(c.call(&fresh, 0, &w, &h), 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(w * h, c.size);
    std::vector<uint8_t> expected(fresh, fresh + c.size);
    uint8_t* second = nullptr;
    ASSERT_EQ(c.call(&second, 0, &w, &h), 1);
    EXPECT_NE(second, fresh);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), second));
    std::free(fresh);
    std::free(second);
    // A capacity one short of the size, or a negative one, must fail without touching the pointer
    // or the buffer.
    for (int32_t cap : {c.size - 1, -1, -c.size}) {
      std::vector<uint8_t> buf(c.size + 8, 0xAB);
      uint8_t* p = buf.data();
      w = h = 0;
      EXPECT_EQ(c.call(&p, cap, &w, &h), 0) << cap;
      EXPECT_EQ(p, buf.data());
      EXPECT_EQ(w * h, c.size);  // the size is told all the same
      EXPECT_EQ(buf, std::vector<uint8_t>(c.size + 8, 0xAB));
    }
    // A capacity at or above the size copies exactly size bytes, so the byte right after the
    // screen keeps its 0xAB fill.
    for (int32_t cap : {c.size, c.size + 8}) {
      std::vector<uint8_t> buf(c.size + 8, 0xAB);
      uint8_t* p = buf.data();
      EXPECT_EQ(c.call(&p, cap, &w, &h), 1);
      EXPECT_EQ(p, buf.data());
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buf.begin()));
      EXPECT_EQ(buf[c.size], 0xAB);
    }
    // A failed allocation: 0, pointer left null.
    uint8_t* none = nullptr;
    // The limit goes back to -1 before any check, so later cases and tests allocate normally.
    ht::testhooks::SetAllocationLimit(0);
    EXPECT_EQ(c.call(&none, 0, &w, &h), 0);
    ht::testhooks::SetAllocationLimit(-1);
    EXPECT_EQ(none, nullptr);
  }
}

TEST(ScreenProviders, UnknownChannelGivesAnEmptyScreen) {
  int32_t w = -7, h = -7, lvl = -7, s[4] = {-7, -7, -7, -7}, anchor[2] = {-7, -7}, first[2] = {-7, -7};
  // Channels 3, -1 and 1000 fall outside 0..2. Each gives an empty screen: result 1 and, with
  // capacity 0, a non-null block, yet no size, level or geometry output is written.
  for (int32_t channel : {3, -1, 1000}) {
    uint8_t* m = nullptr;
    EXPECT_EQ(BuiltinScreens40(nullptr, channel, 0, &m, 0, &w, &h, &lvl), 1);
    EXPECT_NE(m, nullptr);  // a zero-size block, released like any other
    std::free(m);
    m = nullptr;
    EXPECT_EQ(BuiltinScreens60(nullptr, channel, 0, &m, 0, &w, &h, &lvl), 1);
    std::free(m);
    m = nullptr;
    EXPECT_EQ(BankedScreens40(nullptr, channel, 0, &m, 0, &w, &h, 0), 1);
    std::free(m);
    m = nullptr;
    EXPECT_EQ(BuiltinDotCells(nullptr, channel, 0, &m, 0, &w, &h, &lvl, &s[0], &s[1], &s[2], &s[3], anchor, first), 1);
    std::free(m);
    uint8_t buf[4] = {1, 2, 3, 4};
    uint8_t* p = buf;
    EXPECT_EQ(BuiltinScreens40(nullptr, channel, 0, &p, 0, &w, &h, &lvl), 1);
    // Even an empty screen fails with a negative capacity, and the caller's buffer stays as it
    // was.
    EXPECT_EQ(BuiltinScreens40(nullptr, channel, 0, &p, -1, &w, &h, &lvl), 0);
    EXPECT_EQ(buf[0], 1);
  }
  EXPECT_EQ(w, -7);
  EXPECT_EQ(h, -7);
  EXPECT_EQ(lvl, -7);
  // Four outputs still at -7 add up to -28.
  EXPECT_EQ(s[0] + s[1] + s[2] + s[3], -28);
  EXPECT_EQ(anchor[0] + anchor[1] + first[0] + first[1], -28);
}

TEST(BankedScreens40, AllZero) {
  // For each channel from 0 to 2 and all 256 bank values, the banked provider returns a 40 x 40
  // screen of zeros.
  for (int32_t channel = 0; channel < 3; ++channel)
    for (int bank = 0; bank < 256; ++bank) {
      std::vector<uint8_t> buf(1600, 0x77);
      uint8_t* p = buf.data();
      int32_t w = 0, h = 0;
      ASSERT_EQ(BankedScreens40(nullptr, channel, 0, &p, 1600, &w, &h, static_cast<uint8_t>(bank)), 1);
      ASSERT_EQ(w, 40);
      ASSERT_EQ(h, 40);
      ASSERT_EQ(buf, std::vector<uint8_t>(1600, 0));
    }
}

TEST(BuiltinDotCells, CellsAndTiling) {
  const Cell c0 = DotCell(0), c1 = DotCell(1), c2 = DotCell(2);
  // Channel 0's cell is 5 wide and 6 high. Entries of 255 lie outside the dot and are skipped; the
  // rest hold levels.
  EXPECT_EQ(c0.entries, (std::vector<uint8_t>{255, 255, 13, 15, 255, 18, 7, 3, 5, 9, 11, 2, 0, 1, 12,
                                              255, 6, 4, 8, 17, 255, 16, 14, 10, 255, 255, 19, 255, 255, 255}));
  // Channel 1 is channel 0 flipped top to bottom: its row y is channel 0's row 5 - y.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(c1.entries[y * 5 + x], c0.entries[(5 - y) * 5 + x]);
  EXPECT_EQ(c2.width, 6);
  EXPECT_EQ(c2.height, 5);
  EXPECT_EQ(c2.entries[1 * 6 + 0], 10);
  struct Expect {
    int anchor[2], first[2], cs[2], rs[2];
  };
  // For exact cover, the two steps must span 20 positions, one per non-255 entry. For channel 0
  // that is |-4*4 - 2*2| = 20, and the same holds for channels 1 and 2.
  const Expect expect[3] = {{{2, 2}, {0, -1}, {-4, 2}, {2, 4}}, {{2, 3}, {0, 0}, {4, 2}, {-2, 4}},
                            {{2, 2}, {-1, 0}, {-2, 4}, {4, 2}}};
  const Cell* cells[3] = {&c0, &c1, &c2};
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch);
    const Cell& c = *cells[ch];
    const Expect& e = expect[ch];
    EXPECT_EQ(c.result, 1);
    EXPECT_EQ(c.maxLevel, 19);
    EXPECT_EQ(c.anchor[0], e.anchor[0]);
    EXPECT_EQ(c.anchor[1], e.anchor[1]);
    EXPECT_EQ(c.first[0], e.first[0]);
    EXPECT_EQ(c.first[1], e.first[1]);
    EXPECT_EQ(c.csx, e.cs[0]);
    EXPECT_EQ(c.csy, e.cs[1]);
    EXPECT_EQ(c.rsx, e.rs[0]);
    EXPECT_EQ(c.rsy, e.rs[1]);
    // The entry at the anchor is level 0.
    EXPECT_EQ(c.entries[c.anchor[1] * c.width + c.anchor[0]], 0);
    std::multiset<int> levels;
    for (uint8_t v : c.entries)
      if (v != 255) levels.insert(v);
    // There are exactly 20 non-255 entries, all different.
    EXPECT_EQ(levels.size(), 20u);
    EXPECT_EQ(std::set<int>(levels.begin(), levels.end()).size(), 20u);
    // Copies at firstCentre + i cellStep + j rowStep cover a 20 x 20 window
    // exactly once.
    int cover[20][20] = {};
    for (int i = -20; i <= 20; ++i)
      for (int j = -20; j <= 20; ++j) {
        const int px = c.first[0] + i * c.csx + j * c.rsx - c.anchor[0];
        const int py = c.first[1] + i * c.csy + j * c.rsy - c.anchor[1];
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) {
            // Entries equal to 255 are holes and cover nothing.
            if (c.entries[y * c.width + x] == 255) continue;
            const int X = px + x, Y = py + y;
            if (X >= 0 && X < 20 && Y >= 0 && Y < 20) ++cover[Y][X];
          }
      }
    for (auto& row : cover)
      for (int n : row) EXPECT_EQ(n, 1);
  }
}

namespace {

// Offsets from a dot centre, listed in the order in which their thresholds must rise. Each
// channel's turn field rotates or mirrors them.
const int kShape40[20][2] = {{0, 0},  {1, 0},  {-1, 0}, {0, -1}, {0, 1},   {1, -1}, {-1, 1}, {-1, -1}, {1, 1}, {2, -1},
                             {1, 2},  {-2, 0}, {2, 0},  {0, -2}, {0, 2},   {1, -2}, {-1, 2}, {2, 1},   {-2, -1}, {-1, 3}};
// Bounds for level l's threshold before each channel's shift. The 60 arrays give the same for the
// ten-level dots of the 60 x 60 screens.
const int kBandLo[20] = {1, 9, 18, 27, 36, 45, 55, 65, 75, 85, 96, 108, 119, 131, 144, 158, 172, 189, 207, 230};
const int kBandHi[20] = {9, 17, 27, 36, 45, 54, 64, 75, 84, 95, 107, 118, 130, 143, 157, 172, 187, 206, 228, 255};
const int kBand60Lo[10] = {1, 17, 36, 54, 75, 96, 119, 143, 172, 206};
const int kBand60Hi[10] = {18, 36, 55, 74, 95, 118, 143, 172, 205, 255};

// For each value v, the percentage of entries at or below v must lie within one point of the
// listed share. This pins the screen's tone curve.
void ExpectTone(const std::vector<uint8_t>& m) {
  const std::pair<int, double> tone[] = {{8, 4.9},    {16, 9.2},   {32, 18.2},  {64, 35.0},  {96, 50.3},
                                         {128, 64.1}, {160, 76.1}, {192, 86.2}, {224, 94.3}, {240, 97.4}};
  for (auto [v, share] : tone) {
    double n = 0;
    for (uint8_t e : m) n += e <= v;
    EXPECT_NEAR(100.0 * n / double(m.size()), share, 1.0) << v;
  }
}

// Checks the number of distinct values, the smallest and the largest value, and how often each of
// those two occurs.
void ExpectRange(const std::vector<uint8_t>& m, int distinct, int lo, int loCount, int hi, int hiCount) {
  std::map<int, int> count;
  for (uint8_t e : m) ++count[e];
  EXPECT_EQ(int(count.size()), distinct);
  EXPECT_EQ(count.begin()->first, lo);
  EXPECT_EQ(count.begin()->second, loCount);
  EXPECT_EQ(count.rbegin()->first, hi);
  EXPECT_EQ(count.rbegin()->second, hiCount);
}

}  // namespace

TEST(BuiltinScreens40, GivenRowsAndRules) {
  // The screens are fetched through Full, so these tests also cover the allocate-and-free path.
  const auto m0 = Full(40, 0), m1 = Full(40, 1), m2 = Full(40, 2);
  for (const Fetched* f : {&m0, &m1, &m2}) {
    EXPECT_EQ(f->result, 1);
    EXPECT_EQ(f->width, 40);
    EXPECT_EQ(f->height, 40);
    EXPECT_EQ(f->maxLevel, 255);
  }
  auto row = [](const Fetched& f, int y) { return std::vector<int>(f.bytes.begin() + y * 40, f.bytes.begin() + y * 40 + 40); };
  // Rows 0 and 1 of each channel, and the last two rows of channel 1, are compared entry for
  // entry.
  EXPECT_EQ(row(m0, 0), Row("1 28 131 198 125 88 110 213 157 44 9 36 142 197 123 91 114 218 146 38 2 28 134 201 127 90 112 217 155 44 8 34 142 194 122 92 115 221 144 36"));
  EXPECT_EQ(row(m0, 1), Row("9 46 159 238 176 58 20 68 106 84 17 54 171 245 181 60 23 70 97 76 11 47 160 239 179 59 22 69 105 83 17 53 170 250 183 62 24 72 97 75"));
  EXPECT_EQ(row(m1, 0), Row("221 71 32 51 89 59 39 78 195 243 207 64 26 45 93 61 43 82 202 233 217 69 31 49 87 57 37 76 192 249 209 65 27 46 94 63 43 83 204 230"));
  EXPECT_EQ(row(m1, 1), Row("114 23 5 14 126 178 149 100 141 170 107 18 0 8 118 184 153 103 135 163 113 21 4 13 125 175 147 98 141 168 108 18 1 10 120 185 155 105 133 162"));
  EXPECT_EQ(row(m1, 38), Row("35 74 189 251 216 68 30 49 89 59 40 80 196 238 223 71 33 53 87 55 37 76 191 254 211 67 29 47 91 60 41 81 200 239 226 73 35 53 85 54"));
  EXPECT_EQ(row(m1, 39), Row("144 95 138 167 111 21 3 12 123 181 150 101 130 158 115 24 6 16 127 175 145 96 136 165 110 20 2 10 121 182 152 102 133 159 117 25 7 16 128 172"));
  EXPECT_EQ(row(m2, 0), Row("1 10 119 185 155 105 137 163 114 23 6 14 126 176 147 100 141 169 109 19 2 11 121 187 157 106 135 162 116 24 6 15 127 178 149 101 143 171 108 19"));
  EXPECT_EQ(row(m2, 1), Row("28 46 94 62 43 83 204 234 218 70 32 50 88 58 38 77 193 250 210 67 28 47 95 64 44 84 206 230 221 72 34 52 90 59 40 79 196 244 209 66"));
  EXPECT_EQ(m1.bytes[1 * 40 + 12], 0);

  // Dots: lattice, shape, growth order and bands; groups; translates.
  struct Channel {
    const Fetched* m;
    int origin[2], u[2], v[2], translate[2], bandShiftLo, bandShiftHi, close;
    int turn;  // 0: (-dy, dx), 1: (dx, dy), 2: (dx, -dy)
    std::vector<std::pair<int, int>> order;
  };
  // u = (4, -2) and v = (2, 4) span |4*4 - (-2)*2| = 20 pixels per centre. So a 40 x 40 screen
  // holds 1600 / 20 = 80 distinct centres, each with one pixel per level.
  const Channel channels[3] = {
      {&m0, {0, 0}, {4, -2}, {2, 4}, {12, 4}, 0, 0, 2, 0, {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {1, 3}, {1, 1}, {0, 1}, {0, 3}}},
      {&m1, {12, 1}, {4, -2}, {2, 4}, {12, 4}, -3, 0, 3, 1, {{0, 0}, {0, 2}, {1, 2}, {1, 0}, {0, 3}, {0, 1}, {1, 3}, {1, 1}}},
      {&m2, {0, 0}, {4, 2}, {-2, 4}, {-12, 4}, -1, 1, 2, 2, {{0, 0}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {0, 3}, {1, 3}, {1, 1}}}};
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch);
    const Channel& c = channels[ch];
    const auto& m = c.m->bytes;
    auto at = [&](int x, int y) { return int(m[Mod(y, 40) * 40 + Mod(x, 40)]); };
    std::map<std::pair<int, int>, std::vector<std::vector<int>>> groups;  // group -> level -> values
    std::set<int> covered;
    for (int a = 0; a < 20; ++a)
      for (int b = 0; b < 20; ++b) {
        const int cx = Mod(c.origin[0] + a * c.u[0] + b * c.v[0], 40), cy = Mod(c.origin[1] + a * c.u[1] + b * c.v[1], 40);
        // Different (a, b) pairs reach the same centre after wrapping, and only the first visit
        // counts.
        if (!covered.insert(cy * 40 + cx).second) continue;
        // Centres are grouped by a mod 2 and (b - a) mod 4 into eight groups. Their mean
        // thresholds must not fall along the channel's order list at any level except 9.
        auto& g = groups[{Mod(a, 2), Mod(b - a, 4)}];
        g.resize(20);
        int last = -1;
        for (int l = 0; l < 20; ++l) {
          const int dx = kShape40[l][0], dy = kShape40[l][1];
          // Turn 0 rotates each offset a quarter turn, turn 2 mirrors it top to bottom, and turn 1
          // keeps it.
          const int ox = c.turn == 0 ? -dy : dx, oy = c.turn == 0 ? dx : c.turn == 1 ? dy : -dy;
          const int t = at(cx + ox, cy + oy);
          EXPECT_GT(t, last) << "dot " << cx << "," << cy << " level " << l;
          // Level 0 may sit one below its band's low end, and the channel shifts move both ends of
          // each band.
          EXPECT_GE(t, kBandLo[l] + c.bandShiftLo - (l == 0));
          EXPECT_LE(t, kBandHi[l] + c.bandShiftHi);
          last = t;
          g[l].push_back(t);
        }
      }
    EXPECT_EQ(covered.size(), 80u);
    for (int l = 0; l < 20; ++l) {
      if (l == 9) continue;
      double previous = -1;
      for (auto key : c.order) {
        double sum = 0;
        for (int t : groups[key][l]) sum += t;
        const double mean = sum / 10;
        EXPECT_GE(mean, previous) << "level " << l;
        previous = mean;
      }
    }
    // Shifting by one to nine multiples of the channel's translate vector, wrapped around the
    // screen, changes no threshold by more than close.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x)
        for (int k = 1; k < 10; ++k)
          EXPECT_LE(std::abs(at(x, y) - at(x + k * c.translate[0], y + k * c.translate[1])), c.close);
    ExpectTone(m);
  }
  // Channel 0 uses 230 distinct values, with 1 and 255 each occurring ten times. Channel 1 runs
  // from 0 to 254 instead.
  ExpectRange(m0.bytes, 230, 1, 10, 255, 10);
  ExpectRange(m1.bytes, 228, 0, 10, 254, 10);
  ExpectRange(m2.bytes, 229, 1, 10, 255, 10);
  // Channel 2 equals channel 0 transposed, to within 2.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) EXPECT_LE(std::abs(m2.bytes[y * 40 + x] - m0.bytes[x * 40 + y]), 2);
}

TEST(BuiltinScreens60, GivenRowsAndRules) {
  const auto m0 = Full(60, 0), m1 = Full(60, 1), m2 = Full(60, 2);
  auto row = [](const Fetched& f, int y) { return std::vector<int>(f.bytes.begin() + y * 60, f.bytes.begin() + y * 60 + 60); };
  EXPECT_EQ(m0.width, 60);
  EXPECT_EQ(m0.maxLevel, 255);
  EXPECT_EQ(row(m0, 0), Row("2 57 159 28 108 255 140 53 202 83 8 63 166 32 113 239 137 48 195 75 1 56 161 28 109 254 141 54 203 84 7 64 167 33 114 238 136 49 194 76 2 56 159 28 108 255 142 53 202 83 8 63 166 32 115 239 136 48 195 75"));
  EXPECT_EQ(row(m0, 1), Row("19 96 220 127 40 181 95 17 72 157 26 104 212 122 39 178 88 13 69 144 18 97 220 126 41 182 94 15 73 156 26 105 214 123 40 177 89 12 68 145 19 96 219 125 42 183 95 17 74 157 26 104 214 122 39 178 88 13 69 144"));
  EXPECT_EQ(row(m1, 0), Row("76 145 245 185 63 106 47 11 28 124 80 152 236 177 58 100 53 17 34 120 75 143 246 184 62 106 46 10 27 125 81 151 237 178 58 99 54 17 35 121 76 145 247 185 63 106 47 11 28 126 80 152 236 177 59 100 53 17 34 120"));
  EXPECT_EQ(row(m1, 1), Row("195 68 110 44 8 25 131 86 158 218 199 71 114 38 4 21 142 95 170 207 195 67 111 44 8 26 132 86 157 219 200 70 113 39 3 21 141 94 171 206 195 68 113 44 8 25 133 86 158 218 199 71 114 39 4 21 142 95 170 207"));
  EXPECT_EQ(row(m2, 0), Row("1 19 138 93 166 212 190 67 109 41 7 22 136 89 160 224 204 74 117 37 1 18 139 92 165 213 189 66 108 42 6 23 135 89 161 225 203 73 117 36 1 19 138 92 166 214 190 65 109 41 5 22 134 89 162 224 202 74 118 37"));
  EXPECT_EQ(row(m2, 1), Row("55 96 51 14 32 122 79 148 252 180 60 103 49 12 30 128 83 157 231 173 56 97 52 15 32 123 78 147 253 181 61 104 48 13 30 129 84 156 230 174 57 96 51 14 32 122 79 148 252 180 60 103 48 12 31 128 83 155 231 173"));
  EXPECT_EQ(m0.bytes[20], 1);
  EXPECT_EQ(m1.bytes[3 * 60 + 8], 1);

  static const int kShape[10][2] = {{0, 0}, {0, 1}, {0, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, -1}, {-1, 1}, {1, -1}, {2, 1}};
  struct Channel {
    const Fetched* m;
    int origin[2], u[2], v[2];
    int turn;  // 0: (dx, dy), 1: (dy, -dx), 2: (dy, dx)
  };
  // u = (1, 3) and v = (3, -1) span |1*(-1) - 3*3| = 10 pixels, giving 3600 / 10 = 360 centres.
  // With ten offsets each, every pixel belongs to exactly one dot.
  const Channel channels[3] = {{&m0, {0, 0}, {1, 3}, {3, -1}, 0}, {&m1, {1, 2}, {1, 3}, {3, -1}, 1},
                               {&m2, {0, 0}, {-1, 3}, {3, 1}, 2}};
  for (int ch = 0; ch < 3; ++ch) {
    SCOPED_TRACE(ch);
    const Channel& c = channels[ch];
    const auto& m = c.m->bytes;
    auto at = [&](int x, int y) { return int(m[Mod(y, 60) * 60 + Mod(x, 60)]); };
    std::set<int> covered;
    for (int a = 0; a < 60; ++a)
      for (int b = 0; b < 60; ++b) {
        const int cx = Mod(c.origin[0] + a * c.u[0] + b * c.v[0], 60), cy = Mod(c.origin[1] + a * c.u[1] + b * c.v[1], 60);
        if (!covered.insert(cy * 60 + cx).second) continue;
        int last = -1;
        for (int l = 0; l < 10; ++l) {
          const int dx = kShape[l][0], dy = kShape[l][1];
          // Turn 1 rotates each offset a quarter turn, turn 2 swaps its axes, and turn 0 keeps it.
          const int ox = c.turn == 0 ? dx : dy, oy = c.turn == 0 ? dy : c.turn == 1 ? -dx : dx;
          const int t = at(cx + ox, cy + oy);
          EXPECT_GT(t, last);
          // Channels 1 and 2 get one step of slack at both ends of each band; channel 0 gets none.
          EXPECT_GE(t, kBand60Lo[l] - (ch == 0 ? 0 : 1));
          EXPECT_LE(t, kBand60Hi[l] + (ch == 0 ? 0 : 1));
          last = t;
        }
      }
    EXPECT_EQ(covered.size(), 360u);
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        // Moving 20 columns changes a threshold by at most 4, and moving 20 rows by at most 6.
        EXPECT_LE(std::abs(at(x, y) - at(x + 20, y)), 4);
        EXPECT_LE(std::abs(at(x, y) - at(x, y + 20)), 6);
      }
    ExpectTone(m);
  }
  // The counts of the smallest and largest values differ from channel to channel here, unlike in
  // the 40 x 40 screens.
  ExpectRange(m0.bytes, 239, 1, 19, 255, 11);
  ExpectRange(m1.bytes, 239, 1, 18, 254, 27);
  ExpectRange(m2.bytes, 238, 1, 25, 254, 25);
  // Channel 2 matches channel 0 transposed, to within 4.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) EXPECT_LE(std::abs(m2.bytes[y * 60 + x] - m0.bytes[x * 60 + y]), 4);
}
