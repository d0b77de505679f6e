#include "formatter/bitmapreader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/resources.h"
#include "platform/text.h"

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kMinInfoHeader = 40;
constexpr uint32_t kMaxInfoHeader = 124;
constexpr int32_t kMaxSide = 32768;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// Reads len bytes at offset; false when the source holds fewer.
using ReadAt = std::function<bool(size_t offset, size_t len, uint8_t* dst)>;

uint8_t Lum(uint8_t b, uint8_t g, uint8_t r) { return uint8_t((117u * b + 601u * g + 306u * r) >> 10); }

struct Picture {
  int32_t w = 0;
  int32_t h = 0;                 // rows, stored bottom row first
  bool blank = false;            // every sample 0; samples stays empty
  std::vector<uint8_t> samples;  // w x h ink levels
};

// Stores why a picture cannot be taken (when asked) and returns false.
bool Refuse(std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return false;
}

std::string Bytes(size_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Parses the headers and converts the pixels to ink levels. False when the
// picture cannot be taken (nothing to write into the target), with the
// fault in *why when asked.
bool ReadPicture(const ReadAt& read, size_t total, Picture& pic, std::string* why = nullptr) {
  uint8_t head[kFileHeader + kMinInfoHeader];
  if (total < sizeof head) return Refuse(why, "cut short: " + Bytes(total) + ", less than the BMP headers");
  if (!read(0, sizeof head, head)) return Refuse(why, "cannot be read");
  const uint32_t offBits = U32(head + 10);
  const uint32_t infoSize = U32(head + 14);
  const int32_t w = int32_t(U32(head + 18));
  const int32_t hSigned = int32_t(U32(head + 22));
  const uint16_t bits = U16(head + 28);
  const uint32_t compression = U32(head + 30);
  const uint32_t clrUsed = U32(head + 46);
  if (infoSize < kMinInfoHeader || infoSize > kMaxInfoHeader)
    return Refuse(why, "not a BMP picture: an information header of " + Bytes(infoSize) + " (40 to 124 are read)");
  if (w <= 0 || w >= kMaxSide || hSigned == 0 || hSigned <= -kMaxSide || hSigned >= kMaxSide)
    return Refuse(why, "a picture of " + std::to_string(w) + " x " + std::to_string(hSigned) +
                           " pixels (1 to 32767 a side are read)");
  if (compression != 0 && (bits == 1 || bits == 8 || bits == 24))
    return Refuse(why, "compressed (compression " + std::to_string(compression) + "); only uncompressed pictures are read");
  const bool topDown = hSigned < 0;
  const size_t h = size_t(topDown ? -int64_t(hSigned) : int64_t(hSigned));

  size_t entries = 0;
  if (bits == 1 || bits == 4 || bits == 8) {
    const size_t full = size_t(1) << bits;
    entries = (clrUsed >= 1 && clrUsed <= full) ? clrUsed : full;
  }
  const size_t paletteAt = kFileHeader + infoSize;
  const size_t paletteEnd = paletteAt + entries * 4;
  if (total < paletteEnd)
    return Refuse(why, "cut short: " + Bytes(total) + ", the colour table ends at byte " + std::to_string(paletteEnd));
  uint8_t palette[256 * 4] = {};  // entries past the palette read as black
  if (entries && !read(paletteAt, entries * 4, palette)) return Refuse(why, "cannot be read");

  const size_t pixelsAt = offBits < paletteEnd ? paletteEnd : size_t(offBits);
  const size_t stride = ((size_t(w) * bits + 31) / 32) * 4;
  const size_t need = stride * h;
  if (pixelsAt > total || total - pixelsAt < need)
    return Refuse(why, "cut short: " + Bytes(total) + ", the pixels need " + std::to_string(need) + " from byte " +
                           std::to_string(pixelsAt));

  pic.w = w;
  pic.h = int32_t(h);
  // Other depths convert to all zero: decided before any allocation, since
  // their rows may be empty (0 bits) and so backed by no bytes of the file.
  if (bits != 1 && bits != 8 && bits != 24) {
    pic.blank = true;
    return true;
  }
  pic.samples.assign(size_t(w) * h, 0);

  std::vector<uint8_t> row(stride);
  uint8_t lut[256];
  for (int i = 0; i < 256; ++i) lut[i] = Lum(palette[i * 4], palette[i * 4 + 1], palette[i * 4 + 2]);
  for (size_t i = 0; i < h; ++i) {
    // Top-down files are read in reverse so that row i is the i-th from the bottom.
    const size_t fileRow = topDown ? h - 1 - i : i;
    if (!read(pixelsAt + fileRow * stride, stride, row.data())) return Refuse(why, "cannot be read");
    uint8_t* out = pic.samples.data() + i * size_t(w);
    if (bits == 1) {
      // A set bit takes entry 0, a clear bit entry 1.
      for (size_t j = 0; j < size_t(w); ++j) out[j] = ((row[j >> 3] >> (7 - (j & 7))) & 1) ? lut[0] : lut[1];
    } else if (bits == 8) {
      for (size_t j = 0; j < size_t(w); ++j) out[j] = lut[row[j]];
    } else {
      for (size_t j = 0; j < size_t(w); ++j) out[j] = uint8_t(255 - Lum(row[3 * j], row[3 * j + 1], row[3 * j + 2]));
    }
  }
  return true;
}

// Centres the picture in the W x H target. Rows are written bottom row
// last, so the target reads top row first; bytes outside the copied picture
// keep their content.
void FitToTarget(const Picture& pic, BYTE* target, int64_t W, int64_t H, bool turn) {
  const int64_t w = pic.w, h = pic.h;
  const uint8_t* src = pic.samples.data();
  auto out = [&](int64_t row, int64_t col) -> BYTE& { return target[size_t(H - 1 - row) * size_t(W) + size_t(col)]; };
  const bool agree = (w >= h && W >= H) || (w <= h && W <= H);
  if (agree) {
    const int64_t dx = (w - W) / 2, dy = (h - H) / 2;
    const int64_t sx = std::max<int64_t>(dx, 0), sy = std::max<int64_t>(dy, 0);
    const int64_t ox = std::max<int64_t>(-dx, 0), oy = std::max<int64_t>(-dy, 0);
    const int64_t rows = std::min(h, H), cols = std::min(w, W);
    for (int64_t i = 0; i < rows; ++i) {
      if (pic.blank) {
        std::memset(&out(oy + i, ox), 0, size_t(cols));
      } else if (!turn) {
        std::memcpy(&out(oy + i, ox), src + size_t(sy + i) * size_t(w) + size_t(sx), size_t(cols));
      } else {
        const uint8_t* s = src + size_t(h - 1 - sy - i) * size_t(w);
        BYTE* d = &out(oy + i, ox);
        for (int64_t j = 0; j < cols; ++j) d[j] = s[w - 1 - sx - j];
      }
    }
    return;
  }
  // Orientations differ: a quarter turn, the turn flag ignored.
  const int64_t cw = (h - W) / 2, ch = (w - H) / 2;
  const int64_t rows = std::min(w, H), cols = std::min(h, W);
  const int64_t tr = std::max<int64_t>(-ch, 0), tc = std::max<int64_t>(-cw, 0);
  const int64_t sr = std::max<int64_t>(cw, 0), sc = std::max<int64_t>(ch, 0);
  for (int64_t i = 0; i < rows; ++i) {
    BYTE* d = &out(tr + i, tc);
    if (pic.blank) {
      std::memset(d, 0, size_t(cols));
      continue;
    }
    for (int64_t j = 0; j < cols; ++j) d[j] = src[size_t(h - 1 - sr - j) * size_t(w) + size_t(sc + i)];
  }
}

int LoadFitted(const ReadAt& read, size_t total, BYTE* target, uint32_t W, uint32_t H, int turn) {
  if (!target) return 0;
  Picture pic;
  bool ok = false;
  try {
    ok = ReadPicture(read, total, pic);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) return 0;
  if (W && H) FitToTarget(pic, target, W, H, turn != 0);
  return 1;
}

}  // namespace

