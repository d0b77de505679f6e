// The window manager's side of real windows: the work area of the primary
// screen, moves by the user or the window manager reported to the model,
// programs' moves followed, each top-level window's X window kept in the
// window-title registry, and windows brought to the front (EWMH
// _NET_ACTIVE_WINDOW when a window manager supports it, else a raise).
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>

#include "platform/ui/display.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/uiwin.h"
#include "platform/windowtitles.h"

namespace uiwin {

namespace {

// X errors of a request for a window that may be gone (another process's,
// a stale property) are expected: they are caught, not reported.
class TrapErrors {
 public:
  TrapErrors() {
    XSync(fl_display, False);
    failed_ = false;
    previous_ = XSetErrorHandler(Trap);
  }
  ~TrapErrors() {
    XSync(fl_display, False);
    XSetErrorHandler(previous_);
  }
  bool failed() {
    XSync(fl_display, False);
    return failed_;
  }

 private:
  static int Trap(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;  // display thread only
  XErrorHandler previous_;
};

Atom AtomOf(const char* name) { return XInternAtom(fl_display, name, False); }

// A property of 32-bit items (CARDINAL, WINDOW or ATOM), empty when missing.
std::vector<unsigned long> Property(Window window, const char* name, Atom type) {
  std::vector<unsigned long> items;
  TrapErrors trap;
  Atom actualType = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, window, AtomOf(name), 0, 1024, False, type, &actualType, &format, &count, &after,
                         &data) == Success &&
      data && actualType == type && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);  // Xlib widens format 32 to long
    items.assign(values, values + count);
  }
  if (data) XFree(data);
  if (trap.failed()) items.clear();
  return items;
}

// A window manager that follows EWMH and takes _NET_ACTIVE_WINDOW.
bool ManagerActivates() {
  if (!ManagerRuns()) return false;
  const auto supported = Property(RootWindow(fl_display, fl_screen), "_NET_SUPPORTED", XA_ATOM);
  return std::find(supported.begin(), supported.end(), AtomOf("_NET_ACTIVE_WINDOW")) != supported.end();
}

