// The mouse from a display: routed to the window under the pointer as
// Windows routes it, WM_SETCURSOR first; and the list scroll bar.
#include <algorithm>

#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

using namespace detail;

// Lets the mouse through to what lies below (HTTRANSPARENT in Windows).
bool Transparent(const Window& w) {
  if (w.kind == Kind::Button) return (w.style & BS_TYPEMASK) == BS_GROUPBOX;
  return w.kind == Kind::Static && !(w.style & SS_NOTIFY);
}

bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The window that takes the mouse at p (in the client area of handle),
// with p made relative to its client area. Under the model lock.
uintptr_t Receiver(uintptr_t handle, POINT* p) {
  auto& m = TheModel();
  for (int depth = 0; depth < 64; ++depth) {
    auto parent = m.windows.find(handle);
    if (parent == m.windows.end()) return handle;
    std::shared_ptr<Window> hit;
    // Child dialogs (a sheet's pages) lie above the sheet's other controls;
    // among the rest the first in creation order is on top.
    for (int pass = 0; pass < 2 && !hit; ++pass)
      for (uintptr_t child : parent->second->children) {
        auto it = m.windows.find(child);
        if (it == m.windows.end()) continue;
        const Window& w = *it->second;
        if (w.destroyed || !w.visible || (w.kind == Kind::Dialog) != (pass == 0) || Transparent(w) || !Inside(w.rect, *p))
          continue;
        hit = it->second;
        break;
      }
    if (!hit || !hit->enabled) return handle;  // a disabled window's mouse goes to its parent
    p->x -= hit->rect.left;
    p->y -= hit->rect.top;
    handle = hit->handle;
  }
  return handle;
}

// The cursor this thread has once the mouse message was handled becomes
// the window's.
void KeepCursor(HWND topLevel) {
  const auto now = reinterpret_cast<uintptr_t>(ThreadCursor());
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(topLevel);
    if (!w) return;
    changed = w->cursor != now;
    w->cursor = now;
  }
  if (changed) Changed(topLevel, "cursor");
}

}  // namespace

bool MouseInput(HWND topLevel, UINT message, int x, int y, WPARAM keys) {
  if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP) return false;
  return RunOnOwner(topLevel, [=]() -> LRESULT {
    POINT p{x, y};
    HWND receiver;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      auto top = Find(topLevel);
      if (!top || top->parent != 0 || !top->visible || !top->enabled || top->disabledByBoxes != 0) return FALSE;
      if (!Inside(RECT{0, 0, top->rect.right - top->rect.left, top->rect.bottom - top->rect.top}, p)) return FALSE;
      receiver = ToHwnd(Receiver(top->handle, &p));
    }
    bool set = false;
    for (HWND w = receiver; w && !set; w = w == topLevel ? nullptr : GetParent(w))
      set = SendMessageW(w, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(receiver)),
                         MAKELPARAM(HTCLIENT, WORD(message))) != 0;
    if (!set) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    if (!PostMessageW(receiver, message, keys, MAKELPARAM(WORD(p.x), WORD(p.y)))) return FALSE;
    return PostInput(topLevel, [topLevel] { KeepCursor(topLevel); });
  }) != 0;
}

bool ScrollRows(HWND list, int top) {
  return RunOnOwner(list, [list, top]() -> LRESULT {
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      auto w = Find(list);
      if (!w || !w->enabled || !w->visible || w->kind != Kind::ListView) return FALSE;
    }
    const WORD thumb = WORD(std::clamp(top, 0, 0xFFFF));
    SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, thumb), 0);
    SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
    return TRUE;
  }) != 0;
}

}  // namespace plat::ui
