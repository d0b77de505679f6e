// The keyboard and the focus: Tab round every dialog of the suite (in the
// model), and under Xvfb with real X key and pointer events the editing
// keys of a digits-only edit, the keys after a click on each kind of
// control, the keys that open a drop-down's list, the keyboard for a new
// modal dialog without a window manager and the first edit's text selected
// when a dialog opens.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "encoder/stripecoderdlg.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/prsht.h"
#include "platform/ui/treeview.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "statusmon/statusmonitordlg.h"
#include "testing/uitestkit.h"
#include "utility/maindialogtemplate.h"
#include "utility/passworddlg.h"

#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

using plat::ui::ShownControl;
using plat::ui::ShownKind;

// ---- Tab round every dialog (the model) -------------------------------------

bool IsRadio(const ShownControl& c) { return c.kind == ShownKind::RadioButton; }

// The last enabled radio button of each group is checked: Tab must enter a
// group at its checked button, not at the first one it meets.
void CheckLastRadios(HWND dialog) {
  plat::ui::ShownWindow shown;
  if (!plat::ui::ReadShownWindow(dialog, &shown)) return;
  HWND last = nullptr;
  for (const ShownControl& c : shown.controls) {
    if (c.style & WS_GROUP) {
      if (last) SendMessageW(last, BM_SETCHECK, BST_CHECKED, 0);
      last = nullptr;
    }
    if (IsRadio(c) && c.enabled) last = c.hwnd;
  }
  if (last) SendMessageW(last, BM_SETCHECK, BST_CHECKED, 0);
}

INT_PTR RadiosCheckedProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  CheckLastRadios(dialog);
  return TRUE;  // the dialog manager chooses the focus
}

// The stops a user reaches by Tab, in order: the enabled tab stops, a radio
// group (the run of controls from one WS_GROUP to the next) once, at its
// checked button.
std::vector<HWND> ExpectedStops(HWND dialog) {
  plat::ui::ShownWindow shown;
  std::vector<HWND> stops;
  if (!plat::ui::ReadShownWindow(dialog, &shown)) return stops;
  std::vector<int> groups;
  int group = 0;
  for (const ShownControl& c : shown.controls) groups.push_back(group += (c.style & WS_GROUP) ? 1 : 0);
  std::vector<int> radioGroupsTaken;
  for (size_t i = 0; i < shown.controls.size(); ++i) {
    const ShownControl& c = shown.controls[i];
    if (c.kind == ShownKind::Page || !c.enabled || !(c.style & WS_TABSTOP)) continue;
    if (!IsRadio(c)) {
      stops.push_back(c.hwnd);
      continue;
    }
    if (std::find(radioGroupsTaken.begin(), radioGroupsTaken.end(), groups[i]) != radioGroupsTaken.end()) continue;
    radioGroupsTaken.push_back(groups[i]);
    HWND checked = c.hwnd;
    for (size_t k = 0; k < shown.controls.size(); ++k)
      if (groups[k] == groups[i] && IsRadio(shown.controls[k]) && shown.controls[k].enabled &&
          shown.controls[k].check == BST_CHECKED)
        checked = shown.controls[k].hwnd;
    stops.push_back(checked);
  }
  return stops;
}

std::string Name(HWND control) {
  WCHAR text[128] = {0};
  GetWindowTextW(control, text, 128);
  return std::to_string(GetDlgCtrlID(control)) + " \"" + plat::Utf16ToUtf8(plat::ViewOf(text)) + "\"";
}

void Tab(HWND dialog, bool back) {
  MSG msg{GetFocus(), WM_KEYDOWN, VK_TAB, back ? plat::ui::kKeyShiftDown : 0, 0, {}};
  ASSERT_TRUE(IsDialogMessageW(dialog, &msg));
}

