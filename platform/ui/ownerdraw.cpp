/*
 * Paints owner-drawn buttons and statics. SchedulePaint picks a window and its direct owner-drawn
 * children, then posts one WM_PAINT per control. A control that is already pending is skipped.
 * PaintControl clears the control's pending mark, fills a DRAWITEMSTRUCT from the model and sends
 * WM_DRAWITEM to the parent. Drawing goes to a surface from the installed provider, or to a local
 * blank DC if there is none. The model mutex and the paint mutex are each taken and released
 * separately, never held together.
 */
#include "platform/ui/ownerdraw.h"

#include <mutex>
#include <set>

#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

// pending holds handles whose WM_PAINT was posted but not yet handled; mutex guards it and
// provider.
struct PaintState {
  std::mutex mutex;
  std::set<uintptr_t> pending;
  DrawSurfaceProvider provider;
};
PaintState& ThePaintState() {
  // Allocated once and never deleted, so no destructor runs for it at exit.
  static auto* s = new PaintState;
  return *s;
}

bool OwnerDrawn(const detail::Window& w) {
  return (w.kind == detail::Kind::Button && (w.style & BS_TYPEMASK) == BS_OWNERDRAW) ||
         (w.kind == detail::Kind::Static && (w.style & SS_TYPEMASK) == SS_OWNERDRAW);
}

}  // namespace

DrawSurfaceProvider SetDrawSurfaceProvider(DrawSurfaceProvider provider) {
  std::lock_guard<std::mutex> lock(ThePaintState().mutex);
  // After the swap the parameter holds the previous provider, which is returned.
  std::swap(ThePaintState().provider, provider);
  return provider;
}

bool IsOwnerDrawn(HWND control) {
  std::lock_guard<std::mutex> lock(detail::TheModel().mutex);
  auto w = detail::Find(control);
  return w && OwnerDrawn(*w);
}

}  // namespace plat::ui

namespace plat::ui::detail {

void SchedulePaint(HWND hwnd) {
  std::vector<HWND> targets;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return;
    if (OwnerDrawn(*w)) targets.push_back(hwnd);
    for (uintptr_t ch : w->children)
      if (auto c = Find(ToHwnd(ch)); c && OwnerDrawn(*c)) targets.push_back(ToHwnd(ch));
  }
  for (HWND t : targets) {
    {
      std::lock_guard<std::mutex> lock(ThePaintState().mutex);
      // insert reports false when the handle is already pending, so no second WM_PAINT is posted.
      if (!ThePaintState().pending.insert(FromHwnd(t)).second) continue;  // one paint at a time
    }
    // A failed post unmarks the control so a later SchedulePaint can try again.
    if (!PostMessageW(t, WM_PAINT, 0, 0)) {
      std::lock_guard<std::mutex> lock(ThePaintState().mutex);
      ThePaintState().pending.erase(FromHwnd(t));
    }
  }
}

void PaintControl(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(ThePaintState().mutex);
    // Cleared before drawing, so a paint requested during drawing posts anew.
    ThePaintState().pending.erase(FromHwnd(hwnd));
  }
  DRAWITEMSTRUCT dis{};
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w || !OwnerDrawn(*w) || !w->visible) return;
    // Every ancestor up to the top must be visible.
    for (auto p = w->parent ? Find(ToHwnd(w->parent)) : nullptr; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
      if (!p->visible) return;  // drawn when its dialog shows
    dis.CtlType = w->kind == Kind::Button ? ODT_BUTTON : ODT_STATIC;
    dis.CtlID = UINT(w->id);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (w->enabled ? 0 : ODS_DISABLED) | (TheModel().focus == w->handle ? ODS_FOCUS : 0) |
                    (w->check == BST_CHECKED ? ODS_SELECTED : 0);
    dis.hwndItem = hwnd;
    dis.rcItem = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  }
  DrawSurfaceProvider provider;
  {
    std::lock_guard<std::mutex> lock(ThePaintState().mutex);
    provider = ThePaintState().provider;
  }
  // Fallback surface; only a DC the provider acquired is handed back to release.
  HDC__ plain;
  dis.hDC = provider.acquire ? provider.acquire(hwnd) : nullptr;
  const bool provided = dis.hDC != nullptr;
  if (!provided) dis.hDC = &plain;
  NotifyParent(hwnd, WM_DRAWITEM, dis.CtlID, LPARAM(&dis));
  if (provided && provider.release) provider.release(hwnd, dis.hDC);
}

}  // namespace plat::ui::detail
