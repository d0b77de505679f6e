// Real windows and the window manager under Xvfb: the work area, moves by
// the user, the X windows in the window-title registry,
// SetForegroundWindow, and where the keyboard goes as a window manager or
// another program's window ends; with no window manager and with one
// (played by the test's own X connections).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/threads.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/raster.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "platform/windowtitles.h"
#include "testing/uifixture.h"
#include "testing/windowedprogram.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

using vtest::WaitUntil;

// A titled dialog shown on a thread of its own, with its message loop.
class TitledDialog {
 public:
  TitledDialog(const char16_t* title, short x, short y) : tpl_(MakeTemplate(title, x, y)) {
    std::promise<HWND> made;
    auto future = made.get_future();
    thread_ = std::thread([this, &made] {
      thread_id_ = GetCurrentThreadId();
      HWND dialog = CreateDialogIndirectParamW(nullptr, &tpl_, nullptr, Proc, 0);
      made.set_value(dialog);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      if (IsWindow(dialog)) DestroyWindow(dialog);
    });
    dialog_ = future.get();
  }
  ~TitledDialog() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND get() const { return dialog_; }

 private:
  static plat::ui::DialogTemplate MakeTemplate(const char16_t* title, short x, short y) {
    static const plat::ui::ControlTemplate text[] = {
        {100, u"Static", u"Window manager test", 7, 7, 100, 10, WS_CHILD | WS_VISIBLE, 0}};
    return {1, title, u"MS Shell Dlg", 8, x, y, 120, 40, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, text, 1};
  }
  static INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }
  const plat::ui::DialogTemplate tpl_;
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  HWND dialog_ = nullptr;
};

RECT WorkArea() {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(Xvfb, TheWorkAreaIsThePrimaryScreensPartOfTheDesktops) {
  XClient x;
  ASSERT_TRUE(x.get());
  const RECT screen{0, 0, 1920, 1080};
  EXPECT_TRUE(Same(WorkArea(), screen));
  struct Case {
    std::vector<long> areas;
    long desktop;  // -1: no _NET_CURRENT_DESKTOP
    RECT want;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1040}, -1, {0, 0, 1920, 1040}},                            // a panel at the bottom
      {{0, 0, 1920, 1040, 64, 32, 1856, 1048}, 1, {64, 32, 1920, 1080}},       // the second desktop's
      {{0, 0, 3840, 1040}, 0, {0, 0, 1920, 1040}},                             // two monitors: the primary's part
      {{0, 0, 1920, 1040}, 3, {0, 0, 1920, 1040}},                             // a desktop it does not list
      {{2000, 0, 100, 100}, 0, screen},                                        // nothing on this screen
      {{0, 0}, 0, screen},                                                     // too short
  };
  for (const Case& c : cases) {
    if (c.desktop >= 0) x.SetCardinals(x.root(), "_NET_CURRENT_DESKTOP", XA_CARDINAL, {c.desktop});
    else x.Delete("_NET_CURRENT_DESKTOP");
    x.SetCardinals(x.root(), "_NET_WORKAREA", XA_CARDINAL, c.areas);
    EXPECT_TRUE(WaitUntil([&] { return Same(WorkArea(), c.want); }))
        << c.areas.size() << " values, desktop " << c.desktop << ": " << WorkArea().left << "," << WorkArea().top
        << "," << WorkArea().right << "," << WorkArea().bottom;
  }
  x.Delete("_NET_CURRENT_DESKTOP");
  x.Delete("_NET_WORKAREA");
  EXPECT_TRUE(WaitUntil([&] { return Same(WorkArea(), screen); }));
}

TEST_F(Xvfb, TheWindowManagerIsGivenTheWindowsIcon) {
  XClient x;
  ASSERT_TRUE(x.get());
  TitledDialog dialog(u"With an icon", 20, 20);
  const Window window = XWindowOf(dialog.get());
  ASSERT_NE(window, 0u);
  HICON icon = plat::ui::MessageBoxIcon(MB_OK | MB_ICONWARNING);
  ASSERT_NE(icon, nullptr);
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(plat::ui::ReadIconRgba(icon, &width, &height, &rgba));
  SendMessageW(dialog.get(), WM_SETICON, 1, LPARAM(reinterpret_cast<uintptr_t>(icon)));
  // _NET_WM_ICON: width, height, then ARGB pixels, one cardinal each.
  std::vector<unsigned long> property;
  EXPECT_TRUE(WaitUntil([&] {
    property = x.Cardinals(window, "_NET_WM_ICON");
    return property.size() >= 2;
  }));
  ASSERT_EQ(property.size(), 2 + size_t(width) * size_t(height));
  EXPECT_EQ(property[0], unsigned(width));
  EXPECT_EQ(property[1], unsigned(height));
  const size_t middle = size_t(height / 2) * size_t(width) + size_t(width / 2);
  const uint8_t* p = &rgba[middle * 4];
  EXPECT_EQ(property[2 + middle] & 0xFFFFFFFFu, (unsigned long)p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2]);
}

