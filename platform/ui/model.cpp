#include <algorithm>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/gdi.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

using namespace plat::ui::detail;

namespace plat::ui::detail {

Model& TheModel() {
  static Model* model = new Model;  // outlives static destructors of every module
  return *model;
}

std::shared_ptr<Window> Find(HWND hwnd) {
  auto& m = TheModel();
  auto it = m.windows.find(FromHwnd(hwnd));
  if (it == m.windows.end() || it->second->destroyed) return nullptr;
  return it->second;
}

namespace {
// Marks the thread's queue dead when the thread ends, so senders stop
// waiting for it.
struct QueueOwner {
  DWORD thread = 0;
  ~QueueOwner() {
    if (!thread) return;
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.queues.find(thread);
    if (it == m.queues.end()) return;
    it->second->alive = false;
    for (SentItem* item : it->second->sent) item->done = true;
    it->second->sent.clear();
    m.queues.erase(it);
    m.cv.notify_all();
  }
};
thread_local QueueOwner t_owner;
}  // namespace

ThreadQueue& QueueOf(DWORD thread) {
  auto& m = TheModel();
  auto& q = m.queues[thread];
  if (!q) {
    q = std::make_shared<ThreadQueue>();
    q->thread = thread;
    if (thread == GetCurrentThreadId()) t_owner.thread = thread;
  }
  return *q;
}

void Changed(HWND hwnd, const char* what) { plat::ui::NotifyObservers(hwnd, what); }

}  // namespace plat::ui::detail

namespace {

int clockListener = plat::AddClockListener([] {
  auto& m = TheModel();
  { std::lock_guard<std::mutex> lock(m.mutex); }
  m.cv.notify_all();
});

bool ThreadHasQueue(DWORD thread) {
  auto& m = TheModel();
  auto it = m.queues.find(thread);
  return it != m.queues.end() && it->second->alive;
}

// Calls the window's procedure on this thread, without the lock.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == plat::ui::WM_V350_RUN)
    return (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    w = Find(hwnd);
  }
  if (!w) return 0;
  if (w->handler) {
    LRESULT result = 0;
    if (w->handler(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (w->dlgProc) {
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      w->msgResult = 0;
    }
    INT_PTR handled = w->dlgProc(hwnd, message, wParam, lParam);
    if (!handled) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_INITDIALOG:
      case WM_QUERYDRAGICON:
      case WM_CTLCOLOREDIT:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORLISTBOX:
        return handled;
      default: {
        std::lock_guard<std::mutex> lock(TheModel().mutex);
        return w->msgResult;
      }
    }
  }
  if (w->wndProc) return w->wndProc(hwnd, message, wParam, lParam);
  return ControlProc(hwnd, message, wParam, lParam);
}

// Serves one message sent to this thread's windows; false when none.
bool ServeOneSent(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
  if (q.sent.empty()) return false;
  SentItem* item = q.sent.front();
  q.sent.pop_front();
  lock.unlock();
  LRESULT r = CallProcedure(item->msg.hwnd, item->msg.message, item->msg.wParam, item->msg.lParam);
  lock.lock();
  item->result = r;
  item->done = true;
  TheModel().cv.notify_all();
  return true;
}

// A message that reads or changes a control's own state: served on the
// calling thread, also for a control a program has subclassed, whose
// handler sees only its reflected notifications first.
bool IsControlStateMessage(const Window& w, UINT message) {
  if (w.kind == Kind::Dialog || w.kind == Kind::Generic || w.dlgProc || w.wndProc) return false;
  return message < WM_REFLECT_BASE || message >= WM_REFLECT_BASE + 0x400;
}

// Fires due timers of the queue as messages; returns the next due time.
bool TakeDueTimer(ThreadQueue& q, MSG* msg, uint64_t* nextDue) {
  const uint64_t now = plat::ClockNow();
  *nextDue = UINT64_MAX;
  Timer* due = nullptr;
  for (auto& t : q.timers) {
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
    *nextDue = std::min(*nextDue, t.due);
  }
  if (!due) return false;
  *msg = MSG{ToHwnd(due->hwnd), WM_TIMER, due->id, LPARAM(reinterpret_cast<intptr_t>(due->proc)), DWORD(now), {}};
  due->due = now + std::max<UINT>(due->interval, 1);
  return true;
}

// Takes the next message for this thread: sent ones are served on the way.
// wait false: returns false at once when there is none.
bool NextMessage(MSG* msg, bool wait, bool remove) {
  auto& m = TheModel();
  std::unique_lock<std::mutex> lock(m.mutex);
  const DWORD self = GetCurrentThreadId();
  auto queue = m.queues[self];
  if (!queue) {
    QueueOf(self);
    queue = m.queues[self];
  }
  for (;;) {
    while (ServeOneSent(lock, *queue)) {
    }
    if (!queue->posted.empty()) {
      *msg = queue->posted.front();
      if (remove) queue->posted.pop_front();
      return true;
    }
    if (queue->quit) {
      *msg = MSG{nullptr, WM_QUIT, WPARAM(queue->quitCode), 0, 0, {}};
      if (remove) queue->quit = false;
      return true;
    }
    uint64_t nextDue = UINT64_MAX;
    if (TakeDueTimer(*queue, msg, &nextDue)) return true;
    if (!wait) return false;
    if (!queue->idleHooks.empty()) {
      auto hook = queue->idleHooks.back();
      lock.unlock();
      bool acted = hook();
      lock.lock();
      if (acted) continue;
    }
    plat::ClockWaitUntil(m.cv, lock, nextDue, [&] {
      return !queue->sent.empty() || !queue->posted.empty() || queue->quit || plat::ClockNow() >= nextDue;
    });
  }
}

}  // namespace

