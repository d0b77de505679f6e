// The tests' own connection to the display under Xvfb, as another client
// has (a user's tool, a window manager). Included last: Xlib's macros (None,
// Status, Bool) would rename names of the other headers.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windowtitles.h"
#include "testing/uifixture.h"

// A connection of the test's own.
class XClient {
 public:
  XClient() : display_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (!display_) return;
    for (KeyCode k : spares_) {
      KeySym none[2] = {NoSymbol, NoSymbol};
      XChangeKeyboardMapping(display_, k, 2, none, 1);
    }
    XCloseDisplay(display_);
  }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  Display* get() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom AtomOf(const char* name) const { return XInternAtom(display_, name, False); }

  void SetCardinals(Window window, const char* name, Atom type, const std::vector<long>& values) {
    XChangeProperty(display_, window, AtomOf(name), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
    XSync(display_, False);
  }
  // A window's 32-bit property (cardinals), empty when it has none.
  std::vector<unsigned long> Cardinals(Window window, const char* name) {
    std::vector<unsigned long> values;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, AtomOf(name), 0, 1 << 16, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success && data && format == 32)
      values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
  }
  void Delete(const char* name) {
    XDeleteProperty(display_, root(), AtomOf(name));
    XSync(display_, False);
  }
  // The top-level windows from the bottom of the stack to its top.
  std::vector<Window> Stack() {
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> stack;
    if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count) && children)
      stack.assign(children, children + count);
    if (children) XFree(children);
    return stack;
  }
  bool IsAbove(Window upper, Window lower) {
    const std::vector<Window> stack = Stack();
    const auto u = std::find(stack.begin(), stack.end(), upper), l = std::find(stack.begin(), stack.end(), lower);
    return u != stack.end() && l != stack.end() && u > l;
  }
  POINT Origin(Window window) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
    return POINT{x, y};
  }
  // The next client message of that type sent to the root, within seconds.
  std::optional<XClientMessageEvent> NextClientMessage(Atom type, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == ClientMessage && e.xclient.message_type == type) return e.xclient;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      pollfd p{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&p, 1, 100);
    }
  }

  void Raise(Window window) {
    XRaiseWindow(display_, window);
    XSync(display_, False);
  }
  // Real input as the server delivers it: a key pressed and released, a
  // left click at a point of the window, its close button.
  void CloseButton(Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = AtomOf("WM_PROTOCOLS");
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(AtomOf("WM_DELETE_WINDOW"));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    XSync(display_, False);
  }
  void Key(Window window, KeySym key) { Key(window, key, 0); }
  // A key with modifiers (ShiftMask, Mod1Mask for Alt). Each press and
  // release has a time of its own, as a keyboard's have: a release and the
  // next press of that key at one time are an auto-repeat to the toolkit,
  // which then takes the release's modifiers for the press.
  void Key(Window window, KeySym key, unsigned state) {
    XEvent e{};
    e.xkey.display = display_;
    e.xkey.window = window;
    e.xkey.root = root();
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(display_, key);
    e.xkey.state = state;
    for (int type : {KeyPress, KeyRelease}) {
      e.type = type;
      e.xkey.time = time_ += 10;
      XSendEvent(display_, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(display_, False);
  }
  // Keys the keyboard map lacks get spare key codes, as xdotool does
  // (the programs see the map change before any key); put back at the end.
  void MapKeys(const std::vector<KeySym>& keys) {
    int low = 0, high = 0, per = 0;
    XDisplayKeycodes(display_, &low, &high);
    KeySym* map = XGetKeyboardMapping(display_, KeyCode(low), high - low + 1, &per);
    int k = high;
    for (KeySym key : keys) {
      if (XKeysymToKeycode(display_, key)) continue;
      for (; k >= low; --k) {
        bool empty = true;
        for (int i = 0; i < per; ++i) empty = empty && map[(k - low) * per + i] == NoSymbol;
        if (empty) break;
      }
      if (k < low) break;
      KeySym both[2] = {key, key};
      XChangeKeyboardMapping(display_, k, 2, both, 1);
      spares_.push_back(KeyCode(k--));
    }
    XFree(map);
    XSync(display_, False);
    usleep(500000);
  }
  // Text typed key by key (UTF-8): capitals and symbols with Shift; keys
  // the map lacks must have been mapped (MapKeys).
  void Type(Window window, const std::string& text) {
    for (size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      char32_t u = n == 1 ? c : c & (0xFF >> (n + 1));
      for (size_t k = 1; k < n; ++k) u = (u << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
      i += n;
      KeySym sym = u == ' ' ? XK_space : u < 0x100 ? KeySym(u) : KeySym(0x01000000 | u);
      unsigned state = 0;
      if (u < 0x80) {
        const KeyCode code = XKeysymToKeycode(display_, sym);
        if (code && XkbKeycodeToKeysym(display_, code, 0, 0) != sym) state = ShiftMask;
      }
      Key(window, sym, state);
    }
  }
  // Clicks carry times of their own: two clicks are a double-click only
  // when DoubleClick makes them.
  void Click(Window window, int x, int y) {
    time_ += 5000;
    Button(window, ButtonPress, x, y, 0);
    Button(window, ButtonRelease, x, y, Button1Mask);
    XSync(display_, False);
  }
  void DoubleClick(Window window, int x, int y) {
    Click(window, x, y);
    time_ += 100;
    Button(window, ButtonPress, x, y, 0);
    Button(window, ButtonRelease, x, y, Button1Mask);
    XSync(display_, False);
  }
  // The left button pressed at x0, y0, moved there in steps with the button
  // held (released by Release).
  void Press(Window window, int x, int y) {
    time_ += 5000;
    Button(window, ButtonPress, x, y, 0);
    XSync(display_, False);
  }
  void DragTo(Window window, int x, int y) {
    const POINT at = Origin(window);
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = display_;
    e.xmotion.window = window;
    e.xmotion.root = root();
    e.xmotion.same_screen = True;
    e.xmotion.state = Button1Mask;
    e.xmotion.time = time_ += 20;
    e.xmotion.x = x, e.xmotion.y = y;
    e.xmotion.x_root = at.x + x, e.xmotion.y_root = at.y + y;
    XSendEvent(display_, window, True, ButtonMotionMask | PointerMotionMask, &e);
    XSync(display_, False);
  }
  void Release(Window window, int x, int y) {
    time_ += 20;
    Button(window, ButtonRelease, x, y, Button1Mask);
    XSync(display_, False);
  }

 private:
  void Button(Window window, int type, int x, int y, unsigned state) {
    const POINT at = Origin(window);
    XEvent e{};
    e.xbutton.type = type;
    e.xbutton.display = display_;
    e.xbutton.window = window;
    e.xbutton.root = root();
    e.xbutton.same_screen = True;
    e.xbutton.button = Button1;
    e.xbutton.state = state;
    e.xbutton.time = time_;
    e.xbutton.x = x, e.xbutton.y = y;
    e.xbutton.x_root = at.x + x, e.xbutton.y_root = at.y + y;
    XSendEvent(display_, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
  }
  Display* display_;
  std::vector<KeyCode> spares_;
  static inline Time time_ = 100000;  // the clicks' and keys' own clock, in ms
};

// The X window that the registry holds for a window of a process, once it
// shows (0 after the wait).
inline Window XWindowOf(DWORD process, uint64_t windowId) {
  Window found = 0;
  vtest::WaitUntil([&] {
    auto owner = plat::FindWindowById(process, windowId);
    found = owner ? Window(owner->xWindow) : 0;
    return found != 0;
  });
  return found;
}
inline Window XWindowOf(HWND window) {
  return XWindowOf(DWORD(::getpid()), uint64_t(reinterpret_cast<uintptr_t>(window)));
}

// The controls of a snapshot's "-controls.txt" list by id, where each
// shows in its window (none while the list is not written).
inline std::map<int, RECT> ShownControls(const std::filesystem::path& list) {
  std::map<int, RECT> at;
  std::ifstream in(list);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    int id = 0;
    std::string kind;
    RECT r{};
    if (words >> id >> kind >> r.left >> r.top >> r.right >> r.bottom) at[id] = r;
  }
  return at;
}

// The window that has the server's keyboard focus.
inline Window FocusedWindow(XClient& x) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.get(), &focus, &revert);
  return focus;
}
