#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace plat {

void* AllocateLarge(size_t size) {
  if (size == 0) size = 1;
  if (size > SIZE_MAX - kLargePage) return nullptr;
  const size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage;
  void* block = std::aligned_alloc(kLargePage, whole);
  if (!block) return nullptr;
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system keeps no large pages the block stays as it is.
  (void)madvise(block, whole, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeLarge(void* block) { std::free(block); }

}  // namespace plat
