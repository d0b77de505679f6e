// Message boxes through a provider: tests answer them by script; then an
// answers file (V350_UI_ANSWERS); with real windows the box is a dialog the
// user answers; a headless run answers the safe default (Cancel, else No,
// else OK), and writes the caption and text to standard error. The UI log
// records every box.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/winuser.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_APPLMODAL = 0x0;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;

// Any thread may call it; the owner is marked disabled meanwhile. A null
// caption reads "Error".
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);

namespace plat::ui {

struct MessageBoxRequest {
  HWND owner;
  std::u16string caption;
  std::u16string text;  // exactly as given, CR LF kept
  UINT type;
};
using MessageBoxProvider = std::function<int(const MessageBoxRequest&)>;
// Installs a provider (empty: the headless default); returns the previous.
MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider);
// The headless answer for a box type.
int HeadlessMessageBoxAnswer(UINT type);
// What a box gets with no provider: the answers file's first matching line
// ($V350_UI_ANSWERS), else the headless answer (the box then goes to
// standard error).
int DefaultMessageBoxAnswer(const MessageBoxRequest& request);
// The box as a dialog window of the model (a real window when windows are
// shown): its icon, its text, its buttons, the default one marked, centred
// in the work area; system-modal and topmost boxes stay above other
// windows. Waits for the user's answer.
int ShowMessageBoxWindow(const MessageBoxRequest& request);

// Where a box's parts go, in pixels: as Windows sizes a box, at most three
// quarters of the work area wide, its text wrapped to that width and its
// height grown to hold every line (up to the work area's height).
struct MessageBoxLayout {
  RECT window;  // the client area on the screen
  RECT icon;    // in the client area; empty without an icon
  RECT text;
  std::vector<std::pair<int, RECT>> buttons;  // id and place, in Windows' order
  int defaultButton;                          // its id
};
MessageBoxLayout LayOutMessageBox(const MessageBoxRequest& request, const RECT& workArea);
// The icon a box type shows (32 x 32), or nullptr; kept for the process.
HICON MessageBoxIcon(UINT type);
// The answer given when the box is closed: IDCANCEL when it has Cancel.
int ClosedMessageBoxAnswer(UINT type);

// Appends a line to the UI log (<root>/log/ui.log, or $V350_UI_LOG),
// created 0600 without following links.
void UiLog(const std::string& line);
// Text for a quoted log field: UTF-8 with CR, LF, quotes and backslashes
// escaped.
std::string EscapeForLog(const std::u16string& text);

}  // namespace plat::ui
