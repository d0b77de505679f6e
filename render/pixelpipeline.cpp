// One pass over a row of the upright card: the black-level test, gamma,
// colour adjustment and the ICC transform; and the box of marked pixels.
#include <lcms2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "drivercommon/tonefilter.h"
#include "platform/vectorunits.h"
#include "render/channels16.h"
#include "render/pageroad.h"

namespace render {

namespace {

// The first byte of n other than kNoObject; n when none.
size_t FirstMark(const BYTE* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i none = _mm_set1_epi8(char(kNoObject));
  auto load = [&](size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  for (; i + 64 <= n; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_xor_si128(load(i), none), _mm_xor_si128(load(i + 16), none)),
                                     _mm_or_si128(_mm_xor_si128(load(i + 32), none), _mm_xor_si128(load(i + 48), none)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF) break;
  }
#endif
  while (i < n && p[i] == kNoObject) ++i;
  return i;
}

// One past the last byte of [from, n) other than kNoObject; from when none.
size_t EndOfMarks(const BYTE* p, size_t from, size_t n) {
#if defined(__SSE2__)
  const __m128i none = _mm_set1_epi8(char(kNoObject));
  while (n >= from + 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
    const unsigned other = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, none))) & 0xFFFFu;
    if (other) return n - 16 + size_t(32 - __builtin_clz(other));
    n -= 16;
  }
#endif
  while (n > from && p[n - 1] == kNoObject) --n;
  return n;
}

}  // namespace

MarkBox MarkedBox(const BYTE* mask, LONG w, LONG h) {
  MarkBox box;
  if (!mask || w <= 0 || h <= 0) return box;
  box.left = w;
  for (LONG y = 0; y < h; ++y) {
    const BYTE* row = mask + size_t(y) * size_t(w);
    const LONG first = LONG(FirstMark(row, size_t(w)));
    if (first == w) continue;
    if (box.Empty()) box.top = y;
    box.bottom = y + 1;
    box.left = std::min(box.left, first);
    box.right = std::max(box.right, LONG(EndOfMarks(row, size_t(std::max(box.right, first)), size_t(w))));
  }
  if (box.Empty()) box = MarkBox{};
  return box;
}

PixelPipeline::PixelPipeline(const fm::SideSettings& s, const Options& o) : options_(o) {
  for (int c = 0; c < 3; ++c) level_[c] = s.BlackLevel[c];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) gamma_[c][v] = BYTE(v);
  dc::ToneSharpenFilter filter;
  auto factor = [](SHORT g) { return (float(g) * 0.8f + 100.0f) / 100.0f; };
  if (s.GammaMode == 2) {
    filter.SetGreyGamma(factor(s.GammaRGB));
    for (int c = 0; c < 3; ++c) std::memcpy(gamma_[c], filter.GreyGammaTable, 256);
  } else if (s.GammaMode == 1) {
    filter.SetGamma(factor(s.GammaR), factor(s.GammaG), factor(s.GammaB));
    for (int c = 0; c < 3; ++c) std::memcpy(gamma_[c], filter.GammaTable[c], 256);
  }
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) identity_ = identity_ && gamma_[c][v] == v;
}

void PixelPipeline::Transform(BYTE* pixels, LONG from, LONG to) const {
  if (to > from)
    cmsDoTransform(static_cast<cmsHTRANSFORM>(options_.transform), pixels + size_t(from) * 3,
                   pixels + size_t(from) * 3, cmsUInt32Number(to - from));
}

