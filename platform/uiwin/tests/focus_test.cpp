// Where the focus goes, under Xvfb with real X key and pointer events: a
// sheet's pages turned by Ctrl+Tab and Ctrl+Page Up/Down, the focus back on
// the owner's control after a modal dialog, the keyboard back in the
// status monitor after its unowned box, keys typed before the model
// handled a click, and a marked letter pressed without Alt.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"

#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

constexpr DWORD kStop = WS_CHILD | WS_VISIBLE | WS_TABSTOP;

// A sheet of pages made from templates, modal on a thread of its own; closed
// as its close button would when the object goes.
class SheetThread {
 public:
  struct PageOf {
    const char16_t* title;
    const plat::ui::DialogTemplate* tpl;
  };
  SheetThread(const char16_t* caption, std::vector<PageOf> pages, DLGPROC proc) : caption_(caption) {
    thread_ = std::thread([caption, pages, proc] {
      std::vector<PROPSHEETPAGEW> records(pages.size());
      for (size_t i = 0; i < pages.size(); ++i) {
        records[i].dwSize = sizeof(PROPSHEETPAGEW);
        records[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        records[i].pResource = pages[i].tpl;
        records[i].pszTitle = pages[i].title;
        records[i].pfnDlgProc = proc;
      }
      PROPSHEETHEADERW h{};
      h.dwSize = sizeof h;
      h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW;
      h.pszCaption = caption;
      h.nPages = UINT(records.size());
      h.ppsp = records.data();
      PropertySheetW(&h);
    });
  }
  ~SheetThread() {
    if (HWND w = FindWindowW(nullptr, caption_)) PostMessageW(w, WM_CLOSE, 0, 0);
    thread_.join();
  }
  SheetThread(const SheetThread&) = delete;
  SheetThread& operator=(const SheetThread&) = delete;
  // The sheet once the display shows it with its first page, and its X window.
  bool Shown(HWND* sheet, Window* window) {
    if (!Eventually(
            [&] { return (*sheet = FindWindowW(nullptr, caption_)) && plat::ui::SheetActivePage(*sheet) == 0; }))
      return false;
    HWND tabs = GetDlgItem(*sheet, ID_SHEET_TABS);
    return (*window = XWindowOf(*sheet)) != 0 &&
           Eventually([&] { return Input(tabs, "focus") == "0" || Input(tabs, "focus") == "1"; });
  }

 private:
  const char16_t* caption_;
  std::thread thread_;
};

INT_PTR PageProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The focus put on a control by its program, once the model has it.
bool FocusOn(HWND control) {
  plat::ui::PostInput(control, [control] { SetFocus(control); });
  return Eventually([&] { return GetFocus() == control; });
}

// The dots of the focus rectangle: dark pixels inside the control's part
// of a screenshot of its window.
int Dots(HWND window, HWND control) {
  const RECT r = Within(window, control);
  const vtest::Picture p = vtest::SettledScreenshot(window);
  int dark = 0;
  for (int y = r.top; y < r.bottom && y < p.height; ++y)
    for (int x = r.left; x < r.right && x < p.width; ++x) dark += (p.At(x, y) & 0xFF) < 0x40;
  return dark;
}

// ---- Ctrl+Tab and Ctrl+Page Up/Down turn a sheet's pages ---------------------

const plat::ui::ControlTemplate kButtonFirst[] = {{501, u"Button", u"One", 10, 10, 50, 14, kStop, 0},
                                                  {502, u"Edit", u"first", 10, 30, 80, 12, kStop | WS_BORDER, 0}};
const plat::ui::ControlTemplate kEditFirst[] = {{511, u"Edit", u"two", 10, 10, 80, 12, kStop | WS_BORDER, 0},
                                                {512, u"Button", u"Two", 10, 30, 50, 14, kStop, 0}};
const plat::ui::ControlTemplate kNoStop[] = {
    {521, u"Static", u"Nothing to reach", 10, 10, 80, 10, WS_CHILD | WS_VISIBLE, 0}};
const plat::ui::DialogTemplate kPageOne{1, u"One", nullptr, 8, 0, 0, 160, 70, WS_CHILD, 0, kButtonFirst, 2};
const plat::ui::DialogTemplate kPageTwo{2, u"Two", nullptr, 8, 0, 0, 160, 70, WS_CHILD, 0, kEditFirst, 2};
const plat::ui::DialogTemplate kPageThree{3, u"Three", nullptr, 8, 0, 0, 160, 70, WS_CHILD, 0, kNoStop, 1};

// From any control of the sheet: the next page (Ctrl+Tab, Ctrl+Page Down)
// or the one before (Ctrl+Shift+Tab, Ctrl+Page Up), round from either end.
// The new page's first tab stop takes the focus (an edit's text selected,
// so typing replaces it); a page without one leaves it on the tabs, and
// focus on the tabs stays there.
TEST_F(Xvfb, CtrlTabAndCtrlPageKeysTurnASheetsPages) {
  XClient x;
  ASSERT_TRUE(x.get());
  SheetThread s(u"Pages", {{u"One", &kPageOne}, {u"Two", &kPageTwo}, {u"Three", &kPageThree}}, PageProc);
  HWND sheet = nullptr;
  Window window = 0;
  ASSERT_TRUE(s.Shown(&sheet, &window));
  HWND tabs = GetDlgItem(sheet, ID_SHEET_TABS);
  auto control = [&](int page, int id) { return GetDlgItem(plat::ui::SheetPages(sheet)[size_t(page)], id); };
  ASSERT_TRUE(FocusOn(control(0, 501)));
  struct Step {
    const char* what;
    KeySym key;
    unsigned state;
    int page;
    std::function<HWND()> focus;
  };
  const Step steps[] = {
      {"Ctrl+Tab from a button", XK_Tab, ControlMask, 1, [&] { return control(1, 511); }},
      {"Ctrl+Page Down from an edit", XK_Next, ControlMask, 2, [&] { return tabs; }},
      {"Ctrl+Tab on the tabs, round to the first", XK_Tab, ControlMask, 0, [&] { return tabs; }},
      {"Ctrl+Shift+Tab, round to the last", XK_Tab, ControlMask | ShiftMask, 2, [&] { return tabs; }},
      {"Ctrl+Page Up", XK_Prior, ControlMask, 1, [&] { return tabs; }},
      {"Tab from the tabs into the page", XK_Tab, 0, 1, [&] { return control(1, 511); }},
      {"Ctrl+Shift+Tab from an edit", XK_Tab, ControlMask | ShiftMask, 0, [&] { return control(0, 501); }},
      {"Ctrl+Page Up from a button, round to the last", XK_Prior, ControlMask, 2, [&] { return tabs; }},
      {"Ctrl+Page Down, round to the first", XK_Next, ControlMask, 0, [&] { return tabs; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    x.Key(window, step.key, step.state);
    EXPECT_TRUE(Eventually([&] { return plat::ui::SheetActivePage(sheet) == step.page; }))
        << plat::ui::SheetActivePage(sheet);
    EXPECT_TRUE(Eventually([&] { return GetFocus() == step.focus(); })) << GetDlgCtrlID(GetFocus());
  }
  // Typing replaces the text of the edit that a page turn focused.
  x.Key(window, XK_Tab, 0);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == control(0, 501); }));
  x.Key(window, XK_Tab, 0);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == control(0, 502); }));
  x.Key(window, XK_Tab, ControlMask);
  HWND edit = control(1, 511);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == edit && Input(edit, "focus") == "1"; }));
  x.Type(window, "xy");
  EXPECT_TRUE(Eventually([&] { return TextOf(edit) == u"xy"; })) << plat::Utf16ToUtf8(TextOf(edit));
}

