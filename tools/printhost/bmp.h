// BMP pictures for the print host, read by the platform's DIB parser
// (platform/dib.h) and given in the two forms the host's rasteriser draws:
// 1-bit pictures keep their two colours, every other one becomes 24-bit.
#pragma once
#include <cstdint>
#include <memory>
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

// False with a message for a file that is not a readable bitmap; never
// throws.
bool ReadBmp(const BYTE* data, size_t size, Picture* out, std::string* error);
bool ReadBmpFile(const std::string& path, Picture* out, std::string* error);

// The picture of a file, decoded once for the process and shared by the
// jobs that draw it: read again when the file's identity, size or times
// have changed. A few pictures are kept (64 MB in all). Null with a
// message as ReadBmpFile gives it.
std::shared_ptr<const Picture> SharedBmpFile(const std::string& path, std::string* error);

}  // namespace plat::unidrv
