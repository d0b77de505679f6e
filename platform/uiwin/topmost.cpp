// Topmost windows (system-modal and topmost boxes) stay above the others.
// A window manager keeps them there by their _NET_WM_STATE_ABOVE; without
// one, the display raises them again whenever another window is mapped or
// restacked above them. Windows of other programs that say they stay above
// (the same state) and override-redirect popups are left where they are.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <set>

#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

std::set<Fl_Window*>* g_topmost = nullptr;  // display thread only
bool g_watching = false;

Atom AtomNamed(const char* name) { return XInternAtom(fl_display, name, False); }
::Window Root() { return RootWindow(fl_display, fl_screen); }

bool WindowManagerRuns() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(fl_display, Root(), AtomNamed("_NET_SUPPORTING_WM_CHECK"), 0, 1, False,
                                        XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                     data && count == 1;
  if (data) XFree(data);
  return found;
}

bool MarkedAbove(::Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool above = false;
  if (XGetWindowProperty(fl_display, window, AtomNamed("_NET_WM_STATE"), 0, 32, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data && format == 32) {
    const Atom wanted = AtomNamed("_NET_WM_STATE_ABOVE");
    const auto* atoms = reinterpret_cast<const long*>(data);  // format 32 comes as longs
    for (unsigned long i = 0; i < count; ++i) above = above || Atom(atoms[i]) == wanted;
  }
  if (data) XFree(data);
  return above;
}

// Another program's window may go while it is looked at: that error is
// expected, and no one else's (the display thread makes every X call).
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Raises each of ours that lies below a mapped window that does not stay
// above. Our raise restacks nothing further, so this settles at once.
void RestackNow() {
  std::set<::Window> ours;
  for (Fl_Window* w : *g_topmost)
    if (w->shown()) ours.insert(fl_xid(w));
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, Root(), &root, &parent, &children, &count)) return;
  int lowest = -1, highest = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (ours.count(children[i])) {
      if (lowest < 0) lowest = int(i);
      continue;
    }
    if (lowest < 0) continue;  // below every one of ours
    XWindowAttributes a;
    if (!XGetWindowAttributes(fl_display, children[i], &a) || a.map_state != IsViewable || a.override_redirect) continue;
    if (!MarkedAbove(children[i])) highest = int(i);
  }
  for (int i = 0; i < highest; ++i)
    if (ours.count(children[i])) XRaiseWindow(fl_display, children[i]);
  if (children) XFree(children);
}

void Restack() {
  if (!g_topmost || g_topmost->empty()) return;
  XSync(fl_display, False);
  auto* previous = XSetErrorHandler(IgnoreError);
  RestackNow();
  XSync(fl_display, False);
  XSetErrorHandler(previous);
}

int OnXEvent(void* event, void*) {
  const auto* e = static_cast<const XEvent*>(event);
  if ((e->type == MapNotify && e->xmap.event == Root()) ||
      (e->type == ConfigureNotify && e->xconfigure.event == Root()))
    Restack();
  return 0;  // the toolkit sees every event as before
}

// Stacking changes of every top-level window reach the display.
void Watch() {
  if (g_watching) return;
  g_watching = true;
  XWindowAttributes a;
  const long mask = XGetWindowAttributes(fl_display, Root(), &a) ? a.your_event_mask : 0;
  XSelectInput(fl_display, Root(), mask | SubstructureNotifyMask);
  Fl::add_system_handler(OnXEvent, nullptr);
}

}  // namespace

void KeepAbove(Fl_Window* window, bool topmost) {
  if (!g_topmost) g_topmost = new std::set<Fl_Window*>;
  if (!topmost) {
    g_topmost->erase(window);
    return;
  }
  if (!window->shown() || !g_topmost->insert(window).second) return;
  const ::Window xid = fl_xid(window);
  Atom state = AtomNamed("_NET_WM_STATE"), above = AtomNamed("_NET_WM_STATE_ABOVE");
  if (WindowManagerRuns()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // _NET_WM_STATE_ADD
    e.xclient.data.l[1] = long(above);
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(fl_display, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    // Other programs (and a window manager that starts later) read it.
    XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&above), 1);
    Watch();
    Restack();
  }
  XFlush(fl_display);
}

}  // namespace uiwin