// ---- The focus back on the owner's control after a modal dialog --------------

constexpr int kCreate = 600, kEditCard = 601;
const plat::ui::ControlTemplate kCardControls[] = {{kCreate, u"Button", u"Create", 10, 10, 50, 14, kStop, 0},
                                                   {kEditCard, u"Button", u"Edit", 70, 10, 50, 14, kStop, 0}};
const plat::ui::DialogTemplate kCardPage{4, u"Card", nullptr, 8, 0, 0, 160, 70, WS_CHILD, 0, kCardControls, 2};
const plat::ui::ControlTemplate kCreateControls[] = {
    {700, u"Edit", u"Create", 7, 7, 80, 12, kStop | WS_BORDER | ES_AUTOHSCROLL, 0},
    {IDOK, u"Button", u"OK", 7, 24, 50, 14, kStop | BS_DEFPUSHBUTTON, 0}};
const plat::ui::DialogTemplate kCreateDialog{
    5, u"Card_Create", u"MS Shell Dlg", 8, 0, 0, 100, 45, WS_POPUP | WS_CAPTION, 0, kCreateControls, 2};

// Create opens its dialog; once it closes, the page hands the focus to
// itself, as the driver's pages do when they apply their settings.
INT_PTR CardPageProc(HWND page, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == kCreate && HIWORD(wParam) == BN_CLICKED) {
    DialogBoxIndirectParamW(
        nullptr, &kCreateDialog, page,
        [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
          if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) EndDialog(d, LOWORD(w));
          return m == WM_INITDIALOG || m == WM_COMMAND;
        },
        0);
    SetFocus(page);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}

