// The dialog model: the state of a window (text, enabling, visibility,
// position, focus) and finding windows.
#include <deque>
#include <mutex>

#include <unistd.h>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/display.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

using namespace plat::ui::detail;

// True while the model still maps the handle; DestroyWindow erases each destroyed window's entry,
// so a destroyed handle reads as gone from then on.
BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return Find(hwnd) != nullptr;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w ? ToHwnd(w->parent) : nullptr;
}

// Only GW_OWNER is answered; any other relation gives nullptr, and a child window, whose owner is
// 0, gives nullptr too.
HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w && relation == GW_OWNER ? ToHwnd(w->owner) : nullptr;
}

// Looks only at the dialog's direct children, in their stored order (the Tab order), so a control
// nested in a child window is not found, and with duplicate ids the first in that order wins.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto d = Find(dialog);
  if (!d) return nullptr;
  for (uintptr_t ch : d->children) {
    auto c = Find(ToHwnd(ch));
    if (c && c->id == id) return ToHwnd(ch);
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w ? w->id : 0;
}

// Goes through WM_SETTEXT rather than writing the model, so the window's procedure or handler sees
// and may change the text.
BOOL SetWindowTextW(HWND hwnd, const WCHAR* text) { return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text))); }

int GetWindowTextW(HWND hwnd, WCHAR* buffer, int size) {
  return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextW(HWND dialog, int id, const WCHAR* text) { return SetWindowTextW(GetDlgItem(dialog, id), text); }

// A missing control still leaves an empty string in a usable buffer and returns 0, so callers
// never read stale bytes.
UINT GetDlgItemTextW(HWND dialog, int id, WCHAR* buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return UINT(GetWindowTextW(c, buffer, size));
}

// With isSigned the bits are read as int32_t: value 0xFFFFFFFF is written "-1", without it
// "4294967295".
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::string s = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
  std::u16string w = plat::Utf8ToUtf16(s);
  return SetDlgItemTextW(dialog, id, w.c_str());
}

// Reads at most 63 characters and takes a base-10 number; success needs at least one character
// parsed, no overflow and, when unsigned, no negative value. "-5" signed gives UINT(-5), that is
// 4294967291 with *translated TRUE; unsigned it gives 0 with *translated FALSE.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
  WCHAR buffer[64] = {};
  GetDlgItemTextW(dialog, id, buffer, 64);
  auto r = plat::ParseLong(plat::ViewOf(buffer), 10);
  bool ok = r.consumed > 0 && !r.overflow && (isSigned || r.value >= 0);
  if (translated) *translated = ok;
  return ok ? UINT(r.value) : 0;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

// TRUE only when BM_SETCHECK returns 0 and the control exists, so a missing id reports failure
// even though sending to a null handle returns 0.
BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  return SendDlgItemMessageW(dialog, id, BM_SETCHECK, check, 0) == 0 && GetDlgItem(dialog, id);
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0)); }

// Every id from first to last is sent BM_SETCHECK, 1 for check and 0 for the rest; ids with no
// control go to a null handle, first > last sends nothing, and the result is TRUE in every case.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) SendDlgItemMessageW(dialog, id, BM_SETCHECK, id == check, 0);
  return TRUE;
}

// Returns whether the window was disabled before the call, as Windows does; when the state is
// already the one asked for, nothing changes and observers hear nothing.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    wasDisabled = !w->enabled;
    if (w->enabled == bool(enable)) return wasDisabled;
    w->enabled = enable;
  }
  Changed(hwnd, "enabled");
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w && w->enabled;
}

// Any command other than SW_HIDE shows the window. The return value is the visibility before the
// call.
BOOL ShowWindow(HWND hwnd, int command) {
  bool was;
  DWORD thread = 0;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    was = w->visible;
    bool now = command != SW_HIDE;
    if (was == now) return was;
    thread = w->thread;
  }
  // As Windows, the window hears of it before it shows or hides; only on
  // its own thread, so no caller ever waits for another thread's loop.
  if (thread == GetCurrentThreadId()) SendMessageW(hwnd, WM_SHOWWINDOW, command != SW_HIDE ? TRUE : FALSE, 0);
  {
    // Looked up again because the WM_SHOWWINDOW handler ran outside the lock and may have
    // destroyed the window.
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    w->visible = command != SW_HIDE;
  }
  Changed(hwnd, "visible");
  // A newly shown window is asked to paint, so owner-drawn controls get their WM_DRAWITEM.
  if (command != SW_HIDE) SchedulePaint(hwnd);
  return was;
}

