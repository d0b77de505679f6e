// Under Xvfb with real X pointer and key events: a press in a slider's
// channel moves its thumb a page toward the pointer, again while held; a
// report list's item rectangles lie on the rows the window draws, and its
// keys and LVM_ENSUREVISIBLE keep the focused row in view.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"

#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

constexpr int kSlider = 501, kList = 502, kButton = 503;
constexpr int kRows = 30;
constexpr uint32_t kGrid = 0xD0D0D0, kSelected = 0x0078D7;

std::mutex g_mutex;
std::vector<WORD> g_scrolls;  // the slider's WM_HSCROLL codes, in order

std::vector<WORD> Scrolls() {
  std::lock_guard lock(g_mutex);
  return g_scrolls;
}

INT_PTR ScrollingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SendDlgItemMessageW(dialog, kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));  // a page of 2
    HWND list = GetDlgItem(dialog, kList);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT,
                 LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<WCHAR*>(u"Parameter"), 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    for (int i = 0; i < kRows; ++i) {
      std::u16string t = u"row " + plat::Utf8ToUtf16(std::to_string(i));
      LVITEMW item{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0};
      SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    return TRUE;
  }
  if (message == WM_HSCROLL) {
    std::lock_guard lock(g_mutex);
    g_scrolls.push_back(LOWORD(wParam));
  }
  return FALSE;
}

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kControls[] = {
    {kButton, u"Button", u"Start", 7, 7, 50, 14, kShown | BS_PUSHBUTTON, 0},
    {kSlider, u"msctls_trackbar32", nullptr, 7, 26, 150, 16, kShown, 0},
    {kList, u"SysListView32", nullptr, 7, 46, 150, 130,
     kShown | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 0},
};
const plat::ui::DialogTemplate kDialog = {
    9, u"Scrolling test", u"MS Shell Dlg", 8, 20, 20, 165, 184, WS_POPUP | WS_CAPTION | WS_VISIBLE,
    0, kControls,         std::size(kControls)};

struct OnScreen {
  OnScreen() {
    std::lock_guard lock(g_mutex);
    g_scrolls.clear();
  }
  bool Shown() {
    if (!x.get() || !d.dialog() || !(window = XWindowOf(d.dialog()))) return false;
    return Eventually([&] { return Input(d.control(kList), "read") != "<no answer>"; });
  }
  XClient x;
  ModalDialogThread d{&kDialog, ScrollingProc};
  Window window = 0;
};

// A press in the channel moves the thumb one page (a fifth of the range)
// toward the pointer, not to it; held, it pages on until the thumb reaches
// the pointer, and the release ends the paging.
TEST_F(Xvfb, APressInASlidersChannelMovesAPageTowardThePointer) {
  OnScreen s;
  ASSERT_TRUE(s.Shown());
  HWND slider = s.d.control(kSlider);
  const RECT r = Within(s.d.dialog(), slider);
  const int middle = (r.top + r.bottom) / 2, right = r.right - 4, left = r.left + 4;
  auto pos = [&] { return int(SendMessageW(slider, TBM_GETPOS, 0, 0)); };
  auto ended = [&] {
    const auto codes = Scrolls();
    return !codes.empty() && codes.back() == TB_ENDTRACK;
  };
  s.x.Click(s.window, right, middle);
  ASSERT_TRUE(Eventually(ended));
  EXPECT_EQ(pos(), 2);
  EXPECT_EQ(Scrolls(), (std::vector<WORD>{TB_PAGEDOWN, TB_ENDTRACK}));
  EXPECT_EQ(GetFocus(), slider);
  EXPECT_TRUE(Eventually([&] { return Input(slider, "read") == "2"; })) << Input(slider, "read");

  // Held at the right end: page after page up to the end, then the release.
  s.x.Press(s.window, right, middle);
  EXPECT_TRUE(Eventually([&] { return pos() == 10; })) << pos();
  s.x.Release(s.window, right, middle);
  ASSERT_TRUE(Eventually([&] { return Scrolls().size() == 7 && ended(); }));
  EXPECT_EQ(Scrolls(), (std::vector<WORD>{TB_PAGEDOWN, TB_ENDTRACK, TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN,
                                          TB_PAGEDOWN, TB_ENDTRACK}));
  // Left of the thumb: a page up.
  s.x.Click(s.window, left, middle);
  ASSERT_TRUE(Eventually([&] { return Scrolls().size() == 9 && ended(); }));
  EXPECT_EQ(pos(), 8);
  EXPECT_EQ(Scrolls()[7], TB_PAGEUP);
  EXPECT_TRUE(Eventually([&] { return Input(slider, "read") == "8"; })) << Input(slider, "read");
}

