// The dialog model's state. One lock guards it; no handler runs under it.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/winuser.h"

namespace plat::ui::detail {

enum class Kind { Dialog, Static, Button, Edit, ListView, ComboBox, TreeView, Trackbar, UpDown, Link, Generic };

struct TreeData;  // a tree view's items (treeview.cpp)

struct ListRow {
  std::vector<std::u16string> cells;
  LPARAM data = 0;
  UINT state = 0;
};

// A program's handler of a window (the class-library face): returns true
// when it handled the message, with its result.
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;

struct Window {
  uintptr_t handle = 0;
  uintptr_t parent = 0;
  uintptr_t owner = 0;  // a top-level window's owner (GW_OWNER): a top-level window
  DWORD thread = 0;
  Kind kind = Kind::Generic;
  std::u16string className;
  std::u16string text;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // relative to the parent's client area (screen for top-level)
  int id = 0;
  bool enabled = true;
  bool visible = true;
  bool destroyed = false;
  bool isTemplateDialog = false;
  int fontPoints = 0;  // a template dialog's font size
  DLGPROC dlgProc = nullptr;
  WNDPROC wndProc = nullptr;
  Handler handler;
  LONG_PTR user = 0, msgResult = 0, userData = 0;
  bool ended = false;
  INT_PTR result = 0;
  int disabledByBoxes = 0;
  uintptr_t focus = 0;  // a dialog's focused child
  int defId = 0;        // a top-level dialog's own default button (0: not yet taken)
  uint64_t focusedAt = 0;  // a top-level window: when the focus last went into it
  // Buttons.
  UINT check = 0;
  // Edits.
  int limit = 0;
  std::u16string cue;
  bool cueWhenFocused = false;  // EM_SETCUEBANNER's wParam
  DWORD selStart = 0, selEnd = 0;
  // Combo boxes.
  std::vector<std::pair<std::u16string, LPARAM>> items;
  int curSel = -1;
  // List views.
  struct Column {
    std::u16string text;
    int width = 0;
    int fmt = 0;
  };
  std::vector<Column> columns;
  std::vector<ListRow> rows;
  DWORD lvExStyle = 0;
  COLORREF lvBk = 0xFFFFFF, lvText = 0, lvTextBk = 0xFFFFFF;
  int topIndex = 0;  // first row shown
  int scrollX = 0;   // pixels scrolled to the left
  // Trackbars and up-down controls.
  int pos = 0, rangeMin = 0, rangeMax = 100;
  uintptr_t buddy = 0;
  std::shared_ptr<TreeData> tree;
  // Effective colours from the last colour request.
  COLORREF textColour = 0;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  bool bkBrush = false;     // the owner gave a brush: it paints the background whatever the mode
  uintptr_t icon = 0;       // a static's or button's image; a window's big icon
  uintptr_t smallIcon = 0;  // a window's small icon
  uintptr_t cursor = 0;  // a top-level window's cursor after its last mouse input
  std::vector<uintptr_t> children;
};

struct SentItem {
  MSG msg{};
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  uintptr_t hwnd;
  UINT_PTR id;
  UINT interval;
  uint64_t due;
  TIMERPROC proc;
};

struct ThreadQueue {
  DWORD thread = 0;
  std::deque<MSG> posted;
  std::deque<SentItem*> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool alive = true;
  std::vector<std::function<bool()>> idleHooks;
};

struct Model {
  std::mutex mutex;
  std::condition_variable cv;
  std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
  std::vector<uintptr_t> topLevel;  // in creation order
  uintptr_t next = 0x10000;
  uintptr_t foreground = 0;
  uintptr_t focus = 0;
  uint64_t focusMoves = 0;  // counts the focus going into a top-level window
  RECT workArea{0, 0, 1920, 1040};
  bool workAreaSet = false;  // by SetWorkArea, which the display's does not replace
};

Model& TheModel();
std::shared_ptr<Window> Find(HWND hwnd);  // under the model lock
inline HWND ToHwnd(uintptr_t h) { return reinterpret_cast<HWND>(h); }
inline uintptr_t FromHwnd(HWND h) { return reinterpret_cast<uintptr_t>(h); }
// The cue banner an empty edit shows (under the model lock): hidden while
// it has the focus unless it was set to show then too.
inline std::u16string ShownCue(const Window& w) {
  const bool hidden = !w.text.empty() || (!w.cueWhenFocused && TheModel().focus == w.handle);
  return hidden ? std::u16string() : w.cue;
}
ThreadQueue& QueueOf(DWORD thread);  // under the model lock

// Built-in control behaviour: handles the message on the calling thread.
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
Kind KindOfClass(std::u16string_view className);
// Sends a notification to the control's parent: reflected to the control
// first; sent on the owner's thread, posted from any other.
LRESULT NotifyParent(HWND control, UINT message, WPARAM wParam, LPARAM lParam, size_t nmSize = 0);
LRESULT CommandToParent(HWND control, WORD code);
// Asks the parent for the control's colours and keeps them.
void RequestColours(HWND control);
// Sends a message to a thread's queue and waits for it, serving what is
// sent to this thread meanwhile; 0 when the thread is gone.
LRESULT SendToThread(DWORD thread, const MSG& msg);
// Runs fn on the window's thread (directly when that is this thread).
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn);
// Whole rows a list shows below its header, and where its first row is
// drawn (below the header). Under the model lock.
int ListRowsPerPage(const Window& w);
int ListRowsTop(const Window& w);
// A slider's page: a fifth of its range, at least 1.
inline int TrackbarPageSize(const Window& w) { return std::max(1, (w.rangeMax - w.rangeMin) / 5); }
// Tree view messages (TV_FIRST range), outside the model lock.
LRESULT TreeViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Moves a list view's selection to index (-1: none) with LVN_ITEMCHANGED.
bool SelectListRow(HWND list, const std::shared_ptr<Window>& w, int index);
// A tree view's navigation key (arrows, Home, End, page keys); false when
// the key is not one of them.
bool TreeKey(HWND tree, UINT virtualKey);
// The dialog keys that IsDialogMessage handles beyond Enter, Escape and F1.
bool DialogKey(HWND dialog, const MSG& msg);
// The dialog's first tab stop (a radio group's checked button), and the
// dialog manager's focus move to one (an edit's text selected).
HWND FirstTabStop(HWND dialog);
void FocusTabStop(HWND control);
// The default button follows the focus: a focused push button is its
// dialog's default, else the dialog's own default is again.
void FollowDefaultButton(HWND focus);
// The push button Enter presses in a dialog: the focused one, else the
// default; nullptr with id IDOK when there is none.
HWND EnterButton(HWND dialog, int* id);
// Link controls: the user follows link index.
bool ClickLink(HWND link, int index);
// Owner-drawn controls: asks for a WM_DRAWITEM (posted, coalesced), and
// draws when that arrives (WM_PAINT of the control).
void SchedulePaint(HWND hwnd);
void PaintControl(HWND hwnd);
// Observers of visible changes.
void Changed(HWND hwnd, const char* what);
// The pixel height the drawing gives a window's text: its dialog's font size
// (itself or its nearest ancestor's), at 96 dpi. Under the model lock.
int TextPixelHeightOf(uintptr_t handle);

}  // namespace plat::ui::detail