// Visible only when the window and each ancestor up to the top-level window have their visible
// flag set; one hidden dialog hides all its controls.
BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w) return FALSE;
  for (auto p = w; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
    if (!p->visible) return FALSE;
  return TRUE;
}

BOOL IsIconic(HWND) { return FALSE; }

// Returns the previous value of the slot; an unknown index changes nothing and returns 0. Style
// changes here notify no observer and repaint nothing.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case DWLP_MSGRESULT:
      old = w->msgResult;
      w->msgResult = value;
      break;
    case DWLP_USER:
      old = w->user;
      w->user = value;
      break;
    case GWLP_USERDATA:
      old = w->userData;
      w->userData = value;
      break;
    case GWL_STYLE:
      old = LONG_PTR(w->style);
      w->style = DWORD(value);
      break;
    case GWL_EXSTYLE:
      old = LONG_PTR(w->exStyle);
      w->exStyle = DWORD(value);
      break;
    case GWLP_ID:
      old = w->id;
      w->id = int(value);
      break;
    case GWLP_WNDPROC:
      old = LONG_PTR(reinterpret_cast<intptr_t>(w->wndProc));
      w->wndProc = reinterpret_cast<WNDPROC>(value);
      break;
    default:
      break;
  }
  return old;
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case DWLP_MSGRESULT:
      return w->msgResult;
    case DWLP_USER:
      return w->user;
    case GWLP_USERDATA:
      return w->userData;
    case GWL_STYLE:
      return LONG_PTR(w->style);
    case GWL_EXSTYLE:
      return LONG_PTR(w->exStyle);
    case GWLP_ID:
      return w->id;
    case GWLP_WNDPROC:
      return LONG_PTR(reinterpret_cast<intptr_t>(w->wndProc));
    default:
      return 0;
  }
}

namespace {
// Adds each ancestor's left and top to the window's own rect, as rects are kept relative to the
// parent. A control at 10,20 in a dialog at 100,50 gives 110,70. Caller holds the model lock.
RECT ScreenRect(const std::shared_ptr<Window>& w) {
  RECT r = w->rect;
  for (auto p = w->parent ? Find(ToHwnd(w->parent)) : nullptr; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr) {
    r.left += p->rect.left;
    r.right += p->rect.left;
    r.top += p->rect.top;
    r.bottom += p->rect.top;
  }
  return r;
}
}  // namespace

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = ScreenRect(w);
  return TRUE;
}

// The whole window size from 0,0; no caption or frame is taken off.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w || !rect) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER);
}

// Right and bottom are always rebuilt from the possibly new left and top: rect 0,0,100,50 moved to
// 10,10 with SWP_NOSIZE becomes 10,10,110,60. HWND_TOPMOST only sets WS_EX_TOPMOST and reorders
// nothing.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  bool show = false;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
    if (!(flags & SWP_NOMOVE)) {
      w->rect.left = x;
      w->rect.top = y;
    }
    if (!(flags & SWP_NOSIZE)) {
      width = cx;
      height = cy;
    }
    w->rect.right = w->rect.left + width;
    w->rect.bottom = w->rect.top + height;
    if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
    // A child placed after a sibling follows it in the parent's order (the
    // order Tab goes in).
    auto parent = w->parent ? Find(ToHwnd(w->parent)) : nullptr;
    auto after = insertAfter != HWND_TOPMOST && !(flags & SWP_NOZORDER) ? Find(insertAfter) : nullptr;
    if (parent && after && after != w && after->parent == w->parent) {
      auto& order = parent->children;
      // The window is removed before the sibling is searched, so the insert position is found in
      // the list without it and the handle is never held twice.
      order.erase(std::remove(order.begin(), order.end(), w->handle), order.end());
      order.insert(std::find(order.begin(), order.end(), after->handle) + 1, w->handle);
    }
    show = (flags & SWP_SHOWWINDOW) != 0;
  }
  // Outside the lock because ShowWindow sends WM_SHOWWINDOW to the window's procedure.
  if (show) ShowWindow(hwnd, SW_SHOW);
  Changed(hwnd, "position");
  return TRUE;
}

