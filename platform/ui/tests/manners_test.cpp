// The dialog manager's manners that the model has: the focus moved into an
// edit by Tab or a mnemonic selects its text; Tab from inside a list goes
// on from the list; dialogs open where Windows puts them; a letter alone is
// a mnemonic off edits.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"
#include "testing/uitestkit.h"

using namespace plat::ui;

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const ControlTemplate kControls[] = {
    {IDOK, u"Button", u"OK", 10, 60, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {100, u"Static", u"&Copies:", 10, 10, 40, 8, kChild, 0},
    {101, u"Edit", u"0.0", 60, 8, 40, 12, kChild | WS_TABSTOP, 0},
    {102, u"Edit", u"text", 60, 26, 40, 12, kChild | WS_TABSTOP, 0},
};
INT_PTR Proc(HWND d, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) EndDialog(d, IDOK);
  return message == WM_INITDIALOG;
}

DialogTemplate Template(SHORT x, SHORT y, DWORD style) {
  return DialogTemplate{1, u"Manners", u"MS Shell Dlg", 8, x, y, 120, 80, WS_POPUP | WS_CAPTION | style, 0,
                        kControls, std::size(kControls)};
}

class Manners : public testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    SetWorkArea(RECT{0, 0, 1000, 700});
  }
  void TearDown() override {
    for (HWND w : made_) DestroyWindow(w);
    PumpPendingMessages();
    unsetenv("V350_ROOT");
  }
  HWND Make(SHORT x, SHORT y, DWORD style, HWND owner) {
    const DialogTemplate tpl = Template(x, y, style);
    HWND d = CreateDialogIndirectParamW(nullptr, &tpl, owner, Proc, 0);
    made_.push_back(d);
    return d;
  }
  plat::TempFolderGuard root_{"v350-manners-"};
  std::vector<HWND> made_;
};

std::pair<DWORD, DWORD> Selection(HWND edit) {
  DWORD from = 99, to = 99;
  SendMessageW(edit, EM_GETSEL, WPARAM(&from), LPARAM(&to));
  return {from, to};
}

}  // namespace

TEST_F(Manners, TabAndMnemonicsSelectAnEditsText) {
  vtest::UiScript script;
  script.Click(102)  // the focus elsewhere first
      .Key(0, 'C', kAlt)           // the label's mnemonic: the edit after it
      .Do([](HWND d) {
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 101));
        EXPECT_EQ(Selection(GetDlgItem(d, 101)), (std::pair<DWORD, DWORD>{0, 3}));
      })
      .Key(0, VK_TAB)
      .Do([](HWND d) {
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 102));
        EXPECT_EQ(Selection(GetDlgItem(d, 102)), (std::pair<DWORD, DWORD>{0, 4}));
      })
      .Click(IDOK);
  const DialogTemplate tpl = Template(0, 0, 0);
  DialogBoxIndirectParamW(nullptr, &tpl, nullptr, Proc, 0);
}

