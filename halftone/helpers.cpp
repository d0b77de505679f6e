// Picture helpers: turning, bilinear resize, three-plane filter, blur.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "drivercommon/filterkernel.h"
#include "halftone/alloc.h"
#include "halftone/screens.h"

namespace {

// Releases blocks from ht::Allocate with std::free, so a Block frees its memory on every return
// path.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Block = std::unique_ptr<T, FreeDeleter>;

// Asks ht::Allocate for count elements of sizeof(T) bytes; callers test the Block for null before
// use.
template <typename T>
Block<T> Allocate(size_t count) {
  return Block<T>(static_cast<T*>(ht::Allocate(count, sizeof(T))));
}

// Width, height and bytes per pixel of the context's picture; false when
// it describes no picture the blur can work on.
bool PictureOf(const HalftoneContext* context, size_t& w, size_t& h, size_t& b) {
  if (context == nullptr) return false;
  const BITMAPINFOHEADER& hdr = context->header;
  // Pictures below 8 bits per pixel are refused; bytes per pixel is the bit count divided by 8, so
  // 24 gives 3.
  if (hdr.biWidth <= 0 || hdr.biHeight <= 0 || hdr.biBitCount < 8) return false;
  w = static_cast<size_t>(hdr.biWidth);
  h = static_cast<size_t>(hdr.biHeight);
  b = hdr.biBitCount / 8u;
  return true;
}

}  // namespace

// Rotation 1 and 3 swap the sides, 2 turns half way, and any other value copies unchanged. With
// rotation 1 a 3 x 2 picture becomes 2 x 3 and its pixel (0,0) lands at (0,2). A null *dst
// receives the new block; otherwise *dst must already hold dstStride * rh bytes.
BOOL RotateImage(HalftoneContext*, const uint8_t* src, int32_t width, int32_t height, uint8_t** dst,
                 uint32_t* resultWidth, uint32_t* resultHeight, int32_t bitsPerPixel, int32_t rotation) {
  if (dst == nullptr || resultWidth == nullptr || resultHeight == nullptr) return FALSE;
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return FALSE;
  if (src == nullptr || width <= 0 || height <= 0) return FALSE;
  const bool swap = rotation == 1 || rotation == 3;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const size_t bpp = bitsPerPixel == 8 ? 1 : 3;
  const size_t rw = swap ? h : w, rh = swap ? w : h;
  const size_t srcStride = w * bpp, dstStride = rw * bpp;  // w * 3 fits: w < 2^31
  // Refuses sizes whose product would overflow size_t.
  if (rh != 0 && dstStride > static_cast<size_t>(-1) / rh) return FALSE;
  const size_t size = dstStride * rh;
  Block<uint8_t> work = Allocate<uint8_t>(size);
  if (!work) return FALSE;
  std::memset(work.get(), 0xFF, size);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* s = src + y * srcStride;
    for (size_t x = 0; x < w; ++x) {
      size_t nx, ny;
      switch (rotation) {
        case 1:
          nx = y, ny = w - 1 - x;
          break;
        case 2:
          nx = w - 1 - x, ny = h - 1 - y;
          break;
        case 3:
          nx = h - 1 - y, ny = x;
          break;
        default:
          nx = x, ny = y;
          break;
      }
      std::memcpy(work.get() + ny * dstStride + nx * bpp, s + x * bpp, bpp);
    }
  }
  // Ownership of the block passes to the caller here; in the other branch the working block is
  // freed when work leaves scope.
  if (*dst == nullptr) {
    *dst = work.release();
  } else {
    std::memcpy(*dst, work.get(), size);
  }
  *resultWidth = static_cast<uint32_t>(rw);
  *resultHeight = static_cast<uint32_t>(rh);
  return TRUE;
}