// Every dialog template of the suite: the resource library's (pages made
// dialogs of their own), the utility tool's, the status monitor's and the
// encoding tool's. Each opens on its first stop; Tab visits every stop in
// order and comes back to the start, Shift+Tab the same backwards.
TEST(TabRound, EveryDialogOfTheSuiteIsGoneRoundByTabAndShiftTab) {
  struct Entry {
    std::string name;
    HMODULE module;
    plat::ui::DialogTemplate tpl;
  };
  std::vector<Entry> all{{"utility tool", nullptr, utility::UtilityDialogTemplate()},
                         {"password verify", nullptr, utility::PasswordVerifyTemplate()},
                         {"change password", nullptr, utility::ChangePasswordTemplate()},
                         {"status monitor", nullptr, statusmon::StatusDialogTemplate()},
                         {"encoding tool", nullptr, encoder::EncodingToolTemplate()}};
  HMODULE rc = plat::LoadModule(std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  const RESOURCE_TABLE* table = plat::ResourceTableOf(rc);
  ASSERT_NE(table, nullptr);
  for (size_t i = 0; i < table->count; ++i) {
    const RESOURCE_ENTRY& e = table->entries[i];
    if (FindResourceW(rc, MAKEINTRESOURCEW(e.id), RT_DIALOG) != &e) continue;
    all.push_back({"template " + std::to_string(e.id), rc,
                   *static_cast<const plat::ui::DialogTemplate*>(
                       LockResource(LoadResource(rc, FindResourceW(rc, MAKEINTRESOURCEW(e.id), RT_DIALOG))))});
  }
  ASSERT_GT(all.size(), 20u);
  int withRadios = 0;
  for (Entry& entry : all) {
    SCOPED_TRACE(entry.name);
    entry.tpl.style = (entry.tpl.style & ~(WS_CHILD | WS_DISABLED | WS_VISIBLE)) | WS_POPUP;  // a page alone
    HWND dialog = CreateDialogIndirectParamW(entry.module, &entry.tpl, nullptr, RadiosCheckedProc, 0);
    ASSERT_NE(dialog, nullptr);
    const std::vector<HWND> stops = ExpectedStops(dialog);
    plat::ui::ShownWindow shown;
    ASSERT_TRUE(plat::ui::ReadShownWindow(dialog, &shown));
    withRadios += std::any_of(shown.controls.begin(), shown.controls.end(), IsRadio);
    if (stops.empty()) {
      DestroyWindow(dialog);
      continue;
    }
    const size_t n = stops.size();
    EXPECT_EQ(GetFocus(), stops[0]) << "opens on " << Name(GetFocus()) << ", not " << Name(stops[0]);
    SetFocus(stops[0]);
    for (size_t k = 1; k <= n; ++k) {
      Tab(dialog, false);
      ASSERT_EQ(GetFocus(), stops[k % n]) << "Tab " << k << ": " << Name(GetFocus()) << ", not " << Name(stops[k % n]);
    }
    for (size_t k = 1; k <= n; ++k) {
      Tab(dialog, true);
      ASSERT_EQ(GetFocus(), stops[(n - k % n) % n])
          << "Shift+Tab " << k << ": " << Name(GetFocus()) << ", not " << Name(stops[(n - k % n) % n]);
    }
    DestroyWindow(dialog);
  }
  EXPECT_GE(withRadios, 5);  // the table holds radio groups to go round
  plat::ui::PumpPendingMessages();
}

// A dialog opens on its first stop as the dialog manager moves there: an
// edit's text selected (typing replaces it), a radio group at its checked
// button.
TEST(FirstFocus, AnEditsTextIsSelectedAndARadioGroupStartsOnItsCheckedButton) {
  constexpr DWORD kStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  const plat::ui::ControlTemplate withEdit[] = {{10, u"Static", u"&Name", 5, 5, 40, 8, WS_CHILD | WS_VISIBLE, 0},
                                                {11, u"Edit", u"Create", 50, 5, 60, 12, kStop | ES_AUTOHSCROLL, 0},
                                                {IDOK, u"Button", u"OK", 50, 30, 50, 14, kStop | BS_DEFPUSHBUTTON, 0}};
  const plat::ui::ControlTemplate withRadios[] = {
      {20, u"Button", u"Unit", 5, 5, 100, 50, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0},
      {21, u"Button", u"Inch", 10, 15, 60, 10, kStop | BS_AUTORADIOBUTTON | WS_GROUP, 0},
      {22, u"Button", u"mm", 10, 27, 60, 10, kStop | BS_AUTORADIOBUTTON, 0},
      {23, u"Button", u"Pixel", 10, 39, 60, 10, kStop | BS_AUTORADIOBUTTON, 0},
      {IDOK, u"Button", u"OK", 10, 60, 50, 14, kStop | BS_DEFPUSHBUTTON | WS_GROUP, 0}};
  const plat::ui::DialogTemplate edit{1, u"Card_Create", u"MS Shell Dlg",    8, 0, 0, 120, 50, WS_POPUP | WS_CAPTION,
                                      0, withEdit,       std::size(withEdit)};
  const plat::ui::DialogTemplate radios{
      2, u"Unit Setting", u"MS Shell Dlg",      8, 0, 0, 120, 80, WS_POPUP | WS_CAPTION,
      0, withRadios,      std::size(withRadios)};
  HWND d = CreateDialogIndirectParamW(
      nullptr, &edit, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; }, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 11));
  DWORD from = 99, to = 99;
  SendDlgItemMessageW(d, 11, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 6u);
  DestroyWindow(d);
  d = CreateDialogIndirectParamW(
      nullptr, &radios, nullptr,
      [](HWND dialog, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) CheckDlgButton(dialog, 22, BST_CHECKED);  // the unit: mm
        return m == WM_INITDIALOG;
      },
      0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 22)) << GetDlgCtrlID(GetFocus());
  DestroyWindow(d);
  plat::ui::PumpPendingMessages();
}