// By the keyboard alone: Space on Create, Enter in its dialog; then Create
// has the focus and shows its mark, and Tab goes on from there.
TEST_F(Xvfb, AfterAModalDialogTheOwnersControlHasTheFocusAndItsMark) {
  XClient x;
  ASSERT_TRUE(x.get());
  SheetThread s(u"Cards", {{u"Card", &kCardPage}}, CardPageProc);
  HWND sheet = nullptr;
  Window window = 0;
  ASSERT_TRUE(s.Shown(&sheet, &window));
  HWND page = plat::ui::SheetPages(sheet)[0];
  HWND create = GetDlgItem(page, kCreate), next = GetDlgItem(page, kEditCard);
  ASSERT_TRUE(FocusOn(next));
  const int unmarked = Dots(sheet, create);
  ASSERT_TRUE(FocusOn(create));
  x.Key(window, XK_space);
  HWND dialog = nullptr;
  ASSERT_TRUE(
      Eventually([&] { return (dialog = plat::ui::FindProcessWindow(u"Card_Create")) && IsWindowVisible(dialog); }));
  const Window dialogX = XWindowOf(dialog);
  ASSERT_NE(dialogX, 0u);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == GetDlgItem(dialog, 700); }));
  x.Key(dialogX, XK_Return);
  ASSERT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
  EXPECT_TRUE(Eventually([&] { return GetFocus() == create; })) << GetDlgCtrlID(GetFocus());
  const RECT r = Within(sheet, create);
  const int enough = unmarked + int(r.right - r.left + r.bottom - r.top) / 2;
  EXPECT_TRUE(Eventually([&] { return Dots(sheet, create) >= enough; })) << Dots(sheet, create) << " of " << enough;
  x.Key(window, XK_Tab);
  EXPECT_TRUE(Eventually([&] { return GetFocus() == next; })) << GetDlgCtrlID(GetFocus());
}

// ---- The status monitor's keyboard -------------------------------------------

// The status monitor's window that a status message opens gets the
// keyboard; a box without an owner (its error box) takes it, and once the
// box is answered the window has it back, on the control that had it.
TEST_F(Xvfb, TheStatusMonitorHasTheKeyboardBackAfterItsErrorBox) {
  XClient x;
  ASSERT_TRUE(x.get());
  ASSERT_TRUE(StartStatusDialog(u"K"));
  HWND dialog = nullptr;
  ASSERT_TRUE(
      Eventually([&] { return (dialog = FindWindowW(nullptr, u"K Status Monitor")) && IsWindowVisible(dialog); }));
  struct Closer {
    HWND dialog;
    ~Closer() {
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
    }
  } closer{dialog};
  const Window window = XWindowOf(dialog);
  ASSERT_NE(window, 0u);
  // Its start (a timer 200 ms after it shows) brings it to the front: a box
  // opened before that would lose the keyboard to it, as on Windows.
  ASSERT_TRUE(Eventually([&] { return GetForegroundWindow() == dialog; }));
  EXPECT_TRUE(Eventually([&] { return FocusedWindow(x) == window; })) << FocusedWindow(x) << " " << window;
  HWND list = GetDlgItem(dialog, 1001), cancelJob = GetDlgItem(dialog, 1003), deviceId = GetDlgItem(dialog, 1006);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == GetDlgItem(dialog, 1000); }));  // the serial number
  x.Key(window, XK_Tab);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == list; }));
  x.Key(window, XK_Tab);
  ASSERT_TRUE(Eventually([&] { return GetFocus() == cancelJob; }));
  // The box as the monitor's pipe thread opens it.
  std::atomic<int> answer{0};
  std::thread boxThread([&answer] {
    answer = MessageBoxW(nullptr, u"The ribbon is not the driver's.", u"K", MB_OKCANCEL | MB_ICONERROR);
  });
  // A box still open when the test fails is cancelled, so that its thread ends.
  struct Joined {
    std::thread& t;
    std::atomic<int>& answer;
    ~Joined() {
      for (; answer == 0; std::this_thread::sleep_for(std::chrono::milliseconds(50)))
        if (HWND box = plat::ui::FindProcessWindow(u"K")) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
      t.join();
    }
  } joined{boxThread, answer};
  HWND box = nullptr;
  ASSERT_TRUE(Eventually([&] { return (box = plat::ui::FindProcessWindow(u"K")) && IsWindowVisible(box); }));
  const Window boxWindow = XWindowOf(box);
  ASSERT_NE(boxWindow, 0u);
  ASSERT_TRUE(Eventually([&] { return FocusedWindow(x) == boxWindow; }));
  x.Key(boxWindow, XK_Return);
  ASSERT_TRUE(Eventually([&] { return answer == IDOK; }));
  EXPECT_TRUE(Eventually([&] { return GetFocus() == cancelJob; })) << GetDlgCtrlID(GetFocus());
  EXPECT_TRUE(Eventually([&] { return FocusedWindow(x) == window; })) << FocusedWindow(x) << " " << window;
  x.Key(FocusedWindow(x), XK_Tab);
  EXPECT_TRUE(Eventually([&] { return GetFocus() == deviceId; })) << GetDlgCtrlID(GetFocus());
}