// Rows are srcColumns and dstColumns bytes apart. Destination (i, j) samples the source at (i *
// srcRows/dstRows, j * srcColumns/dstColumns) and mixes the four surrounding pixels; with 4
// columns scaled to 8, j 3 reads x 1.5 and averages columns 1 and 2. Neighbours past the last row
// or column repeat it. Returns 1 on every path.
int32_t ResizeBilinear(HalftoneContext*, const uint8_t* src, int32_t srcRows, int32_t srcColumns, uint8_t* dst,
                       uint32_t dstRows, uint32_t dstColumns) {
  if (src == nullptr || dst == nullptr || srcRows <= 0 || srcColumns <= 0) return 1;
  const float ry = static_cast<float>(srcRows) / static_cast<float>(dstRows);
  const float rx = static_cast<float>(srcColumns) / static_cast<float>(dstColumns);
  const size_t sc = static_cast<size_t>(srcColumns);
  auto s = [&](int32_t x, int32_t y) { return static_cast<float>(src[size_t(y) * sc + size_t(x)]); };
  for (uint32_t i = 0; i < dstRows; ++i) {
    const float fy = static_cast<float>(i) * ry;
    const int32_t y0 = std::min(static_cast<int32_t>(fy), srcRows - 1);
    const int32_t y1 = std::min(y0 + 1, srcRows - 1);
    const float wy = fy - static_cast<float>(y0);
    uint8_t* d = dst + size_t(i) * dstColumns;
    for (uint32_t j = 0; j < dstColumns; ++j) {
      const float fx = static_cast<float>(j) * rx;
      const int32_t x0 = std::min(static_cast<int32_t>(fx), srcColumns - 1);
      const int32_t x1 = std::min(x0 + 1, srcColumns - 1);
      const float wx = fx - static_cast<float>(x0);
      const float a = s(x0, y0) + (s(x0, y1) - s(x0, y0)) * wy;
      const float b = s(x1, y0) + (s(x1, y1) - s(x1, y0)) * wy;
      const float v = a + (b - a) * wx;
      // Clamped to 0..255, then truncated toward zero.
      d[j] = static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
  }
  return 1;
}

// Filters three planes of width x height bytes in place with one ksize x ksize kernel, working on
// 255 - sample so the kernel weighs ink, and stores the result inverted back. Positions are
// overwritten as the scan goes, so sums at later positions read already-filtered neighbours above
// and to the left.
int32_t ConvolvePlanes3(HalftoneContext*, uint8_t* p0, uint8_t* p1, uint8_t* p2, int32_t width, int32_t height,
                        const int32_t* kernel, int32_t ksize, int32_t divisor, int32_t offset) {
  if (p0 == nullptr || p1 == nullptr || p2 == nullptr || kernel == nullptr || ksize < 1) return 1;
  // Offsets run from -half to hi-1: ksize 3 gives -1..1, ksize 4 gives -2..1.
  const int32_t half = ksize / 2, hi = ksize - half;
  int64_t total = 0;
  for (int64_t i = 0; i < int64_t{ksize} * ksize; ++i) total += kernel[i];
  uint8_t* planes[3] = {p0, p1, p2};
  const size_t stride = width > 0 ? static_cast<size_t>(width) : 0;
  // Positions whose whole neighbourhood lies inside, and never the last row
  // or column.
  const int64_t lastY = std::min<int64_t>(int64_t{height} - 2, int64_t{height} - hi);
  const int64_t lastX = std::min<int64_t>(int64_t{width} - 2, int64_t{width} - hi);
  for (int64_t y = half; y <= lastY; ++y) {
    for (int64_t x = half; x <= lastX; ++x) {
      for (uint8_t* p : planes) {
        int64_t sum = 0;
        for (int32_t dy = -half; dy < hi; ++dy) {
          const uint8_t* row = p + size_t(y + dy) * stride;
          // k points at the kernel's centre column in row dy+half, so k[dx] with negative dx
          // reaches the left half.
          const int32_t* k = kernel + size_t(dy + half) * size_t(ksize) + size_t(half);
          for (int32_t dx = -half; dx < hi; ++dx) sum += int64_t{k[dx]} * (255 - row[x + dx]);
        }
        // total only decides whether to divide: a divisor of 0 or a kernel summing to 0 adds the
        // offset to the raw sum.
        int64_t out = divisor == 0 || total == 0 ? sum + offset : sum / divisor + offset;
        out = std::clamp<int64_t>(out, 0, 255);
        p[size_t(y) * stride + size_t(x)] = static_cast<uint8_t>(255 - out);
      }
    }
  }
  return 1;
}

// Returns an n x 256 table whose entry [i][v] is taps[i] * v; the caller owns it, and GaussianBlur
// frees it through its Block.
float* BuildKernelProducts(HalftoneContext*, const float* taps, int32_t n) {
  if (taps == nullptr || n < 0) return nullptr;
  float* table = static_cast<float*>(ht::Allocate(size_t(n) * 256, sizeof(float)));
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < n; ++i)
    for (int v = 0; v < 256; ++v) table[size_t(i) * 256 + size_t(v)] = taps[i] * static_cast<float>(v);
  return table;
}

