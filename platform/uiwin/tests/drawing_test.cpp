// Under Xvfb, pixels read back from the windows: read-only edits on the
// dialog's face, cue banners where Windows shows them, a text in the fonts
// that have its characters, a report list's grid lines and no caret in the
// status monitor's read-only edits. Headless: a
// picture's resource module unloading while another thread draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "platform/ui/winuser.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"

#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE;
constexpr uint32_t kFace = 0xF0F0F0;

int Count(const vtest::Picture& p, const RECT& r, const std::function<bool(uint32_t)>& which) {
  int n = 0;
  for (int y = std::max<int>(r.top, 0); y < r.bottom && y < p.height; ++y)
    for (int x = std::max<int>(r.left, 0); x < r.right && x < p.width; ++x) n += which(p.At(x, y));
  return n;
}
int Grey(uint32_t rgb) { return int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3; }
double Share(const vtest::Picture& p, const RECT& r, uint32_t colour) {
  const int all = std::max<int>(1, (r.right - r.left) * (r.bottom - r.top));
  return double(Count(p, r, [colour](uint32_t c) { return c == colour; })) / all;
}
// A cue banner's ink is grey; typed text (and the text cursor) is black.
int GreyInk(const vtest::Picture& p, const RECT& r) {
  return Count(p, r, [](uint32_t c) { return Grey(c) >= 0x50 && Grey(c) < 0xB0; });
}
int BlackInk(const vtest::Picture& p, const RECT& r) {
  return Count(p, r, [](uint32_t c) { return Grey(c) < 0x30; });
}

// ---- Pictures from a resource module ---------------------------------------------

// A bitmap static's picture comes from the drawing resources. A program may
// unload their module once it has set them to another, while another thread
// (the display's) draws: no draw reads the module after that.
TEST(DrawingResources, AModuleSetAsideMayUnloadWhileAnotherThreadDraws) {
  const plat::ui::ControlTemplate picture[] = {{101, u"Static", u"#113", 0, 0, 160, 100, kShown | SS_BITMAP, 0}};
  const plat::ui::DialogTemplate tpl = {6,   u"Picture", u"MS Shell Dlg",       8, 0,       0,
                                        160, 100,        WS_POPUP | WS_VISIBLE, 0, picture, std::size(picture)};
  const HWND dialog = CreateDialogIndirectParamW(
      nullptr, &tpl, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dialog, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> draws{0};
  std::thread drawer([&] {
    while (!stop) {
      if (HBITMAP b = plat::ui::DrawWindow(dialog)) DeleteObject(b);
      ++draws;
    }
  });
  const std::string library = std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so";
  for (int i = 0; i < 300; ++i) {
    HMODULE rc = plat::LoadModule(library);
    if (!rc) {
      ADD_FAILURE() << "cannot load " << library;
      break;
    }
    plat::ui::SetDrawingResources(rc);
    // A draw ends with the module set; the next one is on its way.
    for (const int seen = draws; draws == seen;) std::this_thread::yield();
    plat::ui::SetDrawingResources(nullptr);
    plat::FreeModule(rc);
  }
  stop = true;
  drawer.join();
  DestroyWindow(dialog);
}

// ---- Read-only edits and cue banners ----------------------------------------------

constexpr int kReadOnly = 301, kCue = 302, kCueAlways = 303, kWritable = 304;

INT_PTR EditsProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  SetDlgItemTextW(dialog, kReadOnly, u"12");
  SendDlgItemMessageW(dialog, kCue, EM_SETCUEBANNER, FALSE, LPARAM(u"Password"));
  SendDlgItemMessageW(dialog, kCueAlways, EM_SETCUEBANNER, TRUE, LPARAM(u"Always"));
  SetFocus(GetDlgItem(dialog, kCueAlways));
  return FALSE;
}

