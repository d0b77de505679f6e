// The mouse as a display gives it: routed to the window under the pointer
// (disabled controls, group boxes and plain statics give it to what lies
// below), WM_SETCURSOR before the message, the cursor kept per window; and
// the list scroll bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const ControlTemplate kControls[] = {
    {200, u"Button", u"Tiles", 5, 5, 110, 60, kChild | BS_GROUPBOX, 0},
    {201, u"Button", nullptr, 10, 15, 40, 30, kChild | BS_OWNERDRAW | WS_DISABLED, 0},
    {202, u"Static", u"label", 60, 15, 40, 10, kChild, 0},
    {203, u"Button", u"Push", 60, 30, 40, 14, kChild, 0},
    {204, u"SysTabControl32", nullptr, 120, 5, 60, 60, kChild, 0},
    {205, u"SysListView32", nullptr, 5, 70, 100, 50, kChild | LVS_REPORT, 0},
};
const DialogTemplate kDialog = {1, u"Mouse", u"MS Shell Dlg", 8, 0, 0, 190, 125, WS_POPUP | WS_VISIBLE, 0, kControls,
                                std::size(kControls)};
const DialogTemplate kPage = {2, u"", u"MS Shell Dlg", 8, 125, 20, 50, 40, WS_CHILD | WS_VISIBLE, 0, nullptr, 0};

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen>* g_seen = nullptr;
HWND g_tile = nullptr;

// Records the mouse; the hand over the tile, as the Maintenance page sets it.
INT_PTR Proc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_SETCURSOR || message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP)
    if (g_seen) g_seen->push_back({dlg, message, wParam, lParam});
  if (message == WM_MOUSEMOVE) {
    RECT tile{};
    GetWindowRect(g_tile, &tile);
    RECT self{};
    GetWindowRect(dlg, &self);
    const int x = SHORT(LOWORD(uintptr_t(lParam))) + self.left, y = SHORT(HIWORD(uintptr_t(lParam))) + self.top;
    const bool over = x >= tile.left && x < tile.right && y >= tile.top && y < tile.bottom;
    SetCursor(LoadCursorW(nullptr, over ? IDC_HAND : IDC_ARROW));
    return TRUE;
  }
  return FALSE;
}

class Mouse : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen_;
    dialog_ = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
    ASSERT_NE(dialog_, nullptr);
    page_ = CreateDialogIndirectParamW(nullptr, &kPage, dialog_, Proc, 0);
    ASSERT_NE(page_, nullptr);
    g_tile = GetDlgItem(dialog_, 201);
    token_ = AddObserver([this](HWND hwnd, const char* what) {
      if (std::string(what) == "cursor" && hwnd == dialog_) ++cursorChanges_;
    });
  }
  void TearDown() override {
    RemoveObserver(token_);
    DestroyWindow(dialog_);
    g_seen = nullptr;
  }
  // The centre of a control in the dialog's client area.
  POINT Centre(HWND control) {
    ShownWindow shown;
    EXPECT_TRUE(ReadShownWindow(dialog_, &shown));
    for (const ShownControl& c : shown.controls)
      if (c.hwnd == control) return POINT{(c.rect.left + c.rect.right) / 2, (c.rect.top + c.rect.bottom) / 2};
    ADD_FAILURE() << "not shown";
    return POINT{};
  }
  // The mouse message at p; what the procedures saw, the thread's cursor
  // then handled.
  std::vector<Seen> Send(UINT message, POINT p) {
    seen_.clear();
    EXPECT_TRUE(MouseInput(dialog_, message, int(p.x), int(p.y), message == WM_LBUTTONDOWN ? MK_LBUTTON : 0));
    PumpPendingMessages();
    return seen_;
  }
  HCURSOR Shown() {
    ShownWindow shown;
    EXPECT_TRUE(ReadShownWindow(dialog_, &shown));
    return shown.cursor;
  }
  std::vector<Seen> seen_;
  HWND dialog_ = nullptr, page_ = nullptr;
  int token_ = -1, cursorChanges_ = 0;
};

const HCURSOR kHand = LoadCursorW(nullptr, IDC_HAND), kArrow = LoadCursorW(nullptr, IDC_ARROW);

