/*
 * Wraps malloc with an overflow check and a per-thread countdown that tests set so that later
 * allocations return nullptr.
 */
#include "halftone/alloc.h"

#include <cstdlib>

namespace ht {

namespace {
thread_local int64_t allocationsLeft = -1;
}

void* Allocate(size_t count, size_t size) {
  // Checked before the countdown, so an overflowing request uses up none of the allowed successes.
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  if (allocationsLeft == 0) return nullptr;
  if (allocationsLeft > 0) --allocationsLeft;
  size_t bytes = count * size;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void testhooks::SetAllocationLimit(int64_t successes) { allocationsLeft = successes < 0 ? -1 : successes; }

}  // namespace ht