namespace fm {

int BitmapReader::LoadBytesFitted(const uint8_t* data, size_t size, BYTE* target, uint32_t W, uint32_t H, int turn) {
  if (!data) return 0;
  ReadAt read = [&](size_t offset, size_t len, uint8_t* dst) {
    if (offset > size || size - offset < len) return false;
    std::memcpy(dst, data + offset, len);
    return true;
  };
  return LoadFitted(read, size, target, W, H, turn);
}

int BitmapReader::LoadFileFitted(const WCHAR* path, BYTE* target, uint32_t W, uint32_t H, int turn) {
  if (!path || !*path || !target) return 0;
  const std::string name = plat::Utf16ToUtf8(plat::ViewOf(path, 32768));
  // Only a regular file is read; a FIFO cannot hang us.
  const plat::FileHandle file = plat::FileHandle::OpenForRead(name, plat::Links::kFollow);
  const int64_t size = file.Size();
  if (size < 0) return 0;
  ReadAt read = [&file](size_t offset, size_t len, uint8_t* dst) { return file.ReadAt(offset, dst, len); };
  return LoadFitted(read, size_t(size), target, W, H, turn);
}

namespace {

// Reads a picture file as CheckFile takes it.
bool ReadCheckedFile(const std::string& path, Picture& pic, std::string* why) {
  std::error_code ec;
  const plat::FileHandle file = plat::FileHandle::OpenForRead(path, plat::Links::kFollow, &ec);
  if (!file) return Refuse(why, ec == std::errc::invalid_argument ? "not a regular file" : ec.message());
  const int64_t size = file.Size();
  if (size < 0) return Refuse(why, "cannot be read");
  ReadAt read = [&file](size_t offset, size_t len, uint8_t* dst) { return file.ReadAt(offset, dst, len); };
  try {
    if (!ReadPicture(read, size_t(size), pic, why)) return false;
  } catch (const std::bad_alloc&) {
    return Refuse(why, "too large to read");
  }
  if (pic.blank) {
    uint8_t head[30];
    const uint16_t bits = read(0, sizeof head, head) ? U16(head + 28) : 0;
    return Refuse(why, std::to_string(bits) + " bits per pixel, read as blank (1, 8 and 24 bits are read)");
  }
  return true;
}

}  // namespace

bool BitmapReader::CheckFile(const std::string& path, std::string* why) {
  Picture pic;
  return ReadCheckedFile(path, pic, why);
}

int BitmapReader::LoadNamedFileFitted(const WCHAR* path, BYTE* target, uint32_t W, uint32_t H, int turn,
                                      std::string* why) {
  if (!path || !*path || !target) return Refuse(why, "no file named") ? 1 : 0;
  Picture pic;
  if (!ReadCheckedFile(plat::Utf16ToUtf8(plat::ViewOf(path, 32768)), pic, why)) return 0;
  if (W && H) FitToTarget(pic, target, W, H, turn != 0);
  return 1;
}

int BitmapReader::LoadResourceBitmap(const WCHAR* name, BYTE* target, int width, int height, uint16_t bitCount) {
  OutputDebugStringW(u"FM: start get bmp data");
  // A packed DIB of the module's resource table: information header,
  // colour table, rows bottom row first.
  HRSRC found = name ? FindResourceW(module_, name, RT_BITMAP) : nullptr;
  const auto* dib = found ? static_cast<const uint8_t*>(LockResource(LoadResource(module_, found))) : nullptr;
  const size_t size = found ? SizeofResource(module_, found) : 0;
  OutputDebugStringW(u"load bmp");
  if (!dib || !target || size < kMinInfoHeader) return 0;
  OutputDebugStringW(u"read bmp stream");
  const uint32_t infoSize = U32(dib);
  const int32_t w = int32_t(U32(dib + 4));
  const int32_t h = int32_t(U32(dib + 8));
  const uint16_t bits = U16(dib + 14);
  const uint32_t clrUsed = U32(dib + 32);
  if (infoSize < kMinInfoHeader || infoSize > kMaxInfoHeader) return 0;
  if (bits != bitCount || w != width || h != height || w <= 0 || h <= 0 || w >= kMaxSide || h >= kMaxSide) return 0;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return 0;
  size_t entries = 0;
  if (bits <= 8) {
    const size_t full = size_t(1) << bits;
    entries = (clrUsed >= 1 && clrUsed <= full) ? clrUsed : full;
  }
  const uint8_t* palette = dib + infoSize;
  const size_t rowBits = size_t(w) * bits;
  const size_t stride = (rowBits + 31) / 32 * 4;
  const size_t pixelsAt = infoSize + entries * 4;
  if (pixelsAt > size || stride * size_t(h) > size - pixelsAt) return 0;

  // One byte per bit, most significant first, without each row's fill bits.
  const size_t count = size_t(w) * size_t(h);
  size_t done = 0;
  for (size_t row = 0; row < size_t(h) && done < count; ++row) {
    const uint8_t* src = dib + pixelsAt + row * stride;
    for (size_t b = 0; b < rowBits && done < count; ++b) target[done++] = (src[b / 8] >> (7 - b % 8)) & 1;
  }
  if (bits == 1) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* entry = target[i] < entries ? palette + target[i] * 4 : nullptr;
      target[i] = entry && entry[0] == 0 && entry[1] == 0 && entry[2] == 0 ? 1 : 0;
    }
  }
  // Top row first.
  for (size_t r = 0; r < size_t(h) / 2; ++r)
    std::swap_ranges(target + r * size_t(w), target + (r + 1) * size_t(w), target + (size_t(h) - 1 - r) * size_t(w));
  return 1;
}

}  // namespace fm
