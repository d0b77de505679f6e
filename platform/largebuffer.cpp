#include "platform/largebuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

size_t Rounded(size_t size) { return (size + kLargeBlock - 1) / kLargeBlock * kLargeBlock; }

// Freed mapped blocks kept for the next request of the same length: a job's
// page buffers come back job after job, and a kept block is filled already.
// They are not offered back to the system while kept (lazily freed pages
// are taken back first under pressure and fault again): the total is
// bounded instead.
class KeptBlocks {
 public:
  static constexpr size_t kMaxBytes = size_t(128) << 20;
  static constexpr size_t kMaxBlocks = 16;

  // A kept block of the length; of several, the newest that served a request
  // as large as `size` (its pages are filled that far), else the one that
  // served the largest.
  void* Take(size_t length, size_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    size_t best = count_;
    for (size_t i = count_; i-- > 0;) {
      if (blocks_[i].length != length) continue;
      if (best == count_ || blocks_[i].used > blocks_[best].used) best = i;
      if (blocks_[i].used >= size) {
        best = i;
        break;
      }
    }
    if (best == count_) return nullptr;
    void* block = blocks_[best].block;
    std::copy(blocks_.begin() + ptrdiff_t(best) + 1, blocks_.begin() + ptrdiff_t(count_),
              blocks_.begin() + ptrdiff_t(best));
    --count_;
    bytes_ -= length;
    return block;
  }

  // False when the block is too large to keep; otherwise the oldest go to
  // make room.
  bool Keep(void* block, size_t length, size_t used) {
    if (length > kMaxBytes) return false;
    std::array<Block, kMaxBlocks> dropped;
    size_t drop = 0;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      while (drop < count_ && (bytes_ + length > kMaxBytes || count_ - drop >= kMaxBlocks)) {
        dropped[drop] = blocks_[drop];
        bytes_ -= blocks_[drop].length;
        ++drop;
      }
      std::copy(blocks_.begin() + ptrdiff_t(drop), blocks_.begin() + ptrdiff_t(count_), blocks_.begin());
      count_ -= drop;
      blocks_[count_++] = Block{block, length, used};
      bytes_ += length;
    }
    for (size_t i = 0; i < drop; ++i) munmap(dropped[i].block, dropped[i].length);
    return true;
  }

 private:
  struct Block {
    void* block = nullptr;
    size_t length = 0;
    size_t used = 0;  // the size of the request it last served
  };
  std::mutex mutex_;
  std::array<Block, kMaxBlocks> blocks_;
  size_t count_ = 0;
  size_t bytes_ = 0;
};

// Never destroyed: blocks are freed from other statics' destructors.
KeptBlocks& Kept() {
  static KeptBlocks* kept = new KeptBlocks;
  return *kept;
}

}  // namespace

void* AllocateLarge(size_t size) {
  if (size < kLargeBlock) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  if (size > SIZE_MAX - 2 * kLargeBlock) throw std::bad_alloc();
  const size_t length = Rounded(size);
  if (void* block = Kept().Take(length, size)) return block;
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
  const size_t length = Rounded(size);
  if (!Kept().Keep(block, length, size)) munmap(block, length);
}

}  // namespace plat
