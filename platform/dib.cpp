/*
 * Decodes BMP files and packed DIBs into a Dib whose rows run top-down. ReadLayout checks the info
 * header, bit-field masks and colour table against the bytes that follow them, and records the
 * offsets in a Layout. ParseBmpFile and ParsePackedDib differ only in where the pixel data begins,
 * and both pass the Layout to Decode. Decode copies palette-indexed rows as they are, unpacks RLE8
 * and RLE4 to 8-bit indices through DecodeRle, and expands 16-, 24- and 32-bit pixels to B, G, R,
 * A bytes. ReadBmpFile reads the whole file into memory and then parses it, and each entry point
 * resets out first.
 */
#include "platform/dib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <new>

namespace plat {

namespace {

// Little-endian reads; callers must first check that 2 or 4 bytes are there.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

// ParseBmpFile reads the pixel data offset from bytes 10 to 13 of this header.
constexpr size_t kFileHeader = 14;
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3;

// Stores the text only when the caller asked for a reason, then returns false, so a failure can be
// reported in one return statement.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// What the info header and its colour table say, offsets counted from the
// start of the info header.
struct Layout {
  // Height is kept positive; topDown records whether the file's height was negative.
  int32_t width = 0, height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kBiRgb;
  // 0 when the header does not give it; only the RLE path reads it, to bound the stream.
  uint32_t sizeImage = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  size_t tableAt = 0;                // the colour table
  // 3 for the RGB triples of the 12-byte header, 4 otherwise.
  size_t entryBytes = 4;
  uint32_t colours = 0;  // entries the pixels index
  uint64_t needed = 0;   // end of the headers, bit fields and needed colours
  uint64_t tableEnd = 0; // end of the colour table as written (packed DIBs)
};

// Shifted down to its lowest set bit, a contiguous mask plus one is a power of two: 0x03E0 becomes
// 0x1F, and 0x1F plus one is 0x20. Zero counts as an absent channel, and the 64-bit sum keeps
// 0xFFFFFFFF from wrapping to 0.
bool Contiguous(uint32_t mask) {
  return mask == 0 || std::has_single_bit((uint64_t(mask) >> std::countr_zero(mask)) + 1);
}

// Fills l from the info header at info, which has avail bytes behind it. When it returns false, l
// is only partly filled and must not be used.
bool ReadLayout(const uint8_t* info, size_t avail, Layout& l, std::string* error) {
  if (avail < 4) return Fail(error, "the bitmap header is truncated");
  const uint32_t headerSize = U32(info);
  // The 12-byte header has 16-bit width and height and no compression or colour count; the longer
  // headers have signed 32-bit fields.
  const bool os2 = headerSize == 12;
  if (!os2 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 64 && headerSize != 108 &&
      headerSize != 124)
    return Fail(error, "bitmap header size " + std::to_string(headerSize) + " is not supported");
  if (avail < headerSize) return Fail(error, "the bitmap header is truncated");
  uint16_t planes;
  // 64-bit, so that negating a height of INT32_MIN cannot overflow.
  int64_t rawHeight;
  uint32_t coloursUsed = 0;
  if (os2) {
    l.width = U16(info + 4);
    rawHeight = U16(info + 6);
    planes = U16(info + 8);
    l.bits = U16(info + 10);
    l.entryBytes = 3;
  } else {
    l.width = int32_t(U32(info + 4));
    rawHeight = int32_t(U32(info + 8));
    planes = U16(info + 12);
    l.bits = U16(info + 14);
    l.compression = U32(info + 16);
    l.sizeImage = U32(info + 20);
    coloursUsed = U32(info + 32);
  }
  if (planes != 1) return Fail(error, "a bitmap must have one plane");
  l.topDown = rawHeight < 0;
  const int64_t height = l.topDown ? -rawHeight : rawHeight;
  if (l.width <= 0 || height == 0) return Fail(error, "the bitmap has no pixels");
  if (l.width > kMaxDibSide || height > kMaxDibSide)
    return Fail(error, "the bitmap is " + std::to_string(l.width) + " x " + std::to_string(height) +
                           " pixels; the limit is " + std::to_string(kMaxDibSide) + " pixels a side");
  l.height = int32_t(height);
  const int b = l.bits;
  // The 12-byte header accepts only 1, 4, 8 and 24 bits.
  const bool depthKnown = b == 1 || b == 4 || b == 8 || b == 24 || (!os2 && (b == 16 || b == 32));
  if (!depthKnown) return Fail(error, std::to_string(b) + "-bit bitmaps are not supported");

  const bool rle = l.compression == kBiRle8 || l.compression == kBiRle4;
  if (l.compression == kBiRle8 && b != 8) return Fail(error, "RLE8 needs 8 bits per pixel");
  if (l.compression == kBiRle4 && b != 4) return Fail(error, "RLE4 needs 4 bits per pixel");
  if (rle && l.topDown) return Fail(error, "a compressed bitmap cannot be top-down");
  // In the 64-byte OS/2 header compression 3 is a Huffman code, not bit fields.
  const bool bitfields = l.compression == kBiBitfields && headerSize != 64;
  if (l.compression != kBiRgb && !rle && !bitfields)
    return Fail(error, "bitmap compression " + std::to_string(l.compression) + " is not supported");
  if (bitfields && b != 16 && b != 32) return Fail(error, "bit fields need 16 or 32 bits per pixel");

  uint64_t at = headerSize;
  // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit pixels hold 8-bit channels. Decode
  // never applies masks to 24-bit pixels.
  if (b == 16) {
    l.masks[0] = 0x7C00, l.masks[1] = 0x03E0, l.masks[2] = 0x001F;
  } else {
    l.masks[0] = 0xFF0000, l.masks[1] = 0x00FF00, l.masks[2] = 0x0000FF;
  }
  if (bitfields) {
    // The masks begin 40 bytes in: inside the longer headers, or after a 40-byte header as three
    // extra DWORDs, which move the colour table 12 bytes on.
    const uint8_t* m = info + 40;
    if (headerSize == 40) {
      if (avail < at + 12) return Fail(error, "the bit fields are truncated");
      at += 12;
    }
    for (int i = 0; i < 3; ++i) l.masks[i] = U32(m + 4 * i);
    // Only headers of 56 bytes or more carry an alpha mask.
    l.masks[3] = headerSize >= 56 ? U32(m + 12) : 0;
    uint32_t seen = 0;
    // Each mask must be one run of bits, must overlap no earlier mask, and must fit 16 bits at 16
    // bpp. Red 0xF800 with green 0x07E0 passes; red 0xF800 with green 0x0FE0 overlaps at 0x0800.
    for (uint32_t mask : l.masks) {
      if (!Contiguous(mask) || (mask & seen) != 0 || (b == 16 && mask > 0xFFFF))
        return Fail(error, "the bitmap's bit fields are not valid");
      seen |= mask;
    }
  }

  l.tableAt = size_t(at);
  // Above 8 bits the pixels index no table, so colours stays 0 and only tableEnd counts
  // coloursUsed.
  uint64_t written = coloursUsed;
  if (b <= 8) {
    const uint32_t most = 1u << b;
    if (coloursUsed > most) return Fail(error, "the colour table is larger than the depth allows");
    // 0 means a full table for the depth: 8 bits gives 256 entries of 4 bytes, so needed is at +
    // 1024.
    l.colours = coloursUsed ? coloursUsed : most;
    written = l.colours;
  }
  l.needed = at + uint64_t(l.colours) * l.entryBytes;
  l.tableEnd = at + written * l.entryBytes;
  // Only the entries the pixels index must be present, but a packed DIB's pixels still begin at
  // tableEnd.
  if (l.needed > avail) return Fail(error, "the colour table is truncated");
  return true;
}

// Unpacks an RLE8 or RLE4 stream, bottom-up, into 8-bit index rows. Pixels
// that the stream skips keep index 0; a stream may end without its end code.
bool DecodeRle(const uint8_t* s, size_t n, bool four, Dib& out, std::string* error) {
  int64_t x = 0, y = 0;
  const int64_t w = out.Width, h = out.Height;
  // y counts up from the bottom, so row h-1-y of the top-down buffer is written. Pixels right of
  // the edge or above the top are dropped, so deltas and long runs never write outside Rows.
  auto put = [&](int64_t px, uint8_t index) {
    if (px < w && y < h) out.Rows[size_t(h - 1 - y) * out.Stride + size_t(px)] = index;
  };
  size_t p = 0;
  while (y < h) {
    // p never passes n, so n - p cannot wrap. A stream that ends exactly here is accepted; a
    // single stray byte is not.
    if (n - p < 2) {
      if (p == n) break;
      return Fail(error, "the compressed bitmap data is truncated");
    }
    const uint8_t count = s[p], code = s[p + 1];
    p += 2;
    // Encoded run: count pixels of one value, or in RLE4 the two nibbles alternating high then
    // low, so count 5 with code 0x12 gives 1, 2, 1, 2, 1.
    if (count > 0) {
      for (int64_t i = 0; i < count && x + i < w; ++i)
        put(x + i, four ? uint8_t(i % 2 ? code & 15 : code >> 4) : code);
      // x may pass w; put then drops the rest of this row until an escape moves on.
      x += count;
      continue;
    }
    // Escapes: 0 ends the line, 1 ends the bitmap, 2 is a delta right and up by the next two
    // bytes.
    if (code == 0) {
      x = 0, ++y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (n - p < 2) return Fail(error, "the compressed bitmap data is truncated");
      x += s[p], y += s[p + 1];
      p += 2;
    } else {
      // Absolute run: code literal pixels, two to a byte in RLE4. Five pixels take 3 bytes, padded
      // to 4.
      const size_t bytes = four ? (size_t(code) + 1) / 2 : code;
      if (n - p < bytes) return Fail(error, "the compressed bitmap data is truncated");
      for (int64_t i = 0; i < code && x + i < w; ++i) {
        const uint8_t v = s[p + size_t(four ? i / 2 : i)];
        put(x + i, four ? uint8_t(i % 2 ? v & 15 : v >> 4) : v);
      }
      x += code;
      p += std::min(n - p, (bytes + 1) & ~size_t(1));  // runs are padded to a word
    }
  }
  return true;
}

// The 8-bit value of a channel given by a bit mask.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  // Scales a field of any width to 0..255 with rounding: a 5-bit value of 16 gives (16*255+15)/31
  // = 132. An absent mask gives 0.
  if (!mask) return 0;
  const int shift = std::countr_zero(mask);
  const uint64_t max = mask >> shift;
  const uint64_t v = (pixel & mask) >> shift;
  return uint32_t((v * 255 + max / 2) / max);
}

// Builds the picture in a local and moves it into out only on success, so a failure leaves out as
// the caller reset it. info must hold l.needed bytes and pixels must hold available bytes.
bool Decode(const uint8_t* info, const Layout& l, const uint8_t* pixels, size_t available, Dib& out,
            std::string* error) {
  Dib d;
  d.Width = l.width;
  d.Height = l.height;
  try {
    for (uint32_t i = 0; i < l.colours; ++i) {
      const uint8_t* e = info + l.tableAt + l.entryBytes * i;
      // Table entries are stored blue, green, red; they are turned around to 0x00RRGGBB.
      d.Palette.push_back((uint32_t(e[2]) << 16) | (uint32_t(e[1]) << 8) | e[0]);
    }
    if (l.compression == kBiRle8 || l.compression == kBiRle4) {
      // A nonzero sizeImage can only shorten the stream, never reach past the data.
      const size_t n = l.sizeImage && l.sizeImage < available ? l.sizeImage : available;
      // Checked before Rows is allocated, because the stream's length does not bound the picture.
      if (int64_t(l.width) * l.height > kMaxRlePixels)
        return Fail(error, "the compressed bitmap is " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                               " pixels; the limit is " + std::to_string(kMaxRlePixels) + " pixels");
      d.Bits = 8;
      // One byte per index, with rows padded to four bytes: width 5 gives stride 8.
      d.Stride = (size_t(l.width) + 3) & ~size_t(3);
      d.Rows.assign(d.Stride * size_t(l.height), 0);
      if (!DecodeRle(pixels, n, l.compression == kBiRle4, d, error)) return false;
      out = std::move(d);
      return true;
    }
    // File rows are padded to 4 bytes: 24 bits at width 5 needs 15 bytes and is stored as 16.
    const uint64_t stride = ((uint64_t(l.width) * uint64_t(l.bits) + 31) / 32) * 4;
    // Dividing rather than multiplying keeps stride times height from overflowing; stride is at
    // least 4.
    if (available / stride < uint64_t(l.height)) return Fail(error, "the bitmap's pixel data is truncated");
    // Maps output row y, counted from the top, to the file's row order.
    auto fileRow = [&](int32_t y) { return pixels + stride * uint64_t(l.topDown ? y : l.height - 1 - y); };
    if (l.bits <= 8) {
      d.Bits = l.bits;
      d.Stride = size_t(stride);
      d.Rows.resize(d.Stride * size_t(l.height));
      // Indices are copied with their padding, so the Dib keeps the file's packing and stride.
      for (int32_t y = 0; y < l.height; ++y) std::memcpy(d.Rows.data() + d.Stride * size_t(y), fileRow(y), d.Stride);
      out = std::move(d);
      return true;
    }
    d.Bits = 32;
    d.Stride = size_t(l.width) * 4;
    d.Rows.resize(d.Stride * size_t(l.height));
    // 32-bit BI_RGB takes its top byte as alpha; bit-field pixels get alpha only from an alpha
    // mask.
    const bool alphaByte = l.bits == 32 && l.compression == kBiRgb;
    d.HasAlpha = alphaByte || l.masks[3] != 0;
    for (int32_t y = 0; y < l.height; ++y) {
      const uint8_t* src = fileRow(y);
      uint8_t* dst = d.Rows.data() + d.Stride * size_t(y);
      for (int32_t x = 0; x < l.width; ++x, dst += 4) {
        // 24-bit pixels are already blue, green, red in the file.
        if (l.bits == 24) {
          const uint8_t* p = src + 3 * size_t(x);
          dst[0] = p[0], dst[1] = p[1], dst[2] = p[2], dst[3] = 255;
          continue;
        }
        const uint32_t v = l.bits == 16 ? U16(src + 2 * size_t(x)) : U32(src + 4 * size_t(x));
        // dst is B, G, R, A, so the blue mask fills byte 0 and the red mask byte 2.
        dst[0] = uint8_t(Channel(v, l.masks[2]));
        dst[1] = uint8_t(Channel(v, l.masks[1]));
        dst[2] = uint8_t(Channel(v, l.masks[0]));
        dst[3] = alphaByte ? uint8_t(v >> 24) : l.masks[3] ? uint8_t(Channel(v, l.masks[3])) : 255;
      }
    }
  } catch (const std::bad_alloc&) {
    return Fail(error, "not enough memory for the bitmap");
  }
  out = std::move(d);
  return true;
}

}  // namespace

