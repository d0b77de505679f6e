// Owner-drawn buttons and statics: the parent draws them on WM_DRAWITEM
// with a DC on the control's surface. A paint is asked for when the control
// is shown or invalidated, and arrives through the control's thread's queue.
#pragma once
#include <functional>

#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"

constexpr DWORD SS_OWNERDRAW = 0xD;
constexpr DWORD SS_TYPEMASK = 0x1F;

constexpr UINT ODT_BUTTON = 4;
constexpr UINT ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 0x1;
constexpr UINT ODA_SELECT = 0x2;
constexpr UINT ODA_FOCUS = 0x4;
constexpr UINT ODS_SELECTED = 0x1;
constexpr UINT ODS_GRAYED = 0x2;
constexpr UINT ODS_DISABLED = 0x4;
constexpr UINT ODS_CHECKED = 0x8;
constexpr UINT ODS_FOCUS = 0x10;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  uintptr_t itemData;
};

namespace plat::ui {

// Gives the DC for drawing a control (and takes it back after the
// WM_DRAWITEM). Unset: a plain DC without a surface.
struct DrawSurfaceProvider {
  std::function<HDC(HWND control)> acquire;
  std::function<void(HWND control, HDC dc)> release;
};
DrawSurfaceProvider SetDrawSurfaceProvider(DrawSurfaceProvider provider);
bool IsOwnerDrawn(HWND control);

}  // namespace plat::ui