TEST_F(Manners, DialogsOpenWhereWindowsPutsThem) {
  HWND owner = Make(0, 0, 0, nullptr);
  ASSERT_TRUE(SetWindowPos(owner, nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  struct Case {
    const char* what;
    SHORT x, y;
    DWORD style;
    POINT at;
  };
  const Case cases[] = {
      {"the template's place from the owner's client area", 20, 16, 0, {200 + 30, 100 + 26}},
      {"DS_CENTER: centred in the work area", 20, 16, DS_CENTER, {(1000 - 180) / 2, (700 - 130) / 2}},
      {"kept inside the work area", 600, 400, 0, {1000 - 180, 700 - 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND d = Make(c.x, c.y, c.style, owner);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(d, &r));
    EXPECT_EQ(r.left, c.at.x);
    EXPECT_EQ(r.top, c.at.y);
  }
}

// A template at 0, 0 opens over its owner where a user looks: centred on a
// larger owner; one the owner's size a caption's height in from its corner,
// and one opened from it a step further (cascaded).
TEST_F(Manners, DialogsAtTheOriginOpenOverTheirOwner) {
  HWND owner = Make(0, 0, 0, nullptr);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(owner, &r));
  EXPECT_EQ(r.left, 0);  // no owner: the template's place on the screen
  EXPECT_EQ(r.top, 0);
  ASSERT_TRUE(SetWindowPos(owner, nullptr, 200, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  HWND first = Make(0, 0, 0, owner), second = Make(0, 0, 0, first);
  ASSERT_TRUE(SetWindowPos(owner, nullptr, 200, 100, 600, 400, SWP_NOZORDER));
  HWND centred = Make(0, 0, 0, owner);
  HWND corner = Make(0, 0, 0, nullptr);
  ASSERT_TRUE(SetWindowPos(corner, nullptr, 900, 650, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  HWND kept = Make(0, 0, 0, corner);
  struct Case {
    const char* what;
    HWND dialog;
    POINT at;
  };
  const Case cases[] = {
      {"the owner's size: a caption's height in", first, {230, 130}},
      {"opened from a dialog: cascaded", second, {260, 160}},
      {"a larger owner: centred on it", centred, {200 + (600 - 180) / 2, 100 + (400 - 130) / 2}},
      {"kept inside the work area", kept, {1000 - 180, 700 - 130}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(GetWindowRect(c.dialog, &r));
    EXPECT_EQ(r.left, c.at.x);
    EXPECT_EQ(r.top, c.at.y);
  }
}

// A control inside another one (the in-place editor of a list) has its
// place in the tab order where its parent has it: Tab leaves it to the
// stop after the list, Shift+Tab to the one before.
TEST_F(Manners, TabFromAControlInsideAListGoesOnFromTheList) {
  const ControlTemplate controls[] = {
      {200, u"Button", u"Before", 10, 10, 50, 14, kChild | WS_TABSTOP, 0},
      {201, u"SysListView32", nullptr, 10, 30, 100, 40, kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT, 0},
      {202, u"Button", u"After", 10, 74, 50, 14, kChild | WS_TABSTOP, 0},
  };
  const DialogTemplate tpl{2, u"Editors", u"MS Shell Dlg", 8, 0, 0, 120, 100, WS_POPUP | WS_CAPTION, 0,
                           controls, std::size(controls)};
  HWND d = CreateDialogIndirectParamW(nullptr, &tpl, nullptr, Proc, 0);
  ASSERT_NE(d, nullptr);
  made_.push_back(d);
  HWND list = GetDlgItem(d, 201);
  for (bool back : {false, true}) {
    SCOPED_TRACE(back ? "Shift+Tab" : "Tab");
    HWND editor = CreateWindowExW(0, u"Edit", u"12", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 60, 17, list,
                                  2000, nullptr, nullptr);
    ASSERT_NE(editor, nullptr);
    SetFocus(editor);
    MSG msg{editor, WM_KEYDOWN, VK_TAB, back ? kKeyShiftDown : 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(d, &msg));
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), back ? 200 : 202);
    DestroyWindow(editor);
  }
}

// Enter presses the focused push button, which shows as the default; with
// the focus on another control the dialog's own default is back.
TEST_F(Manners, EnterPressesTheFocusedButtonWhichShowsAsTheDefault) {
  const ControlTemplate controls[] = {
      {101, u"Edit", u"text", 10, 10, 40, 12, kChild | WS_TABSTOP, 0},
      {IDOK, u"Button", u"OK", 10, 30, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
      {IDCANCEL, u"Button", u"Cancel", 64, 30, 50, 14, kChild | WS_TABSTOP, 0},
  };
  const DialogTemplate tpl{3, u"Enter", u"MS Shell Dlg", 8, 0, 0, 120, 60, WS_POPUP | WS_CAPTION, 0, controls,
                           std::size(controls)};
  auto isDefault = [](HWND d, int id) {
    return (GetWindowLongPtrW(GetDlgItem(d, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
  };
  struct Case {
    int tabs;  // from the edit
    INT_PTR result;
  } cases[] = {{0, IDOK}, {1, IDOK}, {2, IDCANCEL}, {3, IDOK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tabs);
    vtest::UiScript script;
    for (int i = 0; i < c.tabs; ++i) script.Key(0, VK_TAB);
    script
        .Do([&](HWND d) {
          const int focus = GetDlgCtrlID(GetFocus());
          EXPECT_EQ(isDefault(d, IDOK), focus != IDCANCEL);
          EXPECT_EQ(isDefault(d, IDCANCEL), focus == IDCANCEL);
        })
        .Key(0, VK_RETURN);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &tpl, nullptr,
                                      [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
                                        if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL))
                                          EndDialog(d, LOWORD(w));
                                        return m == WM_INITDIALOG;
                                      },
                                      0),
              c.result);
    EXPECT_EQ(script.StepsLeft(), 0u);
  }
}

// A letter alone is a mnemonic where the focused control takes no
// characters (buttons, check boxes, radios, lists); edits, drop-down lists
// and trees keep it. With Alt it is a mnemonic from anywhere.
TEST_F(Manners, ALetterAlonePressesItsControlWhereTheFocusTakesNoCharacters) {
  constexpr DWORD kStop = kChild | WS_TABSTOP;
  const ControlTemplate controls[] = {
      {200, u"Button", u"&Press", 10, 10, 50, 14, kStop, 0},
      {201, u"Button", u"Check", 10, 30, 50, 10, kStop | BS_AUTOCHECKBOX, 0},
      {202, u"Button", u"Radio", 10, 45, 50, 10, kStop | BS_AUTORADIOBUTTON | WS_GROUP, 0},
      {203, u"SysListView32", nullptr, 70, 10, 60, 40, kStop | WS_BORDER | LVS_REPORT | WS_GROUP, 0},
      {204, u"Edit", nullptr, 70, 55, 60, 12, kStop | WS_BORDER, 0},
      {205, u"ComboBox", nullptr, 140, 10, 60, 60, kStop | CBS_DROPDOWNLIST, 0},
      {206, u"SysTreeView32", nullptr, 140, 30, 60, 40, kStop | WS_BORDER, 0},
  };
  const DialogTemplate tpl{4,   u"Letters", u"MS Shell Dlg",       8, 0,        0,
                           210, 80,         WS_POPUP | WS_CAPTION, 0, controls, std::size(controls)};
  static int pressed;
  HWND d = CreateDialogIndirectParamW(
      nullptr, &tpl, nullptr,
      [](HWND, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_COMMAND && LOWORD(w) == 200 && HIWORD(w) == BN_CLICKED) ++pressed;
        return m == WM_INITDIALOG;
      },
      0);
  ASSERT_NE(d, nullptr);
  made_.push_back(d);
  struct Case {
    int focus;
    UINT vk, modifiers;
    bool presses;
  } cases[] = {{201, 'P', 0, true},  {202, 'P', kShift, true}, {203, 'P', 0, true},    {204, 'P', 0, false},
               {205, 'P', 0, false}, {206, 'P', 0, false},     {204, 'P', kAlt, true}, {201, 'Q', 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.focus << " " << char(c.vk) << " " << c.modifiers);
    SetFocus(GetDlgItem(d, c.focus));
    pressed = 0;
    const bool alt = (c.modifiers & kAlt) != 0;
    const LPARAM flags = (alt ? kKeyAltDown : 0) | ((c.modifiers & kShift) ? kKeyShiftDown : 0);
    MSG msg{GetFocus(), alt ? UINT(WM_SYSKEYDOWN) : UINT(WM_KEYDOWN), c.vk, flags, 0, {}};
    if (!IsDialogMessageW(d, &msg)) DispatchMessageW(&msg);
    PumpPendingMessages();
    EXPECT_EQ(pressed, c.presses ? 1 : 0);
  }
}
