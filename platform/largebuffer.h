// Memory for buffers of a page or more (bands, page planes, scratch): from
// 2 MB up the block is mapped on its own, aligned to 2 MB, and the system is
// asked to back it with huge pages, so that a fresh buffer is filled with a
// handful of page faults instead of one every 4 KB. A freed block is kept
// (up to 128 MB in all) for the next request of its length, so the buffers
// of one job serve the next without faults. Smaller blocks come from the
// ordinary heap.
#pragma once
#include <cstddef>
#include <memory>
#include <new>

namespace plat {

// Blocks from this size up are mapped on their own.
inline constexpr size_t kLargeBlock = size_t(2) << 20;

// `size` bytes, unset; throws
// std::bad_alloc when there is no memory. FreeLarge takes the same size.
void* AllocateLarge(size_t size);
void FreeLarge(void* block, size_t size) noexcept;

// For std::vector and the like. Elements are value-initialised as usual.
template <typename T>
struct LargeBufferAllocator {
  using value_type = T;
  LargeBufferAllocator() = default;
  template <typename U>
  LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateLarge(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const LargeBufferAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace plat
