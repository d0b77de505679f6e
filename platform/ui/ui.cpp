/*
 * Simulates user input on the emulated controls and exposes inspection of the window model. Most
 * action functions run on the control's owning thread through RunOnOwner, check that the control
 * is usable, move focus, update the model under its mutex, then call Changed and send the parent
 * the WM_COMMAND, WM_NOTIFY or scroll messages a real control would. Also provided are
 * message-pumping helpers, per-thread idle hooks, work-area overrides, and an observer registry
 * with its own mutex. Windows of other processes are represented by placeholder windows keyed by
 * process and window id.
 */
#include "platform/ui/ui.h"

#include <unistd.h>

#include <algorithm>
#include <map>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/model_internal.h"

using namespace plat::ui::detail;

namespace plat::ui {

namespace {
// The registry has its own mutex, so observers can be added, removed and called without holding
// the model lock.
struct Observers {
  std::mutex mutex;
  std::map<int, Observer> map;
  int next = 1;
};
Observers& TheObservers() {
  // Never deleted, so the registry stays usable however late it is reached during shutdown.
  static auto* o = new Observers;
  return *o;
}

std::shared_ptr<Window> Lookup(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return Find(hwnd);
}

// Radio buttons of the same group as the given one (Windows' WS_GROUP rule).
std::vector<HWND> RadioGroup(HWND radio) {
  // Scans back from the radio to the nearest sibling with WS_GROUP, or the first child, then
  // forward until the next WS_GROUP, keeping radio-type buttons. Example: [R1(WS_GROUP), R2, Edit,
  // R3, R4(WS_GROUP)] for R3 gives R1, R2, R3.
  std::vector<HWND> group;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto r = Find(radio);
  if (!r || !r->parent) return group;
  auto p = Find(ToHwnd(r->parent));
  if (!p) return group;
  const auto& ch = p->children;
  auto at = std::find(ch.begin(), ch.end(), r->handle);
  if (at == ch.end()) return group;
  size_t start = size_t(at - ch.begin());
  while (start > 0) {
    auto c = Find(ToHwnd(ch[start]));
    if (c && (c->style & WS_GROUP)) break;
    --start;
  }
  for (size_t i = start; i < ch.size(); ++i) {
    auto c = Find(ToHwnd(ch[i]));
    if (!c) continue;
    if (i > start && (c->style & WS_GROUP)) break;
    DWORD type = c->style & BS_TYPEMASK;
    if (c->kind == Kind::Button && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON)) group.push_back(ToHwnd(ch[i]));
  }
  return group;
}

bool Usable(const std::shared_ptr<Window>& w) { return w && w->enabled && w->visible; }

}  // namespace

bool detail::SelectListRow(HWND control, const std::shared_ptr<Window>& w, int index) {
  int old = -1;
  LPARAM oldData = 0, newData = 0;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    // An index of -1 clears the selection. Anything outside [-1, rows) fails with no change and no
    // notification.
    if (index < -1 || index >= int(w->rows.size())) return false;
    for (size_t i = 0; i < w->rows.size(); ++i)
      if (w->rows[i].state & LVIS_SELECTED) old = int(i);
    if (old >= 0) {
      w->rows[old].state &= ~(LVIS_SELECTED | LVIS_FOCUSED);
      oldData = w->rows[old].data;
    }
    if (index >= 0) {
      w->rows[index].state |= LVIS_SELECTED | LVIS_FOCUSED;
      newData = w->rows[index].data;
    }
  }
  // Changed is called even when the row was already selected, but the LVN_ITEMCHANGED
  // notifications below go out only on a real change.
  Changed(control, "items");
  const UINT_PTR id = UINT_PTR(w->id);
  if (old >= 0 && old != index) {
    // For the row losing selection, uNewState is 0 and uOldState has the selected and focused
    // bits; the new row's notification reverses them.
    NMLISTVIEW nm{{control, id, LVN_ITEMCHANGED}, old, 0, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIF_STATE, {}, oldData};
    NotifyParent(control, WM_NOTIFY, id, LPARAM(&nm), sizeof nm);
  }
  if (index >= 0 && old != index) {
    NMLISTVIEW nm{{control, id, LVN_ITEMCHANGED}, index, 0, LVIS_SELECTED | LVIS_FOCUSED, 0, LVIF_STATE, {}, newData};
    NotifyParent(control, WM_NOTIFY, id, LPARAM(&nm), sizeof nm);
  }
  return true;
}