// ---- Messages --------------------------------------------------------------

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& m = TheModel();
  std::unique_lock<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  if (!w) return 0;
  const DWORD self = GetCurrentThreadId();
  // Control state is served on any thread; only a program's procedure
  // waits for its owner.
  if (w->thread == self || IsControlStateMessage(*w, message)) {
    lock.unlock();
    return CallProcedure(hwnd, message, wParam, lParam);
  }
  const DWORD owner = w->thread;
  lock.unlock();
  return SendToThread(owner, MSG{hwnd, message, wParam, lParam, DWORD(plat::ClockNow()), {}});
}

namespace plat::ui::detail {

LRESULT SendToThread(DWORD thread, const MSG& msg) {
  auto& m = TheModel();
  std::unique_lock<std::mutex> lock(m.mutex);
  if (!ThreadHasQueue(thread)) return 0;
  const DWORD self = GetCurrentThreadId();
  SentItem item;
  item.msg = msg;
  QueueOf(thread).sent.push_back(&item);
  m.cv.notify_all();
  ThreadQueue& own = QueueOf(self);
  while (!item.done) {
    if (ServeOneSent(lock, own)) continue;
    auto target = m.queues.find(thread);
    if (target == m.queues.end() || !target->second->alive) break;
    m.cv.wait_for(lock, std::chrono::milliseconds(20));
  }
  if (!item.done) {
    // The owner went away: take the item back if it is still queued.
    auto target = m.queues.find(thread);
    if (target != m.queues.end()) {
      auto& sent = target->second->sent;
      sent.erase(std::remove(sent.begin(), sent.end(), &item), sent.end());
    }
    return 0;
  }
  return item.result;
}

LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn) {
  DWORD owner;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return 0;
    owner = w->thread;
  }
  if (owner == GetCurrentThreadId() || owner == 0) return owner ? fn() : 0;
  auto* copy = &fn;
  return SendToThread(owner, MSG{hwnd, plat::ui::WM_V350_RUN, 0, LPARAM(reinterpret_cast<intptr_t>(copy)), 0, {}});
}

}  // namespace plat::ui::detail

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  if (!w || !ThreadHasQueue(w->thread)) return FALSE;
  QueueOf(w->thread).posted.push_back(MSG{hwnd, message, wParam, lParam, DWORD(plat::ClockNow()), {}});
  m.cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!ThreadHasQueue(thread)) return FALSE;
  QueueOf(thread).posted.push_back(MSG{nullptr, message, wParam, lParam, DWORD(plat::ClockNow()), {}});
  m.cv.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto& q = QueueOf(GetCurrentThreadId());
  q.quit = true;
  q.quitCode = exitCode;
  m.cv.notify_all();
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  NextMessage(msg, true, true);
  return msg->message != WM_QUIT;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
  return NextMessage(msg, false, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), DWORD(plat::ClockNow()));
    return 0;
  }
  if (msg->message == plat::ui::WM_V350_POSTED_NOTIFY) {
    // A notification raised on another thread: its copy lives until now.
    auto* bytes = reinterpret_cast<std::vector<uint8_t>*>(msg->lParam);
    LRESULT r = SendMessageW(msg->hwnd, WM_NOTIFY, msg->wParam, LPARAM(bytes->data()));
    delete bytes;
    return r;
  }
  if (!msg->hwnd) return 0;
  return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    w = Find(hwnd);
  }
  if (!w) return 0;
  if (w->kind != Kind::Dialog) return ControlProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      // A dialog that does not handle it is cancelled.
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return ControlProc(hwnd, message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
      return 0;
    default:
      return 0;
  }
}

