// The buffer step shared by every screen provider.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ht {

// A null *matrix receives a new block of `size` bytes (at least one byte is
// asked for) holding `data`; otherwise *matrix is the caller's buffer of
// `capacity` bytes, which must hold `size`. 0 leaves pointer and buffer as
// they were.
int32_t DeliverMatrix(const uint8_t* data, size_t size, uint8_t** matrix, int32_t capacity);

}  // namespace ht
