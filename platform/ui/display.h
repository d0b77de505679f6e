// Showing the model's windows on a screen. A display (the windows module,
// a fake in tests) is woken once per batch of changes and then reads the
// changed windows' state itself; the model's threads never wait for it, and
// it sends what the user does back through PostInput, never waiting either.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/winuser.h"

namespace plat::ui {

class WindowDisplay {
 public:
  virtual ~WindowDisplay() = default;
  // Any thread, without model locks: changes wait in TakeWindowChanges.
  // Called again only after the display has taken them.
  virtual void Wake() = 0;
};

// Attaches the display (nullptr detaches). Top-level windows shown before
// it attached count as changed.
void AttachDisplay(std::shared_ptr<WindowDisplay> display);

struct WindowChange {
  HWND window;       // a top-level window
  uint64_t counter;  // its change counter when taken
  bool destroyed;
};
// The display's side: each top-level window changed since the last call,
// once, in the order of their first change; re-arms the wake.
std::vector<WindowChange> TakeWindowChanges();

// A top-level window's change counter: one more for every visible change
// of it or of a control in it (0 for an unknown window).
uint64_t WindowChangeCounter(HWND topLevel);
// The top-level window a window belongs to (itself when it has no parent).
HWND TopLevelOf(HWND hwnd);

// What a display shows of a control.
enum class ShownKind {
  Page,  // a child dialog (a property page): a face-coloured area
  Static, GroupBox, Picture, OwnerDraw, PushButton, CheckBox, RadioButton, Edit, DropDownList, DropDownCombo,
  ListView, TreeView, Trackbar, UpDown, Link, Other
};
struct ShownControl {
  HWND hwnd = nullptr;
  ShownKind kind = ShownKind::Other;
  RECT rect{};  // in the top-level window's client area
  RECT clip{};  // the part of rect that shows: inside every parent's and the window's client area
  DWORD style = 0;
  bool enabled = true;
  std::u16string text;
  std::u16string cue;  // an empty edit's cue banner, when it shows
  UINT check = 0;
  int selection = -1;
  std::vector<std::u16string> items;
  int position = 0, rangeMin = 0, rangeMax = 100;
  int limit = 0;
  DWORD selStart = 0, selEnd = 0;  // an edit's selection
  bool focused = false;
  COLORREF textColour = 0, bkColour = 0xFFFFFF;  // the effective colours
  int bkMode = 0;
  bool bkBrush = false;                        // the background is bkColour's brush whatever the mode
  int topRow = 0, rowCount = 0, pageRows = 1;  // a report list's rows and scroll position
  int rowsTop = 0;                             // a list's first row is drawn there, below its header
  int scrollX = 0;             // a report list's columns scrolled left by so many pixels
  std::vector<int> columns;    // a report list's column widths
};
struct ShownWindow {
  HWND hwnd = nullptr;
  uint64_t counter = 0;  // the state is at least this new
  std::u16string title;
  DWORD style = 0;  // WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME tell the window manager's buttons
  RECT rect{};  // the client area on the screen
  bool visible = false, enabled = true;
  HCURSOR cursor = nullptr;  // after the last mouse input (nullptr: the arrow)
  bool topmost = false;  // WS_EX_TOPMOST: stays above other windows
  HICON icon = nullptr, smallIcon = nullptr;  // the window's big and small icons (WM_SETICON)
  HWND owner = nullptr;  // the top-level window it stays above (GW_OWNER), or nullptr
  std::vector<ShownControl> controls;  // the visible ones, parents before children
};
// Reads a top-level window under the model lock; false when it is gone.
bool ReadShownWindow(HWND topLevel, ShownWindow* out);

// Screenshots by the display: the window as it shows once it has applied
// at least the counter, as RGB rows.
using CaptureDone = std::function<void(bool ok, int width, int height, std::vector<uint8_t> rgb)>;
using CaptureHandler = std::function<void(HWND topLevel, uint64_t counter, CaptureDone done)>;
void SetCaptureHandler(CaptureHandler handler);
// Asks the display without waiting; false (and no call of done) without one.
bool RequestCapture(HWND topLevel, uint64_t counter, CaptureDone done);
// Waits for the capture up to the bound (never on the display's thread).
bool CaptureShownWindow(HWND topLevel, uint64_t counter, int timeoutMs, int* width, int* height,
                        std::vector<uint8_t>* rgb);

// Bringing a window to the front on the screen, asked by SetForegroundWindow
// after the model recorded it: a top-level window of this process (own), or
// another process's X window (own nullptr). Any thread, never waiting.
using ForegroundHandler = std::function<void(HWND own, uint64_t xWindow)>;
void SetForegroundHandler(ForegroundHandler handler);
// Asks the display to bring the model's foreground window forward: a
// window of this process, or the X window that the window-title registry
// holds for another process's. Nothing without a display.
void ShowForeground(HWND window);

// Runs the action on the window's thread when its message loop takes it
// (after the loop's PreTranslateMessage), without waiting. False when the
// window or its thread is gone.
bool PostInput(HWND window, std::function<void()> action);

}  // namespace plat::ui
