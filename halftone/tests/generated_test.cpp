/*
 * Pins the line-screen generators, the Bayer matrix builder and two small numeric helpers. Each
 * test asks for fresh malloc blocks or fills storage with a sentinel, then checks worked entries,
 * the distinctness of levels per row and column, and that unknown types or levels leave outputs
 * untouched.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "halftone/screens.h"

namespace {

// Width and height start at -7 so a test can tell whether the generator wrote them.
struct Lines {
  int32_t result = -1, width = -7, height = -7;
  std::vector<uint8_t> m;
};

// Selects the generator by `which` (13, anything else 26) and asks for a new block with a null
// matrix and capacity 0; bytes are copied only when a block and a positive width came back.
Lines Generate(int which, int32_t type) {
  Lines l;
  uint8_t* m = nullptr;
  l.result = (which == 13 ? GenerateLineScreens13 : GenerateLineScreens26)(nullptr, type, 0, &m, 0, &l.width, &l.height);
  if (m != nullptr && l.width > 0) l.m.assign(m, m + l.width * l.height);
  std::free(m);
  return l;
}

}  // namespace

// In type 0 each row is the previous one rotated right by three; type 3 is a 5 x 5 screen of
// multiples of 63 that both generators give alike, each row the previous rotated left by one.
TEST(LineScreens, WorkedRows) {
  auto l = Generate(13, 0);
  ASSERT_EQ(l.width, 13);
  ASSERT_EQ(l.m.size(), 169u);
  EXPECT_EQ(std::vector<uint8_t>(l.m.begin(), l.m.begin() + 13),
            (std::vector<uint8_t>{1, 10, 7, 0, 8, 9, 2, 5, 11, 4, 3, 12, 6}));
  EXPECT_EQ(std::vector<uint8_t>(l.m.begin() + 13, l.m.begin() + 26),
            (std::vector<uint8_t>{3, 12, 6, 1, 10, 7, 0, 8, 9, 2, 5, 11, 4}));
  const std::vector<uint8_t> steps = {252, 189, 126, 63, 0,   189, 126, 63, 0,   252, 126, 63, 0,
                                      252, 189, 63,  0,  252, 189, 126, 0,  252, 189, 126, 63};
  EXPECT_EQ(Generate(13, 3).m, steps);
  EXPECT_EQ(Generate(26, 3).m, steps);
  l = Generate(26, 1);
  // Twenty entries here are two rows of the pair-built screen.
  EXPECT_EQ(std::vector<uint8_t>(l.m.begin(), l.m.begin() + 20),
            (std::vector<uint8_t>{1, 6, 14, 17, 8, 0, 7, 15, 16, 9, 4, 2, 10, 18, 13, 5, 3, 11, 19, 12}));
}

// For the single-base screens every row and every column is a permutation of n distinct levels.
TEST(LineScreens, RowsOfSingleBaseScreensHoldEachLevelOnce) {
  for (auto [which, type] : {std::pair{13, 0}, {13, 1}, {13, 2}, {26, 0}}) {
    auto l = Generate(which, type);
    const int n = l.width;
    for (int r = 0; r < n; ++r) {
      std::set<int> row(l.m.begin() + r * n, l.m.begin() + r * n + n), column;
      for (int y = 0; y < n; ++y) column.insert(l.m[y * n + r]);
      EXPECT_EQ(int(row.size()), n) << which << "/" << type;
      EXPECT_EQ(int(column.size()), n) << which << "/" << type;
    }
  }
  // Pair-built screens have 20 levels on rows of 10.
  for (int type : {1, 2}) {
    auto pair = Generate(26, type);
    std::set<int> all(pair.m.begin(), pair.m.end());
    EXPECT_EQ(all.size(), 20u);
    EXPECT_EQ(*all.rbegin(), 19);
  }
}

// Type 4 answers 1 but leaves the -7 sentinels, so Generate copies nothing.
TEST(LineScreens, UnknownTypeIsEmpty) {
  for (int which : {13, 26}) {
    auto l = Generate(which, 4);
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.width, -7);
    EXPECT_EQ(l.height, -7);
  }
}

// Level 2 gives the classic 4 x 4 matrix; level 3 has 64 distinct values, and its top-left quarter
// is four times level 2; level 6 fills all 4096 cells of the storage.
TEST(BayerMatrix, Levels) {
  int32_t storage[64][64];
  // The -5 fill shows any cell that is left unwritten.
  for (auto& r : storage)
    for (auto& v : r) v = -5;
  EXPECT_EQ(BayerMatrix(nullptr, storage, 2), storage);
  const int32_t level2[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(storage[r][c], level2[r][c]);
  BayerMatrix(nullptr, storage, 3);
  std::set<int> values;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) values.insert(storage[r][c]);
  EXPECT_EQ(values.size(), 64u);
  EXPECT_EQ(*values.rbegin(), 63);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(storage[r][c], 4 * level2[r][c]);
  BayerMatrix(nullptr, storage, 6);
  values.clear();
  for (auto& r : storage)
    for (int v : r) values.insert(v);
  EXPECT_EQ(values.size(), 4096u);
  // Out of range: storage unchanged.
  int32_t copy[64][64];
  std::memcpy(copy, storage, sizeof copy);
  // Out-of-range levels return the storage unchanged, and ExpandBayer skips levels 0, 6 and 7.
  for (int level : {0, -1, 7, 100}) EXPECT_EQ(BayerMatrix(nullptr, storage, level), storage);
  for (int level : {0, 6, 7}) ExpandBayer(nullptr, storage, level);
  EXPECT_EQ(std::memcmp(copy, storage, sizeof copy), 0);
}

TEST(PowerOfTwoShift, Values) {
  EXPECT_EQ(PowerOfTwoShift(nullptr, 2, 1), 2);
  EXPECT_EQ(PowerOfTwoShift(nullptr, 2, 6), 64);
  EXPECT_EQ(PowerOfTwoShift(nullptr, 5, 0), 5);
  // A count this large is expected to shift the value out entirely.
  EXPECT_EQ(PowerOfTwoShift(nullptr, 2, 100), 0);
}

// The result is 1 for any frequency, including zero and negative ones.
TEST(ScreenCellSkeleton, AnyFrequency) {
  EXPECT_EQ(ScreenCellSkeleton(nullptr, 0, 0.5, nullptr, 0, 10, 10), 1);
  EXPECT_EQ(ScreenCellSkeleton(nullptr, 150, 0.785, nullptr, 0, 10, 10), 1);
  EXPECT_EQ(ScreenCellSkeleton(nullptr, 1, 1e-9, nullptr, 0, 1, 1), 1);  // too large: skipped
  EXPECT_EQ(ScreenCellSkeleton(nullptr, -3, 0.3, nullptr, 0, 1, 1), 1);
}
