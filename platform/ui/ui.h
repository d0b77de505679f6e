// The dialog model's own interface: creating dialogs for the class-library
// face, modal loops, waits that serve sent messages, observers and the
// input that users (and tests) give.
#pragma once
#include <functional>
#include <string>

#include "platform/ui/dlgtemplate.h"
#include "platform/ui/winuser.h"

namespace plat::ui {

// A posted WM_NOTIFY raised on another thread; lParam owns its bytes.
constexpr UINT WM_V350_POSTED_NOTIFY = WM_APP + 0x3F00;
// Runs a function on the window's thread (lParam: std::function<LRESULT()>*).
constexpr UINT WM_V350_RUN = WM_APP + 0x3F01;
// Asks a control for its colours again on its own thread.
constexpr UINT WM_V350_RECOLOUR = WM_APP + 0x3F02;
// A user action from a display (lParam owns a std::function<void()>).
constexpr UINT WM_V350_POSTED_INPUT = WM_APP + 0x3F03;

// A handler of the class-library face: true when it handled the message.
using WindowHandler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

HWND CreateDialogFromTemplate(const DialogTemplate* dialog, HWND parent, DLGPROC proc, WindowHandler handler,
                              LPARAM initParam, bool modal);
// Runs the dialog's modal loop until EndDialog; destroys it and returns its
// result (-1 when it vanished). preTranslate sees every message first and
// returns true to consume it.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG&)>& preTranslate);
// The program's end (SIGTERM): every modal dialog of the process closes as
// its close button would, the innermost first, and so does each one that
// opens before the last of them has closed. Any thread; false when no
// modal loop runs.
bool CloseAllDialogs();
bool ClosingAllDialogs();
// Gives a window a program handler (a derived control of the class face).
void SetWindowHandler(HWND hwnd, WindowHandler handler);

// Waits for the handle (an event, thread or process) on the platform clock
// while serving the messages sent to this thread's windows.
DWORD WaitServingMessages(HANDLE handle, DWORD milliseconds);
// Serves what is sent and posted to this thread's windows without waiting.
void PumpPendingMessages();

// When this thread's queue is empty, the innermost hook may act (a test
// script's next step); it returns false when it did nothing.
void PushIdleHook(std::function<bool()> hook);
void PopIdleHook();

// The work area: the one set here, else the display's (real windows),
// else 1920 x 1040 at the origin.
void SetWorkArea(const RECT& area);
void SetDisplayWorkArea(const RECT& area);

// Observers of visible changes ("create", "destroy", "text", "enabled",
// "visible", "colours", "focus", "foreground", "position", "paint",
// "items"). They run on the changing thread without model locks.
using Observer = std::function<void(HWND, const char* what)>;
int AddObserver(Observer observer);
void RemoveObserver(int token);
void NotifyObservers(HWND hwnd, const char* what);

// A top-level window of this process with exactly that title, or nullptr.
HWND FindProcessWindow(std::u16string_view title);
// A handle that names another process's window (never messaged).
HWND ForeignWindowHandle(DWORD processId, uint64_t windowId);
// The process and window id that a foreign handle names.
bool ForeignWindowOwner(HWND hwnd, DWORD* processId, uint64_t* windowId);

// Snapshot of a control's state, readable from any thread.
struct ControlState {
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  bool enabled = false;
  bool visible = false;
  UINT check = 0;
  int selection = -1;
  int position = 0;
  size_t itemCount = 0;
  COLORREF textColour = 0, bkColour = 0;
  int bkMode = 0;
  RECT rect{};
};
bool ReadControl(HWND hwnd, ControlState* state);
// List view rows as text (columns in order).
std::vector<std::vector<std::u16string>> ReadListRows(HWND list);

// User input. Each acts on the window's own thread (waiting for it when
// called from another) and notifies as Windows does.
bool Click(HWND control);
bool TypeText(HWND edit, const std::u16string& text);  // replaces the text
bool SelectItem(HWND control, int index);              // combo box or list view row
// A click on a list view's cell: item -1 is below the last item.
bool ClickListCell(HWND list, int item, int subItem);
// The second click of a double-click there (the first was ClickListCell):
// NM_DBLCLK.
bool DoubleClickListCell(HWND list, int item, int subItem);
// A key with its modifiers: Alt makes it WM_SYSKEYDOWN with the Alt bit of
// lParam, Shift sets kKeyShiftDown and Ctrl kKeyCtrlDown in lParam.
constexpr UINT kShift = 1, kAlt = 2, kCtrl = 4;
constexpr LPARAM kKeyAltDown = LPARAM(1) << 29;
constexpr LPARAM kKeyShiftDown = LPARAM(1) << 25;
constexpr LPARAM kKeyCtrlDown = LPARAM(1) << 26;
bool PressKey(HWND target, UINT virtualKey, UINT modifiers = 0);
// A slider's thumb let go at position (TB_THUMBPOSITION, then TB_ENDTRACK);
// while it is dragged it follows the pointer (TB_THUMBTRACK).
bool SetTrackbar(HWND trackbar, int position);
bool TrackTrackbar(HWND trackbar, int position);
// A press in a slider's channel: the slider takes the focus and its thumb
// moves a page down (TB_PAGEDOWN) or up (TB_PAGEUP) while it is still short
// of position toward; the release ends the paging (TB_ENDTRACK).
bool PageTrackbar(HWND trackbar, int toward, bool down);
bool EndTrackbarPaging(HWND trackbar);
bool StepUpDown(HWND updown, int delta);
bool CloseWindow(HWND window);  // the title bar's close button
// The mouse over a top-level window (WM_MOUSEMOVE, WM_LBUTTONDOWN or
// WM_LBUTTONUP at x, y in its client area; keys as MK_LBUTTON), routed as
// Windows does: to the deepest visible window under the point, a disabled
// one giving it to its parent and group boxes and statics without
// SS_NOTIFY letting it through. WM_SETCURSOR goes first to that window and
// then to its parents until one takes it, else the arrow is set; the
// message follows, posted in the receiver's client coordinates. The cursor
// the thread then has becomes the window's (ShownWindow::cursor).
bool MouseInput(HWND topLevel, UINT message, int x, int y, WPARAM keys = 0);
// A report list's vertical scroll bar moved to show row top first.
bool ScrollRows(HWND list, int top);

}  // namespace plat::ui
