// Blocks for large buffers.
#include "platform/largebuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Small blocks from the heap, large ones mapped on a 2 MB boundary; every
// byte of each is usable and each goes back with its size.
TEST(LargeBuffer, BlocksOfEverySizeAreUsable) {
  for (size_t size : {size_t(1), size_t(4096), plat::kLargeBlock - 1, plat::kLargeBlock, plat::kLargeBlock + 1,
                      size_t(8382528)}) {
    auto* p = static_cast<unsigned char*>(plat::AllocateLarge(size));
    ASSERT_NE(p, nullptr) << size;
    if (size >= plat::kLargeBlock) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % plat::kLargeBlock, 0u) << size;
    }
    std::memset(p, 0xA5, size);
    EXPECT_EQ(p[size / 2], 0xA5);
    plat::FreeLarge(p, size);
  }
  plat::FreeLarge(nullptr, plat::kLargeBlock);
  EXPECT_THROW(plat::AllocateLarge(SIZE_MAX - 10), std::bad_alloc);
}

// A freed large block serves the next request of its rounded length, and
// only that: a block of another length is a new one.
TEST(LargeBuffer, FreedBlocksServeTheNextRequestOfTheirLength) {
  const size_t size = 3 * plat::kLargeBlock + 100;
  auto* first = static_cast<unsigned char*>(plat::AllocateLarge(size));
  std::memset(first, 0x5A, size);
  plat::FreeLarge(first, size);
  auto* other = static_cast<unsigned char*>(plat::AllocateLarge(7 * plat::kLargeBlock));
  EXPECT_NE(other, first);
  auto* again = static_cast<unsigned char*>(plat::AllocateLarge(size + 1000));
  EXPECT_EQ(again, first);
  std::memset(again, 0x11, size + 1000);
  plat::FreeLarge(again, size + 1000);
  plat::FreeLarge(other, 7 * plat::kLargeBlock);
  // More than the kept total goes back at once and is still usable to the end.
  const size_t huge = size_t(200) << 20;
  auto* big = static_cast<unsigned char*>(plat::AllocateLarge(huge));
  big[huge - 1] = 1;
  plat::FreeLarge(big, huge);
}

TEST(LargeBuffer, VectorsGrowAndKeepTheirBytes) {
  std::vector<uint16_t, plat::LargeBufferAllocator<uint16_t>> v(1000, 7);
  v.resize(3 << 20, 9);  // moves from the heap to a mapped block
  EXPECT_EQ(v[999], 7);
  EXPECT_EQ(v[1000], 9);
  EXPECT_EQ(v.back(), 9);
  v.resize(10);
  v.shrink_to_fit();  // and back
  EXPECT_EQ(v[9], 7);
}

}  // namespace