TEST_F(Xvfb, AMoveByTheUserReachesTheModelAndTheProgramsMovesShow) {
  XClient x;
  ASSERT_TRUE(x.get());
  TitledDialog dialog(u"Moved by the user", 20, 20);
  const Window window = XWindowOf(dialog.get());
  ASSERT_NE(window, 0u);
  RECT before{};
  GetWindowRect(dialog.get(), &before);
  // Dragged there, as a window manager moves it for the user.
  XMoveWindow(x.get(), window, 300, 200);
  XSync(x.get(), False);
  RECT rect{};
  EXPECT_TRUE(WaitUntil([&] {
    GetWindowRect(dialog.get(), &rect);
    return rect.left == 300 && rect.top == 200;
  })) << rect.left << "," << rect.top;
  EXPECT_EQ(rect.right - rect.left, before.right - before.left);
  EXPECT_EQ(rect.bottom - rect.top, before.bottom - before.top);
  // The program moves it: the window follows and the model keeps the place.
  SetWindowPos(dialog.get(), nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(WaitUntil([&] {
    const POINT at = x.Origin(window);
    return at.x == 500 && at.y == 400;
  }));
  XMoveWindow(x.get(), window, 600, 410);
  XSync(x.get(), False);
  EXPECT_TRUE(WaitUntil([&] {
    GetWindowRect(dialog.get(), &rect);
    return rect.left == 600 && rect.top == 410;
  }));
  const POINT at = x.Origin(window);
  EXPECT_EQ(at.x, 600);
  EXPECT_EQ(at.y, 410);
}

// Two titled dialogs, the second shown over the first, and the test's
// connection.
struct StackedPair {
  // Both show, the second above.
  bool Shown() {
    lower = XWindowOf(first.get());
    upper = XWindowOf(second.get());
    return x.get() && lower && upper && WaitUntil([&] { return x.IsAbove(upper, lower); });
  }
  XClient x;
  TitledDialog first{u"Stacked first", 10, 10}, second{u"Stacked second", 30, 30};
  Window lower = 0, upper = 0;
};

TEST_F(Xvfb, WithoutAWindowManagerSetForegroundWindowRaisesAndFocuses) {
  StackedPair s;
  ASSERT_TRUE(s.Shown());
  EXPECT_TRUE(SetForegroundWindow(GetDlgItem(s.first.get(), 100)));  // a control: its window comes up
  EXPECT_EQ(GetForegroundWindow(), s.first.get());
  EXPECT_TRUE(WaitUntil([&] { return s.x.IsAbove(s.lower, s.upper); }));
  Window focused = 0;
  int revert = 0;
  EXPECT_TRUE(WaitUntil([&] {
    XGetInputFocus(s.x.get(), &focused, &revert);
    return focused == s.lower;
  }));
}

// The test's connection plays a window manager that names itself and takes
// _NET_ACTIVE_WINDOW; it only listens.
class FakeManager {
 public:
  explicit FakeManager(XClient& x) : x_(x) {
    check_ = XCreateSimpleWindow(x.get(), x.root(), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(x.get(), x.root(), SubstructureNotifyMask);
    x.SetCardinals(check_, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {long(check_)});
    x.SetCardinals(x.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {long(check_)});
    x.SetCardinals(x.root(), "_NET_SUPPORTED", XA_ATOM,
                   {long(x.AtomOf("_NET_SUPPORTED")), long(x.AtomOf("_NET_ACTIVE_WINDOW"))});
  }
  ~FakeManager() {
    x_.Delete("_NET_SUPPORTED");
    x_.Delete("_NET_SUPPORTING_WM_CHECK");
    Leave();
  }
  // Ends as a crashed manager does: its property stays behind.
  void Leave() {
    if (check_) XDestroyWindow(x_.get(), check_);
    check_ = 0;
    XSync(x_.get(), False);
  }

 private:
  XClient& x_;
  Window check_ = 0;
};

TEST_F(Xvfb, AWindowManagerIsAskedToActivateUnlessItsCheckIsStale) {
  StackedPair s;
  ASSERT_TRUE(s.Shown());
  FakeManager manager(s.x);
  EXPECT_TRUE(SetForegroundWindow(s.first.get()));
  const auto asked = s.x.NextClientMessage(s.x.AtomOf("_NET_ACTIVE_WINDOW"), 30);
  ASSERT_TRUE(asked.has_value());
  EXPECT_EQ(asked->window, s.lower);
  EXPECT_EQ(asked->format, 32);
  EXPECT_EQ(asked->data.l[0], 1);  // an application's request
  EXPECT_TRUE(s.x.IsAbove(s.upper, s.lower)) << "the manager decides; the window was not raised past it";
  // The manager went away: its check window is gone, so the window is raised.
  manager.Leave();
  EXPECT_TRUE(SetForegroundWindow(s.first.get()));
  EXPECT_TRUE(WaitUntil([&] { return s.x.IsAbove(s.lower, s.upper); }));
  EXPECT_FALSE(s.x.NextClientMessage(s.x.AtomOf("_NET_ACTIVE_WINDOW"), 0).has_value());
}

// A window manager that ended (a crash) leaves its mark on the root: a
// program started then lives on (an X error about the mark's window never
// ends it), and its dialog gets the keyboard as without a manager.
TEST_F(Xvfb, AStaleWindowManagerMarkNeitherEndsAProgramNorKeepsTheKeyboard) {
  XClient x;
  ASSERT_TRUE(x.get());
  FakeManager manager(x);
  manager.Leave();
  vtest::WindowedProgram tool(
      "v350machine", {"show-dialog", std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so", "1134"},
      root_.path() / "pictures");
  ASSERT_TRUE(tool.started());
  std::optional<plat::WindowOwner> shown;
  ASSERT_TRUE(WaitUntil([&] { return (shown = plat::FindWindowByTitle(u"Test print")).has_value(); }));
  const Window window = XWindowOf(shown->processId, shown->windowId);
  ASSERT_NE(window, 0u);
  Window focused = 0;
  int revert = 0;
  EXPECT_TRUE(WaitUntil([&] {
    XGetInputFocus(x.get(), &focused, &revert);
    return focused == window;
  })) << std::hex << focused << " " << window;
  EXPECT_EQ(tool.End(), 0);
}

// A window manager played by a connection of its own: it names itself on
// the root, frames windows (its save set gives them back to the root as it
// ends) and gives the keyboard to a window, to fall to the pointer's window
// when that one goes.
class FramingManager {
 public:
  FramingManager() : wm_(XOpenDisplay(nullptr)) {
    if (!wm_) return;
    const Window root = DefaultRootWindow(wm_);
    const Window check = XCreateSimpleWindow(wm_, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom mark = XInternAtom(wm_, "_NET_SUPPORTING_WM_CHECK", False);
    for (Window w : {check, root})
      XChangeProperty(wm_, w, mark, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(wm_, False);
  }
  ~FramingManager() { End(); }
  bool ok() const { return wm_ != nullptr; }
  void Frame(Window client, int x, int y) {
    const Window frame = XCreateSimpleWindow(wm_, DefaultRootWindow(wm_), x, y, 400, 200, 0, 0, 0);
    XAddToSaveSet(wm_, client);
    XReparentWindow(wm_, client, frame, 4, 24);
    XMapWindow(wm_, frame);
    XSync(wm_, False);
  }
  void Focus(Window client) {
    XSetInputFocus(wm_, client, RevertToPointerRoot, CurrentTime);
    XSync(wm_, False);
  }
  // Ends as a manager that crashed: its mark stays on the root.
  void End() {
    if (wm_) XCloseDisplay(wm_);
    wm_ = nullptr;
  }

 private:
  Display* wm_;
};

Window ParentOf(XClient& x, Window w) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x.get(), w, &root, &parent, &children, &count) && children) XFree(children);
  return parent;
}

// The condition holds all through the time (checked every 10 ms).
bool Holds(const std::function<bool()>& condition, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    if (!condition()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// A dialog of another program of the suite (the platform tool showing a
// template), its X window once it shows.
struct OtherProgram {
  explicit OtherProgram(const std::filesystem::path& pictures)
      : tool("v350machine", {"show-dialog", std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so", "1134"}, pictures) {
    std::optional<plat::WindowOwner> shown;
    if (tool.started() && WaitUntil([&] { return (shown = plat::FindWindowByTitle(u"Test print")).has_value(); }))
      window = XWindowOf(shown->processId, shown->windowId);
  }
  vtest::WindowedProgram tool;
  Window window = 0;
};

// A window manager framed a dialog of this program, one of another program
// of the suite and another client's window, and each had the keyboard in
// turn; then it ends (the server gives them back to the root, maps them
// again, and the keyboard falls to the pointer's window). The window that
// had the keyboard last gets it back when it is a program's of the suite,
// and no other program takes it.
TEST_F(Xvfb, WhenTheWindowManagerEndsOnlyTheProgramThatHadTheKeyboardTakesItBack) {
  enum Last { kThisProgram, kOtherProgram, kOtherClient };
  for (Last last : {kThisProgram, kOtherProgram, kOtherClient}) {
    SCOPED_TRACE(last);
    XClient x;
    FramingManager wm;
    ASSERT_TRUE(x.get() && wm.ok());
    TitledDialog dialog(u"Framed by a manager", 40, 40);
    OtherProgram other(root_.path() / "pictures");
    const Window ours = XWindowOf(dialog.get()), theirs = other.window;
    ASSERT_NE(ours, 0u);
    ASSERT_NE(theirs, 0u);
    const Window client = XCreateSimpleWindow(x.get(), x.root(), 900, 40, 200, 100, 0, 0, 0);
    XMapWindow(x.get(), client);
    XSync(x.get(), False);
    const Window windows[] = {ours, theirs, client};
    int left = 20;
    for (Window w : windows) wm.Frame(w, left += 300, 20);
    ASSERT_TRUE(WaitUntil([&] {
      return std::all_of(std::begin(windows), std::end(windows), [&](Window w) { return ParentOf(x, w) != x.root(); });
    }));
    // Each has the keyboard in turn, the one named last at the end.
    for (int i = 1; i <= 3; ++i) {
      const Window w = windows[(int(last) + i) % 3];
      wm.Focus(w);
      ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x) == w; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a user's pace
    }
    wm.End();
    ASSERT_TRUE(WaitUntil([&] {
      return std::all_of(std::begin(windows), std::end(windows), [&](Window w) { return ParentOf(x, w) == x.root(); });
    }));
    if (last != kOtherClient) {
      const Window back = windows[last];
      EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(x) == back; })) << std::hex << FocusedWindow(x);
      EXPECT_TRUE(Holds([&] { return FocusedWindow(x) == back; }, 1000)) << std::hex << FocusedWindow(x);
    } else {
      EXPECT_TRUE(Holds([&] { return FocusedWindow(x) != ours && FocusedWindow(x) != theirs; }, 1000))
          << std::hex << FocusedWindow(x);
    }
    EXPECT_EQ(other.tool.End(), 0);
    XDestroyWindow(x.get(), client);
    x.Delete("_NET_SUPPORTING_WM_CHECK");
  }
}

// Without a window manager, the keyboard that falls to the root as another
// program's window closes goes back to the window that had it before: this
// program's dialog when it had it then, not when another client's window
// had it in between.
TEST_F(Xvfb, WithoutAWindowManagerTheKeyboardGoesBackToTheWindowThatHadItBeforeAProgramEnded) {
  for (bool clientBetween : {false, true}) {
    SCOPED_TRACE(clientBetween ? "another client's window in between" : "this program's dialog before");
    XClient x;
    ASSERT_TRUE(x.get());
    TitledDialog dialog(u"Before the program", 40, 40);
    const Window ours = XWindowOf(dialog.get());
    ASSERT_NE(ours, 0u);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x) == ours; }));
    Window client = 0;
    if (clientBetween) {
      client = XCreateSimpleWindow(x.get(), x.root(), 900, 40, 200, 100, 0, 0, 0);
      XMapWindow(x.get(), client);
      XSync(x.get(), False);
      ASSERT_TRUE(WaitUntil([&] { return ParentOf(x, client) == x.root() && FocusedWindow(x) == ours; }));
      XSetInputFocus(x.get(), client, RevertToParent, CurrentTime);
      XSync(x.get(), False);
    }
    {
      OtherProgram other(root_.path() / "pictures");
      ASSERT_NE(other.window, 0u);
      ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(x) == other.window; }));
      EXPECT_EQ(other.tool.End(), 0);
    }
    if (!clientBetween) {
      EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(x) == ours; })) << std::hex << FocusedWindow(x);
    } else {
      EXPECT_TRUE(Holds([&] { return FocusedWindow(x) != ours; }, 1000));
      XDestroyWindow(x.get(), client);
      XSync(x.get(), False);
    }
  }
}

}  // namespace