// A modal dialog that closes gives the focus back to the control of
// its owner that had it, and Tab goes on from there.
TEST(FirstFocus, AClosedModalDialogGivesTheFocusBackToItsOwnersControl) {
  constexpr DWORD kStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  const plat::ui::ControlTemplate controls[] = {{10, u"Button", u"One", 5, 5, 50, 14, kStop, 0},
                                                {11, u"Button", u"Two", 5, 25, 50, 14, kStop, 0},
                                                {12, u"Button", u"Three", 5, 45, 50, 14, kStop, 0}};
  const plat::ui::DialogTemplate owner{1,   u"Owner", u"MS Shell Dlg",       8, 0,        0,
                                       100, 70,       WS_POPUP | WS_CAPTION, 0, controls, std::size(controls)};
  const plat::ui::DialogTemplate modal{2,   u"Modal", u"MS Shell Dlg",       8, 0,        0,
                                       100, 70,       WS_POPUP | WS_CAPTION, 0, controls, std::size(controls)};
  auto proc = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
  HWND d = CreateDialogIndirectParamW(nullptr, &owner, nullptr, proc, 0);
  ASSERT_NE(d, nullptr);
  SetFocus(GetDlgItem(d, 11));
  DialogBoxIndirectParamW(
      nullptr, &modal, GetDlgItem(d, 11),
      [](HWND dialog, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(dialog, IDOK);
        return m == WM_INITDIALOG;
      },
      0);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 11)) << GetDlgCtrlID(GetFocus());
  Tab(d, false);
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 12)) << GetDlgCtrlID(GetFocus());
  DestroyWindow(d);
  plat::ui::PumpPendingMessages();
}