namespace {

// Whether 16 mask bytes hold no mark.
#if defined(__SSE2__)
// The pixels among 16 BGR pixels that are near white (every byte above 250)
// or black (every byte 0): bit 3i for pixel i. The near white ones alone go
// to *white.
uint64_t WhiteOrBlackPixels(const BYTE* px, uint64_t* white) {
  uint64_t high = 0, zero = 0;
  for (int i = 0; i < 3; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16 * i));
    high |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(char(251))), v))))
            << (16 * i);
    zero |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())))) << (16 * i);
  }
  *white = high & (high >> 1) & (high >> 2) & 0x249249249249ull;
  return *white | (zero & (zero >> 1) & (zero >> 2) & 0x249249249249ull);
}
// Whether 16 BGR pixels are all white or near white (no byte below 251).
bool WhitePixels(const BYTE* px) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 32));
  const __m128i lo = _mm_min_epu8(_mm_min_epu8(a, b), c);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(lo, _mm_set1_epi8(char(251))), lo)) == 0xFFFF;
}
bool Unmarked(const BYTE* attrs) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(a, _mm_set1_epi8(0x0F)), _mm_setzero_si128())) == 0xFFFF;
}
#else
uint64_t WhiteOrBlackPixels(const BYTE* px, uint64_t* white) {
  uint64_t found = 0;
  *white = 0;
  for (int i = 0; i < 16; ++i) {
    const BYTE* p = px + 3 * i;
    if (p[0] > 250 && p[1] > 250 && p[2] > 250) *white |= uint64_t(1) << (3 * i);
    if ((p[0] | p[1] | p[2]) == 0) found |= uint64_t(1) << (3 * i);
  }
  return found | *white;
}
bool WhitePixels(const BYTE* px) {
  for (int i = 0; i < 48; ++i)
    if (px[i] < 251) return false;
  return true;
}
bool Unmarked(const BYTE* attrs) {
  for (int i = 0; i < 16; ++i)
    if (attrs[i] & 0x0F) return false;
  return true;
}
#endif

#if V350_X86_VECTORS
// Black detection on 16 BGR pixels and their marks: a marked byte (low
// nibble set) of a pixel lighter than the black levels in every channel
// becomes kNoObject. `levels` holds the blue, green and red levels, each
// in 0..255. The output may be the marks themselves.
__attribute__((target("ssse3"))) void DetectBlack16(const BYTE* px, const BYTE* attrs, BYTE* out,
                                                    const __m128i levels[3]) {
  __m128i c[3];
  SplitChannels16(px, c);
  const __m128i zero = _mm_setzero_si128();
  const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs));
  // A channel at most its level, or no mark, leaves the byte as it is.
  const __m128i keep = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c[0], levels[0]), zero),
                                                 _mm_cmpeq_epi8(_mm_subs_epu8(c[1], levels[1]), zero)),
                                    _mm_or_si128(_mm_cmpeq_epi8(_mm_subs_epu8(c[2], levels[2]), zero),
                                                 _mm_cmpeq_epi8(_mm_and_si128(marks, _mm_set1_epi8(0x0F)), zero)));
  const __m128i result =
      _mm_or_si128(_mm_and_si128(keep, marks), _mm_andnot_si128(keep, _mm_set1_epi8(char(kNoObject))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
}

// The colour steps without gamma on 64 BGR pixels and their mask bytes
// (nullptr: none), as the 16-pixel step takes them: black detection
// against `levels` (blue, green, red; below 0 every byte is lighter), near
// white pixels made white. Gives the pixels that end the transform's runs
// (white or black), bit i for pixel i. The output may be the input.
struct alignas(64) Colour64Tables {
  uint8_t low[3][64], high[3][64], spread[3][64];
};
constexpr Colour64Tables MakeColour64Tables() {
  Colour64Tables t{};
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 64; ++i) {
      // Channel k of pixel i is byte 3i + k of the 192.
      const int at = 3 * i + k;
      t.low[k][i] = uint8_t(at & 127);
      t.high[k][i] = uint8_t((at - 64) & 127);
      t.spread[k][i] = uint8_t((64 * k + i) / 3);  // the pixel of byte 64k + i
    }
  return t;
}
constexpr Colour64Tables kColour64 = MakeColour64Tables();

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) uint64_t Colour64(const BYTE* px, const BYTE* attrs,
                                                                         BYTE* out, BYTE* outAttrs,
                                                                         const SHORT levels[3]) {
  const auto& [low, high, spread] = kColour64;
  const __m512i v[3] = {_mm512_loadu_si512(px), _mm512_loadu_si512(px + 64), _mm512_loadu_si512(px + 128)};
  __m512i c[3];
  // Pixels 0..41 lie in the first 128 bytes for every channel, 43..63 in the
  // last 128; pixel 42 has its blue and green in the first.
  for (int k = 0; k < 3; ++k) {
    const __mmask64 upper = k == 2 ? ~__mmask64(0) << 42 : ~__mmask64(0) << 43;
    c[k] = _mm512_mask_blend_epi8(upper, _mm512_permutex2var_epi8(v[0], _mm512_load_si512(low[k]), v[1]),
                                  _mm512_permutex2var_epi8(v[1], _mm512_load_si512(high[k]), v[2]));
  }
  const __m512i lowest = _mm512_min_epu8(_mm512_min_epu8(c[0], c[1]), c[2]);
  const __mmask64 white = _mm512_cmpge_epu8_mask(lowest, _mm512_set1_epi8(char(251)));
  const __mmask64 black =
      _mm512_testn_epi8_mask(_mm512_or_si512(_mm512_or_si512(c[0], c[1]), c[2]), _mm512_set1_epi8(char(0xFF)));
  if (attrs) {
    const __m512i marks = _mm512_loadu_si512(attrs);
    __mmask64 lighter = _mm512_test_epi8_mask(marks, _mm512_set1_epi8(0x0F));
    for (int k = 0; k < 3; ++k)
      if (levels[k] >= 0)
        lighter &= _mm512_cmpgt_epu8_mask(c[k], _mm512_set1_epi8(char(std::min<int>(levels[k], 255))));
    _mm512_storeu_si512(outAttrs, _mm512_mask_mov_epi8(marks, lighter, _mm512_set1_epi8(char(kNoObject))));
  }
  const __m512i whiteBytes = _mm512_movm_epi8(white);
  for (int k = 0; k < 3; ++k)
    _mm512_storeu_si512(out + 64 * k,
                        _mm512_or_si512(v[k], _mm512_permutexvar_epi8(_mm512_load_si512(spread[k]), whiteBytes)));
  return white | black;
}
#endif

}  // namespace

