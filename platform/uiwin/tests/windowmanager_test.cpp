// Real windows and the window manager under Xvfb: the work area, moves by
// the user, the X windows in the window-title registry and
// SetForegroundWindow, with no window manager and with one that speaks EWMH
// (played by the test's own X connection).
#include <gtest/gtest.h>
#include <unistd.h>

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

// A window manager that framed a dialog ends (its connection closes: the
// server gives the dialog back to the root and maps it again): the dialog
// gets the keyboard back, as a window shown without a manager does.
TEST_F(Xvfb, ADialogGetsTheKeyboardBackWhenItsWindowManagerEnds) {
  XClient x;
  ASSERT_TRUE(x.get());
  Display* wm = XOpenDisplay(nullptr);
  ASSERT_NE(wm, nullptr);
  const Window root = DefaultRootWindow(wm);
  const Window check = XCreateSimpleWindow(wm, root, -10, -10, 1, 1, 0, 0, 0);
  const Atom mark = XInternAtom(wm, "_NET_SUPPORTING_WM_CHECK", False);
  for (Window w : {check, root})
    XChangeProperty(wm, w, mark, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  XSync(wm, False);
  TitledDialog dialog(u"Framed by a manager", 40, 40);
  const Window client = XWindowOf(dialog.get());
  ASSERT_NE(client, 0u);
  const Window frame = XCreateSimpleWindow(wm, root, 30, 20, 400, 200, 0, 0, 0);
  XAddToSaveSet(wm, client);
  XReparentWindow(wm, client, frame, 4, 24);
  XMapWindow(wm, frame);
  XSetInputFocus(wm, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(wm, False);
  auto parentOf = [&](Window w) {
    Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x.get(), w, &r, &parent, &children, &count) && children) XFree(children);
    return parent;
  };
  ASSERT_TRUE(WaitUntil([&] { return parentOf(client) == frame; }));
  XCloseDisplay(wm);  // as a manager that crashed: its mark stays on the root
  EXPECT_TRUE(WaitUntil([&] { return parentOf(client) == x.root(); }));
  Window focused = 0;
  int revert = 0;
  EXPECT_TRUE(WaitUntil([&] {
    XGetInputFocus(x.get(), &focused, &revert);
    return focused == client;
  })) << std::hex << focused << " " << client;
  x.Delete("_NET_SUPPORTING_WM_CHECK");
}

}  // namespace
