// Large working blocks: page-sized buffers of pictures and planes.
#pragma once
#include <cstddef>

namespace plat {

// The large page: blocks of this size and more are worth backing with it.
constexpr size_t kLargePage = size_t(2) << 20;

// An unset block of at least `size` bytes that starts on a large-page
// boundary and fills whole large pages, which the system is asked to back
// with large pages (a hint: a fresh block then costs a few page faults, not
// thousands). nullptr when it cannot be had. Freed with FreeLarge.
void* AllocateLarge(size_t size);
void FreeLarge(void* block);

}  // namespace plat
