// Dialog templates as data. In a module's resource table (platform/
// resources.h) a dialog's entry points at its DialogTemplate.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace plat::ui {

// One control of a dialog template. Positions are dialog units.
struct ControlTemplate {
  WORD id;
  const char16_t* windowClass;  // "Button", "Edit", "Static", "ComboBox", "SysListView32", ...
  const char16_t* text;         // may be nullptr
  SHORT x, y, cx, cy;
  DWORD style;  // WS_* | the class's own styles
  DWORD exStyle;
};

struct DialogTemplate {
  WORD id;
  const char16_t* caption;
  const char16_t* fontName;  // recorded, not used for layout
  WORD fontPoints;
  SHORT x, y, cx, cy;  // dialog units
  DWORD style;
  DWORD exStyle;
  const ControlTemplate* controls;
  size_t controlCount;
};

}  // namespace plat::ui