namespace {

// A click on a list view's cell (item -1: below the last item), on the
// list's thread after it took the focus: the selection moves, then NM_CLICK.
LRESULT ClickListRow(HWND control, const std::shared_ptr<Window>& w, int index, int subItem) {
  // An invalid index fails before NM_CLICK is sent.
  if (!SelectListRow(control, w, index)) return FALSE;
  const UINT_PTR id = UINT_PTR(w->id);
  NMITEMACTIVATE click{{control, id, NM_CLICK}, index, subItem, 0, 0, 0, {}, 0, 0};
  NotifyParent(control, WM_NOTIFY, id, LPARAM(&click), sizeof click);
  return TRUE;
}

}  // namespace

void SetWindowHandler(HWND hwnd, WindowHandler handler) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  // An unknown handle is ignored.
  if (auto w = Find(hwnd)) w->handler = std::move(handler);
}

void PumpPendingMessages() {
  MSG msg;
  // Dispatches everything queued. WM_QUIT is posted again so an outer loop still sees it, and
  // pumping stops there.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    DispatchMessageW(&msg);
  }
}

DWORD WaitServingMessages(HANDLE handle, DWORD milliseconds) {
  // INFINITE never times out. Otherwise the deadline is fixed once, so served messages do not
  // extend the wait.
  const uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : plat::ClockNow() + milliseconds;
  auto& m = TheModel();
  for (;;) {
    DWORD r = WaitForSingleObject(handle, 0);
    if (r != WAIT_TIMEOUT) return r;
    {
      // Serve only what is sent: posted messages wait for the loop.
      std::unique_lock<std::mutex> lock(m.mutex);
      auto& q = QueueOf(GetCurrentThreadId());
      if (!q.sent.empty()) {
        lock.unlock();
        MSG msg;
        // Sent messages are handled through this peek, while posted ones stay queued. The loop
        // then rechecks the handle first.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        continue;
      }
      if (plat::ClockNow() >= deadline) return WAIT_TIMEOUT;
      // Sleeps at most 5 ms at a time, then polls the handle and the queue again.
      m.cv.wait_for(lock, std::chrono::milliseconds(5));
    }
  }
}

void PushIdleHook(std::function<bool()> hook) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  // Hooks form a stack per calling thread; PopIdleHook removes the most recent and does nothing
  // when empty.
  QueueOf(GetCurrentThreadId()).idleHooks.push_back(std::move(hook));
}

void PopIdleHook() {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto& hooks = QueueOf(GetCurrentThreadId()).idleHooks;
  if (!hooks.empty()) hooks.pop_back();
}

void SetWorkArea(const RECT& area) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  TheModel().workArea = area;
  // Once set, this area wins over anything SetDisplayWorkArea supplies later.
  TheModel().workAreaSet = true;
}

void SetDisplayWorkArea(const RECT& area) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  if (!TheModel().workAreaSet) TheModel().workArea = area;
}

int AddObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(TheObservers().mutex);
  // Tokens count up from 1 and are not reused, so removing an unknown or already-removed token
  // does nothing.
  int token = TheObservers().next++;
  TheObservers().map[token] = std::move(observer);
  return token;
}

void RemoveObserver(int token) {
  std::lock_guard<std::mutex> lock(TheObservers().mutex);
  TheObservers().map.erase(token);
}

void NotifyObservers(HWND hwnd, const char* what) {
  std::map<int, Observer> copy;
  {
    std::lock_guard<std::mutex> lock(TheObservers().mutex);
    // Observers are called from a copy without the lock. One may add or remove observers, itself
    // included, and a just-removed observer may still get this call. Calls go in token order.
    copy = TheObservers().map;
  }
  for (auto& [token, o] : copy) o(hwnd, what);
}