// The primary screen's part of the desktop's work area, else the screen.
RECT WorkArea() {
  int x = 0, y = 0, w = 0, h = 0;
  Fl::screen_xywh(x, y, w, h, 0);
  RECT area{LONG(x), LONG(y), LONG(x + w), LONG(y + h)};
  const Window root = RootWindow(fl_display, fl_screen);
  const auto areas = Property(root, "_NET_WORKAREA", XA_CARDINAL);
  const auto desktop = Property(root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
  const size_t index = desktop.size() == 1 && (desktop[0] + 1) * 4 <= areas.size() ? desktop[0] * 4 : 0;
  if (areas.size() < index + 4) return area;
  const RECT work{LONG(areas[index]), LONG(areas[index + 1]), LONG(areas[index] + areas[index + 2]),
                  LONG(areas[index + 1] + areas[index + 3])};
  const RECT both{std::max(area.left, work.left), std::max(area.top, work.top), std::min(area.right, work.right),
                  std::min(area.bottom, work.bottom)};
  return both.left < both.right && both.top < both.bottom ? both : area;
}

int OnRootProperty(void* event, void*) {
  const auto* e = static_cast<const XEvent*>(event);
  if (e->type != PropertyNotify || e->xproperty.window != RootWindow(fl_display, fl_screen)) return 0;
  if (e->xproperty.atom == AtomOf("_NET_WORKAREA") || e->xproperty.atom == AtomOf("_NET_CURRENT_DESKTOP"))
    plat::ui::SetDisplayWorkArea(WorkArea());
  return 0;  // FLTK sees it too
}

// Brings an X window to the front: the window manager activates it, or
// without one it is raised (and a window of this process focused).
void Activate(Window window, bool own) {
  if (!window) return;
  const Window root = RootWindow(fl_display, fl_screen);
  TrapErrors trap;
  if (ManagerActivates()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = AtomOf("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // asked by an application, for its user's action
    e.xclient.data.l[1] = long(fl_event_time);
    Window focused = None;
    int revert = 0;
    XGetInputFocus(fl_display, &focused, &revert);
    e.xclient.data.l[2] = focused == PointerRoot ? None : long(focused);
    XSendEvent(fl_display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    XRaiseWindow(fl_display, window);
    XWindowAttributes a{};
    if (own && XGetWindowAttributes(fl_display, window, &a) && a.map_state == IsViewable)
      XSetInputFocus(fl_display, window, RevertToParent, CurrentTime);
  }
  XFlush(fl_display);
}

}  // namespace

// Its check window names itself: a property left by one that ended (its
// window gone, or another's by now) does not.
bool ManagerRuns() {
  const Window root = RootWindow(fl_display, fl_screen);
  const auto check = Property(root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  if (check.size() != 1 || !check[0]) return false;
  const auto self = Property(Window(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
  return self.size() == 1 && self[0] == check[0];
}

void ActivateWindow(Fl_Window* window) {
  if (window->shown()) Activate(fl_xid(window), true);
}

void WatchWindowManager() {
  const Window root = RootWindow(fl_display, fl_screen);
  XWindowAttributes a{};
  XGetWindowAttributes(fl_display, root, &a);
  XSelectInput(fl_display, root, a.your_event_mask | PropertyChangeMask);
  Fl::add_system_handler(OnRootProperty, nullptr);
  plat::ui::SetDisplayWorkArea(WorkArea());
  WatchKeyboard();
  plat::ui::SetForegroundHandler([](HWND own, uint64_t xWindow) {
    RunOnDisplay([own, xWindow] {
      if (!own) {
        Activate(Window(xWindow), false);
      } else if (ModelWindow* window = ShownWindowOf(own); window && window->shown()) {
        Activate(fl_xid(window), true);
      }
    });
  });
}

// The model's own moves show; the echoes of the user's moves reported
// before do not move the window back.
void ModelWindow::FollowModelPosition(const RECT& rect) {
  const POINT want{rect.left, rect.top};
  for (size_t i = 0; i < reported_.size(); ++i)
    if (reported_[i].x == want.x && reported_[i].y == want.y) {
      reported_.erase(reported_.begin(), reported_.begin() + long(i) + 1);
      modelPosition_ = want;
      return;
    }
  if (want.x == modelPosition_.x && want.y == modelPosition_.y) return;
  modelPosition_ = want;
  reported_.clear();
  if (x() == want.x && y() == want.y) return;
  following_ = true;
  position(want.x, want.y);
  following_ = false;
}

// A move that did not come from the model (the user dragging the title
// bar, the window manager placing the window) becomes the window's new
// position in the model, on its own thread.
void ModelWindow::resize(int X, int Y, int W, int H) {
  const bool moved = X != x() || Y != y();
  Fl_Double_Window::resize(X, Y, W, H);
  if (!moved || following_ || !shown()) return;
  if (reported_.empty() && X == modelPosition_.x && Y == modelPosition_.y) return;
  reported_.push_back(POINT{LONG(X), LONG(Y)});
  if (reported_.size() > 64) reported_.pop_front();
  const HWND hwnd = hwnd_;
  plat::ui::PostInput(hwnd, [hwnd, X, Y] {
    SetWindowPos(hwnd, nullptr, X, Y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

// The registry keeps the X window of a shown window (0 once hidden).
void ModelWindow::NoteXWindow() {
  const uint64_t xWindow = shown() ? uint64_t(fl_xid(this)) : 0;
  if (xWindow == noted_) return;
  noted_ = xWindow;
  // Published once the server has made it: another client may use it at once.
  if (xWindow) XSync(fl_display, False);
  plat::SetWindowXid(uint64_t(reinterpret_cast<uintptr_t>(hwnd_)), xWindow);
}

}  // namespace uiwin
