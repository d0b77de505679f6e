/*
 * Tests that the library finds its screen resources with the expected ids, square sizes and level
 * ranges, and that LoadResourceScreen hands out one 16 x 16 screen per channel. Own names the
 * module the library reads resources from. Resource copies a resource's raw bytes out of that
 * module, so expectations are checked against the data itself. ModuleSwap installs, through the
 * library's test hook, a module built from a RESOURCE_TABLE for one scope. The failure tests use
 * it to present an empty or a too-short table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "halftone/resmodule.h"
#include "halftone/screens.h"
#include "halftone/tests/test_util.h"
#include "platform/resources.h"

using httest::Row;

namespace {

HMODULE Own() { return ht::ResourceModule(); }

// Looks up type "DAT" in the library's module and returns an empty vector when the id is absent;
// otherwise it copies SizeofResource bytes from the locked data.
std::vector<uint8_t> Resource(WORD id) {
  HRSRC r = FindResourceW(Own(), MAKEINTRESOURCEW(id), u"DAT");
  if (r == nullptr) return {};
  auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(Own(), r)));
  return std::vector<uint8_t>(p, p + SizeofResource(Own(), r));
}

// Swaps the library's resource module for the test's lifetime.
struct ModuleSwap {
  explicit ModuleSwap(const RESOURCE_TABLE* table) {
    ht::testhooks::SetResourceModule(plat::ResourceModuleOf(table), true);
  }
  // Runs at scope end, so the swap is undone even when an ASSERT leaves the block early.
  ~ModuleSwap() { ht::testhooks::SetResourceModule(nullptr, false); }
};

}  // namespace

// The library's 58 square screens, 16 to 348 entries across, whose sizes
// add up to 2454528 bytes; levels run from 1 (2 for 1071 and 1072) to 255
// and use most of the range.
TEST(ResourceScreens, IdsSizesAndLevels) {
  // first and last stay 0 until a resource turns up; because the scan goes upward, first keeps the
  // lowest id found.
  int count = 0, first = 0, last = 0;
  size_t total = 0;
  // Ids without a resource are skipped, so count counts only the ids that are present.
  for (int id = 1000; id < 1100; ++id) {
    SCOPED_TRACE(id);
    HRSRC r = FindResourceW(Own(), MAKEINTRESOURCEW(WORD(id)), u"dat");  // type compared without case
    if (r == nullptr) continue;
    ++count;
    if (first == 0) first = id;
    last = id;
    EXPECT_EQ(r->language, 2052);
    const auto bytes = Resource(WORD(id));
    // Takes the side length from the rounded square root, and the next line rejects sizes that are
    // not square. Example: 256 bytes give 16 and 16 * 16 = 256; 255 bytes round to 16 too, but 256
    // != 255 fails.
    const size_t n = size_t(std::lround(std::sqrt(double(bytes.size()))));
    ASSERT_EQ(n * n, bytes.size());
    EXPECT_GE(n, 16u);
    EXPECT_LE(n, 348u);
    total += bytes.size();
    // The ordered set gives the lowest level at begin and the highest at rbegin.
    std::set<int> levels(bytes.begin(), bytes.end());
    EXPECT_EQ(*levels.begin(), id == 1071 || id == 1072 ? 2 : 1);
    EXPECT_EQ(*levels.rbegin(), 255);
    // Screens 40 or more across must use at least 246 distinct levels; smaller ones must use at
    // least 100.
    EXPECT_GE(levels.size(), n >= 40 ? 246u : 100u);
  }
  EXPECT_EQ(count, 58);
  EXPECT_EQ(first, 1008);
  EXPECT_EQ(last, 1074);
  EXPECT_EQ(total, 2454528u);
  // Another type misses even for an id that exists as "DAT".
  EXPECT_EQ(FindResourceW(Own(), MAKEINTRESOURCEW(1072), u"BIN"), nullptr);
}

TEST(ResourceScreens, SelectedScreensAreDispersedOnAnEightPeriod) {
  const std::pair<int, const char*> rows[] = {
      {1072, "2 197 49 250 14 210 61 255 2 196 49 250 14 210 61 255"},
      {1074, "1 162 32 136 8 170 40 130 3 163 34 139 10 172 41 128"},
      {1073, "195 64 249 112 204 71 254 124 198 65 250 114 206 74 255 126"}};
  for (auto [id, text] : rows) {
    SCOPED_TRACE(id);
    const auto m = Resource(WORD(id));
    ASSERT_EQ(m.size(), 256u);
    EXPECT_EQ(std::vector<int>(m.begin(), m.begin() + 16), Row(text));
    // Each cell must be within 3 of the cell at the same position in the top-left 8 x 8 block.
    // Example: (9, 10) is compared with (1, 2).
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c) EXPECT_LE(std::abs(m[r * 16 + c] - m[(r % 8) * 16 + c % 8]), 3);
    // Dispersed: the darkest four of each 8 x 8 period are not neighbours.
    std::vector<std::pair<int, int>> order;
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) order.push_back({m[r * 16 + c], r * 8 + c});
    // Pairs sort by value, then by position, so order[0..3] are the four lowest cells of the first
    // period.
    std::sort(order.begin(), order.end());
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) {
        const int p = order[a].second, q = order[b].second;
        // The Manhattan distance must exceed 1, so a horizontal or vertical neighbour fails and a
        // diagonal one (distance 2, e.g. positions 0 and 9) passes.
        EXPECT_GT(std::abs(p / 8 - q / 8) + std::abs(p % 8 - q % 8), 1);
      }
  }
}

TEST(LoadResourceScreen, ChannelsAndBuffers) {
  const WORD ids[3] = {1072, 1074, 1073};
  for (int32_t channel = 0; channel < 3; ++channel) {
    uint8_t* m = nullptr;
    int32_t w = 0, h = 0, lvl = 0;
    // With capacity 0 the call allocates the buffer itself, and the caller releases it with
    // std::free. Channels 0, 1 and 2 read ids 1072, 1074 and 1073.
    ASSERT_EQ(LoadResourceScreen(nullptr, channel, 0, &m, 0, &w, &h, &lvl), 1);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(lvl, 255);
    EXPECT_EQ(std::vector<uint8_t>(m, m + 256), Resource(ids[channel]));
    std::free(m);
  }
  // Capacity 255: sizes and highest level told, buffer untouched.
  std::vector<uint8_t> buf(256, 0xCD);
  uint8_t* p = buf.data();
  int32_t w = 0, h = 0, lvl = 0;
  // 255 is one byte short of the 256 needed, so the call returns 0.
  EXPECT_EQ(LoadResourceScreen(nullptr, 0, 0, &p, 255, &w, &h, &lvl), 0);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(lvl, 255);
  EXPECT_EQ(buf, std::vector<uint8_t>(256, 0xCD));
  // A channel outside 0..2 writes nothing.
  for (int32_t channel : {-1, 3}) {
    // Sentinels of -7 each; a sum of -21 shows all three were left alone.
    w = h = lvl = -7;
    uint8_t* none = nullptr;
    EXPECT_EQ(LoadResourceScreen(nullptr, channel, 0, &none, 0, &w, &h, &lvl), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(w + h + lvl, -21);
  }
}

TEST(LoadResourceScreen, MissingOrShortResource) {
  const RESOURCE_TABLE empty = {RESOURCE_TABLE_MAGIC, nullptr, 0};
  {
    ModuleSwap swap(&empty);
    uint8_t* m = nullptr;
    int32_t w = -7, h = -7, lvl = -7;
    // The sizes are still reported as 16 although the resource is missing; the highest level keeps
    // its sentinel.
    EXPECT_EQ(LoadResourceScreen(nullptr, 1, 0, &m, 0, &w, &h, &lvl), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    EXPECT_EQ(lvl, -7);
  }
  // One byte short of 16 * 16 under id 1072, the id channel 0 reads.
  static const BYTE shortBytes[255] = {};
  const RESOURCE_ENTRY entry = {u"DAT", 1072, 2052, shortBytes, sizeof shortBytes};
  const RESOURCE_TABLE shortTable = {RESOURCE_TABLE_MAGIC, &entry, 1};
  {
    ModuleSwap swap(&shortTable);
    uint8_t* m = nullptr;
    int32_t w = -7, h = -7, lvl = -7;
    EXPECT_EQ(LoadResourceScreen(nullptr, 0, 0, &m, 0, &w, &h, &lvl), 0);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(w, 16);
  }
}