const plat::ui::ControlTemplate kEdits[] = {
    {kReadOnly, u"Edit", nullptr, 7, 7, 60, 12, kShown | WS_BORDER | ES_READONLY, 0},
    {kCue, u"Edit", nullptr, 7, 24, 100, 12, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {kCueAlways, u"Edit", nullptr, 7, 41, 100, 12, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
    {kWritable, u"Edit", nullptr, 7, 58, 100, 12, kShown | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0},
};
const plat::ui::DialogTemplate kEditsDialog = {
    5, u"Edits test", u"MS Shell Dlg", 8, 30, 30, 120, 78, WS_POPUP | WS_CAPTION, 0, kEdits, std::size(kEdits)};

// A read-only edit shows the dialog's face, a writable one white; an empty
// edit shows its cue banner unless it has the focus and was not asked to
// show it then too; what is typed replaces it.
TEST_F(Xvfb, ReadOnlyEditsShowTheFaceAndCueBannersShowAsOnWindows) {
  XClient x;
  ASSERT_TRUE(x.get());
  DialogThread d(nullptr, &kEditsDialog, EditsProc);
  ASSERT_NE(d.dialog(), nullptr);
  const Window window = XWindowOf(d.dialog());
  ASSERT_NE(window, 0u);
  const RECT readOnly = Within(d.dialog(), d.control(kReadOnly), 2), cue = Within(d.dialog(), d.control(kCue), 2),
             always = Within(d.dialog(), d.control(kCueAlways), 2),
             writable = Within(d.dialog(), d.control(kWritable), 2);
  const auto greyInk = [](const vtest::Picture& p, const RECT& r) { return GreyInk(p, r) > 15; };
  vtest::Picture screen;
  ASSERT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(d.dialog());
    return screen.width > 0 && Share(screen, readOnly, kFace) > 0.6 && greyInk(screen, cue) && greyInk(screen, always);
  })) << "read-only face "
      << Share(screen, readOnly, kFace) << ", cue " << GreyInk(screen, cue) << ", focused cue "
      << GreyInk(screen, always);
  EXPECT_GT(Share(screen, writable, 0xFFFFFF), 0.9);
  const vtest::Picture model = vtest::ModelPicture(d.dialog());
  EXPECT_GT(Share(model, readOnly, kFace), 0.6);
  EXPECT_TRUE(greyInk(model, cue));
  EXPECT_TRUE(greyInk(model, always));

  // A click gives the edit the focus: its cue goes, as Windows hides it.
  const RECT whole = Within(d.dialog(), d.control(kCue));
  x.Click(window, (whole.left + whole.right) / 2, (whole.top + whole.bottom) / 2);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == d.control(kCue); }));
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(d.dialog());
    return screen.width > 0 && GreyInk(screen, cue) < 4 && greyInk(screen, always);
  })) << "focused cue "
      << GreyInk(screen, cue) << ", other " << GreyInk(screen, always);
  for (int i = 0; i < 3; ++i) x.Key(window, XK_w);
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(d.dialog());
    return screen.width > 0 && BlackInk(screen, cue) > 40;
  })) << "typed text "
      << BlackInk(screen, cue);
}

// ---- A text in the fonts of its characters ----------------------------------------

constexpr int kWithColon = 311, kPlain = 312;
const plat::ui::ControlTemplate kLabels[] = {
    {kWithColon, u"Static", u"Compress Data\uFF1A", 7, 7, 110, 10, kShown, 0},
    {kPlain, u"Static", u"Compress Data", 7, 24, 110, 10, kShown, 0},
};
const plat::ui::DialogTemplate kLabelsDialog = {
    6, u"Labels test", u"MS Shell Dlg", 8, 30, 30, 124, 42, WS_POPUP | WS_CAPTION, 0, kLabels, std::size(kLabels)};