// A sheet's tab strip is a tab stop: the arrows, Home and End go to the
// page before or after, the first or the last, and the focus stays there.
TEST(FirstFocus, ASheetsTabsTakeTheArrowsToOtherPages) {
  constexpr DWORD kStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  const plat::ui::ControlTemplate controls[] = {{10, u"Button", u"Button", 5, 5, 50, 14, kStop, 0}};
  const plat::ui::DialogTemplate page{1, u"Page", u"MS Shell Dlg", 8, 0, 0, 100, 50, WS_CHILD, 0, controls, 1};
  PROPSHEETPAGEW pages[3] = {};
  const char16_t* titles[3] = {u"One", u"Two", u"Three"};
  for (int i = 0; i < 3; ++i) {
    pages[i].dwSize = sizeof pages[i];
    pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
    pages[i].pResource = &page;
    pages[i].pszTitle = titles[i];
    // A page asks for the default focus, as the plug-in's pages do; a page
    // first shown from the tabs still leaves the focus on the tabs.
    pages[i].pfnDlgProc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
  }
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE;
  header.pszCaption = u"Sheet";
  header.nPages = 3;
  header.ppsp = pages;
  auto on = [](int index) {
    return [index](HWND sheet) {
      EXPECT_EQ(plat::ui::SheetActivePage(sheet), index);
      EXPECT_EQ(GetFocus(), GetDlgItem(sheet, ID_SHEET_TABS)) << GetDlgCtrlID(GetFocus());
    };
  };
  vtest::UiScript script;
  script
      .Do([](HWND sheet) { SetFocus(GetDlgItem(sheet, 10)); })  // the page's button
      .Key(0, VK_TAB, plat::ui::kShift)                         // back to the tabs, just before the page
      .Do(on(0))
      .Key(0, VK_RIGHT)
      .Do(on(1))
      .Key(0, VK_END)
      .Do(on(2))
      .Key(0, VK_LEFT)
      .Do(on(1))
      .Key(0, VK_HOME)
      .Do(on(0))
      .Click(IDCANCEL);
  PropertySheetW(&header);
  EXPECT_EQ(script.StepsLeft(), 0u);
}

// ---- Real keys and clicks under Xvfb ----------------------------------------

enum : int {
  kDigits = 301,
  kSlider,
  kList,
  kTree,
  kCheck,
  kRadioA,
  kRadioB,
  kButton,
  kEdit,
  kDropDown,
  kElsewhere,
  kFirst,
  kPicture
};

std::atomic<int> g_clicks[16];  // BN_CLICKED by control, from kDigits
int Clicks(int id) { return g_clicks[id - kDigits].load(); }

