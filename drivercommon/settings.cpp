/*
 * Builds, repairs and reconciles the private settings record. DefaultPrivateDevMode zeroes the
 * record, writes the header and fixed values, and sets the resolution before sizing both sides to
 * the landscape printable area through DefaultSide. It also fills the magnetic encoding texts and
 * clamps the user card size. ValidatePrivateDevMode runs Fix over checked fields, so an
 * out-of-range value takes a fixed reset value. ReconcileSettings edits a local copy with the
 * BlackSet presets chosen from the old and new ribbon, split mode and duplex, then writes that
 * copy back in one step.
 */
#include "drivercommon/settings.h"

#include <cstring>

#include "drivercommon/publicsettings.h"
#include "platform/text.h"

namespace dc {

namespace {

using fm::SideSettings;

// Both dimensions fall back together whenever either one leaves its range.
constexpr SHORT kUserWidth = 540, kUserLength = 856;

void SetText(WCHAR* dst, size_t cap, std::u16string_view text) { plat::CopyBounded(dst, cap, text); }

// Width 700 with length 900 fails the width check and becomes 540 x 856, although the length was
// in range.
void CheckUserCardSize(PrivateDevMode& r) {
  if (r.UserCardWidth < 500 || r.UserCardWidth > 600 || r.UserCardLength < 800 || r.UserCardLength > 950) {
    r.UserCardWidth = kUserWidth;
    r.UserCardLength = kUserLength;
  }
}

// The memset zeroes every field not named here. The three Brightness to Sharpness values come from
// preset 1, giving 0, 0, 0 and 3.
void DefaultSide(SideSettings& s, SHORT w, SHORT h) {
  std::memset(&s, 0, sizeof s);
  s.BlackMode = 0;
  s.HalftoneMethod = 0;
  s.ColorStyle = 1;
  s.StylePresets[0] = {20, 40, 20, 3};
  s.StylePresets[1] = {0, 0, 0, 3};
  s.StylePresets[2] = {0, 0, 0, 3};
  const fm::StylePreset& p = s.StylePresets[s.ColorStyle];
  s.Brightness = p.Brightness;
  s.Contrast = p.Contrast;
  s.Chroma = p.Chroma;
  s.Sharpness = p.Sharpness;
  s.ReservedToggle = 0;
  s.ReservedLevel = 10;
  s.UseBlackRibbon = 1;
  s.BlackKOnly = 1;
  // 1 x 1 placeholders at the origin, inside any non-empty area.
  for (auto& a : s.NoBlackArea) a = {0, 0, 1, 1};
  s.BlackArea = {0, 0, w, h};
  s.BlackText = 1;
  s.BlackFigure = 1;
  s.BlackInColorImage = 0;
  s.BlackInMonoImage = 1;
  s.ReservedBlock.Rects[0] = {0, 0, w, h};
  for (int i = 1; i < 6; ++i) s.ReservedBlock.Rects[i] = {0, 0, 1, 1};
  s.ColorPanelOn = 1;
  s.HalftoneParam = 12;
  s.UseWatermark = 1;
  const BYTE values[4] = {255, 255, 255, 180};
  const SHORT coverage[4] = {1, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    s.Layers[i].Value = values[i];
    s.Layers[i].Coverage = coverage[i];
    s.Layers[i].Color = 1;
    s.Layers[i].Halftone = 1;
  }
  s.ResolutionBits = 0x101;
  s.BlackPanelOn = 1;
}

// Compares through int so one template serves SHORT and INT fields; a value of 0x4444 (17476) in
// Brightness exceeds 100 and resets to 0.
template <typename T>
void Fix(T& v, int lo, int hi, int reset) {
  if (int(v) < lo || int(v) > hi) v = T(reset);
}

// Rectangle {left, top, width, height}: origin inside the area, size up to
// the area's, sizes below `minSize` reset to the full area.
void FixRect(fm::Rect16& r, int w, int h, int minSize) {
  // With an area 1000 wide, Left may be 0 to 999. A Width of 0 stands under minSize 0 but becomes
  // 1000 under minSize 1.
  Fix(r.Left, 0, w - 1, 0);
  Fix(r.Top, 0, h - 1, 0);
  Fix(r.Width, minSize, w, w);
  Fix(r.Height, minSize, h, h);
}

// Only the listed fields are checked; the texts are cut at their last character so each stays
// terminated.
void ValidateSide(SideSettings& s, int w, int h) {
  Fix(s.HalftoneMethod, 0, 4, 0);
  Fix(s.Brightness, -100, 100, 0);
  Fix(s.Contrast, -100, 100, 0);
  Fix(s.Chroma, -100, 100, 0);
  Fix(s.ReservedToggle, 0, 1, 0);
  Fix(s.ReservedLevel, 0, 22, 10);
  s.ReservedText[259] = 0;
  Fix(s.UseBlackRibbon, 0, 1, 1);
  Fix(s.BlackKOnly, 0, 1, 0);
  Fix(s.BlackCmy, 0, 1, 0);
  Fix(s.BlackCmyAndK, 0, 1, 1);
  FixRect(s.BlackArea, w, h, 0);
  for (auto& on : s.NoBlackAreaOn) Fix(on, 0, 1, 0);
  for (auto& a : s.NoBlackArea) FixRect(a, w, h, 0);
  auto& rb = s.ReservedBlock;
  Fix(rb.Flag, 0, 1, 0);
  for (auto& r : rb.Rects) FixRect(r, w, h, 1);
  Fix(rb.Flag684, 0, 1, 0);
  Fix(rb.Flag686, 0, 1, 0);
  Fix(rb.Flag1216, 0, 1, 0);
  Fix(rb.Vertical1, 0, h - 1, 0);
  Fix(rb.Vertical2, 0, h - 1, 0);
  Fix(rb.Horizontal1, 0, w - 1, 0);
  Fix(rb.Horizontal2, 0, w - 1, 0);
  rb.Path1[259] = 0;
  rb.Path2[259] = 0;
}

// The initializer order below follows the field order: ribbon, mode, color panel, the three black
// choices, then the black panel.
struct BlackSet {
  SHORT UseBlackRibbon, BlackMode;
  DWORD ColorPanelOn;
  SHORT BlackKOnly, BlackCmyAndK, BlackCmy;
  DWORD BlackPanelOn;
};
constexpr BlackSet kStandard = {1, 0, 1, 1, 0, 0, 1};
constexpr BlackSet kKOnly = {1, 1, 0, 1, 0, 0, 1};
constexpr BlackSet kCmy = {0, 0, 1, 0, 0, 1, 0};

// `keepBlackMode` lets the YMCKK split path change the other fields while BlackMode stays as the
// user set it.
void Apply(SideSettings& s, const BlackSet& set, bool keepBlackMode = false) {
  s.UseBlackRibbon = set.UseBlackRibbon;
  if (!keepBlackMode) s.BlackMode = set.BlackMode;
  s.ColorPanelOn = set.ColorPanelOn;
  s.BlackKOnly = set.BlackKOnly;
  s.BlackCmyAndK = set.BlackCmyAndK;
  s.BlackCmy = set.BlackCmy;
  s.BlackPanelOn = set.BlackPanelOn;
}

// The landscape printable area W x H at the record's resolution; a W too
// large for the 16-bit area fields counts as 0.
void LandscapeArea(const PrivateDevMode& r, int& w, int& h) {
  // Values above 32767 become 0 so that the SHORT casts in DefaultSide and the int ranges in
  // ValidateSide never see a wrapped value.
  PrintableArea area{};
  GetPrintableArea(&r, 0, DMORIENT_LANDSCAPE, &area);
  w = area.Width > 32767 ? 0 : area.Width;
  h = area.Height > 32767 ? 0 : area.Height;
}

bool IsKOnlyRibbon(int ribbon) { return ribbon == kRibbonKOnly || ribbon == kRibbonWhite; }
// With a split, the special panel of these ribbons goes with the front.
bool LayerOnFront(int ribbon) { return ribbon == kRibbonYmcfk || ribbon == kRibbonYmcsk; }

}  // namespace

INT DefaultPrivateDevMode(HANDLE /*printer*/, PrivateDevMode* record) {
  // A null record is left as it is and gives -1.
  if (!record) return -1;
  PrivateDevMode& r = *record;
  std::memset(&r, 0, sizeof r);
  r.Header = {kPrivateDevModeSize, kPrivateDevModeSignature, kPrivateDevModeVersion};
  r.Rotate = 0;
  r.Unit = 1;
  // Set before LandscapeArea, because the printable area is computed at the record's resolution.
  r.Resolution = 600;
  r.Reserved22124 = 0;

  int w = 0, h = 0;
  LandscapeArea(r, w, h);
  for (auto& side : r.Graphic) DefaultSide(side, SHORT(w), SHORT(h));

  r.ColorMode = 0;
  r.Duplex = 2;
  r.RibbonMode = 0;
  r.RibbonHVal = 255;
  r.AutoRbCheck = 1;
  r.Ribbon = 0;
  r.PrinterInfoWord.Set(0x170004E7);
  r.SupportedRibbons.Set(0x170004E7);
  r.Reserved22096.Set(0x170000E0);
  r.DuplexUnit = 1;
  r.IsSmEnable = 1;
  r.IsMnlEjectCrd = 1;
  r.LockOrientation = 0;
  r.LockedOrientation = 2;
  r.LockedDuplex = 1;
  r.ColorManagement = 258;

  EncodingSettings& e = r.Encoding;
  e.Coercivity = 1;
  // Each prefix is StartChars followed by that track's start sentinel, so track 0 gets "~%", and
  // each suffix is the end sentinel "?".
  SetText(e.StartChars, 260, u"~");
  const char16_t* start[3] = {u"%", u";", u"#"};
  for (int t = 0; t < 3; ++t) {
    SetText(e.StartSentinel[t], 260, start[t]);
    SetText(e.EndSentinel[t], 260, u"?");
    std::u16string prefix(plat::ViewOf(e.StartChars));
    prefix += plat::ViewOf(e.StartSentinel[t]);
    e.TrackPrefixLen[t] = INT(plat::CopyBounded(e.TrackPrefix[t], prefix));
    e.TrackSuffixLen[t] = INT(plat::CopyBounded(e.TrackSuffix[t], plat::ViewOf(e.EndSentinel[t])));
  }
  // After the memset both sizes are 0 and out of range, so this sets the 540 x 856 defaults.
  CheckUserCardSize(r);
  return 0;
}

INT ValidatePrivateDevMode(PrivateDevMode* record, const DEVMODEW* /*publicDevMode*/) {
  if (!record) return -1;
  PrivateDevMode& r = *record;
  Fix(r.PaperSize, 0, 3, 0);
  Fix(r.ColorMode, 0, 3, 0);
  Fix(r.UseBack, 0, 3, 0);
  Fix(r.Duplex, 1, 2, 2);
  Fix(r.Rotate, 0, 4, 0);
  Fix(r.Unit, 0, 2, 0);
  for (auto& side : r.Graphic) {
    // Recomputed for each side from the same record, so both sides are repaired against the same
    // area.
    int w = 0, h = 0;
    LandscapeArea(r, w, h);
    ValidateSide(side, w, h);
  }
  r.Password[19] = 0;
  Fix(r.Changed, 0, 1, 0);
  CheckUserCardSize(r);
  return 0;
}

// Ribbons 24, 25 and 26 share slot 2; any ribbon not listed has no layer slot.
INT RibbonLayerSlot(INT ribbon) {
  switch (ribbon) {
    case 5: return 0;
    case 7: return 1;
    case 24: case 25: case 26: return 2;
    case 6: return 3;
    case 28: return 4;
    default: return -1;
  }
}

INT ReconcileSettings(const DEVMODEW* newPublic, const DEVMODEW* previousPublic, PrivateDevMode* newRecord,
                      const PrivateDevMode* previous) {
  // Returns before touching `newRecord`.
  if (!newPublic || !previousPublic || !newRecord || !previous) return 0;
  const int b = previous->Ribbon;
  const int previousMode = previous->RibbonMode;
  const bool previousOneSided = previousPublic->dmDuplex == DMDUP_SIMPLEX;
  const bool oneSided = newPublic->dmDuplex == DMDUP_SIMPLEX;

  // Every change goes to this copy and lands in `newRecord` only through the final memcpy.
  PrivateDevMode c;
  std::memcpy(&c, newRecord, sizeof c);
  const int a = c.Ribbon;
  SideSettings& front = c.Graphic[0];
  SideSettings& back = c.Graphic[1];
  const bool hasSlot = RibbonLayerSlot(a) != -1;

  // A ribbon without a slot turns the watermark off on both sides. Moving to a different ribbon
  // with a slot turns it on; keeping the same ribbon keeps the user's choice.
  if (!hasSlot) {
    front.UseWatermark = back.UseWatermark = 0;
  } else if (a != b) {
    front.UseWatermark = back.UseWatermark = 1;
  }

  // One-sided printing changes only the front. Leaving a split duplex job restores the standard
  // set first, then the ribbon-specific set overrides it.
  if (oneSided) {
    if (previousMode == 1 && !previousOneSided) Apply(front, kStandard);
    if (IsKOnlyRibbon(a)) Apply(front, kKOnly);
    if (a == kRibbonYmcs) Apply(front, kCmy);
  } else if (IsKOnlyRibbon(a) || a == kRibbonYmcs) {
    if (c.RibbonMode == 1) c.RibbonMode = 0;
    const BlackSet& set = a == kRibbonYmcs ? kCmy : kKOnly;
    Apply(front, set);
    Apply(back, set);
  } else if (c.RibbonMode == 1) {
    // In split mode the back prints K only. The front drops K unless the ribbon is YMCKK, where
    // standard is applied only when split mode was just entered.
    if (a != kRibbonYmckk)
      Apply(front, kCmy);
    else if (previousOneSided || previousMode != 1)
      Apply(front, kStandard, /*keepBlackMode=*/true);
    Apply(back, kKOnly);
    // Only the side that does not carry the special panel loses the watermark.
    if (hasSlot) (LayerOnFront(a) ? back : front).UseWatermark = 0;
  } else if (previousMode == 1) {
    Apply(front, kStandard);
    Apply(back, kStandard);
    if (hasSlot) (LayerOnFront(a) ? back : front).UseWatermark = 1;
  } else if (a != b) {
    if (b == kRibbonYmcs) {
      Apply(front, kStandard);
      Apply(back, kStandard);
    } else if (IsKOnlyRibbon(b)) {
      front.ColorPanelOn = back.ColorPanelOn = 1;
      front.BlackPanelOn = back.BlackPanelOn = 1;
    }
  }

  // Runs after the branches above, so switching to YMCKK always forces split mode on with a
  // standard front and a K-only back.
  if (a != b && a == kRibbonYmckk) {
    c.RibbonMode = 1;
    Apply(front, kStandard);
    Apply(back, kKOnly);
  }
  // Leaving YMCS brings K-panel black and both panels back on each side.
  if (b == kRibbonYmcs && a != kRibbonYmcs) {
    for (SideSettings* s : {&front, &back}) {
      s->BlackKOnly = 1;
      s->BlackCmyAndK = 0;
      s->BlackCmy = 0;
      s->ColorPanelOn = 1;
      s->BlackPanelOn = 1;
    }
  }
  // Applied last, so a K-only ribbon always ends with the color panel off on both sides.
  if (IsKOnlyRibbon(a)) {
    for (SideSettings* s : {&front, &back}) {
      s->BlackKOnly = 1;
      s->ColorPanelOn = 0;
      s->BlackPanelOn = 1;
    }
  }
  std::memcpy(newRecord, &c, sizeof c);
  return 1;
}

}  // namespace dc