// ---- Dialogs -----------------------------------------------------------------

namespace {

int MulDivRound(int value, int mul, int div) {
  long long p = static_cast<long long>(value) * mul;
  return int(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy) {
  return RECT{MulDivRound(x, 6, 4), MulDivRound(y, 13, 8), MulDivRound(x, 6, 4) + MulDivRound(cx, 6, 4),
              MulDivRound(y, 13, 8) + MulDivRound(cy, 13, 8)};
}

uintptr_t NewWindow(const std::shared_ptr<Window>& w) {
  auto& m = TheModel();
  w->handle = m.next;
  m.next += 4;
  m.windows[w->handle] = w;
  if (w->parent) {
    if (auto p = m.windows.find(w->parent); p != m.windows.end()) p->second->children.push_back(w->handle);
  } else {
    m.topLevel.push_back(w->handle);
  }
  return w->handle;
}

void InitControlFromStyle(Window& c) {
  if (c.kind == Kind::ListView) {
    c.lvBk = GetSysColor(COLOR_WINDOW);
    c.lvTextBk = c.lvBk;
  }
}

}  // namespace

namespace plat::ui {

HWND CreateDialogFromTemplate(const DialogTemplate* tpl, HWND parent, DLGPROC proc, detail::Handler handler,
                              LPARAM initParam, bool modal) {
  if (!tpl) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND hwnd;
  {
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto d = std::make_shared<Window>();
    d->kind = Kind::Dialog;
    d->className = u"#32770";
    d->text = tpl->caption ? tpl->caption : u"";
    d->style = tpl->style;
    d->exStyle = tpl->exStyle;
    d->thread = GetCurrentThreadId();
    QueueOf(d->thread);
    RECT r = DialogUnitsToPixels(tpl->x, tpl->y, tpl->cx, tpl->cy);
    auto p = Find(parent);
    d->parent = (p && (tpl->style & WS_CHILD)) ? p->handle : 0;
    d->rect = r;
    d->dlgProc = proc;
    d->handler = std::move(handler);
    d->visible = false;
    d->isTemplateDialog = true;
    NewWindow(d);
    hwnd = ToHwnd(d->handle);
    for (size_t i = 0; i < tpl->controlCount; ++i) {
      const auto& ct = tpl->controls[i];
      auto c = std::make_shared<Window>();
      c->className = ct.windowClass ? ct.windowClass : u"Static";
      c->kind = KindOfClass(c->className);
      c->text = ct.text ? ct.text : u"";
      c->style = ct.style | WS_CHILD;
      c->exStyle = ct.exStyle;
      c->id = ct.id;
      c->rect = DialogUnitsToPixels(ct.x, ct.y, ct.cx, ct.cy);
      c->parent = d->handle;
      c->thread = d->thread;
      c->enabled = !(ct.style & WS_DISABLED);
      c->visible = (ct.style & WS_VISIBLE) != 0;
      InitControlFromStyle(*c);
      NewWindow(c);
    }
  }
  if (!(tpl->style & WS_CHILD)) plat::RegisterWindowTitle(FromHwnd(hwnd), tpl->caption ? tpl->caption : u"");
  Changed(hwnd, "create");
  LRESULT focusDefault = SendMessageW(hwnd, WM_INITDIALOG, 0, initParam);
  if (!IsWindow(hwnd)) return nullptr;
  if (focusDefault) {
    // The first enabled visible tab stop gets the focus.
    HWND first = nullptr;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      if (auto d = Find(hwnd)) {
        for (uintptr_t ch : d->children) {
          auto c = Find(ToHwnd(ch));
          if (c && c->enabled && c->visible && (c->style & WS_TABSTOP)) {
            first = ToHwnd(ch);
            break;
          }
        }
      }
    }
    if (first) SetFocus(first);
  }
  if (modal || (tpl->style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

INT_PTR RunModalLoop(HWND hwnd, const std::function<bool(MSG&)>& preTranslate) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      auto w = Find(hwnd);
      if (!w) return -1;
      if (w->ended) break;
    }
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(int(msg.wParam));  // the outer loop sees it too
      break;
    }
    if (preTranslate && preTranslate(msg)) continue;
    if (!IsDialogMessageW(hwnd, &msg)) DispatchMessageW(&msg);
  }
  INT_PTR result = -1;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    if (auto w = Find(hwnd)) result = w->result;
  }
  DestroyWindow(hwnd);
  return result;
}

}  // namespace plat::ui

