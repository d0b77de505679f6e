// Where the keyboard goes when it falls to the root window while no window
// manager runs (the window that had it closed, in this program or another;
// the window manager ended): back to the window that had it before, as a
// window manager would give it, and never to a program that did not have it.
//
// The programs keep, on the root window, the X windows that had the
// keyboard, the latest last: each notes its own windows as they get it, and
// another client's window that takes it from one of them. When the keyboard
// is on the root, the latest of them still shown is the one it goes back to,
// and only the program that owns that window takes it.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

constexpr size_t kKept = 32;  // windows the history keeps

Atom HistoryAtom() { return XInternAtom(fl_display, "_V350_KEYBOARD_HISTORY", False); }
Window Root() { return RootWindow(fl_display, fl_screen); }

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// X requests about windows that may be gone: their errors are dropped.
class Quiet {
 public:
  Quiet() {
    XSync(fl_display, False);
    previous_ = XSetErrorHandler(IgnoreErrors);
  }
  ~Quiet() {
    XSync(fl_display, False);
    XSetErrorHandler(previous_);
  }

 private:
  XErrorHandler previous_;
};

std::vector<Window> History() {
  std::vector<Window> windows;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(fl_display, Root(), HistoryAtom(), 0, kKept, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data && type == XA_WINDOW && format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // Xlib widens format 32 to long
    windows.assign(items, items + count);
  }
  if (data) XFree(data);
  return windows;
}

// The window becomes the latest that had the keyboard. The server is held
// while the list is read and written: several programs note at once.
void Note(Window window) {
  if (!window) return;
  const std::vector<Window> seen = History();
  if (!seen.empty() && seen.back() == window) return;
  XGrabServer(fl_display);
  std::vector<Window> windows = History();
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
  windows.push_back(window);
  if (windows.size() > kKept) windows.erase(windows.begin(), windows.end() - long(kKept));
  std::vector<unsigned long> items(windows.begin(), windows.end());
  XChangeProperty(fl_display, Root(), HistoryAtom(), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), int(items.size()));
  XUngrabServer(fl_display);
  XFlush(fl_display);
}

ModelWindow* Ours(Window window) {
  for (ModelWindow* w : ShownWindows())
    if (w->shown() && fl_xid(w) == window) return w;
  return nullptr;
}

// The window manager's check window, when its root mark names one.
Window ManagerCheck() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window check = 0;
  if (XGetWindowProperty(fl_display, Root(), XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && type == XA_WINDOW && format == 32 && count == 1)
    check = Window(*reinterpret_cast<const unsigned long*>(data));
  if (data) XFree(data);
  return check;
}

// The keyboard is on no program's window: the root, the pointer's window,
// nowhere, or a window manager's own window (where it parks the keyboard).
bool OnNoProgram(Window focus) {
  return focus == None || focus == PointerRoot || focus == Root() || (focus && focus == ManagerCheck());
}

Window Focus() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(fl_display, &focus, &revert);
  return focus;
}

bool Viewable(Window window) {
  Quiet quiet;
  XWindowAttributes a{};
  return XGetWindowAttributes(fl_display, window, &a) && a.map_state == IsViewable;
}

// The window gets the keyboard, or the dialog or box it waits for.
void GiveTo(ModelWindow* w) {
  if (w->enabled() || !BringOwnedForward(w->hwnd())) FocusWithoutManager(w);
}

// The keyboard on the root goes back to the latest window still shown that
// had it, when that one is this program's; with no such window at all, to
// this program's topmost window when asked.
void KeyboardBack(bool elseTopmost) {
  if (ManagerRuns() || !OnNoProgram(Focus())) return;
  const std::vector<Window> windows = History();
  for (auto at = windows.rbegin(); at != windows.rend(); ++at) {
    if (!Viewable(*at)) continue;
    if (ModelWindow* w = Ours(*at)) GiveTo(w);
    return;
  }
  if (elseTopmost) FocusTopmostWithoutManager();
}

// The window manager's check window, watched for its end.
Window g_watchedCheck = 0;

void WatchManagerCheck() {
  const Window check = ManagerCheck();
  if (check == g_watchedCheck) return;
  g_watchedCheck = check;
  if (!check) return;
  Quiet quiet;
  XSelectInput(fl_display, check, StructureNotifyMask);
}

// A window manager that ends gives our windows back to the root, each
// mapped again; it may still run while it does so, and its check window
// goes last.
void AfterManagerEnded(const XEvent* e) {
  static Window given = 0;  // given back to the root, not yet mapped again
  if (e->type == ReparentNotify && e->xreparent.event == e->xreparent.window) {
    given = e->xreparent.parent == Root() ? e->xreparent.window : 0;
  } else if (e->type == MapNotify && e->xmap.event == e->xmap.window && e->xmap.window == given) {
    given = 0;
    KeyboardBack(false);
  } else if (e->type == DestroyNotify && e->xdestroywindow.window == g_watchedCheck && g_watchedCheck) {
    g_watchedCheck = 0;
    KeyboardBack(false);
  }
}

bool Real(const XFocusChangeEvent& f) {
  return (f.mode == NotifyNormal || f.mode == NotifyWhileGrabbed) && f.detail != NotifyPointer;
}

int OnKeyboardEvent(void* event, void*) {
  const auto* e = static_cast<const XEvent*>(event);
  AfterManagerEnded(e);
  if (e->type == PropertyNotify && e->xproperty.window == Root() &&
      e->xproperty.atom == XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False))
    WatchManagerCheck();
  if (e->type != FocusIn && e->type != FocusOut) return 0;
  const XFocusChangeEvent& f = e->xfocus;
  if (!Real(f)) return 0;
  if (f.window == Root()) {
    // The keyboard fell to the root (or to the pointer's window, or nowhere).
    if (e->type == FocusIn &&
        (f.detail == NotifyInferior || f.detail == NotifyPointerRoot || f.detail == NotifyDetailNone))
      KeyboardBack(false);
    return 0;
  }
  if (!Ours(f.window)) return 0;
  if (e->type == FocusIn) {
    // Noted while it still has the keyboard: a late event does not put it
    // after the window that took the keyboard since.
    if (f.detail != NotifyPointerRoot && f.detail != NotifyDetailNone && Focus() == f.window) Note(f.window);
  } else if (f.detail != NotifyInferior) {
    // Taken by another client's window: that one had it after ours.
    const Window focus = Focus();
    if (!OnNoProgram(focus) && !Ours(focus)) Note(focus);
  }
  return 0;  // FLTK sees it too
}

}  // namespace

bool HadKeyboard(Fl_Window* window) {
  if (!window->shown()) return false;
  const Window focus = Focus(), self = fl_xid(window);
  if (focus == self) return true;
  if (!OnNoProgram(focus)) return false;
  const std::vector<Window> windows = History();
  return !windows.empty() && windows.back() == self;
}

void KeyboardBackAfterClose(Fl_Window* owner) {
  if (owner) FocusWithoutManager(owner);
  else KeyboardBack(true);
}

void WatchKeyboard() {
  XWindowAttributes a{};
  XGetWindowAttributes(fl_display, Root(), &a);
  XSelectInput(fl_display, Root(), a.your_event_mask | FocusChangeMask | PropertyChangeMask);
  WatchManagerCheck();
  Fl::add_system_handler(OnKeyboardEvent, nullptr);
}

}  // namespace uiwin
