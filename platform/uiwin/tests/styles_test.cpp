// Under Xvfb: a control's style reaches its widget when it changes, an
// owner's brush paints an edit whatever the text's mode, and a multi-line
// edit wraps its lines.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"

#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

constexpr int kTyped = 201, kColoured = 202, kWrapped = 203;
constexpr COLORREF kWarning = RGB(225, 227, 99);

INT_PTR StylesProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextW(dialog, kWrapped,
                    u"A multi-line edit that does not scroll sideways wraps its words onto the "
                    u"lines below, as a description does.");
    InvalidateRect(GetDlgItem(dialog, kColoured), nullptr, TRUE);  // painted: its colours are asked for
    return TRUE;
  }
  if (message == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kColoured) {
    // As the status monitor's box: a transparent text on the edit's brush.
    static HBRUSH brush = CreateSolidBrush(kWarning);
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    SetBkColor(reinterpret_cast<HDC>(wParam), kWarning);
    return INT_PTR(brush);
  }
  return FALSE;
}

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE | WS_BORDER;
const plat::ui::ControlTemplate kControls[] = {
    {kTyped, u"Edit", nullptr, 7, 7, 120, 14, kShown | WS_TABSTOP | ES_MULTILINE | ES_READONLY, 0},
    {kColoured, u"Edit", u"Warning Status:", 7, 26, 120, 24, kShown | ES_MULTILINE | ES_READONLY, 0},
    {kWrapped, u"Edit", nullptr, 7, 55, 120, 40, kShown | ES_MULTILINE | ES_READONLY, 0},
};
const plat::ui::DialogTemplate kDialog = {
    4, u"Styles test", u"MS Shell Dlg", 8, 30, 30, 140, 102, WS_POPUP | WS_CAPTION, 0, kControls, std::size(kControls)};

// The dialog on its own thread with a running message loop.
class StylesDialog : public DialogThread {
 public:
  StylesDialog() : DialogThread(nullptr, &kDialog, StylesProc) {}
};

// A read-only edit made writable (as the utility tool's customer characters
// after "Modify") takes the keys a user types.
TEST_F(Xvfb, AnEditMadeWritableTakesRealKeys) {
  XClient x;
  ASSERT_TRUE(x.get());
  StylesDialog d;
  ASSERT_NE(d.dialog(), nullptr);
  const Window window = XWindowOf(d.dialog());
  ASSERT_NE(window, 0u);
  HWND edit = d.control(kTyped);
  ASSERT_TRUE(Eventually([&] { return Input(edit, "read") != "<no answer>"; }));
  ASSERT_TRUE(plat::ui::PostInput(edit, [edit] {
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    SetFocus(edit);
  }));
  // Typed once the model has made it writable (the read-only edit had the
  // focus already); the display need not have caught up: keys wait for it.
  ASSERT_TRUE(
      Eventually([&] { return (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) == 0 && GetFocus() == edit; }));
  for (KeySym key : {XK_a, XK_b, XK_7}) x.Key(window, key);
  EXPECT_TRUE(Eventually([&] { return TextOf(edit) == u"ab7"; })) << plat::Utf16ToUtf8(TextOf(edit));

  // Read-only again: keys change nothing.
  ASSERT_TRUE(plat::ui::PostInput(edit, [edit] { SendMessageW(edit, EM_SETREADONLY, TRUE, 0); }));
  ASSERT_TRUE(Eventually([&] { return (GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY) != 0; }));
  ASSERT_TRUE(plat::ui::PostInput(edit, [edit] { SetFocus(edit); }));
  ASSERT_TRUE(Eventually([&] { return Input(edit, "focus") == "1"; }));
  x.Key(window, XK_c);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(TextOf(edit), u"ab7");
}

// The owner's brush paints the edit though its text's mode is transparent,
// on the screen and in the model's picture; a long text wraps.
TEST_F(Xvfb, AnEditShowsItsOwnersBrushAndWrapsItsLines) {
  StylesDialog d;
  ASSERT_NE(d.dialog(), nullptr);
  const RECT coloured = Within(d.dialog(), d.control(kColoured));
  const RECT wrapped = Within(d.dialog(), d.control(kWrapped));
  // The share of a rectangle's pixels in the colour.
  auto share = [](const vtest::Picture& p, const RECT& r, COLORREF colour) {
    const uint32_t rgb = uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
    int same = 0, all = 0;
    for (int y = r.top + 2; y < r.bottom - 2 && y < p.height; ++y)
      for (int x = r.left + 2; x < r.right - 2 && x < p.width; ++x, ++all) same += p.At(x, y) == rgb;
    return all ? double(same) / all : 0.0;
  };
  // Dark pixels in each text line's band of a rectangle.
  auto inkedLines = [](const vtest::Picture& p, const RECT& r) {
    int lines = 0;
    for (int top = r.top + 2; top + 10 < r.bottom; top += 14) {
      int dark = 0;
      for (int y = top; y < top + 12; ++y)
        for (int x = r.left + 2; x < r.right - 2 && x < p.width; ++x) dark += (p.At(x, y) & 0xFF) < 100;
      lines += dark > 10;
    }
    return lines;
  };
  vtest::Picture screen;
  ASSERT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(d.dialog());
    return screen.width > 0 && share(screen, coloured, kWarning) > 0.5 && inkedLines(screen, wrapped) >= 2;
  })) << "warning colour "
      << share(screen, coloured, kWarning) << ", lines " << inkedLines(screen, wrapped);
  const vtest::Picture model = vtest::ModelPicture(d.dialog());
  EXPECT_GT(share(model, coloured, kWarning), 0.5);
  EXPECT_GE(inkedLines(model, wrapped), 2);
}

}  // namespace