// x and y are not range-checked. Packed indices are read from the high bits first: at 4 bits, x =
// 3 is byte 1 with shift 8 - 4*2 = 0, the low nibble.
uint32_t Dib::At(int32_t x, int32_t y) const {
  const uint8_t* row = Rows.data() + Stride * size_t(y);
  if (Bits == 32) {
    const uint8_t* p = row + 4 * size_t(x);
    // Alpha is dropped from 32-bit pixels.
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  }
  const uint32_t perByte = 8 / uint32_t(Bits);
  const uint32_t shift = 8 - uint32_t(Bits) * (uint32_t(x) % perByte + 1);
  const uint32_t index = (row[uint32_t(x) / perByte] >> shift) & ((1u << Bits) - 1);
  return index < Palette.size() ? Palette[index] : 0;
}

bool ParseBmpFile(const uint8_t* data, size_t size, Dib& out, std::string* error) {
  out = Dib();
  // The size must cover the file header and the info header's size field before ReadLayout reads
  // it.
  if (!data || size < kFileHeader + 4) return Fail(error, "not a BMP file (too short)");
  if (data[0] != 'B' || data[1] != 'M') return Fail(error, "not a BMP file (no BM signature)");
  Layout l;
  if (!ReadLayout(data + kFileHeader, size - kFileHeader, l, error)) return false;
  const uint32_t offset = U32(data + 10);
  // The offset must clear the headers and the colour entries the pixels index, and must leave at
  // least one pixel byte.
  if (offset < kFileHeader + l.needed)
    return Fail(error, "the pixel data offset " + std::to_string(offset) + " lies inside the headers or colour table");
  if (offset >= size)
    return Fail(error, "the pixel data offset " + std::to_string(offset) + " lies past the end of the file");
  return Decode(data + kFileHeader, l, data + offset, size - offset, out, error);
}

