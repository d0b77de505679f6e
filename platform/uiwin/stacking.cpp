// Stacking: topmost windows (system-modal and topmost boxes) stay above the
// others, and owned windows (modal dialogs, sheets, boxes, file choosers)
// above their owner's window. A window manager keeps them there by their
// _NET_WM_STATE_ABOVE and WM_TRANSIENT_FOR; without one, the display raises
// them again whenever another window is mapped or restacked above them.
// Windows of other programs that say they stay above (the same state) and
// override-redirect popups are left where they are.
#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <set>

#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

struct Rule {
  bool topmost = false;
  ::Window owner = 0;  // the owner's X window it is transient for
};
std::map<Fl_Window*, Rule>* g_rules = nullptr;  // display thread only
bool g_watching = false;

Atom AtomNamed(const char* name) { return XInternAtom(fl_display, name, False); }
::Window Root() { return RootWindow(fl_display, fl_screen); }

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

// Owned windows first, each above its owner (owners' owners before them),
// then the topmost ones above every mapped window that does not stay above.
// Our raises leave every rule kept, so this settles at once.
void RestackNow() {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, Root(), &root, &parent, &children, &count)) return;
  std::vector<::Window> stack(children, children + count);  // bottom to top
  if (children) XFree(children);
  auto at = [&](::Window w) { return int(std::find(stack.begin(), stack.end(), w) - stack.begin()); };
  auto raise = [&](::Window w) {
    XRaiseWindow(fl_display, w);
    stack.erase(stack.begin() + at(w));
    stack.push_back(w);
  };
  std::map<::Window, ::Window> owners;
  std::set<::Window> topmost;
  for (const auto& [window, rule] : *g_rules) {
    if (!window->shown()) continue;
    if (rule.owner) owners[fl_xid(window)] = rule.owner;
    if (rule.topmost) topmost.insert(fl_xid(window));
  }
  // How far up its owners go; a window owned by a topmost one stays above
  // too, as in Windows.
  auto depth = [&](::Window w, bool* aboveAll) {
    int d = 0;
    for (auto it = owners.find(w); it != owners.end() && d <= int(owners.size()); it = owners.find(it->second)) {
      ++d;
      if (aboveAll && topmost.count(it->second)) *aboveAll = true;
    }
    return d;
  };
  std::vector<::Window> owned;
  for (const auto& entry : owners) {
    owned.push_back(entry.first);
    bool aboveAll = false;
    depth(entry.first, &aboveAll);
    if (aboveAll) topmost.insert(entry.first);
  }
  std::sort(owned.begin(), owned.end(), [&](::Window a, ::Window b) {
    const int da = depth(a, nullptr), db = depth(b, nullptr);
    return da != db ? da < db : at(a) < at(b);
  });
  const int size = int(stack.size());
  for (::Window w : owned) {
    const int self = at(w), owner = at(owners[w]);
    if (self < size && owner < size && self < owner) raise(w);
  }
  int lowest = -1, highest = -1;
  for (int i = 0; i < size; ++i) {
    if (topmost.count(stack[size_t(i)])) {
      if (lowest < 0) lowest = i;
      continue;
    }
    if (lowest < 0) continue;  // below every topmost one of ours
    XWindowAttributes a;
    if (!XGetWindowAttributes(fl_display, stack[size_t(i)], &a) || a.map_state != IsViewable || a.override_redirect)
      continue;
    if (!MarkedAbove(stack[size_t(i)])) highest = i;
  }
  std::vector<::Window> below;
  for (int i = 0; i < highest; ++i)
    if (topmost.count(stack[size_t(i)])) below.push_back(stack[size_t(i)]);
  for (::Window w : below) raise(w);
}

void Restack() {
  if (!g_rules || g_rules->empty()) return;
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

// The owner's window, when it shows.
Fl_Window* OwnerWindow(HWND owner) {
  ModelWindow* window = owner ? ShownWindowOf(owner) : nullptr;
  return window && window->shown() && window->visible() ? window : nullptr;
}

void MarkAbove(::Window xid, bool managed) {
  Atom state = AtomNamed("_NET_WM_STATE"), above = AtomNamed("_NET_WM_STATE_ABOVE");
  if (managed) {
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
  }
}

}  // namespace

void BeforeShow(Fl_Window* window, HWND owner) {
  if (Fl_Window* o = OwnerWindow(owner)) {
    // The toolkit makes a non-modal window transient for its first window
    // before mapping it.
    Fl::first_window(o);
    window->set_non_modal();
  } else {
    window->clear_modal_states();
  }
}

void KeepAbove(Fl_Window* window, bool topmost, HWND owner) {
  if (!g_rules) g_rules = new std::map<Fl_Window*, Rule>;
  if (!window->shown()) {
    ForgetStacking(window);
    return;
  }
  Fl_Window* ownerWindow = OwnerWindow(owner);
  const ::Window ownerX = ownerWindow ? fl_xid(ownerWindow) : 0;
  auto it = g_rules->find(window);
  if (it == g_rules->end()) {
    if (!topmost && !ownerX) return;
    it = g_rules->emplace(window, Rule{}).first;
  }
  Rule& rule = it->second;
  const ::Window xid = fl_xid(window);
  bool changed = false, managed = false, asked = false;
  auto manager = [&] {
    if (!asked) managed = ManagerRuns(), asked = true;
    return managed;
  };
  if (topmost && !rule.topmost) {
    MarkAbove(xid, manager());
    changed = true;
  }
  rule.topmost = topmost;
  if (ownerX != rule.owner) {
    // Shown before its owner, or the owner's window was made again: the
    // hint follows (ShowAbove set it before mapping otherwise).
    ::Window current = 0;
    if (ownerX && !(XGetTransientForHint(fl_display, xid, &current) && current == ownerX))
      XSetTransientForHint(fl_display, xid, ownerX);
    rule.owner = ownerX;
    changed = true;
  }
  if (!rule.topmost && !rule.owner) g_rules->erase(it);
  if (changed && !manager()) {
    Watch();
    Restack();
  }
  if (changed) XFlush(fl_display);
}

void ForgetStacking(Fl_Window* window) {
  if (g_rules) g_rules->erase(window);
}

}  // namespace uiwin
