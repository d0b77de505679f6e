// Reading BMP pictures for the print host: 24-bit and 1-bit, uncompressed,
// bottom-up or top-down. Every field is checked against the file's bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat::unidrv {

struct Picture {
  LONG width = 0;
  LONG height = 0;
  int bits = 0;         // 24 or 1
  size_t stride = 0;    // bytes per row, DWORD-padded
  std::vector<BYTE> rows;  // top-down
  ULONG palette[2] = {0, 0xFFFFFF};  // 1-bit: R<<16 | G<<8 | B
};

// False with a message for anything but a well-formed 24- or 1-bit BMP.
bool ReadBmp(const BYTE* data, size_t size, Picture* out, std::string* error);
bool ReadBmpFile(const std::string& path, Picture* out, std::string* error);

}  // namespace plat::unidrv
