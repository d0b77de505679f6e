// Brightness and contrast tone table, and the polynomial channel corrections.
#include <algorithm>
#include <cmath>

#include "halftone/screens.h"

namespace {

// No constant term, so Poly(0) is 0. At v = 255, P is 40, Q is 15 and R is 37.
double Poly(double x, double c5, double c4, double c3, double c2, double c1) {
  return c5 * x * x * x * x * x + c4 * x * x * x * x + c3 * x * x * x + c2 * x * x + c1 * x;
}
double P(uint8_t v) { return Poly(v / 255.0, 10, 9, 8, 7, 6); }
double Q(uint8_t v) { return Poly(v / 255.0, 5, 4, 3, 2, 1); }
double R(uint8_t v) { return Poly(v / 255.0, 8, 8, 8, 7, 6); }

// At most 255, then at least 0, truncated.
uint8_t Limit(double v) { return static_cast<uint8_t>(std::max(std::min(v, 255.0), 0.0)); }

// Pure black and pure white pixels are left alone by every correction below.
bool Uniform(uint8_t a, uint8_t b, uint8_t c) {
  return (a == 0 && b == 0 && c == 0) || (a == 255 && b == 255 && c == 255);
}

}  // namespace

void BuildToneTable(HalftoneContext* context, int32_t brightness, int32_t contrast) {
  if (context == nullptr) return;
  // Widening to 64 bits before adding 100 or 128 keeps extreme arguments from overflowing.
  const float g = static_cast<float>(int64_t{contrast} + 100) / 100.0f;
  const float shift = static_cast<float>(int64_t{brightness} + 128);
  for (int i = 0; i < 256; ++i) {
    // Example: contrast 0 and brightness 0 give i + 0.5, which truncates back to i. Contrast 100
    // gives g = 2, so i = 200 maps to 144 + 128 + 0.5 = 272.5, which clamps to 255.
    float v = static_cast<float>(i - 128) * g + shift + 0.5f;
    // Clamped before the conversion, which truncates toward zero.
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f);
    context->toneTable[i] = static_cast<int16_t>(static_cast<int32_t>(v));
  }
}

int32_t ApplyToneTable(HalftoneContext* context, uint8_t* a, uint8_t* b, uint8_t* c) {
  if (context == nullptr || a == nullptr || b == nullptr || c == nullptr) return 1;
  if (Uniform(*a, *b, *c)) return 1;
  // Entries are int16, so each one is clamped again to 0..255 before being narrowed to a byte.
  auto map = [&](uint8_t v) { return static_cast<uint8_t>(std::clamp<int>(context->toneTable[v], 0, 255)); };
  *a = map(*a);
  *b = map(*b);
  *c = map(*c);
  return 1;
}

int32_t CorrectOuterChannels(HalftoneContext*, uint8_t* a, uint8_t* b, uint8_t* c) {
  if (a == nullptr || b == nullptr || c == nullptr) return 1;
  if (Uniform(*a, *b, *c)) return 1;
  // Both outer channels are computed from the old values before either is stored, so a does not
  // feed into the new c. b stays unchanged.
  const double qb = Q(*b);
  const uint8_t na = Limit(*a - qb + P(*c));
  const uint8_t nc = Limit(*c - qb + P(*a));
  *a = na;
  *c = nc;
  return 1;
}

// Returns 1 on every path, including null planes and empty sizes. Each element's new values come
// from its old a, b and c together.
int32_t CorrectPlanes3(HalftoneContext*, uint8_t* a, uint8_t* b, uint8_t* c, int32_t width, int32_t height) {
  if (a == nullptr || b == nullptr || c == nullptr || width <= 0 || height <= 0) return 1;
  const size_t n = size_t(width) * size_t(height);
  for (size_t i = 0; i < n; ++i) {
    if (Uniform(a[i], b[i], c[i])) continue;
    const double pa = P(a[i]), rb = R(b[i]), pc = P(c[i]);
    const uint8_t na = Limit(a[i] - pa + pc);
    const uint8_t nb = Limit(b[i] + rb - pa);
    const uint8_t nc = Limit(c[i] + 2 * pc - 2 * rb);
    a[i] = na;
    b[i] = nb;
    c[i] = nc;
  }
  return 1;
}