namespace {
// Foreign handles by the window they name (under the model lock).
std::map<std::pair<DWORD, uint64_t>, uintptr_t>& KnownForeign() {
  // Maps a (process id, window id) pair to its placeholder handle. It is guarded by the model
  // mutex, not one of its own.
  static auto* known = new std::map<std::pair<DWORD, uint64_t>, uintptr_t>;
  return *known;
}
}  // namespace

HWND ForeignWindowHandle(DWORD processId, uint64_t windowId) {
  auto* known = &KnownForeign();
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto key = std::make_pair(processId, windowId);
  // The same pair returns the same handle while its placeholder is still in the model; otherwise a
  // new placeholder replaces the entry.
  if (auto it = known->find(key); it != known->end() && Find(ToHwnd(it->second))) return ToHwnd(it->second);
  auto w = std::make_shared<Window>();
  w->handle = m.next;
  // Handles advance by 4 from the model's shared counter.
  m.next += 4;
  w->thread = 0;  // no queue here: sends return 0, posts fail
  w->className = u"#foreign";
  m.windows[w->handle] = w;
  (*known)[key] = w->handle;
  return ToHwnd(w->handle);
}

bool ForeignWindowOwner(HWND hwnd, DWORD* processId, uint64_t* windowId) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  // Linear search by handle. An unknown or destroyed window returns false and leaves the outputs
  // untouched.
  for (const auto& [key, handle] : KnownForeign())
    if (handle == FromHwnd(hwnd) && Find(hwnd)) {
      *processId = key.first;
      *windowId = key.second;
      return true;
    }
  return false;
}

bool ReadControl(HWND hwnd, ControlState* s) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w || !s) return false;
  s->className = w->className;
  s->text = w->text;
  s->style = w->style;
  s->enabled = w->enabled;
  s->visible = w->visible;
  s->check = w->check;
  s->selection = w->curSel;
  if (w->kind == Kind::ListView) {
    // For list views, selection is the index of the first selected row, or -1 when none is
    // selected.
    s->selection = -1;
    for (size_t i = 0; i < w->rows.size(); ++i)
      if (w->rows[i].state & LVIS_SELECTED) {
        s->selection = int(i);
        break;
      }
  }
  s->position = w->pos;
  s->itemCount = w->kind == Kind::ListView ? w->rows.size() : w->items.size();
  s->textColour = w->textColour;
  s->bkColour = w->bkColour;
  s->bkMode = w->bkMode;
  s->rect = w->rect;
  return true;
}

std::vector<std::vector<std::u16string>> ReadListRows(HWND list) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  std::vector<std::vector<std::u16string>> rows;
  if (auto w = Find(list))
    for (const auto& r : w->rows) rows.push_back(r.cells);
  return rows;
}

bool Click(HWND control) {
  return RunOnOwner(control, [control]() -> LRESULT {
    auto w = Lookup(control);
    if (!Usable(w)) return FALSE;
    if (w->kind == Kind::Button) {
      DWORD type = w->style & BS_TYPEMASK;
      if (type == BS_GROUPBOX) return FALSE;
      SetFocus(control);
      // Auto checkboxes flip. Auto three-state buttons cycle unchecked, checked, indeterminate
      // through (check + 1) % 3. Auto radios check this button and uncheck the rest of its group.
      if (type == BS_AUTOCHECKBOX) {
        SendMessageW(control, BM_SETCHECK, w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      } else if (type == BS_AUTO3STATE) {
        SendMessageW(control, BM_SETCHECK, (w->check + 1) % 3, 0);
      } else if (type == BS_AUTORADIOBUTTON) {
        for (HWND r : RadioGroup(control)) SendMessageW(r, BM_SETCHECK, r == control, 0);
      }
      // Sent for every button kind except group boxes, push buttons included.
      CommandToParent(control, BN_CLICKED);
      return TRUE;
    }
    if (w->kind == Kind::Static) {
      // Statics take no focus and notify only with SS_NOTIFY.
      if (w->style & SS_NOTIFY) CommandToParent(control, 0 /* STN_CLICKED */);
      return TRUE;
    }
    if (w->kind == Kind::Link) return ClickLink(control, 0);
    // Other kinds only take the focus.
    SetFocus(control);
    return TRUE;
  }) != 0;
}

bool TypeText(HWND edit, const std::u16string& text) {
  return RunOnOwner(edit, [edit, text]() -> LRESULT {
    auto w = Lookup(edit);
    if (!Usable(w) || (w->kind != Kind::Edit && w->kind != Kind::ComboBox)) return FALSE;
    if (w->kind == Kind::Edit && (w->style & ES_READONLY)) return FALSE;
    SetFocus(edit);
    // The whole text is replaced, not appended to. ES_NUMBER edits drop non-digits, and
    // ES_UPPERCASE passes each character through FoldCase.
    std::u16string typed;
    for (char16_t c : text) {
      if ((w->style & ES_NUMBER) && w->kind == Kind::Edit && !(c >= u'0' && c <= u'9')) continue;
      typed += (w->style & ES_UPPERCASE) ? plat::FoldCase(c) : c;
    }
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      // The control may have been destroyed since the lookup above.
      if (!Find(edit)) return FALSE;
      // A limit of 0 or less means no limit. The caret ends after the last character.
      if (w->limit > 0 && typed.size() > size_t(w->limit)) typed.resize(size_t(w->limit));
      w->text = typed;
      w->selStart = w->selEnd = DWORD(typed.size());
    }
    Changed(edit, "text");
    CommandToParent(edit, w->kind == Kind::Edit ? EN_CHANGE : CBN_EDITCHANGE);
    return TRUE;
  }) != 0;
}