namespace {

// Where a dialog given the focus hands it, as its dialog manager does: to
// its control that had it last, else to its first tab stop (*first set); a
// dialog with neither, or not shown, keeps it.
HWND DialogFocusTarget(HWND hwnd, bool* first) {
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto d = Find(hwnd);
    if (!d || d->kind != Kind::Dialog || !d->isTemplateDialog) return hwnd;
    for (auto p = d; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
      if (!p->visible) return hwnd;
    // The saved control counts only if it is enabled and every window from it up to the dialog is
    // visible; if its parent chain never reaches the dialog, p ends null and the first tab stop is
    // used instead.
    auto saved = d->focus ? Find(ToHwnd(d->focus)) : nullptr;
    bool usable = saved && saved->enabled;
    auto p = saved;
    for (; usable && p && p != d; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr) usable = p->visible;
    if (usable && p == d) return ToHwnd(saved->handle);
  }
  // Called after the lock is released.
  HWND stop = FirstTabStop(hwnd);
  *first = stop != nullptr;
  return stop ? stop : hwnd;
}

}  // namespace

// A template dialog hands the focus on: to its saved control by a recursive call, or to its first
// tab stop through the dialog manager's move, which selects an edit's text and returns the focus
// from before.
HWND SetFocus(HWND hwnd) {
  bool first = false;
  if (HWND inner = DialogFocusTarget(hwnd, &first); inner != hwnd) {
    if (!first) return SetFocus(inner);
    const HWND before = GetFocus();
    FocusTabStop(inner);  // an edit's text selected
    return before;
  }
  uintptr_t old;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    old = TheModel().focus;
    if (!w || old == w->handle) return ToHwnd(old);
  }
  HWND oldHwnd = ToHwnd(old);
  // The old window hears WM_KILLFOCUS and its kill notifications while the model still names it as
  // focused, and before the new window gets anything.
  if (old) {
    SendMessageW(oldHwnd, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(hwnd)), 0);
    Kind k;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      auto o = Find(oldHwnd);
      k = o ? o->kind : Kind::Generic;
    }
    if (k == Kind::Edit) CommandToParent(oldHwnd, EN_KILLFOCUS);
    if (k == Kind::ListView || k == Kind::TreeView || k == Kind::Trackbar) {
      NMHDR nm{oldHwnd, UINT_PTR(GetDlgCtrlID(oldHwnd)), NM_KILLFOCUS};
      NotifyParent(oldHwnd, WM_NOTIFY, nm.idFrom, LPARAM(&nm), sizeof nm);
    }
  }
  Kind k;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    // The new window may have been destroyed by those handlers; the model focus is then left
    // unchanged and the old handle returned.
    if (!w) return oldHwnd;
    TheModel().focus = w->handle;
    auto top = w;
    // Each dialog ancestor remembers the new focus for DialogFocusTarget, and the top-level window
    // gets a stamp from a rising counter, which DestroyWindow compares to find the window the
    // focus was in last.
    for (auto p = w->parent ? Find(ToHwnd(w->parent)) : nullptr; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr) {
      if (p->kind == Kind::Dialog) p->focus = w->handle;
      top = p;
    }
    top->focusedAt = ++TheModel().focusMoves;
    k = w->kind;
  }
  SendMessageW(hwnd, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(oldHwnd)), 0);
  // After WM_SETFOCUS, so the default button moves only once the control holds the focus.
  FollowDefaultButton(hwnd);
  if (k == Kind::Edit) CommandToParent(hwnd, EN_SETFOCUS);
  if (k == Kind::ListView || k == Kind::TreeView || k == Kind::Trackbar) {
    NMHDR nm{hwnd, UINT_PTR(GetDlgCtrlID(hwnd)), NM_SETFOCUS};
    NotifyParent(hwnd, WM_NOTIFY, nm.idFrom, LPARAM(&nm), sizeof nm);
  }
  Changed(hwnd, "focus");
  return oldHwnd;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return ToHwnd(TheModel().focus);
}