template <bool kGamma>
void PixelPipeline::ColourRow(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs) const {
  const int levelB = level_[0], levelG = level_[1], levelR = level_[2];
  LONG run = 0;
  if (!attrs) std::memset(outAttrs, kNoObject, size_t(width));
#if V350_X86_VECTORS
  const bool detect16 = attrs && levelB >= 0 && levelG >= 0 && levelR >= 0 && CpuHasSsse3();
  __m128i levels[3];
  for (int c = 0; c < 3; ++c) levels[c] = _mm_set1_epi8(char(std::min(int(level_[c]), 255)));
#endif
#if V350_X86_VECTORS
  const bool step64 = !kGamma && CpuHasAvx512Vbmi();
#endif
  for (LONG col = 0; col < width; ++col) {
#if V350_X86_VECTORS
    if (step64 && (col & 15) == 0 && col + 64 <= width) {
      const uint64_t ends = Colour64(src + size_t(col) * 3, attrs ? attrs + col : nullptr, out + size_t(col) * 3,
                                     outAttrs + col, level_);
      if (options_.transform)
        for (uint64_t m = ends; m; m &= m - 1) {
          const LONG at = col + LONG(__builtin_ctzll(m));
          Transform(out, run, at);
          run = at + 1;
        }
      col += 63;
      continue;
    }
#endif
    if (!kGamma && (col & 15) == 0 && col + 16 <= width) {
      // Sixteen pixels at once: near white ones turn white, the rest stay;
      // white and black ones end the runs of the transform.
      const BYTE* px = src + size_t(col) * 3;
      BYTE* o = out + size_t(col) * 3;
      uint64_t white = 0;
      const uint64_t ends = WhiteOrBlackPixels(px, &white);
      if (attrs && Unmarked(attrs + col)) {
        if (outAttrs != attrs) std::memcpy(outAttrs + col, attrs + col, 16);
      } else if (attrs) {
#if V350_X86_VECTORS
        if (detect16) {
          DetectBlack16(px, attrs + col, outAttrs + col, levels);
        } else
#endif
        for (LONG i = 0; i < 16; ++i) {
          const BYTE* p = px + 3 * i;
          BYTE A = attrs[col + i];
          if ((A & 0x0F) && p[2] > levelR && p[1] > levelG && p[0] > levelB) A = kNoObject;
          outAttrs[col + i] = A;
        }
      }
      if (white == 0x249249249249ull) {
        std::memset(o, 0xFF, 48);
      } else {
        if (o != px) std::memcpy(o, px, 48);
        // Bit 3i stands for pixel i, whose bytes start at 3i.
        for (uint64_t m = white; m; m &= m - 1) std::memset(o + __builtin_ctzll(m), 0xFF, 3);
      }
      if (options_.transform) {
        if (white == 0x249249249249ull) {
          Transform(out, run, col);
          run = col + 16;
        } else {
          for (uint64_t m = ends; m; m &= m - 1) {
            const LONG at = col + LONG(__builtin_ctzll(m)) / 3;
            Transform(out, run, at);
            run = at + 1;
          }
        }
      }
      col += 15;
      continue;
    }
    if ((col & 15) == 0 && col + 16 <= width && WhitePixels(src + size_t(col) * 3) &&
        (!attrs || Unmarked(attrs + col))) {
      // Sixteen pixels that turn white and end the run of the transform.
      std::memset(out + size_t(col) * 3, 0xFF, 48);
      if (attrs && outAttrs != attrs) std::memcpy(outAttrs + col, attrs + col, 16);
      if (options_.transform) {
        Transform(out, run, col);
        run = col + 16;
      }
      col += 15;
      continue;
    }
    const BYTE* px = src + size_t(col) * 3;
    BYTE* o = out + size_t(col) * 3;
    BYTE B = px[0], G = px[1], R = px[2];
    if (attrs) {
      BYTE A = attrs[col];
      if ((A & 0x0F) && R > levelR && G > levelG && B > levelB) A = kNoObject;
      outAttrs[col] = A;
    }
    bool skip;
    if (R >= 251 && G >= 251 && B >= 251) {
      o[0] = o[1] = o[2] = 255;
      skip = true;
    } else if ((R | G | B) == 0) {
      if (o != px) o[0] = o[1] = o[2] = 0;
      skip = true;
    } else {
      if constexpr (kGamma) {
        R = gamma_[0][R];
        G = gamma_[1][G];
        B = gamma_[2][B];
        o[0] = B;
        o[1] = G;
        o[2] = R;
        skip = (R & G & B) == 255 || (R | G | B) == 0;
      } else {
        if (o != px) std::memcpy(o, px, 3);
        skip = false;
      }
    }
    if (skip && options_.transform) {
      Transform(out, run, col);
      run = col + 1;
    }
  }
  if (options_.transform) Transform(out, run, width);
}

