// Window manners as Windows users know them: the dotted focus rectangle,
// dialogs marked as such to the window manager (no minimise or maximise
// unless the style asks), the keyboard for a window shown without a window
// manager (and for the window below one that closed with it), and a click
// on a modal dialog's disabled owner bringing the dialog back.
#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <vector>

#include "platform/ui/winuser.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

Atom AtomNamed(const char* name) { return XInternAtom(fl_display, name, False); }

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

void DrawFocusRect(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return;
  fl_color(FL_BLACK);
  // Every other pixel, as Windows draws it.
  for (int i = 0; i < w; i += 2) {
    fl_point(x + i, y);
    fl_point(x + i, y + h - 1);
  }
  for (int i = 0; i < h; i += 2) {
    fl_point(x, y + i);
    fl_point(x + w - 1, y + i);
  }
}

void MarkWindowKind(Fl_Window* window, DWORD style) {
  if (!window->shown()) return;
  const ::Window xid = fl_xid(window);
  // A dialog, unless it has a minimise box (a program's main window).
  Atom type = AtomNamed((style & WS_MINIMIZEBOX) ? "_NET_WM_WINDOW_TYPE_NORMAL" : "_NET_WM_WINDOW_TYPE_DIALOG");
  XChangeProperty(fl_display, xid, AtomNamed("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  // Motif hints: functions and decorations (the buttons of the title bar).
  // Openbox takes only resize and move from them, and with the fixed size
  // disables maximise; its minimise button stays on every dialog.
  constexpr long kFunctions = 1, kDecorations = 2;
  constexpr long kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
  constexpr long kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
                 kDecorMaximize = 64;
  long hints[5] = {kFunctions | kDecorations, kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu, 0, 0};
  if (style & WS_MINIMIZEBOX) hints[1] |= kFuncMinimize, hints[2] |= kDecorMinimize;
  if (style & WS_MAXIMIZEBOX) hints[1] |= kFuncMaximize, hints[2] |= kDecorMaximize;
  if (style & WS_THICKFRAME) hints[1] |= kFuncResize, hints[2] |= kDecorResize;
  const Atom motif = AtomNamed("_MOTIF_WM_HINTS");
  XChangeProperty(fl_display, xid, motif, motif, 32, PropModeReplace, reinterpret_cast<unsigned char*>(hints), 5);
}

void ShowMarked(Fl_Window* window, DWORD style) {
  // A window manager reads the kind when it maps the window: the server
  // waits for the marks.
  XGrabServer(fl_display);
  window->show();
  MarkWindowKind(window, style);
  XUngrabServer(fl_display);
  XFlush(fl_display);
}

void FocusWithoutManager(Fl_Window* window) {
  if (!window->shown() || ManagerRuns()) return;
  XSync(fl_display, False);
  XWindowAttributes a{};
  auto* previous = XSetErrorHandler(IgnoreErrors);
  if (XGetWindowAttributes(fl_display, fl_xid(window), &a) && a.map_state == IsViewable)
    XSetInputFocus(fl_display, fl_xid(window), RevertToParent, CurrentTime);
  XSync(fl_display, False);
  XSetErrorHandler(previous);
}

void FocusTopmostWithoutManager() {
  if (ManagerRuns()) return;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(fl_display, RootWindow(fl_display, fl_screen), &root, &parent, &children, &count)) return;
  std::vector<::Window> stack(children, children + count);  // bottom to top
  if (children) XFree(children);
  const std::vector<ModelWindow*> ours = ShownWindows();
  for (auto x = stack.rbegin(); x != stack.rend(); ++x)
    for (ModelWindow* w : ours)
      if (w->shown() && w->visible() && w->enabled() && fl_xid(w) == *x) return FocusWithoutManager(w);
}

bool BringOwnedForward(HWND owner) {
  // The newest shown window it owns, and the one that one owns in turn.
  ModelWindow* target = nullptr;
  for (int depth = 0; depth < 16; ++depth) {
    ModelWindow* found = nullptr;
    for (ModelWindow* w : ShownWindows())
      if (w->owner() == owner && w->shown() && w->visible() && IsWindowVisible(w->hwnd())) found = w;
    if (!found) break;
    target = found;
    if (found->enabled()) break;
    owner = found->hwnd();
  }
  if (target) ActivateWindow(target);
  return target != nullptr;
}

}  // namespace uiwin