HWND CreateDialogIndirectParamW(HINSTANCE, const plat::ui::DialogTemplate* dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
  return plat::ui::CreateDialogFromTemplate(dialog, parent, proc, nullptr, initParam, false);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE, const plat::ui::DialogTemplate* dialog, HWND parent, DLGPROC proc,
                                LPARAM initParam) {
  BOOL ownerWasEnabled = parent ? IsWindowEnabled(parent) : FALSE;
  if (parent) EnableWindow(parent, FALSE);
  HWND hwnd = plat::ui::CreateDialogFromTemplate(dialog, parent, proc, nullptr, initParam, true);
  INT_PTR result = hwnd ? plat::ui::RunModalLoop(hwnd, nullptr) : -1;
  if (parent && ownerWasEnabled) EnableWindow(parent, TRUE);
  return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(dialog);
  if (!w) return FALSE;
  w->ended = true;
  w->result = result;
  // Wakes the modal loop, which may be idle (or running an idle hook).
  QueueOf(w->thread).posted.push_back(MSG{dialog, WM_NULL, 0, 0, 0, {}});
  m.cv.notify_all();
  return TRUE;
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<uintptr_t> order;
  {
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    // Children first, then the window.
    std::vector<uintptr_t> stack{w->handle};
    while (!stack.empty()) {
      uintptr_t h = stack.back();
      stack.pop_back();
      order.push_back(h);
      if (auto c = m.windows.find(h); c != m.windows.end())
        for (uintptr_t ch : c->second->children) stack.push_back(ch);
    }
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  Changed(hwnd, "destroy");
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  for (uintptr_t h : order) {
    auto it = m.windows.find(h);
    if (it == m.windows.end()) continue;
    auto w = it->second;
    w->destroyed = true;
    for (auto& [thread, q] : m.queues) {
      auto& t = q->timers;
      t.erase(std::remove_if(t.begin(), t.end(), [h](const Timer& x) { return x.hwnd == h; }), t.end());
    }
    if (w->parent) {
      if (auto p = m.windows.find(w->parent); p != m.windows.end()) {
        auto& ch = p->second->children;
        ch.erase(std::remove(ch.begin(), ch.end(), h), ch.end());
      }
    } else {
      m.topLevel.erase(std::remove(m.topLevel.begin(), m.topLevel.end(), h), m.topLevel.end());
      plat::UnregisterWindowTitle(h);
    }
    if (m.focus == h) m.focus = 0;
    if (m.foreground == h) m.foreground = 0;
    m.windows.erase(it);
  }
  m.cv.notify_all();
  return TRUE;
}

BOOL MapDialogRect(HWND, RECT* rect) {
  if (!rect) return FALSE;
  *rect = RECT{MulDivRound(rect->left, 6, 4), MulDivRound(rect->top, 13, 8), MulDivRound(rect->right, 6, 4),
               MulDivRound(rect->bottom, 13, 8)};
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* text, DWORD style, int x, int y, int width,
                     int height, HWND parent, intptr_t menuOrId, HINSTANCE, void*) {
  HWND hwnd;
  {
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto c = std::make_shared<Window>();
    c->className = className ? className : u"Static";
    c->kind = KindOfClass(c->className);
    c->text = text ? text : u"";
    c->style = style;
    c->exStyle = exStyle;
    auto p = Find(parent);
    c->parent = p ? p->handle : 0;
    c->id = (style & WS_CHILD) ? int(menuOrId) : 0;
    c->rect = RECT{x, y, x + width, y + height};
    c->thread = GetCurrentThreadId();
    QueueOf(c->thread);
    c->enabled = !(style & WS_DISABLED);
    c->visible = (style & WS_VISIBLE) != 0;
    InitControlFromStyle(*c);
    NewWindow(c);
    hwnd = ToHwnd(c->handle);
  }
  Changed(hwnd, "create");
  return hwnd;
}

// ---- Window state ----------------------------------------------------------

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return Find(hwnd) != nullptr;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w ? ToHwnd(w->parent) : nullptr;
}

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