// Pixels of a screenshot's line inside a part of it that have the colour.
int Along(const vtest::Picture& p, int y, int x0, int x1, uint32_t colour) {
  int n = 0;
  for (int x = x0; x < x1 && x < p.width; ++x) n += y >= 0 && y < p.height && p.At(x, y) == colour;
  return n;
}

// Every whole row the list shows, the last too, has its item rectangle on
// the drawn row: the grid line under it at its bottom, none inside it; the
// row after the page does not show whole. Down moves the selection on out
// of the page and the list follows it; LVM_ENSUREVISIBLE brings a row back.
TEST_F(Xvfb, AListsItemRectsAreItsDrawnRowsAndItsKeysKeepTheSelectionInView) {
  OnScreen s;
  ASSERT_TRUE(s.Shown());
  HWND list = s.d.control(kList);
  const RECT l = Within(s.d.dialog(), list);
  auto rect = [&](int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    EXPECT_TRUE(SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r)));
    return r;
  };
  auto top = [&] { return int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); };
  // The rows shown whole: their rectangles end above the list's bottom border.
  int page = 0;
  while (rect(page).bottom <= l.bottom - l.top - 1) ++page;
  ASSERT_GE(page, 8);
  const int x0 = l.left + 4, x1 = l.left + 110;
  auto onRows = [&](const vtest::Picture& p, std::string* why) {
    for (int row = top(); row < top() + page; ++row) {
      const RECT r = rect(row);
      const int under = l.top + r.bottom - 1, inside = l.top + (r.top + r.bottom) / 2;
      if (Along(p, under, x0, x1, kGrid) < (x1 - x0) * 3 / 4 || Along(p, inside, x0, x1, kGrid) > 0) {
        *why = "row " + std::to_string(row) + " at " + std::to_string(r.top) + ".." + std::to_string(r.bottom);
        return false;
      }
    }
    return true;
  };
  std::string why;
  vtest::Picture screen;
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(s.d.dialog());
    return screen.width > 0 && onRows(screen, &why);
  })) << why;

  // A click on the first row, then Down past the page: the selected row
  // shows whole, in the selection's colour where its rectangle is.
  const RECT first = rect(0);
  s.x.Click(s.window, l.left + 30, l.top + (first.top + first.bottom) / 2);
  ASSERT_TRUE(Eventually([&] { return SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == 0; }));
  const int downs = page + 5;
  for (int i = 0; i < downs; ++i) s.x.Key(s.window, XK_Down);
  ASSERT_TRUE(Eventually([&] { return SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == downs; }));
  EXPECT_EQ(top(), downs - page + 1);
  const RECT selected = rect(downs);
  EXPECT_GE(selected.top, first.top);
  EXPECT_LE(selected.bottom, l.bottom - l.top - 1);
  EXPECT_TRUE(Eventually([&] {
    screen = vtest::SettledScreenshot(s.d.dialog());
    return screen.width > 0 && Along(screen, l.top + (selected.top + selected.bottom) / 2, x0, x1, kSelected) > 50 &&
           onRows(screen, &why);
  })) << why;

  // From the program: the first row back in view, then the last.
  for (int row : {0, kRows - 1}) {
    SCOPED_TRACE(row);
    plat::ui::PostInput(list, [list, row] { SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE); });
    EXPECT_TRUE(Eventually([&] { return top() == (row == 0 ? 0 : kRows - page); })) << top();
    EXPECT_TRUE(Eventually([&] { return Input(list, "read") == "top " + std::to_string(top()); }))
        << Input(list, "read");
  }
}

}  // namespace