// ---- Keys typed before the model has a click ----------------------------------

constexpr int kBefore = 801, kClickedEdit = 802, kClickedList = 803, kStale = 804;
const plat::ui::ControlTemplate kClickControls[] = {
    {kBefore, u"Edit", nullptr, 7, 7, 80, 12, kStop | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kClickedEdit, u"Edit", nullptr, 7, 24, 80, 12, kStop | WS_BORDER | ES_AUTOHSCROLL, 0},
    {kClickedList, u"SysListView32", nullptr, 7, 42, 100, 60, kStop | WS_BORDER | LVS_REPORT | LVS_SINGLESEL, 0},
    {kStale, u"Button", u"Changed", 115, 7, 60, 10, kStop | BS_AUTOCHECKBOX, 0}};
const plat::ui::DialogTemplate kClickDialog{
    6, u"Click then keys", u"MS Shell Dlg",          8, 20, 20, 185, 110, WS_POPUP | WS_CAPTION | WS_VISIBLE,
    0, kClickControls,     std::size(kClickControls)};

INT_PTR ClickDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<WCHAR*>(u"Name"), 0, 0, 0, 0};
  SendDlgItemMessageW(dialog, kClickedList, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
  for (int i = 0; i < 3; ++i) {
    std::u16string t = u"row" + plat::Utf8ToUtf16(std::to_string(i));
    LVITEMW item{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0};
    SendDlgItemMessageW(dialog, kClickedList, LVM_INSERTITEMW, 0, LPARAM(&item));
  }
  return TRUE;
}

// The dialog, modal on a thread of its own (its loop is the dialog
// manager's); closed as its close button would.
class ModalClickDialog : public ModalDialogThread {
 public:
  ModalClickDialog() : ModalDialogThread(&kClickDialog, ClickDialogProc) {}
};

// The dialog's thread is busy when the click comes, and the window changes
// meanwhile (the display shows a state from before the click); the key
// typed then reaches the clicked control once the model has the click, not
// the control that had the focus before it.
TEST_F(Xvfb, AKeyTypedBeforeTheModelHasAClickReachesTheClickedControl) {
  XClient x;
  ASSERT_TRUE(x.get());
  ModalClickDialog d;
  const Window window = XWindowOf(d.dialog());
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(Eventually([&] { return Input(d.control(kStale), "read") == "0"; }));
  auto row = [&] { return SendDlgItemMessageW(d.dialog(), kClickedList, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED); };
  struct Case {
    const char* what;
    int clicked, dx, dy;  // the click's point in the control
    KeySym key;
    std::function<bool()> reached;
  };
  const Case cases[] = {
      {"edit", kClickedEdit, 20, 6, XK_q, [&] { return TextOf(d.control(kClickedEdit)) == u"q"; }},
      {"list", kClickedList, 20, 21 + 8, XK_Down, [&] { return row() == 1; }},  // the first row clicked
  };
  int stale = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND before = d.control(kBefore);
    ASSERT_TRUE(FocusOn(before));
    ASSERT_TRUE(Eventually([&] { return Input(before, "focus") == "1"; }));
    // The dialog's thread waits on a gate.
    std::mutex mutex;
    std::condition_variable cv;
    bool busy = false, open = false;
    plat::ui::PostInput(d.dialog(), [&] {
      std::unique_lock lock(mutex);
      busy = true;
      cv.notify_all();
      cv.wait(lock, [&] { return open; });
    });
    auto release = [&] {
      std::lock_guard lock(mutex);
      open = true;
      cv.notify_all();
    };
    struct Released {
      std::function<void()> f;
      ~Released() { f(); }
    } released{release};
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return busy; });
    }
    const RECT r = Within(d.dialog(), d.control(c.clicked));
    x.Click(window, r.left + c.dx, r.top + c.dy);
    for (int i = 0; i < 2; ++i) Input(d.control(kStale), "read");  // the display has taken the click
    // A change made meanwhile, and shown: the model's focus is still the
    // one from before the click.
    stale = !stale;
    CheckDlgButton(d.dialog(), kStale, stale ? BST_CHECKED : BST_UNCHECKED);
    ASSERT_TRUE(Eventually([&] { return Input(d.control(kStale), "read") == std::to_string(stale); }));
    x.Key(window, c.key);
    for (int i = 0; i < 2; ++i) Input(d.control(kStale), "read");  // the display has taken the key
    release();
    EXPECT_TRUE(Eventually([&] { return c.reached(); }));
    EXPECT_EQ(GetFocus(), d.control(c.clicked)) << GetDlgCtrlID(GetFocus());
    EXPECT_EQ(TextOf(before), u"");
  }
}

