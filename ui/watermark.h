// The "Watermarks Setting" sheet: one layer page per special panel of the
// ribbon (WatermarkSheet itself is declared in ui/sharedpages.h).
#pragma once
#include "platform/types.h"

namespace ui {

// The special-panel bits of ribbon codes 0..28 (0 for any other code).
constexpr DWORD kPanelH = 0x20, kPanelI = 0x80, kPanelS = 0x2000, kPanelF = 0x400;
DWORD PanelMaskTable(INT ribbon);

// The layer pages' template and controls.
enum : int {
  kLayerTemplate = 1181,
  kLayerValue = 1012,
  kLayerCoverage = 1492,
  kLayerColor = 1493,
  kLayerHalftone = 1494,
  kLayerPath = 1495,
  kLayerBrowse = 1496,
  kLayerClear = 1501,
  kLayerPreview = 1502,
  kLayerPathLabel = 1173,
};

}  // namespace ui
