#include "platform/largebuffer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace plat {
namespace {

size_t Rounded(size_t size) { return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock; }

}  // namespace

void* AllocateLarge(size_t size) {
  if (size < kLargeBlock) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  if (size > SIZE_MAX - 2 * kLargeBlock) throw std::bad_alloc();
  const size_t length = Rounded(size);
  // Mapped with room to cut the start to a 2 MB boundary; the cut ends are
  // returned at once.
  const size_t mapped = length + kLargeBlock;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargeBlock - 1) / kLargeBlock * kLargeBlock;
  if (aligned > start) munmap(raw, aligned - start);
  const size_t tail = (start + mapped) - (aligned + length);
  if (tail) munmap(reinterpret_cast<void*>(aligned + length), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only advice: without huge pages the block works the same.
  madvise(block, length, MADV_HUGEPAGE);
  return block;
}

void FreeLarge(void* block, size_t size) noexcept {
  if (!block) return;
  if (size < kLargeBlock) {
    std::free(block);
    return;
  }
  munmap(block, Rounded(size));
}

}  // namespace plat