BOOL SetWindowTextW(HWND hwnd, const WCHAR* text) { return BOOL(SendMessageW(hwnd, WM_SETTEXT, 0, LPARAM(text))); }

int GetWindowTextW(HWND hwnd, WCHAR* buffer, int size) {
  return int(SendMessageW(hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) { return int(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

BOOL SetDlgItemTextW(HWND dialog, int id, const WCHAR* text) { return SetWindowTextW(GetDlgItem(dialog, id), text); }

UINT GetDlgItemTextW(HWND dialog, int id, WCHAR* buffer, int size) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return UINT(GetWindowTextW(c, buffer, size));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
  std::string s = isSigned ? std::to_string(int32_t(value)) : std::to_string(value);
  std::u16string w = plat::Utf8ToUtf16(s);
  return SetDlgItemTextW(dialog, id, w.c_str());
}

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

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  return SendDlgItemMessageW(dialog, id, BM_SETCHECK, check, 0) == 0 && GetDlgItem(dialog, id);
}

UINT IsDlgButtonChecked(HWND dialog, int id) { return UINT(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0)); }

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) SendDlgItemMessageW(dialog, id, BM_SETCHECK, id == check, 0);
  return TRUE;
}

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

BOOL ShowWindow(HWND hwnd, int command) {
  bool was;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    was = w->visible;
    bool now = command != SW_HIDE;
    if (was == now) return was;
    w->visible = now;
  }
  Changed(hwnd, "visible");
  if (command != SW_HIDE) SchedulePaint(hwnd);
  return was;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (!w) return FALSE;
  for (auto p = w; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
    if (!p->visible) return FALSE;
  return TRUE;
}