// ---- A marked letter without Alt ----------------------------------------------

constexpr int kUnitButton = 531, kUnitEdit = 532;
const plat::ui::ControlTemplate kUnitControls[] = {
    {kUnitButton, u"Button", u"Unit Setting(&U)", 10, 10, 70, 14, kStop, 0},
    {kUnitEdit, u"Edit", nullptr, 10, 30, 80, 12, kStop | WS_BORDER | ES_AUTOHSCROLL, 0}};
const plat::ui::DialogTemplate kUnitPage{7, u"Unit", nullptr, 8, 0, 0, 160, 70, WS_CHILD, 0, kUnitControls, 2};
std::atomic<int> g_unitPressed{0};

INT_PTR UnitPageProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == kUnitButton && HIWORD(wParam) == BN_CLICKED) ++g_unitPressed;
  return message == WM_INITDIALOG;
}

// A letter alone presses the control that marks it while the focus is on
// a control that takes no characters (a box's button, a sheet's tabs or
// button), as on Windows; in an edit it is typed.
TEST_F(Xvfb, ALetterAlonePressesItsControlWhereTheFocusTakesNoCharacters) {
  XClient x;
  ASSERT_TRUE(x.get());
  struct Answer {
    KeySym key;
    int answer;
  } answers[] = {{XK_n, IDNO}, {XK_y, IDYES}};
  for (const Answer& a : answers) {
    std::atomic<int> answer{0};
    std::thread boxThread([&answer] {
      answer = MessageBoxW(nullptr, u"The file exists. Replace it?", u"Confirm Save As", MB_YESNO | MB_ICONWARNING);
    });
    HWND box = nullptr;
    struct Joined {
      std::thread& t;
      HWND& box;
      ~Joined() {
        if (IsWindow(box)) plat::ui::Click(GetDlgItem(box, IDNO));
        t.join();
      }
    } joined{boxThread, box};
    ASSERT_TRUE(
        Eventually([&] { return (box = plat::ui::FindProcessWindow(u"Confirm Save As")) && IsWindowVisible(box); }));
    const Window window = XWindowOf(box);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Eventually([&] { return FocusedWindow(x) == window && GetFocus() == GetDlgItem(box, IDYES); }));
    x.Key(window, a.key);
    EXPECT_TRUE(Eventually([&] { return answer == a.answer; })) << XKeysymToString(a.key) << ": " << answer;
  }
  SheetThread s(u"Units", {{u"Unit", &kUnitPage}}, UnitPageProc);
  HWND sheet = nullptr;
  Window window = 0;
  ASSERT_TRUE(s.Shown(&sheet, &window));
  HWND page = plat::ui::SheetPages(sheet)[0], edit = GetDlgItem(page, kUnitEdit);
  struct Case {
    const char* what;
    HWND focus;
    int pressed;  // in all, after the letter
  } cases[] = {{"the tabs", GetDlgItem(sheet, ID_SHEET_TABS), 1},
               {"the sheet's OK", GetDlgItem(sheet, IDOK), 2},
               {"an edit", edit, 2}};
  g_unitPressed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(FocusOn(c.focus));
    x.Key(window, XK_u);
    EXPECT_TRUE(Eventually([&] { return g_unitPressed == c.pressed; })) << g_unitPressed;
  }
  EXPECT_TRUE(Eventually([&] { return TextOf(edit) == u"u"; })) << plat::Utf16ToUtf8(TextOf(edit));
  EXPECT_EQ(g_unitPressed, 2);
}

}  // namespace