INT_PTR KeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SendDlgItemMessageW(dialog, kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
    LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<WCHAR*>(u"Name"), 0, 0, 0, 0};
    SendDlgItemMessageW(dialog, kList, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
    for (int i = 0; i < 3; ++i) {
      std::u16string t = u"row" + plat::Utf8ToUtf16(std::to_string(i));
      LVITEMW item{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0};
      SendDlgItemMessageW(dialog, kList, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    for (const char16_t* text : {u"A", u"B"}) {
      TVINSERTSTRUCTW ins{};
      ins.hParent = TVI_ROOT;
      ins.hInsertAfter = TVI_LAST;
      ins.item.mask = TVIF_TEXT;
      ins.item.pszText = const_cast<WCHAR*>(text);
      SendDlgItemMessageW(dialog, kTree, TVM_INSERTITEMW, 0, LPARAM(&ins));
    }
    for (const char16_t* s : {u"one", u"two", u"three"})
      SendDlgItemMessageW(dialog, kDropDown, CB_ADDSTRING, 0, LPARAM(s));
    SendDlgItemMessageW(dialog, kDropDown, CB_SETCURSEL, 0, 0);
    CheckDlgButton(dialog, kRadioA, BST_CHECKED);
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= kDigits && LOWORD(wParam) <= kPicture)
    ++g_clicks[LOWORD(wParam) - kDigits];
  if (message == WM_CLOSE) EndDialog(dialog, IDCANCEL);
  return FALSE;
}

constexpr DWORD kShown = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kKeysControls[] = {
    {kFirst, u"Edit", u"Create", 7, 7, 80, 12, kShown | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kDigits, u"Edit", nullptr, 7, 24, 80, 12, kShown | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0},
    {kSlider, u"msctls_trackbar32", nullptr, 7, 42, 100, 16, kShown, 0},
    {kList, u"SysListView32", nullptr, 7, 62, 100, 50, kShown | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 0},
    {kTree, u"SysTreeView32", nullptr, 115, 62, 80, 50, kShown | WS_BORDER, 0},
    {kCheck, u"Button", u"Check", 115, 7, 60, 10, kShown | BS_AUTOCHECKBOX, 0},
    {kRadioA, u"Button", u"Radio A", 115, 20, 60, 10, kShown | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {kRadioB, u"Button", u"Radio B", 115, 32, 60, 10, kShown | BS_AUTORADIOBUTTON, 0},
    {kButton, u"Button", u"Press", 115, 44, 50, 14, kShown | BS_PUSHBUTTON | WS_GROUP, 0},
    {kEdit, u"Edit", nullptr, 7, 118, 80, 12, kShown | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kDropDown, u"ComboBox", nullptr, 115, 118, 80, 60, kShown | CBS_DROPDOWNLIST, 0},
    {kElsewhere, u"Edit", nullptr, 7, 136, 80, 12, kShown | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kPicture, u"Button", nullptr, 115, 136, 20, 14, kShown | BS_ICON, 0},
};
const plat::ui::DialogTemplate kKeysDialog = {
    7, u"Keys test",  u"MS Shell Dlg",         8, 20, 20, 205, 170, WS_POPUP | WS_CAPTION | WS_VISIBLE,
    0, kKeysControls, std::size(kKeysControls)};

// The keys dialog, modal on a thread of its own (its loop is the dialog
// manager's); closed as its close button would.
class ModalKeys : public ModalDialogThread {
 public:
  ModalKeys() : ModalDialogThread(&kKeysDialog, KeysProc) {}
};

// The keys dialog shown, its X window and the test's connection.
struct KeysOnScreen {
  bool Shown() {
    if (!x.get() || !d.dialog() || !(window = XWindowOf(d.dialog()))) return false;
    // The display shows every control (the edits read their texts).
    return Eventually([&] { return Input(d.control(kElsewhere), "read") != "<no answer>"; });
  }
  // The focus put on a control by the program, as the display shows it.
  bool FocusOn(int id) {
    HWND c = d.control(id);
    plat::ui::PostInput(c, [c] { SetFocus(c); });
    return Eventually([&] { return GetFocus() == c && Input(c, "focus") == "1"; });
  }
  void Click(int id, int dx = -1, int dy = -1) {
    const RECT r = Within(d.dialog(), d.control(id));
    x.Click(window, r.left + (dx < 0 ? (r.right - r.left) / 2 : dx), r.top + (dy < 0 ? (r.bottom - r.top) / 2 : dy));
  }
  XClient x;
  ModalKeys d;
  Window window = 0;
};

// A digits-only edit refuses typed non-digits and takes every editing,
// cursor, selection and clipboard key.
TEST_F(Xvfb, ADigitsOnlyEditTakesItsEditingKeys) {
  KeysOnScreen s;
  ASSERT_TRUE(s.Shown());
  ASSERT_TRUE(s.FocusOn(kDigits));
  HWND edit = s.d.control(kDigits);
  struct Step {
    std::vector<std::pair<KeySym, unsigned>> keys;
    std::u16string text;
  };
  const Step steps[] = {
      {{{XK_1, 0}, {XK_2, 0}, {XK_a, 0}, {XK_minus, 0}}, u"12"},  // a and - refused
      {{{XK_BackSpace, 0}, {XK_3, 0}}, u"13"},                    // the sheet's Copies: 1, Backspace, 3
      {{{XK_Home, 0}, {XK_Delete, 0}}, u"3"},
      {{{XK_End, 0}, {XK_4, 0}, {XK_5, 0}, {XK_Left, 0}, {XK_BackSpace, 0}}, u"35"},
      {{{XK_Home, ShiftMask}, {XK_9, 0}}, u"95"},                         // a selection typed over
      {{{XK_a, ControlMask}, {XK_c, ControlMask}, {XK_Delete, 0}}, u""},  // all copied, then deleted
      {{{XK_v, ControlMask}, {XK_v, ControlMask}}, u"9595"},              // pasted twice
      {{{XK_Left, ShiftMask}, {XK_Left, ShiftMask}, {XK_x, ControlMask}}, u"95"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(plat::Utf16ToUtf8(step.text));
    for (auto [key, state] : step.keys) s.x.Key(s.window, key, state);
    EXPECT_TRUE(Eventually([&] { return TextOf(edit) == step.text; })) << plat::Utf16ToUtf8(TextOf(edit));
    EXPECT_TRUE(Eventually([&] { return Input(edit, "read") == plat::Utf16ToUtf8(step.text); })) << Input(edit, "read");
  }
}

// A menu (an override-redirect window) shows.
bool MenuShows(XClient& x) {
  XSync(x.get(), False);
  auto* previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go meanwhile
  bool shows = false;
  for (Window w : x.Stack()) {
    XWindowAttributes a{};
    shows = shows || (XGetWindowAttributes(x.get(), w, &a) && a.override_redirect && a.map_state == IsViewable);
  }
  XSync(x.get(), False);
  XSetErrorHandler(previous);
  return shows;
}

// A click on a control of each kind that takes one gives it the focus: the
// key after the click, sent at once, reaches that control, and its focus
// mark is the model's focus.
TEST_F(Xvfb, TheKeyAfterAClickReachesTheClickedControl) {
  KeysOnScreen s;
  ASSERT_TRUE(s.Shown());
  HWND dialog = s.d.dialog();
  auto pos = [&] { return SendDlgItemMessageW(dialog, kSlider, TBM_GETPOS, 0, 0); };
  auto listRow = [&] { return SendDlgItemMessageW(dialog, kList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED); };
  auto treeCaret = [&] {
    const auto caret = SendDlgItemMessageW(dialog, kTree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    return caret == SendDlgItemMessageW(dialog, kTree, TVM_GETNEXTITEM, TVGN_ROOT, 0) ? "A" : caret ? "B" : "none";
  };
  struct Case {
    const char* kind;
    std::function<void()> click;  // the real pointer events
    KeySym key;
    std::function<bool()> reached;  // the click's and then the key's effect
    int focus;                      // where the focus is after both
  };
  const Case cases[] = {
      // On the thumb at 0: the position does not change.
      {"slider", [&] { s.Click(kSlider, 5); }, XK_Right, [&] { return pos() == 1; }, kSlider},
      {"list", [&] { s.Click(kList, 20, 21 + 17 + 8); }, XK_Down, [&] { return listRow() == 2; }, kList},
      {"tree", [&] { s.Click(kTree, 12, 2 + 16 + 8); }, XK_Up, [&] { return std::string(treeCaret()) == "A"; }, kTree},
      {"check box", [&] { s.Click(kCheck, 6); }, XK_space,
       [&] { return Clicks(kCheck) == 2 && IsDlgButtonChecked(dialog, kCheck) == BST_UNCHECKED; }, kCheck},
      {"radio button", [&] { s.Click(kRadioB, 6); }, XK_Up,
       [&] {
         return Clicks(kRadioB) == 1 && Clicks(kRadioA) == 1 && IsDlgButtonChecked(dialog, kRadioA) == BST_CHECKED;
       },
       kRadioA},
      {"button", [&] { s.Click(kButton); }, XK_space, [] { return Clicks(kButton) == 2; }, kButton},
      {"edit", [&] { s.Click(kEdit); }, XK_q, [&] { return TextOf(s.d.control(kEdit)) == u"q"; }, kEdit},
      // The list opens and is closed by a click beside it: nothing picked.
      {"drop-down list",
       [&] {
         s.Click(kDropDown, -1, 10);  // the field: the rectangle holds the list below it
         ASSERT_TRUE(Eventually([&] { return MenuShows(s.x); }));
         s.x.Click(s.window, 150, 262);                             // the dialog's face below the controls
         ASSERT_TRUE(Eventually([&] { return !MenuShows(s.x); }));  // the keys are the dialog's again
       },
       XK_Down, [&] { return SendDlgItemMessageW(dialog, kDropDown, CB_GETCURSEL, 0, 0) == 1; }, kDropDown},
  };
  for (auto& c : g_clicks) c = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(s.FocusOn(kElsewhere));
    c.click();
    s.x.Key(s.window, c.key);
    EXPECT_TRUE(Eventually([&] { return c.reached(); }));
    EXPECT_EQ(GetFocus(), s.d.control(c.focus)) << GetDlgCtrlID(GetFocus());
    EXPECT_EQ(TextOf(s.d.control(kElsewhere)), u"");
  }
}

// The toolkit holds the keyboard grabbed while a list is open, until its
// loop has ended: keys sent before then go to the list.
bool KeyboardGrabbed(XClient& x) {
  const int r = XGrabKeyboard(x.get(), x.root(), False, GrabModeAsync, GrabModeAsync, CurrentTime);
  if (r == GrabSuccess) XUngrabKeyboard(x.get(), CurrentTime);
  XSync(x.get(), False);
  return r == AlreadyGrabbed;
}

// F4, Alt+Down and Alt+Up open the focused drop-down's list at its current
// item; its keys go on from there (Down, Home, End, Page Up and Page Down,
// which go to the ends of a list that shows whole, then Enter) or close it
// as it was (Escape), and the dialog stays.
TEST_F(Xvfb, TheKeyboardOpensADropDownsList) {
  KeysOnScreen s;
  ASSERT_TRUE(s.Shown());
  ASSERT_TRUE(s.FocusOn(kEdit));
  s.x.Key(s.window, XK_Tab);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == s.d.control(kDropDown); }));
  auto selection = [&] { return SendDlgItemMessageW(s.d.dialog(), kDropDown, CB_GETCURSEL, 0, 0); };
  const struct {
    const char* how;
    KeySym key;
    unsigned state;
    std::vector<KeySym> then;
    LRESULT picked;
  } cases[] = {
      {"F4, Escape", XK_F4, 0, {XK_Escape}, 0},
      {"Alt+Down, Down, Enter", XK_Down, Mod1Mask, {XK_Down, XK_Return}, 1},
      {"Alt+Up, Down, Enter", XK_Up, Mod1Mask, {XK_Down, XK_Return}, 2},
      {"F4, Home, Enter", XK_F4, 0, {XK_Home, XK_Return}, 0},
      {"F4, End, Enter", XK_F4, 0, {XK_End, XK_Return}, 2},
      {"F4, Page Up, Enter", XK_F4, 0, {XK_Page_Up, XK_Return}, 0},
      {"F4, Down, Page Down, Enter", XK_F4, 0, {XK_Down, XK_Page_Down, XK_Return}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    s.x.Key(s.window, c.key, c.state);
    ASSERT_TRUE(Eventually([&] { return MenuShows(s.x); }));
    for (KeySym key : c.then) s.x.Key(s.window, key);
    EXPECT_TRUE(Eventually([&] { return !MenuShows(s.x) && !KeyboardGrabbed(s.x); }));
    EXPECT_TRUE(Eventually([&] { return selection() == c.picked; })) << selection();
    EXPECT_TRUE(IsWindowVisible(s.d.dialog()));
    EXPECT_EQ(GetFocus(), s.d.control(kDropDown));
  }
}

// Tab onto a slider, a drop-down list or a picture button shows the focus
// mark there: the dotted rectangle's pixels in its place.
TEST_F(Xvfb, TabOntoASliderADropDownOrAPictureButtonShowsTheMark) {
  KeysOnScreen s;
  ASSERT_TRUE(s.Shown());
  const struct {
    const char* kind;
    int from, to;
  } cases[] = {
      {"slider", kDigits, kSlider}, {"drop-down list", kEdit, kDropDown}, {"picture button", kElsewhere, kPicture}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_TRUE(s.FocusOn(c.from));
    RECT r = Within(s.d.dialog(), s.d.control(c.to));
    if (c.to == kDropDown) r.bottom = r.top + 21;  // the field
    auto dots = [&] {
      const vtest::Picture p = vtest::SettledScreenshot(s.d.dialog());
      int dark = 0;
      for (int y = r.top; y < r.bottom && y < p.height; ++y)
        for (int x = r.left; x < r.right && x < p.width; ++x) dark += (p.At(x, y) & 0xFF) < 0x40;
      return dark;
    };
    const int before = dots(), enough = before + int(r.right - r.left + r.bottom - r.top) / 2;
    s.x.Key(s.window, XK_Tab);
    ASSERT_TRUE(Eventually([&] { return GetFocus() == s.d.control(c.to); }));
    EXPECT_TRUE(Eventually([&] { return dots() >= enough; })) << "before " << before << ", now " << dots();
  }
}

// The dialog opens with its first edit's text selected on the screen too:
// what is typed replaces it.
TEST_F(Xvfb, TypingIntoADialogJustOpenedReplacesTheFirstEditsText) {
  KeysOnScreen s;
  ASSERT_TRUE(s.Shown());
  HWND first = s.d.control(kFirst);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == first && Input(first, "focus") == "1"; }));
  for (KeySym key : {XK_x, XK_y, XK_z}) s.x.Key(s.window, key);
  EXPECT_TRUE(Eventually([&] { return TextOf(first) == u"xyz"; })) << plat::Utf16ToUtf8(TextOf(first));
}