void PixelPipeline::Row(const BYTE* src, const BYTE* attrs, LONG width, BYTE* out, BYTE* outAttrs) {
  if (!options_.kOnly && !options_.adjust) {
    if (identity_)
      ColourRow<false>(src, attrs, width, out, outAttrs);
    else
      ColourRow<true>(src, attrs, width, out, outAttrs);
    return;
  }
  LONG run = 0;
  for (LONG col = 0; col < width; ++col) {
    const BYTE* px = src + size_t(col) * 3;
    BYTE B = px[0], G = px[1], R = px[2];
    BYTE A = attrs ? attrs[col] : kNoObject;
    // Black detection: a marked pixel lighter than the black levels is no
    // object.
    if (R > level_[2] && G > level_[1] && B > level_[0] && (A & 0x0F)) A = kNoObject;
    if (R >= 251 && G >= 251 && B >= 251) R = G = B = 255;
    bool white = R == 255 && G == 255 && B == 255, black = (R | G | B) == 0;
    if (!white && !black) {
      R = gamma_[0][R];
      G = gamma_[1][G];
      B = gamma_[2][B];
    }
    if (options_.adjust) {
      BYTE rgb[3] = {R, G, B};
      options_.adjust(options_.adjustContext, &rgb[0], &rgb[1], &rgb[2]);
      R = rgb[0];
      G = rgb[1];
      B = rgb[2];
    }
    outAttrs[col] = A;
    if (options_.kOnly) {
      if (options_.zeroMarked && (A & 0x0F)) R = G = B = 0;
      out[col] = BYTE((306u * R + 601u * G + 117u * B) >> 10);
      continue;
    }
    BYTE* o = out + size_t(col) * 3;
    o[0] = B;
    o[1] = G;
    o[2] = R;
    bool skip = (R == 255 && G == 255 && B == 255) || (R | G | B) == 0;
    if (skip && options_.transform) {
      Transform(out, run, col);
      run = col + 1;
    }
  }
  if (options_.transform && !options_.kOnly) Transform(out, run, width);
}

}  // namespace render