BOOL SetForegroundWindow(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    while (w->parent) w = Find(ToHwnd(w->parent));
    TheModel().foreground = w->handle;
  }
  Changed(hwnd, "foreground");
  plat::ui::ShowForeground(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return ToHwnd(TheModel().foreground);
}

// The rect and erase flag are ignored: the whole window asks its parent for colours again, then
// repaints.
BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (!IsWindow(hwnd)) return FALSE;
  RequestColours(hwnd);
  Changed(hwnd, "paint");
  SchedulePaint(hwnd);
  return TRUE;
}

// Paints nothing; only reports whether the window exists.
BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  // Every window in the model belongs to this process, so a known window gives this process's id
  // and an unknown one 0.
  if (processId) *processId = w ? DWORD(::getpid()) : 0;
  return w ? w->thread : 0;
}

namespace plat::ui {
// Exact title match among top-level windows only, the first in creation order winning.
HWND FindProcessWindow(std::u16string_view title) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  for (uintptr_t h : TheModel().topLevel) {
    auto w = Find(ToHwnd(h));
    if (w && w->text == title) return ToHwnd(h);
  }
  return nullptr;
}
}  // namespace plat::ui

HWND FindWindowW(const WCHAR*, const WCHAR* title) {
  if (!title) return nullptr;
  std::u16string want(plat::ViewOf(title, SIZE_MAX));
  // The class name is ignored. This process's windows are searched first; otherwise a window found
  // by title in another process gets a handle that only names it.
  if (HWND own = plat::ui::FindProcessWindow(want)) return own;
  // Another process's window: a handle that only names it.
  if (auto other = plat::FindWindowByTitle(want); other && other->processId != DWORD(::getpid()))
    return plat::ui::ForeignWindowHandle(other->processId, other->windowId);
  return nullptr;
}

HWND GetDesktopWindow() { return nullptr; }

BOOL SystemParametersInfoW(UINT action, UINT, void* value, UINT) {
  // Only SPI_GETWORKAREA is answered, with the model's work area.
  if (action != SPI_GETWORKAREA || !value) return FALSE;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  *static_cast<RECT*>(value) = TheModel().workArea;
  return TRUE;
}

BOOL MessageBeep(UINT) { return TRUE; }

namespace {
// g_cursor is the last cursor set on any thread, t_cursor the calling thread's, and g_cursors a
// record of the last 256 cursors set, each kept as its low 16 bits.
std::mutex g_cursorMutex;
std::deque<WORD> g_cursors;
HCURSOR g_cursor = nullptr;
thread_local HCURSOR t_cursor = nullptr;  // as Windows keeps it: per thread
constexpr size_t kCursorRecordSize = 256;
}  // namespace

HCURSOR LoadCursorW(HINSTANCE module, const WCHAR* name) {
  const uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Only the arrow and hand with a null module load; the handle returned is the resource id
  // itself.
  if (module || (id != reinterpret_cast<uintptr_t>(IDC_ARROW) && id != reinterpret_cast<uintptr_t>(IDC_HAND)))
    return nullptr;
  return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor) {
  std::lock_guard<std::mutex> lock(g_cursorMutex);
  // Returns the previous cursor set on any thread, not the calling thread's.
  const HCURSOR before = g_cursor;
  g_cursor = cursor;
  t_cursor = cursor;
  // Once the record holds 256 entries the oldest is dropped before each new one.
  if (g_cursors.size() == kCursorRecordSize) g_cursors.pop_front();
  g_cursors.push_back(WORD(reinterpret_cast<uintptr_t>(cursor)));
  return before;
}

namespace plat::ui {
std::vector<WORD> CursorRecord() {
  std::lock_guard<std::mutex> lock(g_cursorMutex);
  // A copy, oldest first, so callers read it without the lock.
  return {g_cursors.begin(), g_cursors.end()};
}
// The cursor this thread last set, nullptr if it never set one.
HCURSOR ThreadCursor() { return t_cursor; }
void ClearCursorRecord() {
  std::lock_guard<std::mutex> lock(g_cursorMutex);
  g_cursors.clear();
}
}  // namespace plat::ui