TEST_F(Mouse, TheWindowUnderThePointerGetsItAfterItsCursorQuestion) {
  struct Case {
    const char* name;
    int control;   // the pointer over its centre
    HWND receiver;  // nullptr: the control itself
  };
  const Case cases[] = {
      {"a disabled tile gives it to its dialog", 201, dialog_},
      {"a plain static lets it through", 202, dialog_},
      {"an enabled button takes it", 203, nullptr},
      {"a child dialog lies above the tab strip", 204, page_},
      {"a list takes it", 205, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND control = GetDlgItem(dialog_, c.control);
    HWND receiver = c.receiver ? c.receiver : control;
    const POINT at = Centre(control);
    const std::vector<Seen> seen = Send(WM_LBUTTONDOWN, at);
    // The procedures see only what reaches dialogs: a control's
    // WM_SETCURSOR reaches its dialog next, with the control in wParam.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, UINT(WM_SETCURSOR));
    EXPECT_EQ(seen[0].wParam, WPARAM(reinterpret_cast<uintptr_t>(receiver)));
    EXPECT_EQ(seen[0].lParam, MAKELPARAM(HTCLIENT, WM_LBUTTONDOWN));
    if (receiver == dialog_ || receiver == page_) {
      ASSERT_EQ(seen.size(), size_t(2 + (receiver == page_)));  // a page's question goes on to its sheet
      const Seen& down = seen.back();
      EXPECT_EQ(down.window, receiver);
      EXPECT_EQ(down.message, UINT(WM_LBUTTONDOWN));
      EXPECT_EQ(down.wParam, MK_LBUTTON);
      RECT r{};
      GetWindowRect(receiver, &r);
      RECT d{};
      GetWindowRect(dialog_, &d);
      EXPECT_EQ(down.lParam, MAKELPARAM(WORD(at.x - (r.left - d.left)), WORD(at.y - (r.top - d.top))));
    } else {
      EXPECT_EQ(seen.size(), 1u);  // the press went to the control itself
    }
  }
  EXPECT_FALSE(MouseInput(dialog_, WM_MOUSEMOVE, -1, 5));  // outside the client area
  EXPECT_FALSE(MouseInput(dialog_, WM_LBUTTONDBLCLK, 5, 5));
}

TEST_F(Mouse, TheCursorAfterAMoveIsTheWindowsAndChangesAreNotified) {
  EXPECT_EQ(Shown(), nullptr);
  Send(WM_MOUSEMOVE, Centre(g_tile));
  EXPECT_EQ(Shown(), kHand);
  EXPECT_EQ(cursorChanges_, 1);
  Send(WM_MOUSEMOVE, Centre(g_tile));  // the arrow, then the hand again: no change
  EXPECT_EQ(cursorChanges_, 1);
  // Over an enabled button the dialog's procedure sees no move: the
  // default arrow stays.
  Send(WM_MOUSEMOVE, Centre(GetDlgItem(dialog_, 203)));
  EXPECT_EQ(Shown(), kArrow);
  EXPECT_EQ(cursorChanges_, 2);
}

TEST_F(Mouse, AListsScrollBarMovesItsRowsAsFarAsTheyGo) {
  HWND list = GetDlgItem(dialog_, 205);
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<WCHAR*>(u"Row"), 0, 0, 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
  for (int r = 0; r < 40; ++r) {
    std::u16string t = plat::Utf8ToUtf16(std::to_string(r));
    LVITEMW item{LVIF_TEXT, r, 0, 0, 0, t.data(), 0, 0, 0};
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  auto shown = [&] {
    ShownWindow w;
    EXPECT_TRUE(ReadShownWindow(dialog_, &w));
    for (const ShownControl& c : w.controls)
      if (c.hwnd == list) return c;
    return ShownControl{};
  };
  const int page = shown().pageRows;
  ASSERT_GT(page, 0);
  ASSERT_LT(page, 40);
  EXPECT_EQ(shown().rowCount, 40);
  const uint64_t before = WindowChangeCounter(dialog_);
  EXPECT_TRUE(ScrollRows(list, 10));
  EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 10);
  EXPECT_EQ(shown().topRow, 10);
  EXPECT_GT(WindowChangeCounter(dialog_), before);  // the display redraws it
  EXPECT_TRUE(ScrollRows(list, 100000));
  EXPECT_EQ(shown().topRow, 40 - page);
  EXPECT_TRUE(ScrollRows(list, -3));
  EXPECT_EQ(shown().topRow, 0);
  EnableWindow(list, FALSE);
  EXPECT_FALSE(ScrollRows(list, 5));
  EXPECT_FALSE(ScrollRows(GetDlgItem(dialog_, 203), 5));
}

}  // namespace
