// Helpers shared by the engine tests.
#pragma once
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace httest {

// Bitwise reflected CRC-32 with inverted start and end. 0u - (crc & 1) is all ones only when the
// low bit is set, so the polynomial is XORed in only then.
inline uint32_t Crc32(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// "0101" -> {00, FF, 00, FF}; rows separated by '/' are concatenated.
inline std::vector<uint8_t> Pattern(const std::string& text) {
  std::vector<uint8_t> out;
  // Any character other than '0' or '1' is skipped, so '/' and spaces serve only as separators.
  for (char ch : text) {
    if (ch == '0') out.push_back(0x00);
    if (ch == '1') out.push_back(0xFF);
  }
  return out;
}

// "1 2 3" -> {1, 2, 3}.
inline std::vector<int> Row(const char* text) {
  std::vector<int> v;
  std::istringstream in(text);
  for (int x; in >> x;) v.push_back(x);
  return v;
}

inline std::vector<uint8_t> RandomPlane(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size);
  // Uses the top 8 bits of each output, so a given seed always yields the same plane.
  for (auto& b : v) b = static_cast<uint8_t>(rng() >> 24);
  return v;
}

}  // namespace httest