// Copies column x of the context's picture, h pixels of b bytes each, into column; picture rows
// are taken as w * b bytes apart. Bad arguments return 1 without copying.
int32_t GatherColumn(HalftoneContext* context, const uint8_t* picture, uint8_t* column, uint32_t x) {
  size_t w, h, b;
  if (picture == nullptr || column == nullptr || !PictureOf(context, w, h, b) || x >= w) return 1;
  for (size_t r = 0; r < h; ++r) std::memcpy(column + r * b, picture + (r * w + x) * b, b);
  return 1;
}

// Blurs the rows of src into *dst, which must already exist, then blurs each column of *dst in
// place. The row pass steps rowLength pixels per row; the column pass goes through GatherColumn,
// which steps w.
int32_t GaussianBlur(HalftoneContext* context, const uint8_t* src, int32_t, uint8_t** dst, int32_t,
                     uint32_t rowLength) {
  size_t w, h, b;
  if (src == nullptr || dst == nullptr || *dst == nullptr || !PictureOf(context, w, h, b)) return 1;
  uint8_t* out = *dst;
  // Everything is allocated before the first byte is written.
  std::vector<float> taps;
  // Any exception while building the taps returns 0 before anything is allocated or written.
  try {
    taps = MakeGaussianKernel(2.0f);
  } catch (...) {
    return 0;
  }
  const int32_t n = static_cast<int32_t>(taps.size());
  Block<float> table(BuildKernelProducts(context, taps.data(), n));
  Block<uint8_t> column = Allocate<uint8_t>(h * b * 2);
  // Failure here also returns 0 with *dst untouched.
  if (taps.empty() || !table || !column) return 0;
  uint8_t* gathered = column.get();
  // One block of 2 * h * b bytes: the gathered column in the first half, its blurred copy in the
  // second.
  uint8_t* blurred = gathered + h * b;
  const size_t rowBytes = size_t(rowLength) * b;
  for (size_t y = 0; y < h; ++y)
    ConvolveLine(table.get(), taps.data(), n, src + y * rowBytes, out + y * rowBytes, static_cast<int32_t>(w),
                 static_cast<int32_t>(b));
  // Columns of the row-blurred picture, stored back where they came from.
  for (size_t x = 0; x < w; ++x) {
    GatherColumn(context, out, gathered, static_cast<uint32_t>(x));
    ConvolveLine(table.get(), taps.data(), n, gathered, blurred, static_cast<int32_t>(h), static_cast<int32_t>(b));
    // The blurred column is written back with the same w * b row step GatherColumn read it with.
    for (size_t r = 0; r < h; ++r) std::memcpy(out + (r * w + x) * b, blurred + r * b, b);
  }
  return 1;
}