bool SelectItem(HWND control, int index) {
  return RunOnOwner(control, [control, index]() -> LRESULT {
    auto w = Lookup(control);
    if (!Usable(w)) return FALSE;
    // Focus moves before the index is checked, so even a failed call moves focus.
    SetFocus(control);
    if (w->kind == Kind::ComboBox) {
      {
        std::lock_guard<std::mutex> lock(TheModel().mutex);
        if (index < 0 || size_t(index) >= w->items.size()) return FALSE;
        w->curSel = index;
        w->text = w->items[index].first;
      }
      Changed(control, "text");
      CommandToParent(control, CBN_SELCHANGE);
      return TRUE;
    }
    // A list view selection acts like a click on column 0, and -1 clears the selection.
    if (w->kind == Kind::ListView) return ClickListRow(control, w, index, 0);
    return FALSE;
  }) != 0;
}

bool ClickListCell(HWND list, int item, int subItem) {
  return RunOnOwner(list, [list, item, subItem]() -> LRESULT {
    auto w = Lookup(list);
    // A negative subItem is refused, while an item of -1 means the space below the last row.
    if (!Usable(w) || w->kind != Kind::ListView || subItem < 0) return FALSE;
    SetFocus(list);
    return ClickListRow(list, w, item, subItem);
  }) != 0;
}

bool DoubleClickListCell(HWND list, int item, int subItem) {
  return RunOnOwner(list, [list, item, subItem]() -> LRESULT {
    auto w = Lookup(list);
    if (!Usable(w) || w->kind != Kind::ListView || subItem < 0) return FALSE;
    SetFocus(list);
    const UINT_PTR id = UINT_PTR(w->id);
    // Only NM_DBLCLK is sent: the selection is left alone and item is not range-checked.
    NMITEMACTIVATE click{{list, id, NM_DBLCLK}, item, subItem, 0, 0, 0, {}, 0, 0};
    NotifyParent(list, WM_NOTIFY, id, LPARAM(&click), sizeof click);
    return TRUE;
  }) != 0;
}

bool PressKey(HWND target, UINT virtualKey, UINT modifiers) {
  const LPARAM flags = ((modifiers & kAlt) ? kKeyAltDown : 0) | ((modifiers & kShift) ? kKeyShiftDown : 0) |
                       ((modifiers & kCtrl) ? kKeyCtrlDown : 0);
  // The key is posted, so it takes effect when the target's thread pumps. Alt turns it into
  // WM_SYSKEYDOWN, and the modifiers are encoded in lParam.
  return PostMessageW(target, (modifiers & kAlt) ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, flags) != 0;
}

