// Magnetic-stripe capture from the text an application prints. Byte 0:
// bit 0 glyph-index runs, bit 1 a clip, bit 2 own markers (then the first
// six parts are prefixes 1-3 and suffixes 1-3). Parts are split at 0x01;
// the other parts are consecutive TextOut runs, a byte to a character.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/settings.h"
#include "platform/unidrv/engine.h"
#include "render/pdev.h"
#include "render/tests/textrun.h"
#include "render/textcapture.h"

namespace {

// A private record filled with the library's defaults, built once and copied for each input so no
// run sees another's markers.
dc::PrivateDevMode Defaults() {
  dc::PrivateDevMode p{};
  dc::DefaultPrivateDevMode(nullptr, &p);
  return p;
}

// Copies at most 259 characters and zeroes the rest of the 260, so the marker always ends in a
// zero; length is the count copied.
void SetMarker(WCHAR (&text)[260], INT& length, const std::u16string& marker) {
  const size_t n = std::min<size_t>(marker.size(), 259);
  std::fill(std::begin(text), std::end(text), WCHAR(0));
  std::copy_n(marker.begin(), n, text);
  length = INT(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static rtest::AsciiFont font;
  static const dc::PrivateDevMode defaults = Defaults();
  if (size < 1 || size > 4096) return 0;
  const bool glyphs = data[0] & 1, clip = data[0] & 2, own = data[0] & 4;
  std::vector<std::u16string> parts(1);
  // Parts start with one empty string: bytes 04 'a' 01 'b' give parts "a" and "b", and input with
  // no 0x01 gives a single part.
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0x01) parts.emplace_back();
    else parts.back().push_back(char16_t(data[i]));
  }
  auto settings = std::make_unique<dc::PrivateDevMode>(defaults);
  size_t first = 0;
  if (own) {
    for (int t = 0; t < 3; ++t) {
      // Missing parts count as empty markers.
      auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::u16string(); };
      SetMarker(settings->Encoding.TrackPrefix[t], settings->Encoding.TrackPrefixLen[t], part(size_t(t)));
      SetMarker(settings->Encoding.TrackSuffix[t], settings->Encoding.TrackSuffixLen[t], part(size_t(t) + 3));
    }
    first = 6;
  }
  auto pdev = std::make_unique<render::RenderPdev>();
  DEVOBJ obj{};
  obj.pOEMDM = settings.get();
  obj.pdevOEM = pdev.get();
  constexpr LONG kAdvance = 12;
  LONG x = 10;
  // At most 16 runs after the markers, placed end to end from x = 10, each character 12 units
  // wide.
  for (size_t r = first; r < parts.size() && r < first + 16; ++r) {
    const std::u16string& text = parts[r];
    plat::unidrv::EngString s;
    rtest::SetTextRun(s, text, x, 50, kAdvance, glyphs);
    CLIPOBJ c{};
    c.iDComplexity = DC_RECT;
    c.rclBounds = RECTL{x, 36, x + LONG(text.size()) * kAdvance, 52};
    render::CaptureTrackText(&obj, pdev.get(), &s, &font.font, clip ? &c : nullptr);
    x += LONG(text.size()) * kAdvance;
    // Traps when any captured item on the three tracks is longer than 256, a rule the capture must
    // keep after every run.
    for (int t = 0; t < 3; ++t)
      for (const auto& item : pdev->job.items[t])
        if (item.Length > 256) __builtin_trap();
  }
  // A white buffer of 3 * 512 * 64 bytes, passed as 64 collected lines, receives the captured
  // markers.
  std::vector<BYTE> page(size_t(3) * 512 * 64, 0xFF);
  render::RestoreMarkers(pdev.get(), page.data(), page.size(), 64);
  return 0;
}
