/*
 * Reads a BMP into a picture the preview can draw, then adjusts and draws it. ReadPreviewHeader
 * checks and normalises the header, and patched fields go into a copy. The platform bitmap reader
 * parses it, and the result is unpacked to bottom-up rows of one byte a pixel, or three for 24
 * bits. ReduceTo8Bits builds a 256-entry palette from a histogram of 15-bit colours. AdjustPalette
 * and ApplyPreviewGamma change only the colour table. PaintSampleFile calls them in the order
 * load, reduce, adjust, gamma, draw, and DrawPreview draws only 8-bit pictures.
 */
#include "ui/previewdib.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "drivercommon/tonefilter.h"
#include "platform/dib.h"
#include "platform/filehandle.h"

namespace ui {

namespace {

// The size of the file header. The information header starts here, so offset 14 holds its size,
// which is 12 for the core form.
constexpr size_t kFileHeader = 14;
// The BMP codes BI_RLE8 and BI_RLE4.
constexpr uint32_t kRle8 = 1, kRle4 = 2;
// The largest file the preview reads: a 16384 x 16384 24-bit picture and headers.
constexpr size_t kMaxFileBytes = size_t(kMaxPictureSide) * kMaxPictureSide * 3 + 4096;

// Little-endian readers and a writer; callers check the bounds first.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// What the preview takes beyond the bitmap reader's own checks, and the
// header fields it reads as it always has: any compression code of a 4- or
// 8-bit picture is the run-length code of its depth, a 24-bit picture is
// read uncompressed, and a colour count above the depth's reads the depth's.
struct PreviewHeader {
  int bits = 0;
  int64_t height = 0;
  // A 12-byte core header, with 16-bit sides and no compression or colour-count fields.
  bool core = false;
  uint32_t compression = 0;      // as the reader is to see it
  uint32_t colourCount = 0;      // as the reader is to see it (information header)
  // Set when compression or colourCount was normalised, so the file must be patched before it is
  // parsed.
  bool patched = false;          // a field differs from the file's
};

bool ReadPreviewHeader(const uint8_t* data, size_t size, PreviewHeader* h) {
  // 26 bytes hold the file header and enough of a core header; an information header needs 54.
  if (size < kFileHeader + 12 || U16(data) != 0x4D42) return false;
  h->core = U32(data + 14) == 12;
  int64_t width, height;
  if (h->core) {
    // Core layout: width at 18, height at 20, planes at 22 and bits at 24. The sides are unsigned,
    // so a core picture is never top-down.
    width = U16(data + 18);
    height = U16(data + 20);
    h->bits = U16(data + 24);
  } else {
    if (size < kFileHeader + 40) return false;
    // The sides are signed 32-bit here. A negative height means top-down and fails the side check.
    width = int32_t(U32(data + 18));
    height = int32_t(U32(data + 22));
    h->bits = U16(data + 28);
    h->compression = U32(data + 30);
    h->colourCount = U32(data + 46);
  }
  // Top-down pictures are refused, as are the depths the preview does not draw.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  h->height = height;
  if (h->bits != 4 && h->bits != 8 && h->bits != 24) return false;
  // A run-length code meant for the other depth is refused rather than rewritten.
  if ((h->compression == kRle8 && h->bits == 4) || (h->compression == kRle4 && h->bits == 8)) return false;
  // An 8-bit picture with code 3 reads as RLE8, and a 24-bit one with any code reads as
  // uncompressed; 0 stays 0.
  const uint32_t compression = h->bits == 24 ? 0 : h->compression == 0 ? 0 : h->bits == 4 ? kRle4 : kRle8;
  // An 8-bit picture claiming 300 colours reads 256, and 0 stays 0. A core header keeps both
  // fields at 0, so it is never patched, and offsets 30 and 46 are written only in files of at
  // least 54 bytes.
  const uint32_t colours = h->bits != 24 ? std::min(h->colourCount, 1u << h->bits) : h->colourCount;
  h->patched = compression != h->compression || colours != h->colourCount;
  h->compression = compression;
  h->colourCount = colours;
  return true;
}

// Whether a run-length stream uses the delta escape, which the preview does
// not take, before its last row ends; the bitmap reader checks the rest.
bool HasDelta(const uint8_t* s, size_t n, bool fourBits, int64_t rows) {
  // Walks two-byte pairs. A count above 0 is an encoded run; otherwise escape 0 ends a row, 1 ends
  // the picture and 2 is the delta.
  for (size_t p = 0; p + 2 <= n && rows > 0;) {
    const uint8_t count = s[p], code = s[p + 1];
    p += 2;
    if (count > 0) continue;
    if (code == 0) {
      --rows;
      continue;
    }
    if (code == 1) return false;
    if (code == 2) return true;
    // An absolute run of `code` pixels takes code bytes at 8 bits, or half rounded up at 4, padded
    // to even. For example, 5 pixels at 4 bits take 3 bytes and 4 are skipped.
    const size_t bytes = fourBits ? (size_t(code) + 1) / 2 : code;
    p += (bytes + 1) & ~size_t(1);
  }
  return false;
}

}  // namespace

bool ReadPreviewBmp(const uint8_t* data, size_t size, PalettePicture* out) {
  PreviewHeader header;
  if (!data || !out || !ReadPreviewHeader(data, size, &header)) return false;
  // The pixel offset comes from the file header. An offset past the data skips the delta scan and
  // is left to the bitmap reader.
  const uint32_t dataOffset = U32(data + 10);
  if (header.compression != 0 && dataOffset < size &&
      HasDelta(data + dataOffset, size - dataOffset, header.bits == 4, header.height))
    return false;
  plat::Dib dib;
  if (header.patched) {
    // The caller's bytes are const, so the normalised fields are written into a copy of the whole
    // file.
    std::vector<uint8_t> copy(data, data + size);
    Put32(copy.data() + 30, header.compression);
    Put32(copy.data() + 46, header.colourCount);
    if (!plat::ParseBmpFile(copy.data(), copy.size(), dib)) return false;
  } else if (!plat::ParseBmpFile(data, size, dib)) {
    return false;
  }

  PalettePicture pic;
  pic.width = dib.Width;
  pic.height = dib.Height;
  // 4-bit pictures are unpacked to one byte a pixel, so only 24-bit pictures keep 24 bits.
  pic.bitsPerPixel = header.bits == 24 ? 24 : 8;
  pic.fileBits = header.bits;
  if (header.bits != 24) {
    // Entries the file does not list stay a grey ramp (i, i, i). For a palette value, the low byte
    // becomes blue, the next green and the third red.
    for (int i = 0; i < 256; ++i) pic.colours[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    pic.colourCount = int(std::min<size_t>(dib.Palette.size(), 256));
    for (int i = 0; i < pic.colourCount; ++i) {
      const uint32_t c = dib.Palette[size_t(i)];
      pic.colours[i] = {BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
    }
  }
  const size_t stride = pic.Stride();
  pic.pixels.assign(stride * size_t(pic.height), 0);
  // The reader's rows are top-down; the picture's bottom-up.
  for (int y = 0; y < pic.height; ++y) {
    const uint8_t* src = dib.Rows.data() + size_t(pic.height - 1 - y) * dib.Stride;
    uint8_t* dst = pic.pixels.data() + size_t(y) * stride;
    if (dib.Bits == 4) {
      // The high nibble is the left pixel, so x 3 reads the low nibble of byte 1.
      for (int x = 0; x < pic.width; ++x) dst[x] = x % 2 ? src[x / 2] & 0x0F : src[x / 2] >> 4;
    } else if (dib.Bits == 8) {
      std::memcpy(dst, src, size_t(pic.width));
    } else {
      // Any other depth is taken as 4 bytes a pixel from the reader, and the first three are kept
      // in order.
      for (int x = 0; x < pic.width; ++x, src += 4, dst += 3) dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
    }
  }
  *out = std::move(pic);
  return true;
}

bool LoadPreviewBmp(const std::filesystem::path& path, PalettePicture* out) {
  // The read is capped at kMaxFileBytes and refuses links; no bytes means false.
  const std::optional<std::string> bytes = plat::ReadFileBytes(path, kMaxFileBytes, plat::Links::kRefuse);
  return bytes && ReadPreviewBmp(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), out);
}

namespace {

struct Rgb5 {
  int r, g, b;
};
// A 15-bit code holds red in bits 10-14, green in bits 5-9 and blue in bits 0-4.
Rgb5 Split(uint16_t code) { return {code >> 10 & 31, code >> 5 & 31, code & 31}; }
// Squared distance over 5-bit channels, from 0 to 3 x 31 x 31 = 2883.
int Distance(const Rgb5& a, const Rgb5& b) {
  return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Every value above 47 is allowed. From 0 to 47, all are allowed except 7, 15, 23, 28, 31 and 47;
// no negative value is allowed.
bool AllowedThreshold(int t) {
  if (t > 47) return true;
  return t >= 0 && t != 7 && t != 15 && t != 23 && t != 28 && t != 31 && t != 47;
}
// Steps past refused values: 8 down gives 6, 6 up gives 8, and 0 down gives -1, which callers read
// as no lower threshold.
int NextThreshold(int t, int step) {
  do t += step;
  while (t >= 0 && !AllowedThreshold(t));
  return t;
}

// One pass of the palette choice: entries taken, and whether candidates
// were left when 256 were taken.
struct Pass {
  std::vector<uint16_t> entries;
  bool candidatesLeft = false;
};
// Greedy in candidate order, most frequent first: a colour is taken only when its squared distance
// to every taken colour is above the threshold, and the first is always taken. At threshold 0
// every candidate is taken, since codes are distinct.
Pass ChoosePalette(const std::vector<uint16_t>& candidates, size_t count, int threshold) {
  Pass pass;
  std::vector<Rgb5> taken;
  taken.reserve(256);
  for (size_t k = 0; k < count; ++k) {
    const Rgb5 c = Split(candidates[k]);
    bool far = true;
    for (const Rgb5& e : taken)
      if (Distance(c, e) <= threshold) {
        far = false;
        break;
      }
    if (k > 0 && !far) continue;
    taken.push_back(c);
    pass.entries.push_back(candidates[k]);
    // candidatesLeft tells the caller whether a higher threshold could still fill 256.
    if (pass.entries.size() == 256) {
      pass.candidatesLeft = k + 1 < count;
      break;
    }
  }
  return pass;
}

}  // namespace

bool ReduceTo8Bits(PalettePicture* picture) {
  if (!picture || picture->bitsPerPixel != 24) return false;
  const int w = picture->width, h = picture->height;
  const size_t stride24 = picture->Stride();
  // A histogram over all 32768 codes; counts stop at 65534.
  std::vector<uint16_t> counts(32768, 0);
  // The top 5 bits of byte 2 go to red's field, of byte 1 to green's and of byte 0 to blue's.
  auto codeAt = [&](const uint8_t* p) { return uint16_t((p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3)); };
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture->pixels.data() + size_t(y) * stride24;
    for (int x = 0; x < w; ++x) {
      uint16_t& n = counts[codeAt(row + 3 * x)];
      if (n < 65534) ++n;
    }
  }
  std::vector<uint16_t> list;
  uint64_t total = 0;
  for (uint32_t code = 0; code < 32768; ++code)
    if (counts[code]) {
      list.push_back(uint16_t(code));
      total += counts[code];
    }
  // Only a picture with no pixels has no colours.
  if (list.empty()) return false;
  // Most frequent first, with equal counts kept in ascending code order; partition_point and
  // ChoosePalette rely on this order.
  std::stable_sort(list.begin(), list.end(), [&](uint16_t a, uint16_t b) { return counts[a] > counts[b]; });
  const size_t j = list.size();

  size_t candidates = 0;
  // u starts at a tenth of the mean count per colour and halves until more than 255 colours exceed
  // it or it reaches 0, where every colour counts. For example, 1,000,000 pixels in 5000 colours
  // start at u = 20.
  for (uint64_t u = total / j / 10;; u /= 2) {
    candidates = size_t(std::partition_point(list.begin(), list.end(), [&](uint16_t c) { return counts[c] > u; }) -
                        list.begin());
    if (candidates > 255 || u == 0) break;
  }
  if (candidates == 0) candidates = 1;  // the most frequent colour always counts

  // The threshold grows with the candidates: 3000 give 3, and 5300 give 7, which is refused and
  // lowered to 6; 32768 give 43.
  int threshold = int(candidates / 757);
  if (!AllowedThreshold(threshold)) threshold = NextThreshold(threshold, -1);
  if (threshold < 0) threshold = 0;
  Pass pass = ChoosePalette(list, candidates, threshold);
  std::vector<uint16_t> palette;
  // After a full first pass, the threshold is raised while passes stay full and candidates remain.
  // The last full palette is kept, which is the widest spread that still fills 256.
  if (pass.entries.size() == 256) {
    palette = pass.entries;
    while (pass.entries.size() == 256 && pass.candidatesLeft) {
      threshold = NextThreshold(threshold, 1);
      pass = ChoosePalette(list, candidates, threshold);
      if (pass.entries.size() == 256) palette = pass.entries;
    }
  } else {
    // After a short first pass, the threshold is lowered until a pass fills 256. At the lowest
    // allowed value the last pass is kept, even when it is short.
    for (;;) {
      palette = pass.entries;
      const int lower = NextThreshold(threshold, -1);
      if (lower < 0) break;
      threshold = lower;
      pass = ChoosePalette(list, candidates, threshold);
      if (pass.entries.size() == 256) {
        palette = pass.entries;
        break;
      }
    }
  }
  // A short palette is padded with the most frequent colour.
  palette.resize(256, palette[0]);

  std::array<Rgb5, 256> entries;
  for (size_t i = 0; i < 256; ++i) entries[i] = Split(palette[i]);
  std::vector<uint8_t> index(32768, 0);
  // Each present code maps to its nearest entry, the lowest index on ties; an exact match ends the
  // search.
  for (uint16_t code : list) {
    const Rgb5 c = Split(code);
    int best = 0, bestDistance = Distance(c, entries[0]);
    for (int i = 1; i < 256 && bestDistance; ++i)
      if (int d = Distance(c, entries[size_t(i)]); d < bestDistance) best = i, bestDistance = d;
    index[code] = uint8_t(best);
  }

  PalettePicture reduced;
  reduced.width = w;
  reduced.height = h;
  reduced.bitsPerPixel = 8;
  reduced.colourCount = 256;
  for (size_t i = 0; i < 256; ++i)
    reduced.colours[i] = {BYTE(entries[i].b * 8), BYTE(entries[i].g * 8), BYTE(entries[i].r * 8), 0};
  const size_t stride8 = reduced.Stride();
  reduced.pixels.assign(stride8 * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = picture->pixels.data() + size_t(y) * stride24;
    uint8_t* dst = reduced.pixels.data() + size_t(y) * stride8;
    for (int x = 0; x < w; ++x) dst[x] = index[codeAt(src + 3 * x)];
  }
  *picture = std::move(reduced);
  return true;
}

void BuildContrastTable(int contrast, uint8_t table[256]) {
  // Contrast -100..100 maps to a in 0..100, and contrast 0 (a 50) gives the identity.
  int a = contrast / 2 + 50;
  if (a >= 50) {
    // Raising: s levels are cut at each end and the rest stretched over 0..255. Capping a at 99
    // keeps w at 7, above 0. For example, contrast 50 gives a 75, s 63 and w 129, and input 100
    // gives 73.
    if (a == 100) a = 99;
    const int s = (a - 50) * 255 / 100;
    const int w = 255 - 2 * s;
    for (int i = 0; i < 256; ++i) {
      int v;
      if (i < s)
        v = 0;
      else if (i <= 255 - s && w > 0)
        v = int(((i - s) * 255 + 0.5) / w);
      else
        v = 255;
      table[i] = uint8_t(std::clamp(v, 0, 255));
    }
  } else {
    // Lowering squeezes the output into m..255-m. Contrast -100 (a 1) gives t 249 and m 84, so 0
    // maps to 84 and 255 to 171.
    if (a == 0) a = 1;
    const int t = (50 - a) * 255 / 50;
    const int m = t * 255 / (2 * t + 255);
    for (int i = 0; i < 256; ++i) table[i] = uint8_t(std::clamp(m + i * (255 - 2 * m) / 255, 0, 255));
  }
}

void AdjustChroma(RGBQUAD* entry, int chroma) {
  // Rounded toward zero to an even value, then added to the brightest channel.
  const int p = 2 * (chroma / 2);
  if (p == 0) return;  // no change asked: the entry keeps its colour exactly
  const int r = entry->rgbRed, g = entry->rgbGreen, b = entry->rgbBlue;
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // Grey entries have no hue and keep their colour.
  if (mx == mn) return;
  int h0, x, y;
  // The sector is chosen by the smallest channel. The hue comes from the other two as a share of
  // 120 degrees, scaled to 256 steps a turn.
  if (b == mn)
    h0 = 0, x = r, y = g;
  else if (r == mn)
    h0 = 120, x = g, y = b;
  else
    h0 = 240, x = b, y = r;
  int d = (x - mn) + (y - mn);
  if (d == 0) d = 1;
  int H = (((y - mn) * 30720 / d + 256 * h0 + 180) / 360) & 0xFF;
  const int V = std::clamp(mx + p, 0, 255);
  // Saturation from 0 to 255, computed so that the new colour keeps the old smallest channel.
  const int Q = (V == 0 || V <= mn) ? 0 : ((V - mn) * 255 + V / 2) / V;
  if (Q == 0 && V == 255) H = 255;
  int nr, ng, nb;
  if (Q == 0) {
    nr = ng = nb = V;
  } else {
    // hh is the hue back in degrees, n the new minimum and e the span, and each 60-degree sector
    // interpolates the middle channel. For example, (200, 100, 50) with chroma 20 gives H 21, V
    // 220, Q 197, hh 30 and n 50, so the result is (220, 107, 50).
    const int hh = (H * 360 + 128) >> 8;
    const int n = ((255 - Q) * V + 127) / 255;
    const int e = V - n;
    if (hh <= 60)
      nr = V, ng = n + (e * hh + (120 - hh) / 2) / (120 - hh), nb = n;
    else if (hh <= 120)
      nr = n + (e * (120 - hh) + hh / 2) / hh, ng = V, nb = n;
    else if (hh <= 180)
      nr = n, ng = V, nb = n + (e * (hh - 120) + (240 - hh) / 2) / (240 - hh);
    else if (hh <= 240)
      nr = n, ng = n + (e * (240 - hh) + (hh - 120) / 2) / (hh - 120), nb = V;
    else if (hh <= 300)
      nr = n + (e * (hh - 240) + (360 - hh) / 2) / (360 - hh), ng = n, nb = V;
    else
      nr = V, ng = n, nb = n + (e * (360 - hh) + (hh - 240) / 2) / (hh - 240);
  }
  entry->rgbRed = BYTE(std::clamp(nr, 0, 255));
  entry->rgbGreen = BYTE(std::clamp(ng, 0, 255));
  entry->rgbBlue = BYTE(std::clamp(nb, 0, 255));
}

void AdjustPalette(PalettePicture* picture, int brightness, int contrast, int chroma,
                   ColorAdjustmentFn colorAdjustmentN) {
  // Entries beyond colourCount are left untouched.
  const int count = std::clamp(picture->colourCount, 0, 256);
  if (colorAdjustmentN) {
    for (int i = 0; i < count; ++i) {
      RGBQUAD& e = picture->colours[i];
      // Pure white is skipped. Each other entry is passed alone as blue, green, red, and the
      // return value is ignored.
      if (e.rgbBlue == 255 && e.rgbGreen == 255 && e.rgbRed == 255) continue;
      uint8_t bgr[3] = {e.rgbBlue, e.rgbGreen, e.rgbRed};
      colorAdjustmentN(bgr, 1, static_cast<signed char>(brightness), static_cast<signed char>(contrast),
                       static_cast<signed char>(chroma));
      e.rgbBlue = bgr[0], e.rgbGreen = bgr[1], e.rgbRed = bgr[2];
    }
    return;
  }
  uint8_t table[256];
  BuildContrastTable(contrast, table);
  for (int i = 0; i < count; ++i) {
    RGBQUAD& e = picture->colours[i];
    // Half the brightness shifts each channel before the contrast table; for example, brightness
    // 30 adds 15.
    for (BYTE* c : {&e.rgbRed, &e.rgbGreen, &e.rgbBlue}) *c = table[std::clamp(*c + brightness / 2, 0, 255)];
    AdjustChroma(&e, chroma);
  }
}

void ApplyPreviewGamma(PalettePicture* picture, int red, int green, int blue) {
  dc::ToneSharpenFilter filter;
  // -100 gives 0.2, 0 gives 1.0 and 100 gives 1.8.
  auto factor = [](int v) { return (float(v) * 0.8f + 100.0f) / 100.0f; };
  filter.SetGamma(factor(red), factor(green), factor(blue));
  // Unless all three tables are on, the colours stay unchanged. Otherwise all 256 entries are
  // mapped, whether in use or not.
  if (!filter.GammaTableOn[0] || !filter.GammaTableOn[1] || !filter.GammaTableOn[2]) return;
  for (RGBQUAD& e : picture->colours) {
    e.rgbRed = filter.GammaTable[0][e.rgbRed];
    e.rgbGreen = filter.GammaTable[1][e.rgbGreen];
    e.rgbBlue = filter.GammaTable[2][e.rgbBlue];
  }
}

void DrawPreview(HDC dc, const PalettePicture& picture, const RECT& client) {
  // Only 8-bit pictures draw; a 24-bit one that was not reduced draws nothing.
  if (picture.bitsPerPixel != 8 || picture.pixels.empty()) return;
  // The offsets centre a picture larger than the client area; a smaller one sits at the top left.
  const int xOffset = std::max(0, (picture.width - int(client.right - client.left)) / 2);
  const int yOffset = std::max(0, (picture.height - int(client.bottom - client.top)) / 2);
  // A header followed by a full 256-entry table, laid out as a BITMAPINFO.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = picture.width;
  // A positive height, since the pixels are bottom-up.
  info.header.biHeight = picture.height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biClrUsed = 256;
  std::memcpy(info.colours, picture.colours, sizeof info.colours);
  // Capped by client.right and client.bottom. For example, 800 x 600 in a 400 x 300 client gives
  // offsets 200 and 150, and 400 x 300 pixels are drawn from source row 150 counted from the
  // bottom.
  const int width = std::min<int>(picture.width - xOffset, client.right);
  const int lines = std::min<int>(client.bottom, picture.height - yOffset);
  if (width <= 0 || lines <= 0) return;
  // Rows from yOffset counted from the top; the source row is counted from
  // the bottom.
  SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(lines), xOffset, picture.height - yOffset - lines, 0,
                    UINT(picture.height), picture.pixels.data(), reinterpret_cast<const BITMAPINFO*>(&info),
                    DIB_RGB_COLORS);
}

}  // namespace ui
