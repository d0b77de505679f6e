/*
 * Drives a dialog built from an in-memory template through the plat::ui model and checks that it
 * answers as the Windows API does. The checks cover pixel layout from dialog units, the order of
 * command and notify messages for program and user actions, combo, edit and list-view messages,
 * Enter, Escape and close, cross-thread sends, timers on a virtual clock, and message-box
 * defaults. The ModelTest fixture makes one modeless dialog per test and points g_log at its own
 * Log, so CALLBACK_Proc can record each message as a short string. Tests clear that log just
 * before the action they check. The ModelThreads and MessageBoxes tests build their own windows
 * and procedures.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <thread>
#include <fstream>
#include <vector>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {
// Every control is a visible child in the tab order; buttons and edits add their own styles to
// this.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Positions and sizes are in dialog units (x, y, width, height); the list's 80 by 37 units become
// 140 pixels wide and 37 * 14 / 8 = 64.75, about 65 pixels high, which the scrolling checks rely
// on.
const ControlTemplate kControls[] = {
    {IDOK, u"Button", u"OK", 10, 80, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 70, 80, 50, 14, kChild, 0},
    {100, u"Edit", u"start", 10, 10, 80, 12, kChild, 0},
    {101, u"Button", u"Check", 10, 26, 80, 10, kChild | BS_AUTOCHECKBOX, 0},
    {102, u"Button", u"One", 10, 38, 40, 10, kChild | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {103, u"Button", u"Two", 50, 38, 40, 10, kChild | BS_AUTORADIOBUTTON, 0},
    {104, u"ComboBox", nullptr, 100, 10, 60, 80, kChild | CBS_DROPDOWNLIST | WS_GROUP, 0},
    {105, u"SysListView32", nullptr, 100, 30, 80, 37, kChild | LVS_REPORT | LVS_SINGLESEL, 0},
    {106, u"msctls_trackbar32", nullptr, 10, 50, 80, 12, kChild, 0},
    {107, u"msctls_updown32", nullptr, 90, 64, 10, 12, kChild, 0},
    {108, u"Edit", u"0", 60, 64, 30, 12, kChild | ES_NUMBER, 0},
    {109, u"Edit", u"", 10, 64, 40, 12, kChild | ES_PASSWORD, 0},
};
// A 220 by 100 unit popup with a caption in 9-point Segoe UI holding all of kControls; std::size
// keeps the count in step with the array.
const DialogTemplate kDialog = {1, u"Model Test", u"Segoe UI", 9, 0, 0, 220, 100, WS_POPUP | WS_CAPTION, 0,
                                kControls, std::size(kControls)};

// Records what reaches the dialog procedure.
struct Log {
  // Entries read "cmd <id> <notification in hex>", "notify <id> <code as signed int>" or
  // "hscroll"/"vscroll" with the request, in arrival order.
  std::vector<std::string> events;
  // The value the procedure stores in DWLP_MSGRESULT for UDN_DELTAPOS; 0 lets a step happen and
  // non-zero blocks it.
  LRESULT deltaAnswer = 0;
  // Starting at -9 tells "no click yet" apart from the -1 a click below the items reports.
  int clickItem = -9, clickSub = -9;  // the last NM_CLICK's cell
};
// Set in SetUp before the dialog exists and cleared in TearDown; CALLBACK_Proc dereferences it
// unchecked, so it must be non-null while that dialog gets messages.
Log* g_log = nullptr;

// Formats without prefix in upper case, so a HIWORD of 0x300 logs as "300"; 16 bytes hold any
// UINT.
std::string Hex(UINT v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", v);
  return b;
}

// Shared by ModelTest and the modal cases: it fills the combo and list at WM_INITDIALOG and logs
// command, notify and scroll messages; FALSE for anything else leaves it to default dialog
// handling.
INT_PTR CALLBACK_Proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // No CBS_SORT, so indices follow insertion: 0 Alpha, 1 beta, 2 Beta two; the search test
      // depends on these cases and this order.
      SendDlgItemMessageW(dlg, 104, CB_ADDSTRING, 0, LPARAM(u"Alpha"));
      SendDlgItemMessageW(dlg, 104, CB_ADDSTRING, 0, LPARAM(u"beta"));
      SendDlgItemMessageW(dlg, 104, CB_ADDSTRING, 0, LPARAM(u"Beta two"));
      // One 60-pixel column titled Name; the list tests insert a second column at index 1.
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 60, const_cast<WCHAR*>(u"Name"), 0, 0, 0, 0};
      SendDlgItemMessageW(dlg, 105, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
      for (int i = 0; i < 3; ++i) {
        std::u16string t = u"row" + plat::Utf8ToUtf16(std::to_string(i));
        // lParam 100 + i tags each row, so row 2 reads back 102 in ComboSearchAndEdits.
        LVITEMW item{LVIF_TEXT | LVIF_PARAM, i, 0, 0, 0, t.data(), 0, 0, 100 + i};
        SendDlgItemMessageW(dlg, 105, LVM_INSERTITEMW, 0, LPARAM(&item));
      }
      // Range 0 to 5; with edit 108 as buddy the position shows as that edit's text, which is why
      // a step logs a command from 108.
      SendDlgItemMessageW(dlg, 107, UDM_SETRANGE32, 0, 5);
      SendDlgItemMessageW(dlg, 107, UDM_SETBUDDY, WPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(dlg, 108))), 0);
      // Drops anything logged while the controls were made and filled, so every test starts from
      // an empty log.
      g_log->events.clear();
      return TRUE;
    }
    case WM_COMMAND:
      g_log->events.push_back("cmd " + std::to_string(LOWORD(wp)) + " " + Hex(HIWORD(wp)));
      // Only OK and Cancel end the dialog, with their id as its result; EnterEscapeAndClose checks
      // that result.
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) EndDialog(dlg, LOWORD(wp));
      return TRUE;
    case WM_NOTIFY: {
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      g_log->events.push_back("notify " + std::to_string(nm->idFrom) + " " + std::to_string(int(nm->code)));
      // DWLP_MSGRESULT carries the answer back to the up-down; the procedure's own TRUE only says
      // the message was handled.
      if (nm->code == UDN_DELTAPOS) SetWindowLongPtrW(dlg, DWLP_MSGRESULT, g_log->deltaAnswer);
      if (nm->code == NM_CLICK) {
        // Reading NMITEMACTIVATE is valid because the list's NM_CLICK carries that larger
        // structure.
        g_log->clickItem = reinterpret_cast<NMITEMACTIVATE*>(lp)->iItem;
        g_log->clickSub = reinterpret_cast<NMITEMACTIVATE*>(lp)->iSubItem;
      }
      return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
      // LOWORD(wp) is the scroll request code.
      g_log->events.push_back(std::string(msg == WM_HSCROLL ? "hscroll " : "vscroll ") + std::to_string(LOWORD(wp)));
      return TRUE;
    default:
      return FALSE;
  }
}

class ModelTest : public ::testing::Test {
 protected:
  // A fresh temp folder as V350_ROOT keeps anything written under the root out of the real one;
  // g_log must be set first because WM_INITDIALOG already uses it.
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    g_log = &log_;
    dlg_ = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, CALLBACK_Proc, 0);
    ASSERT_NE(dlg_, nullptr);
  }
  void TearDown() override {
    // Pumping after the destroy runs what destruction queued while g_log still points at log_.
    DestroyWindow(dlg_);
    PumpPendingMessages();
    g_log = nullptr;
    unsetenv("V350_ROOT");
  }
  HWND Item(int id) { return GetDlgItem(dlg_, id); }
  // Declared first, so the folder exists before SetUp and is the last member destroyed.
  plat::TempFolderGuard root_{"v350-ui-"};
  Log log_;
  HWND dlg_ = nullptr;
};
}  // namespace

TEST_F(ModelTest, TemplateLayoutInPixels) {
  RECT r{};
  ASSERT_TRUE(GetClientRect(dlg_, &r));
  EXPECT_EQ(r.right, 385);   // 220 * 7 / 4: the 9-point font's base units
  EXPECT_EQ(r.bottom, 175);  // 100 * 14 / 8
  ControlState s;
  ASSERT_TRUE(ReadControl(Item(100), &s));
  EXPECT_EQ(s.text, u"start");
  EXPECT_EQ(s.rect.left, 18);  // 10 * 7 / 4, rounded
  // The same 10 units vertically: 10 * 14 / 8 = 17.5, also rounded to 18.
  EXPECT_EQ(s.rect.top, 18);
  EXPECT_EQ(GetDlgItem(dlg_, 999), nullptr);
  EXPECT_EQ(SendMessageW(GetDlgItem(dlg_, 999), WM_GETTEXTLENGTH, 0, 0), 0);  // calls on null do nothing
}

TEST_F(ModelTest, NotificationsFollowWindows) {
  struct Step {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> expected;
  };
  // Steps run on the state the earlier ones left, so order matters: the edit has focus from typing
  // when the check box is clicked, hence the command from 100 before the one from 101;
  // program-made changes log nothing except the edit text set by SetDlgItemTextW.
  std::vector<Step> steps = {
      {"program sets edit text", [&] { SetDlgItemTextW(dlg_, 100, u"x"); }, {"cmd 100 300"}},
      {"program checks a box", [&] { CheckDlgButton(dlg_, 101, BST_CHECKED); }, {}},
      {"program selects combo item", [&] { SendDlgItemMessageW(dlg_, 104, CB_SETCURSEL, 1, 0); }, {}},
      {"program moves trackbar", [&] { SendDlgItemMessageW(dlg_, 106, TBM_SETPOS, TRUE, 7); }, {}},
      {"user types", [&] { TypeText(Item(100), u"hello"); }, {"cmd 100 100", "cmd 100 300"}},
      {"user clicks check box", [&] { Click(Item(101)); }, {"cmd 100 200", "cmd 101 0"}},
      {"user clicks radio", [&] { Click(Item(103)); }, {"cmd 103 0"}},
      {"user picks combo item", [&] { SelectItem(Item(104), 2); }, {"cmd 104 1"}},
      {"user selects list row", [&] { SelectItem(Item(105), 1); },
       {"notify 105 -7", "notify 105 -101", "notify 105 -2"}},
      {"user selects another row", [&] { SelectItem(Item(105), 2); },
       {"notify 105 -101", "notify 105 -101", "notify 105 -2"}},
      {"user drags trackbar", [&] { SetTrackbar(Item(106), 30); },
       {"notify 105 -8", "notify 106 -7", "hscroll 4", "hscroll 8"}},
      {"user steps up-down", [&] { StepUpDown(Item(107), 1); },
       {"notify 107 -722", "cmd 108 300", "vscroll 4"}},
  };
  // Clearing before each act makes expected hold only what that one action caused.
  for (auto& s : steps) {
    log_.events.clear();
    s.act();
    EXPECT_EQ(log_.events, s.expected) << s.name;
  }
  EXPECT_EQ(IsDlgButtonChecked(dlg_, 101), BST_UNCHECKED);  // set, then toggled by the click
  // Clicking 103 unchecks 102, its partner in the group that WS_GROUP starts at 102.
  EXPECT_EQ(IsDlgButtonChecked(dlg_, 102), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, 103), BST_CHECKED);
  WCHAR buddy[8];
  GetDlgItemTextW(dlg_, 108, buddy, 8);
  // One step up from 0 within 0 to 5 leaves "1" in the buddy edit.
  EXPECT_EQ(plat::ViewOf(buddy), u"1");
  // A non-zero answer to UDN_DELTAPOS blocks the step.
  log_.deltaAnswer = 1;
  StepUpDown(Item(107), 1);
  // The position stays 1 because the answer of 1 blocked the step to 2.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 107, UDM_GETPOS32, 0, 0), 1);
}

TEST_F(ModelTest, ComboSearchAndEdits) {
  // CB_FINDSTRING matches a prefix regardless of case and wParam -1 searches from the start, so
  // "BET" finds beta at 1 before Beta two at 2.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 104, CB_FINDSTRING, WPARAM(-1), LPARAM(u"BET")), 1);
  // The exact search also ignores case but needs the whole string, so "bet" below fails.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 104, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(u"beta TWO")), 2);
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 104, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(u"bet")), CB_ERR);
  // Index 9 is past the three items: CB_ERR, and no item is selected afterwards.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 104, CB_SETCURSEL, 9, 0), CB_ERR);
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 104, CB_GETCURSEL, 0, 0), -1);
  SendDlgItemMessageW(dlg_, 100, EM_LIMITTEXT, 3, 0);
  TypeText(Item(100), u"abcdef");
  // ES_NUMBER on 108 keeps only the digits of "4a2", and the 3-character limit on 100 leaves "abc"
  // of "abcdef".
  TypeText(Item(108), u"4a2");
  WCHAR text[16];
  GetDlgItemTextW(dlg_, 100, text, 16);
  EXPECT_EQ(plat::ViewOf(text), u"abc");
  GetDlgItemTextW(dlg_, 108, text, 16);
  EXPECT_EQ(plat::ViewOf(text), u"42");
  EnableWindow(Item(100), FALSE);
  // A disabled edit takes no typing and TypeText reports false.
  EXPECT_FALSE(TypeText(Item(100), u"no"));
  // Only LVIF_PARAM is asked for, so the text pointer can stay null.
  LVITEMW item{LVIF_PARAM, 2, 0, 0, 0, nullptr, 0, 0, 0};
  ASSERT_TRUE(SendDlgItemMessageW(dlg_, 105, LVM_GETITEMW, 0, LPARAM(&item)));
  EXPECT_EQ(item.lParam, 102);
}

TEST_F(ModelTest, ListColumnsSizeToTheirTexts) {
  HWND list = Item(105);
  // Inserted at index 1, 10 pixels wide, with a header longer than any of its cells.
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 10, const_cast<WCHAR*>(u"A long header text"), 0, 0, 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&col));
  const auto width = [&](int c) { return int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0)); };
  const auto autosize = [&](int c, int how) { SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(c), MAKELPARAM(how, 0)); };

  // LVSCW_AUTOSIZE sizes by cell texts alone; "row0" to "row2" fit between 12 and 60 pixels.
  autosize(0, LVSCW_AUTOSIZE);
  const int rows = width(0);
  EXPECT_GT(rows, 12);
  EXPECT_LT(rows, 60);
  LVITEMW item{LVIF_TEXT, 1, 0, 0, 0, const_cast<WCHAR*>(u"row1 with a longer text"), 0, 0, 0};
  SendMessageW(list, LVM_SETITEMTEXTW, 1, LPARAM(&item));
  autosize(0, LVSCW_AUTOSIZE);
  EXPECT_GT(width(0), rows);
  // The header counts only when asked for.
  autosize(0, LVSCW_AUTOSIZE_USEHEADER);
  const int withHeader = width(0);
  EXPECT_GE(withHeader, rows);
  autosize(1, LVSCW_AUTOSIZE);
  EXPECT_EQ(width(1), 12);  // empty cells: the margin alone
  // The last column with its header fills the rest of the list.
  ControlState s;
  ASSERT_TRUE(ReadControl(list, &s));
  autosize(1, LVSCW_AUTOSIZE_USEHEADER);
  // With its header the last column takes the list's inner width (a 1-pixel border on each side)
  // less column 0's width, yet never less than it needs itself; both checks state that.
  EXPECT_EQ(width(1), std::max<int>(s.rect.right - s.rect.left - 2 - withHeader, width(1)));
  EXPECT_GE(width(1), int(s.rect.right - s.rect.left) - 2 - withHeader);
  // A plain width in lParam is taken as given.
  SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, 75);
  EXPECT_EQ(width(1), 75);
}

TEST_F(ModelTest, ListCellsClickScrollAndTellOfDeleteAll) {
  HWND list = Item(105);
  // A right-aligned 120-pixel column; with column 0 at 60 that is 180 pixels, wider than the
  // list's 140.
  LVCOLUMNW second{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT, LVCFMT_RIGHT, 120, const_cast<WCHAR*>(u"Value"), 0, 0, 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&second));
  // Rows 3 to 5 join rows 0 to 2, six rows in all.
  for (int i = 3; i < 6; ++i) {
    LVITEMW item{LVIF_TEXT, i, 0, 0, 0, const_cast<WCHAR*>(u"more"), 0, 0, 0};
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  // Columns read back; past the last one: FALSE.
  WCHAR text[16] = {};
  // iSubItem starts at -1 so reading back 1 shows it was filled in.
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM, 0, 0, text, 16, -1, 0, 0};
  ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, 1, LPARAM(&col)));
  EXPECT_EQ(plat::ViewOf(text), u"Value");
  EXPECT_EQ(col.cx, 120);
  EXPECT_EQ(col.fmt, LVCFMT_RIGHT);
  EXPECT_EQ(col.iSubItem, 1);
  EXPECT_FALSE(SendMessageW(list, LVM_GETCOLUMNW, 2, LPARAM(&col)));

  // A click on a cell: focus, selection, then NM_CLICK with the sub-item.
  log_.events.clear();
  ASSERT_TRUE(ClickListCell(list, 2, 1));
  EXPECT_EQ(log_.events, (std::vector<std::string>{"notify 105 -7", "notify 105 -101", "notify 105 -2"}));
  EXPECT_EQ(log_.clickItem, 2);
  EXPECT_EQ(log_.clickSub, 1);
  // Row -1 aims below the last item; clickItem reads -1 and the earlier selection is cleared.
  ASSERT_TRUE(ClickListCell(list, -1, 0));  // below the last item: nothing selected
  EXPECT_EQ(log_.clickItem, -1);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);

  // 65 pixels high above the horizontal scroll bar (180 pixels of columns
  // in 140): one whole row under the header; scrolls stop at the ends.
  const auto top = [&] { return int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); };
  const auto rowTop = [&](int row) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, WPARAM(row), LPARAM(&r));
    return int(r.top);
  };
  const auto cellLeft = [&](int column) {
    RECT r{LVIR_BOUNDS, column, 0, 0};
    SendMessageW(list, LVM_GETSUBITEMRECT, 0, LPARAM(&r));
    return int(r.left);
  };
  struct Scroll {
    UINT message;
    WPARAM request;
    int top, left;  // first row shown, left of column 1
  } const scrolls[] = {
      {WM_VSCROLL, SB_LINEDOWN, 1, 61},
      {WM_VSCROLL, SB_PAGEDOWN, 2, 61},
      {WM_VSCROLL, SB_BOTTOM, 5, 61},
      {WM_VSCROLL, SB_LINEDOWN, 5, 61},
      {WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2), 2, 61},
      {WM_VSCROLL, SB_PAGEUP, 1, 61},
      {WM_VSCROLL, SB_LINEUP, 0, 61},
      {WM_HSCROLL, SB_LINERIGHT, 0, 53},  // inside the 1-pixel border
      {WM_HSCROLL, SB_RIGHT, 0, 21},
      {WM_HSCROLL, SB_LEFT, 0, 61},
  };
  // One row per page, so a page moves by one row and SB_BOTTOM stops at 5, the last of six rows.
  EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 1);
  // The table runs in order on one list, each request starting where the previous one left it; 61
  // is column 0's 60 pixels plus the border, and one SB_LINERIGHT moves it 8 pixels.
  for (const Scroll& sc : scrolls) {
    SendMessageW(list, sc.message, sc.request, 0);
    EXPECT_EQ(top(), sc.top) << sc.message << " " << sc.request;
    EXPECT_EQ(cellLeft(1), sc.left) << sc.message << " " << sc.request;
  }
  SendMessageW(list, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(rowTop(1), 22);  // below the border and a header of one line (16 pixels) and 5
  // Row 0, scrolled above the view, sits one 18-pixel row higher: 22 - 18 = 4.
  EXPECT_EQ(rowTop(0), 4);

  // All items deleted: the owner hears it first, and the list is at its top.
  log_.events.clear();
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  EXPECT_EQ(log_.events, (std::vector<std::string>{"notify 105 -104"}));
  // The top index is back at 0 though the list was scrolled down one row.
  EXPECT_EQ(top(), 0);
}

TEST_F(ModelTest, EnterEscapeAndClose) {
  // Escape gives IDCANCEL, Enter the default button; WM_CLOSE cancels.
  struct Case {
    std::function<void(HWND)> act;
    INT_PTR result;
  } cases[] = {
      {[](HWND d) { PressKey(d, VK_ESCAPE); }, IDCANCEL},
      {[](HWND d) { PressKey(GetDlgItem(d, 100), VK_RETURN); }, IDOK},
      {[](HWND d) { CloseWindow(d); }, IDCANCEL},
  };
  for (const auto& c : cases) {
    // A fresh dialog for each case, because every run ends with its window destroyed.
    HWND dlg = CreateDialogFromTemplate(&kDialog, nullptr, CALLBACK_Proc, nullptr, 0, true);
    // The act comes before RunModalLoop, which must still return the result EndDialog set.
    c.act(dlg);
    EXPECT_EQ(RunModalLoop(dlg, nullptr), c.result);
    EXPECT_FALSE(IsWindow(dlg));
  }
}

TEST(ModelThreads, CrossThreadSendsAndStaleHandles) {
  // Two threads own a dialog each and send to each other at once.
  std::atomic<HWND> a{nullptr}, b{nullptr};
  std::atomic<int> answered{0};
  // Static so the captureless lambda, passed as a dialog procedure, can reach it; index 1 holds
  // tb's dialog.
  static std::atomic<HWND> s_other[2];
  auto proc = [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_USER + 1) {
      // Answer with a send back to the other side.
      HWND other = s_other[1].load();
      // wp 0 (ta's send) answers 10 at once; wp 1 (tb's send) is handled on ta's thread and sends
      // to b while tb still waits in its own send, so tb must serve it during that wait for 10 + 5
      // = 15 to come back.
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 10 + (wp == 0 ? 0 : LONG_PTR(SendMessageW(other, WM_USER + 2, 0, 0))));
      return TRUE;
    }
    if (msg == WM_USER + 2) {
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 5);
      return TRUE;
    }
    return FALSE;
  };
  std::thread ta([&] {
    HWND h = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, proc, 0);
    s_other[0] = h;
    a = h;
    while (!b) PumpPendingMessages();
    if (SendMessageW(b, WM_USER + 1, 0, 0) == 10) ++answered;
    // About 100 ms of pumping keeps each thread answering the other's send before its window goes.
    for (int i = 0; i < 50; ++i) {
      PumpPendingMessages();
      plat::ClockSleep(2);
    }
    DestroyWindow(h);
  });
  std::thread tb([&] {
    HWND h = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, proc, 0);
    s_other[1] = h;
    b = h;
    while (!a) PumpPendingMessages();
    if (SendMessageW(a, WM_USER + 1, 1, 0) == 15) ++answered;
    for (int i = 0; i < 50; ++i) {
      PumpPendingMessages();
      plat::ClockSleep(2);
    }
    DestroyWindow(h);
  });
  ta.join();
  tb.join();
  EXPECT_EQ(answered, 2);
  // Both windows are gone with their threads: sends return 0 at once.
  EXPECT_EQ(SendMessageW(a, WM_USER + 2, 0, 0), 0);
  EXPECT_FALSE(IsWindow(b));
}

TEST(ModelThreads, AutoAdvanceMovesTheVirtualClockBySleeps) {
  plat::UseVirtualClock(true);
  plat::SetClockAutoAdvance(true);
  const uint64_t start = plat::ClockNow();
  plat::ClockSleep(500);
  plat::ClockSleep(50);
  // With auto-advance each sleep moves the virtual clock by its length at once: 500 + 50 = 550.
  EXPECT_EQ(plat::ClockNow() - start, 550u);
  // Both switches go back off so later tests run on the real clock.
  plat::SetClockAutoAdvance(false);
  plat::UseVirtualClock(false);
}

TEST(ModelThreads, TimersAndWaitsOnTheVirtualClock) {
  plat::UseVirtualClock(true);
  // Static so the captureless procedure can record into it; cleared in case the test runs again in
  // one process.
  static std::vector<std::pair<UINT_PTR, uint64_t>> fired;
  fired.clear();
  auto proc = [](HWND dlg, UINT msg, WPARAM wp, LPARAM) -> INT_PTR {
    if (msg == WM_TIMER) {
      fired.push_back({wp, plat::ClockNow()});
      if (wp == 1) KillTimer(dlg, 1);
      // The fourth tick ends the loop with 7.
      if (fired.size() >= 4) EndDialog(dlg, 7);
      return TRUE;
    }
    return FALSE;
  };
  HWND dlg = CreateDialogFromTemplate(&kDialog, nullptr, proc, nullptr, 0, true);
  const uint64_t start = plat::ClockNow();
  SetTimer(dlg, 1, 200, nullptr);   // one shot: killed on its first tick
  SetTimer(dlg, 4, 2000, nullptr);  // periodic
  // A worker sets a timer too.
  std::thread([dlg] { SetTimer(dlg, 9, 500, nullptr); }).join();
  // The clock moves only while the loop is idle, so every due timer is
  // delivered before it moves on.
  PushIdleHook([] {
    // Steps of 100 land ticks on exact times: timer 1 at 200, then timer 9 at 500, 1000 and 1500,
    // the fourth tick, before timer 4's 2000.
    plat::AdvanceClock(100);
    return true;
  });
  EXPECT_EQ(RunModalLoop(dlg, nullptr), 7);
  // Popped after the loop so later loops do not move the clock.
  PopIdleHook();
  ASSERT_GE(fired.size(), 4u);
  EXPECT_EQ(fired[0].first, 1u);
  EXPECT_EQ(fired[0].second - start, 200u);
  EXPECT_EQ(fired[1].first, 9u);
  EXPECT_EQ(fired[2].first, 9u);
  EXPECT_EQ(fired[3].first, 9u);  // 1500: the periodic 2000 has not come yet
  plat::UseVirtualClock(false);
}

TEST(ModelThreads, ATimerAnotherThreadSetsWakesAnIdleLoop) {
  // The loop waits with nothing due; the worker's timer must end that wait.
  auto proc = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    if (msg != WM_TIMER) return FALSE;
    KillTimer(dlg, 1);
    EndDialog(dlg, 3);
    return TRUE;
  };
  HWND dlg = CreateDialogFromTemplate(&kDialog, nullptr, proc, nullptr, 0, true);
  std::thread worker([dlg] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the loop is asleep by now, or soon
    SetTimer(dlg, 1, 20, nullptr);
  });
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    // Bounded: a lost wake-up ends the loop here instead of hanging the test.
    for (int i = 0; i < 1000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // -2 marks the watchdog's ending, which fails the check for 3 instead of hanging.
    if (!ended) EndDialog(dlg, -2);
  });
  EXPECT_EQ(RunModalLoop(dlg, nullptr), 3);
  // Set once the loop returns so the watchdog stops early.
  ended = true;
  worker.join();
  watchdog.join();
}

TEST(ModelThreads, WaitKeepsServingSends) {
  // A procedure that handles nothing leaves the worker's text changes to default handling.
  HWND dlg = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  // Manual-reset and initially unsignalled.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    // The worker talks to the dialog before it finishes.
    SetDlgItemTextW(dlg, 100, u"from worker");
    SendMessageW(dlg, WM_SETTEXT, 0, LPARAM(u"title from worker"));
    SetEvent(done);
  });
  // The worker's sends block until this thread serves them, so a wait that served no messages
  // would never see done set and would time out at 5000 ms.
  EXPECT_EQ(WaitServingMessages(done, 5000), WAIT_OBJECT_0);
  worker.join();
  WCHAR title[32];
  GetWindowTextW(dlg, title, 32);
  EXPECT_EQ(plat::ViewOf(title), u"title from worker");
  CloseHandle(done);
  DestroyWindow(dlg);
}

TEST(MessageBoxes, ProviderAndHeadlessDefaults) {
  plat::TempFolderGuard root("v350-mb-");
  setenv("V350_ROOT", root.path().c_str(), 1);
  std::vector<MessageBoxRequest> seen;
  auto previous = SetMessageBoxProvider([&](const MessageBoxRequest& r) {
    seen.push_back(r);
    return IDOK;
  });
  // A null caption with MB_ICONERROR reaches the provider as the caption "Error"; the text passes
  // through unchanged.
  EXPECT_EQ(MessageBoxW(nullptr, u"line\r\nnext", nullptr, MB_OKCANCEL | MB_ICONERROR), IDOK);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].caption, u"Error");
  EXPECT_EQ(seen[0].text, u"line\r\nnext");
  // Without a provider the box runs headless: it writes "[caption] text" to stderr and answers by
  // its buttons, Cancel for OK/Cancel, No for Yes/No, OK for OK alone.
  SetMessageBoxProvider(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"Ribbon?", u"P", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, u"Sure?", u"P", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, u"Done", u"P", MB_OK), IDOK);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[P] Ribbon?"), std::string::npos);
  // The answers file answers a matching box once.
  auto answers = root.path() / "answers";
  { std::ofstream(answers) << "Ribbon\tOK\n"; }
  // The line holds a text to match and an answer, separated by a tab; "Ribbon" matches "Ribbon
  // mismatch", which gets OK instead of the headless Cancel.
  setenv("V350_UI_ANSWERS", answers.c_str(), 1);
  EXPECT_EQ(MessageBoxW(nullptr, u"Ribbon mismatch", u"P", MB_OKCANCEL), IDOK);
  unsetenv("V350_UI_ANSWERS");
  // Boxes are logged under V350_ROOT/log/ui.log with CR and LF escaped as \r\n.
  std::ifstream log(root.path() / "log" / "ui.log");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("caption=\"P\" text=\"Ribbon?\""), std::string::npos);
  EXPECT_NE(all.find("text=\"line\\r\\nnext\""), std::string::npos);
  // Restores the provider that was in place before the test.
  SetMessageBoxProvider(previous);
  unsetenv("V350_ROOT");
}