// A full-width colon needs another font; the letters before it keep the
// label's own font: the same pixels as the label without the colon, and
// the colon is drawn after them.
TEST_F(Xvfb, ALabelDrawsEachCharacterInAFontThatHasIt) {
  DialogThread d(nullptr, &kLabelsDialog, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; });
  ASSERT_NE(d.dialog(), nullptr);
  const RECT colon = Within(d.dialog(), d.control(kWithColon)), plain = Within(d.dialog(), d.control(kPlain));
  // The columns where the plain label has ink, and their pixels.
  const auto check = [&](const vtest::Picture& p, const char* what) {
    int inkRight = plain.left, same = 0, differ = 0;
    for (int x = plain.left; x < plain.right; ++x)
      for (int y = 0; y < plain.bottom - plain.top; ++y)
        if (Grey(p.At(x, plain.top + y)) < 0xA0) inkRight = std::max(inkRight, x + 1);
    for (int x = plain.left; x < inkRight; ++x)
      for (int y = 0; y < plain.bottom - plain.top; ++y)
        (p.At(x, plain.top + y) == p.At(x, colon.top + y) ? same : differ)++;
    EXPECT_GT(inkRight - plain.left, 40) << what;
    EXPECT_EQ(differ, 0) << what << ": " << same << " pixels alike";
    // The colon's two dots, after the letters.
    EXPECT_GT(Count(p, RECT{inkRight, colon.top, colon.right, colon.bottom}, [](uint32_t c) { return Grey(c) < 0xA0; }),
              2)
        << what;
  };
  vtest::Picture screen;
  ASSERT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(d.dialog());
    return screen.width > 0 && BlackInk(screen, plain) > 20 && BlackInk(screen, colon) > 20;
  }));
  check(screen, "screen");
  check(vtest::ModelPicture(d.dialog()), "model");
}

// ---- Grid lines ----------------------------------------------------------------------

// The status monitor's job list asks for grid lines: one under every row
// (the empty ones below the jobs too) and one at each column's right edge.
TEST_F(Xvfb, TheStatusMonitorsJobListDrawsItsGridLines) {
  ASSERT_TRUE(StartStatusDialog(u"G", u"SN7", 12));
  HWND dialog = nullptr;
  ASSERT_TRUE(Eventually([&] {
    dialog = FindWindowW(nullptr, u"G Status Monitor");
    return dialog && plat::ui::ReadListRows(GetDlgItem(dialog, 1001)).size() == 1;
  }));
  HWND list = GetDlgItem(dialog, 1001);
  ASSERT_NE(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_GRIDLINES, 0);
  const RECT r = Within(dialog, list, 1);
  const int firstColumn = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0));
  // Rows of the list where most of a line is one grey, and columns where a
  // run of the rows' height is.
  const auto lines = [&](const vtest::Picture& p, int* across, int* down) {
    *across = 0, *down = 0;
    for (int y = r.top + 20; y < r.bottom; ++y) {
      int grey = 0;
      for (int x = r.left; x < r.left + firstColumn; ++x) grey += p.At(x, y) == 0xD0D0D0;
      *across += grey > (firstColumn * 3) / 4;
    }
    for (int x = r.left + firstColumn - 3; x < r.left + firstColumn + 3; ++x) {
      int grey = 0;
      for (int y = r.top + 24; y < r.bottom - 20; ++y) grey += p.At(x, y) == 0xD0D0D0;
      *down += grey > (r.bottom - r.top - 44) * 3 / 4;
    }
  };
  int across = 0, down = 0;
  vtest::Picture screen;
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(dialog);
    if (screen.width == 0) return false;
    lines(screen, &across, &down);
    return across >= 3 && down == 1;
  })) << across
      << " lines under rows, " << down << " at the first column's edge";
  lines(vtest::ModelPicture(dialog), &across, &down);
  EXPECT_GE(across, 3);
  EXPECT_EQ(down, 1);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
}

// The status monitor's read-only edits show their texts and no caret: the
// empty "Device S/N", which has the focus, stays blank beside the "Device
// ID" drawn.
TEST_F(Xvfb, TheStatusMonitorsReadOnlyEditsShowNoCaret) {
  ASSERT_TRUE(StartStatusDialog(u"C", u"", 12));
  HWND dialog = nullptr;
  ASSERT_TRUE(Eventually([&] {
    dialog = FindWindowW(nullptr, u"C Status Monitor");
    return dialog && plat::ui::ReadListRows(GetDlgItem(dialog, 1001)).size() == 1;
  }));
  const RECT serial = Within(dialog, GetDlgItem(dialog, 1000), 2), id = Within(dialog, GetDlgItem(dialog, 1006), 2);
  vtest::Picture screen;
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(dialog);
    return screen.width > 0 && BlackInk(screen, id) > 5;
  }));
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 1000));
  EXPECT_EQ(BlackInk(screen, serial), 0);
  EXPECT_EQ(BlackInk(vtest::ModelPicture(dialog), serial), 0);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
}

}  // namespace
