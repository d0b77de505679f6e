// The dialog model: its windows and thread queues, and the messages between
// them. Dialogs and window state live in model_dialogs.cpp and
// model_windows.cpp.
#include <algorithm>

#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"

using namespace plat::ui::detail;

namespace plat::ui::detail {

Model& TheModel() {
  static Model* model = new Model;  // outlives static destructors of every module
  return *model;
}

// Reads the window table without locking, so callers hold the model mutex. A window marked
// destroyed counts as absent, and the caller gets nullptr just as for an unknown handle.
std::shared_ptr<Window> Find(HWND hwnd) {
  auto& m = TheModel();
  auto it = m.windows.find(FromHwnd(hwnd));
  if (it == m.windows.end() || it->second->destroyed) return nullptr;
  return it->second;
}

namespace {
// Frees what posted messages own when nobody takes them any more.
void FreePosted(std::deque<MSG>& posted) {
  // Only the two private message kinds carry heap objects in lParam. Every other posted message
  // owns nothing and is simply dropped by the clear.
  for (const MSG& msg : posted) {
    if (msg.message == plat::ui::WM_V350_POSTED_INPUT)
      delete reinterpret_cast<std::function<void()>*>(msg.lParam);
    else if (msg.message == plat::ui::WM_V350_POSTED_NOTIFY)
      delete reinterpret_cast<std::vector<uint8_t>*>(msg.lParam);
  }
  posted.clear();
}

// Marks the thread's queue dead when the thread ends, so senders stop
// waiting for it.
struct QueueOwner {
  DWORD thread = 0;
  ~QueueOwner() {
    // Zero means this thread never created its own queue through QueueOf, so there is nothing to
    // tear down.
    if (!thread) return;
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto it = m.queues.find(thread);
    if (it == m.queues.end()) return;
    it->second->alive = false;
    // Each sender blocked in SendToThread on this queue sees done set and stops waiting. Its item
    // pointer is dropped here, so nothing touches that item again.
    for (SentItem* item : it->second->sent) item->done = true;
    it->second->sent.clear();
    FreePosted(it->second->posted);
    m.queues.erase(it);
    m.cv.notify_all();
  }
};
// One QueueOwner per thread; its destructor runs when that thread exits.
thread_local QueueOwner t_owner;
}  // namespace

// Called with the model lock held; creates the queue on first use. Only the caller's own queue is
// tied to thread-exit cleanup, since t_owner is thread-local to the caller.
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

// Locking and unlocking before notifying means a waiter that tested its predicate under the lock
// is already asleep, so this wakeup is not lost. Waiters then recheck ClockNow against their due
// times.
int clockListener = plat::AddClockListener([] {
  auto& m = TheModel();
  { std::lock_guard<std::mutex> lock(m.mutex); }
  m.cv.notify_all();
});

// Needs the model lock. False both for a thread that never made a queue and for one whose queue
// was marked dead.
bool ThreadHasQueue(DWORD thread) {
  auto& m = TheModel();
  auto it = m.queues.find(thread);
  return it != m.queues.end() && it->second->alive;
}

// Calls the window's procedure on this thread, without the lock.
LRESULT CallProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam points at RunOnOwner's function, which is called directly without looking up any
  // window.
  if (message == plat::ui::WM_V350_RUN)
    return (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
  std::shared_ptr<Window> w;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    w = Find(hwnd);
  }
  if (!w) return 0;
  // Precedence is handler, then dlgProc, then wndProc, then the built-in ControlProc. A handler
  // that returns false falls back to DefWindowProcW.
  if (w->handler) {
    LRESULT result = 0;
    if (w->handler(hwnd, message, wParam, lParam, &result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  if (w->dlgProc) {
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      // Cleared before each call, so a value stored for an earlier message is not returned for
      // this one.
      w->msgResult = 0;
    }
    INT_PTR handled = w->dlgProc(hwnd, message, wParam, lParam);
    if (!handled) return DefWindowProcW(hwnd, message, wParam, lParam);
    // For these messages the procedure's own return value is the result, for example a brush
    // handle. For all others a nonzero return only means handled, and the result is whatever
    // msgResult holds after the call.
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
  // The lock is released while the procedure runs, so it can send or post messages itself. The
  // item lives on the sender's stack and must not be touched after done is set under the lock.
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
  // Dialogs, generic windows and windows with a program procedure are always served by their owner
  // thread. Values in the 0x400 range from WM_REFLECT_BASE are reflected notifications and also go
  // to the owner, so a subclassing handler sees them.
  if (w.kind == Kind::Dialog || w.kind == Kind::Generic || w.dlgProc || w.wndProc) return false;
  return message < WM_REFLECT_BASE || message >= WM_REFLECT_BASE + 0x400;
}

// Fires due timers of the queue as messages; returns the next due time.
bool TakeDueTimer(ThreadQueue& q, MSG* msg, uint64_t* nextDue) {
  const uint64_t now = plat::ClockNow();
  *nextDue = UINT64_MAX;
  Timer* due = nullptr;
  for (auto& t : q.timers) {
    // Takes the earliest of the timers already due. nextDue is the minimum over all timers,
    // measured before the taken one is rescheduled.
    if (t.due <= now && (!due || t.due < due->due)) due = &t;
    *nextDue = std::min(*nextDue, t.due);
  }
  if (!due) return false;
  *msg = MSG{ToHwnd(due->hwnd), WM_TIMER, due->id, LPARAM(reinterpret_cast<intptr_t>(due->proc)), DWORD(now), {}};
  // One timer per call, rescheduled from now. A late timer therefore fires once, not once per
  // missed interval. An interval of 0 still moves it one unit on: now 100 gives due 101.
  due->due = now + std::max<UINT>(due->interval, 1);
  return true;
}

// Takes the next message for this thread: sent ones are served on the way.
// wait false: returns false at once when there is none.
bool NextMessage(MSG* msg, bool wait, bool remove) {
  auto& m = TheModel();
  std::unique_lock<std::mutex> lock(m.mutex);
  const DWORD self = GetCurrentThreadId();
  // The shared_ptr copy keeps the queue object alive across the spans where the lock is released.
  auto queue = m.queues[self];
  if (!queue) {
    QueueOf(self);
    queue = m.queues[self];
  }
  for (;;) {
    // Sent messages always go before posted ones, timers and quit.
    while (ServeOneSent(lock, *queue)) {
    }
    if (!queue->posted.empty()) {
      *msg = queue->posted.front();
      // PeekMessage without PM_REMOVE leaves the message in place.
      if (remove) queue->posted.pop_front();
      return true;
    }
    // Quit is reported only once no posted message remains.
    if (queue->quit) {
      *msg = MSG{nullptr, WM_QUIT, WPARAM(queue->quitCode), 0, 0, {}};
      if (remove) queue->quit = false;
      return true;
    }
    uint64_t nextDue = UINT64_MAX;
    if (TakeDueTimer(*queue, msg, &nextDue)) return true;
    if (!wait) return false;
    // Only the most recently added idle hook runs. If it reports that it acted, the queue is
    // checked again instead of sleeping.
    if (!queue->idleHooks.empty()) {
      auto hook = queue->idleHooks.back();
      lock.unlock();
      bool acted = hook();
      lock.lock();
      if (acted) continue;
    }
    // A timer that another thread sets meanwhile may fall due before nextDue.
    plat::ClockWaitUntil(m.cv, lock, nextDue, [&] {
      // Wakes for sent, posted or quit work, for nextDue being reached, or for a timer set
      // meanwhile that falls due earlier.
      return !queue->sent.empty() || !queue->posted.empty() || queue->quit || plat::ClockNow() >= nextDue ||
             std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& t) { return t.due < nextDue; });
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
    // A same-thread send calls the procedure directly, so nested sends on one thread never queue
    // or wait.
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
  // A thread without a live queue gets 0 at once.
  if (!ThreadHasQueue(thread)) return 0;
  const DWORD self = GetCurrentThreadId();
  SentItem item;
  item.msg = msg;
  // The item lives on this stack. It is withdrawn from the queue below if it is never served.
  QueueOf(thread).sent.push_back(&item);
  m.cv.notify_all();
  ThreadQueue& own = QueueOf(self);
  while (!item.done) {
    // While waiting, this thread serves messages sent to itself, so two threads sending to each
    // other keep making progress.
    if (ServeOneSent(lock, own)) continue;
    auto target = m.queues.find(thread);
    if (target == m.queues.end() || !target->second->alive) break;
    // The bounded wait rechecks the target's liveness even if no notify arrives.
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
  // An owner of 0 yields 0 without calling fn. The owner's own thread calls it directly.
  if (owner == GetCurrentThreadId() || owner == 0) return owner ? fn() : 0;
  // The pointer stays valid because SendToThread blocks until the item is served or withdrawn.
  auto* copy = &fn;
  return SendToThread(owner, MSG{hwnd, plat::ui::WM_V350_RUN, 0, LPARAM(reinterpret_cast<intptr_t>(copy)), 0, {}});
}

}  // namespace plat::ui::detail

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  // Fails, queueing nothing, when the window's thread has no live queue.
  if (!w || !ThreadHasQueue(w->thread)) return FALSE;
  QueueOf(w->thread).posted.push_back(MSG{hwnd, message, wParam, lParam, DWORD(plat::ClockNow()), {}});
  m.cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  if (!ThreadHasQueue(thread)) return FALSE;
  // These messages carry no window, so DispatchMessageW hands only the private kinds on.
  QueueOf(thread).posted.push_back(MSG{nullptr, message, wParam, lParam, DWORD(plat::ClockNow()), {}});
  m.cv.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto& q = QueueOf(GetCurrentThreadId());
  // Quit is a flag, not a queued message: a second call overwrites the code, and it is reported
  // once.
  q.quit = true;
  q.quitCode = exitCode;
  m.cv.notify_all();
}

BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
  // The filter arguments are ignored. The result is FALSE only for WM_QUIT.
  NextMessage(msg, true, true);
  return msg->message != WM_QUIT;
}

BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
  return NextMessage(msg, false, removeFlags & PM_REMOVE) ? TRUE : FALSE;
}

// No character messages are generated from key messages.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a procedure calls it and bypasses the window procedure.
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, UINT_PTR(msg->wParam), DWORD(plat::ClockNow()));
    return 0;
  }
  if (msg->message == plat::ui::WM_V350_POSTED_NOTIFY) {
    // A notification raised on another thread: its copy lives until now.
    auto* bytes = reinterpret_cast<std::vector<uint8_t>*>(msg->lParam);
    // The WM_NOTIFY is sent on the dispatching thread with a pointer into the copied bytes, which
    // are freed afterwards.
    LRESULT r = SendMessageW(msg->hwnd, WM_NOTIFY, msg->wParam, LPARAM(bytes->data()));
    delete bytes;
    return r;
  }
  if (msg->message == plat::ui::WM_V350_POSTED_INPUT) {
    // The unique_ptr frees the action even if it throws.
    std::unique_ptr<std::function<void()>> action(reinterpret_cast<std::function<void()>*>(msg->lParam));
    (*action)();
    return 0;
  }
  // Any other thread message without a window is dropped.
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
  // Windows other than dialogs get the built-in control behaviour.
  if (w->kind != Kind::Dialog) return ControlProc(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      // A dialog that does not handle it is cancelled.
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETICON:
    case WM_GETICON:
      // Text and icon messages act on the dialog as they do on a control.
      return ControlProc(hwnd, message, wParam, lParam);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
      // A dialog's default colour handling returns 0, so no brush is supplied.
      return 0;
    default:
      return 0;
  }
}


// ---- Timers ----------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  auto& m = TheModel();
  std::lock_guard<std::mutex> lock(m.mutex);
  auto w = Find(hwnd);
  if (!w) return 0;
  auto& q = QueueOf(w->thread);
  // A timer with the same window and id is restarted with the new interval and procedure rather
  // than duplicated.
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
  // A new timer with id 0 reports 1 so the result is nonzero, while the stored id stays 0.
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
  // TRUE only when at least one matching timer was removed.
  return t.size() != before;
}

DWORD GetTickCount() { return plat::TickCount(); }