constexpr int kPassword = 401;
const plat::ui::ControlTemplate kModalControls[] = {
    {kPassword, u"Edit", nullptr, 7, 7, 80, 12, kShown | WS_BORDER | ES_NUMBER | ES_PASSWORD, 0},
    {IDOK, u"Button", u"OK", 7, 24, 50, 14, kShown | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 60, 24, 50, 14, kShown, 0}};
const plat::ui::DialogTemplate kModal{
    8, u"Password Verify", u"MS Shell Dlg",          8, 40, 30, 120, 45, WS_POPUP | WS_CAPTION,
    0, kModalControls,     std::size(kModalControls)};

// Without a window manager a modal dialog that opens gets the keyboard, as
// a message box does: the keys the server gives the focused window reach
// its edit, and Enter its default button.
TEST_F(Xvfb, WithoutAWindowManagerANewModalDialogGetsTheKeyboard) {
  XClient x;
  ASSERT_TRUE(x.get());
  // The owner on a thread of its own: the modal dialog's loop runs there.
  DialogThread owner(nullptr, &kKeysDialog, KeysProc);
  const Window ownerX = XWindowOf(owner.dialog());
  ASSERT_NE(ownerX, 0u);
  // The owner has the keys first, with the focus in an edit.
  HWND ownerEdit = owner.control(kElsewhere);
  plat::ui::PostInput(ownerEdit, [ownerEdit] { SetFocus(ownerEdit); });
  ASSERT_TRUE(Eventually([&] { return Input(ownerEdit, "focus") == "1"; }));
  XSetInputFocus(x.get(), ownerX, RevertToParent, CurrentTime);
  XSync(x.get(), False);
  std::atomic<INT_PTR> result{-2};
  plat::ui::PostInput(owner.dialog(), [&result, owner = owner.dialog()] {
    result = DialogBoxIndirectParamW(
        nullptr, &kModal, owner,
        [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
          if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
            WCHAR text[32] = {0};
            GetDlgItemTextW(d, kPassword, text, 32);
            EndDialog(d, std::u16string_view(text) == u"1234" ? IDOK : IDCANCEL);
          }
          return m == WM_INITDIALOG || m == WM_COMMAND;
        },
        0);
  });
  HWND dialog = nullptr;
  ASSERT_TRUE(Eventually(
      [&] { return (dialog = plat::ui::FindProcessWindow(u"Password Verify")) && IsWindowVisible(dialog); }));
  const Window dialogX = XWindowOf(dialog);
  ASSERT_NE(dialogX, 0u);
  EXPECT_TRUE(Eventually([&] { return FocusedWindow(x) == dialogX; })) << FocusedWindow(x) << " " << dialogX;
  ASSERT_TRUE(Eventually([&] { return Input(GetDlgItem(dialog, kPassword), "focus") == "1"; }));
  for (KeySym key : {XK_1, XK_2, XK_3, XK_4, XK_Return}) x.Key(FocusedWindow(x), key);
  EXPECT_TRUE(Eventually([&] { return result != -2; }));
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(TextOf(ownerEdit), u"");
  if (result == -2) EndDialog(dialog, IDCANCEL);
  EXPECT_TRUE(Eventually([&] { return result != -2; }));
}

}  // namespace