bool SetTrackbar(HWND trackbar, int position) {
  return RunOnOwner(trackbar, [trackbar, position]() -> LRESULT {
    auto w = Lookup(trackbar);
    if (!Usable(w) || w->kind != Kind::Trackbar) return FALSE;
    SetFocus(trackbar);
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    // Reads back the position the trackbar holds after TBM_SETPOS, which is what gets reported.
    int pos = int(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // THUMBPOSITION then ENDTRACK, as at the end of a drag. WORD keeps only the low 16 bits of the
    // position.
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, WORD(pos)), LPARAM(reinterpret_cast<uintptr_t>(trackbar)));
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(reinterpret_cast<uintptr_t>(trackbar)));
    return TRUE;
  }) != 0;
}

bool TrackTrackbar(HWND trackbar, int position) {
  return RunOnOwner(trackbar, [trackbar, position]() -> LRESULT {
    auto w = Lookup(trackbar);
    if (!Usable(w) || w->kind != Kind::Trackbar) return FALSE;
    SetFocus(trackbar);
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
    const int pos = int(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    // Only THUMBTRACK is sent, as mid-drag, with no ENDTRACK.
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, WORD(pos)), LPARAM(reinterpret_cast<uintptr_t>(trackbar)));
    return TRUE;
  }) != 0;
}

bool PageTrackbar(HWND trackbar, int toward, bool down) {
  return RunOnOwner(trackbar, [trackbar, toward, down]() -> LRESULT {
    auto w = Lookup(trackbar);
    if (!Usable(w) || w->kind != Kind::Trackbar) return FALSE;
    // Focus is set only when needed, so repeated page steps do not re-set it.
    if (GetFocus() != trackbar) SetFocus(trackbar);
    int pos, page;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      pos = w->pos;
      page = TrackbarPageSize(*w);
    }
    // Returns FALSE once the position has reached toward, so a caller can repeat until then.
    // Example: pos 10, page 5, toward 20, down gives steps to 15 and 20, and the third call fails.
    if (down ? pos >= toward : pos <= toward) return FALSE;
    SendMessageW(trackbar, TBM_SETPOS, TRUE, down ? pos + page : pos - page);
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(down ? TB_PAGEDOWN : TB_PAGEUP, 0),
                 LPARAM(reinterpret_cast<uintptr_t>(trackbar)));
    return TRUE;
  }) != 0;
}

bool EndTrackbarPaging(HWND trackbar) {
  return RunOnOwner(trackbar, [trackbar]() -> LRESULT {
    auto w = Lookup(trackbar);
    // There is no enabled or visible check, so paging can still be ended after the control became
    // unusable.
    if (!w || w->kind != Kind::Trackbar) return FALSE;
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), LPARAM(reinterpret_cast<uintptr_t>(trackbar)));
    return TRUE;
  }) != 0;
}

bool StepUpDown(HWND updown, int delta) {
  return RunOnOwner(updown, [updown, delta]() -> LRESULT {
    auto w = Lookup(updown);
    if (!Usable(w) || w->kind != Kind::UpDown) return FALSE;
    NMUPDOWN nm{{updown, UINT_PTR(w->id), UDN_DELTAPOS}, w->pos, delta};
    if (NotifyParent(updown, WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm), sizeof nm)) return FALSE;  // blocked
    // The range is ordered before clamping. Example: rangeMin 10, rangeMax 0, pos 8, delta 5 gives
    // 10.
    int lo = std::min(w->rangeMin, w->rangeMax), hi = std::max(w->rangeMin, w->rangeMax);
    int pos;
    HWND buddy;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      w->pos = std::clamp(w->pos + delta, lo, hi);
      pos = w->pos;
      buddy = ToHwnd(w->buddy);
    }
    if (buddy) {
      // The buddy gets the new position as decimal text before the parent's WM_VSCROLL.
      std::u16string text = plat::Utf8ToUtf16(std::to_string(pos));
      SetWindowTextW(buddy, text.c_str());
    }
    NotifyParent(updown, WM_VSCROLL, MAKEWPARAM(4 /* SB_THUMBPOSITION */, WORD(pos)),
                 LPARAM(reinterpret_cast<uintptr_t>(updown)));
    return TRUE;
  }) != 0;
}

// Only posts WM_CLOSE; the window's own handling decides whether it closes.
bool CloseWindow(HWND window) { return PostMessageW(window, WM_CLOSE, 0, 0) != 0; }

}  // namespace plat::ui