bool ParsePackedDib(const uint8_t* data, size_t size, Dib& out, std::string* error) {
  out = Dib();
  if (!data) return Fail(error, "the bitmap header is truncated");
  Layout l;
  if (!ReadLayout(data, size, l, error)) return false;
  // A tableEnd equal to size leaves no pixel bytes at all.
  if (l.tableEnd >= size) return Fail(error, "the bitmap has no pixel data");
  return Decode(data, l, data + l.tableEnd, size - size_t(l.tableEnd), out, error);
}

bool ReadBmpFile(const std::filesystem::path& path, Dib& out, std::string* error) {
  out = Dib();
  // Non-blocking, so that a named pipe cannot hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Fail(error, "no such file");
    return Fail(error, std::string("cannot open the file: ") + std::strerror(errno));
  }
  // Closes the descriptor on every return below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(error, std::string("cannot read the file: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return Fail(error, "is a folder, not a picture file");
  if (!S_ISREG(st.st_mode)) return Fail(error, "is not a regular file");
  // The largest uncompressed picture accepted, with room for its headers.
  constexpr uint64_t kMaxFile = uint64_t(kMaxDibSide) * kMaxDibSide * 4 + (1u << 20);
  if (uint64_t(st.st_size) > kMaxFile) return Fail(error, "the file is too large for a bitmap");
  std::vector<uint8_t> bytes;
  try {
    bytes.resize(size_t(st.st_size));
  } catch (const std::bad_alloc&) {
    return Fail(error, "not enough memory to read the file");
  }
  // A file that shrinks after fstat ends the loop early and only the bytes read are parsed; one
  // that grows is read only up to its old size.
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Fail(error, std::string("cannot read the file: ") + std::strerror(errno));
    if (r == 0) break;
    got += size_t(r);
  }
  bytes.resize(got);
  return ParseBmpFile(bytes.data(), bytes.size(), out, error);
}

}  // namespace plat
