#include "tools/printhost/bmp.h"

#include <new>

#include "platform/dib.h"

namespace plat::unidrv {
namespace {

bool FromDib(const Dib& dib, Picture* out, std::string* error) {
  Picture p;
  p.width = dib.Width;
  p.height = dib.Height;
  try {
    if (dib.Bits == 1) {
      p.bits = 1;
      p.stride = dib.Stride;
      p.rows = dib.Rows;
      for (size_t i = 0; i < 2; ++i) p.palette[i] = i < dib.Palette.size() ? dib.Palette[i] : 0;
    } else {
      p.bits = 24;
      p.stride = ((size_t(dib.Width) * 24 + 31) / 32) * 4;
      p.rows.assign(p.stride * size_t(dib.Height), 0);
      for (int32_t y = 0; y < dib.Height; ++y) {
        BYTE* row = p.rows.data() + p.stride * size_t(y);
        if (dib.Bits == 32) {
          // B, G, R of each B, G, R, A: what At gives, read in place.
          const uint8_t* from = dib.Rows.data() + dib.Stride * size_t(y);
          for (int32_t x = 0; x < dib.Width; ++x, from += 4)
            row[3 * x] = from[0], row[3 * x + 1] = from[1], row[3 * x + 2] = from[2];
          continue;
        }
        for (int32_t x = 0; x < dib.Width; ++x) {
          const uint32_t c = dib.At(x, y);
          row[3 * x] = BYTE(c), row[3 * x + 1] = BYTE(c >> 8), row[3 * x + 2] = BYTE(c >> 16);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    if (error) *error = "not enough memory for the picture";
    return false;
  }
  *out = std::move(p);
  return true;
}

}  // namespace

bool ReadBmp(const BYTE* data, size_t size, Picture* out, std::string* error) {
  Dib dib;
  return plat::ParseBmpFile(data, size, dib, error) && FromDib(dib, out, error);
}

bool ReadBmpFile(const std::string& path, Picture* out, std::string* error) {
  Dib dib;
  return plat::ReadBmpFile(std::filesystem::path(path), dib, error) && FromDib(dib, out, error);
}

}  // namespace plat::unidrv