BOOL IsIconic(HWND) { return FALSE; }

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
    show = (flags & SWP_SHOWWINDOW) != 0;
  }
  if (show) ShowWindow(hwnd, SW_SHOW);
  Changed(hwnd, "position");
  return TRUE;
}

HWND SetFocus(HWND hwnd) {
  uintptr_t old;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    old = TheModel().focus;
    if (!w || old == w->handle) return ToHwnd(old);
  }
  HWND oldHwnd = ToHwnd(old);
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
    if (!w) return oldHwnd;
    TheModel().focus = w->handle;
    for (auto p = w->parent ? Find(ToHwnd(w->parent)) : nullptr; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
      if (p->kind == Kind::Dialog) p->focus = w->handle;
    k = w->kind;
  }
  SendMessageW(hwnd, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(oldHwnd)), 0);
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
  return TRUE;
}

HWND GetForegroundWindow() {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return ToHwnd(TheModel().foreground);
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL) {
  if (!IsWindow(hwnd)) return FALSE;
  RequestColours(hwnd);
  Changed(hwnd, "paint");
  SchedulePaint(hwnd);
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) { return IsWindow(hwnd); }

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  if (processId) *processId = w ? DWORD(::getpid()) : 0;
  return w ? w->thread : 0;
}

namespace plat::ui {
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
  if (HWND own = plat::ui::FindProcessWindow(want)) return own;
  // Another process's window: a handle that only names it.
  if (auto other = plat::FindWindowByTitle(want); other && other->processId != DWORD(::getpid()))
    return plat::ui::ForeignWindowHandle(other->processId, other->windowId);
  return nullptr;
}

HWND GetDesktopWindow() { return nullptr; }

BOOL SystemParametersInfoW(UINT action, UINT, void* value, UINT) {
  if (action != SPI_GETWORKAREA || !value) return FALSE;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  *static_cast<RECT*>(value) = TheModel().workArea;
  return TRUE;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  if (!w) return 0;
  auto& q = QueueOf(w->thread);
  for (auto& t : q.timers)
    if (t.hwnd == w->handle && t.id == id) {
      t.interval = elapse;
      t.due = plat::ClockNow() + elapse;
      t.proc = proc;
      m.cv.notify_all();
      return id;
    }
  q.timers.push_back(Timer{w->handle, id, elapse, plat::ClockNow() + elapse, proc});
  m.cv.notify_all();
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  if (!w) return FALSE;
  auto& t = QueueOf(w->thread).timers;
  auto before = t.size();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == w->handle && x.id == id; }),
          t.end());
  return t.size() != before;
}

DWORD GetTickCount() { return plat::TickCount(); }

BOOL MessageBeep(UINT) { return TRUE; }

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  if (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE) return FALSE;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto d = Find(dialog);
    if (!d) return FALSE;
    // Only keys aimed at the dialog or one of its children.
    auto target = Find(msg->hwnd);
    bool inside = false;
    for (auto p = target; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
      if (p->handle == d->handle) inside = true;
    if (!inside && msg->hwnd) return FALSE;
    if (msg->wParam == VK_RETURN && target && target->kind == Kind::Edit && (target->style & ES_WANTRETURN))
      return FALSE;
  }
  if (msg->wParam == VK_ESCAPE) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(dialog, IDCANCEL))));
    return TRUE;
  }
  int id = IDOK;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    if (auto d = Find(dialog))
      for (uintptr_t ch : d->children) {
        auto c = Find(ToHwnd(ch));
        if (c && c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) id = c->id;
      }
  }
  HWND button = GetDlgItem(dialog, id);
  if (button && !IsWindowEnabled(button)) return TRUE;
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(reinterpret_cast<uintptr_t>(button)));
  return TRUE;
}
