// The dialog model: dialogs and windows made and destroyed, and the keys a
// dialog takes.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/errors.h"
#include "platform/threads.h"
#include "platform/ui/display.h"
#include "platform/ui/fonts.h"
#include "platform/ui/gdi.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

using namespace plat::ui::detail;

namespace {

int MulDivRound(int value, int mul, int div) {
  long long p = static_cast<long long>(value) * mul;
  return int(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

// A dialog's base units at 96 dpi as Windows takes them from its font: the
// average width of the 52 letters, (width / 26 + 1) / 2, and the font's
// height (Arial's ascent and descent, 2288 / 2048 of its size). 6 x 13 for
// 8 points, 7 x 14 for 9.
struct BaseUnits {
  int x = 6, y = 13;
};
BaseUnits BaseUnitsOf(int points) {
  static std::mutex mutex;
  static std::map<int, BaseUnits> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(points);
  if (it != known.end()) return it->second;
  const int px = plat::ui::FontPixelHeight(0, points);
  const int letters = plat::ui::detail::DrawTextLine(nullptr, RECT{}, 0, 0,
                                                     u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 0, px);
  const BaseUnits units{std::max(1, (letters / 26 + 1) / 2), (px * 2288 + 2047) / 2048};
  known.emplace(points, units);
  return units;
}

RECT DialogUnitsToPixels(int x, int y, int cx, int cy, BaseUnits b) {
  return RECT{MulDivRound(x, b.x, 4), MulDivRound(y, b.y, 8), MulDivRound(x, b.x, 4) + MulDivRound(cx, b.x, 4),
              MulDivRound(y, b.y, 8) + MulDivRound(cy, b.y, 8)};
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

// The owner of a top-level window made with that parent: the parent's
// top-level window, as Windows takes it. Under the model lock.
uintptr_t OwnerFrom(std::shared_ptr<Window> parent) {
  for (int depth = 0; parent && parent->parent && depth < 256; ++depth) parent = Find(ToHwnd(parent->parent));
  return parent ? parent->handle : 0;
}

// Where a top-level dialog goes: centred in the work area with DS_CENTER;
// a template at 0, 0 with an owner centred on the owner, but at least a
// caption's height right of and below the owner's corner, so that the
// owner's title stays in sight and dialogs opened from dialogs cascade;
// else at the template's place from its owner's client area (the screen
// without one), as Windows puts it; then moved into the work area. Under
// the model lock.
RECT PlaceDialog(const RECT& r, DWORD style, uintptr_t owner) {
  constexpr int kCascade = 30;
  const RECT& area = TheModel().workArea;
  const int w = int(r.right - r.left), h = int(r.bottom - r.top);
  int x = int(r.left), y = int(r.top);
  auto o = owner ? Find(ToHwnd(owner)) : nullptr;
  if (style & DS_CENTER) {
    x = std::max<int>(area.left, area.left + (int(area.right - area.left) - w) / 2);
    y = std::max<int>(area.top, area.top + (int(area.bottom - area.top) - h) / 2);
    return RECT{x, y, x + w, y + h};
  }
  if (o && x == 0 && y == 0) {
    x = std::max(int(o->rect.left) + kCascade, int(o->rect.left + o->rect.right - w) / 2);
    y = std::max(int(o->rect.top) + kCascade, int(o->rect.top + o->rect.bottom - h) / 2);
  } else if (o) {
    x += int(o->rect.left), y += int(o->rect.top);
  }
  x = std::max<int>(int(area.left), std::min(x, int(area.right) - w));
  y = std::max<int>(int(area.top), std::min(y, int(area.bottom) - h));
  return RECT{x, y, x + w, y + h};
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
  const BaseUnits units = BaseUnitsOf(tpl->fontPoints);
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
    RECT r = DialogUnitsToPixels(tpl->x, tpl->y, tpl->cx, tpl->cy, units);
    auto p = Find(parent);
    d->parent = (p && (tpl->style & WS_CHILD)) ? p->handle : 0;
    d->owner = (tpl->style & WS_CHILD) ? 0 : OwnerFrom(p);
    d->rect = (tpl->style & WS_CHILD) ? r : PlaceDialog(r, tpl->style, d->owner);
    d->dlgProc = proc;
    d->handler = std::move(handler);
    d->visible = false;
    d->isTemplateDialog = true;
    d->fontPoints = tpl->fontPoints;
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
      c->rect = DialogUnitsToPixels(ct.x, ct.y, ct.cx, ct.cy, units);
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
    if (HWND first = FirstTabStop(hwnd)) FocusTabStop(first);
  }
  if (modal || (tpl->style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

namespace {

// The modal loops running, by thread, and a request to close them all.
struct ModalLoops {
  std::mutex mutex;
  std::map<DWORD, int> running;
  bool closing = false;
};
ModalLoops& Loops() {
  static auto* loops = new ModalLoops;  // outlives the program's statics
  return *loops;
}

class RunningLoop {
 public:
  RunningLoop() {
    std::lock_guard<std::mutex> lock(Loops().mutex);
    ++Loops().running[GetCurrentThreadId()];
  }
  ~RunningLoop() {
    std::lock_guard<std::mutex> lock(Loops().mutex);
    auto& running = Loops().running;
    const DWORD thread = GetCurrentThreadId();
    if (--running[thread] == 0) running.erase(thread);
    if (running.empty()) Loops().closing = false;  // every dialog asked for is closed
    // The loop around it may wait in its message wait: it turns now.
    else if (Loops().closing && running.count(thread)) PostThreadMessageW(thread, WM_NULL, 0, 0);
  }
};

bool Closing() {
  std::lock_guard<std::mutex> lock(Loops().mutex);
  return Loops().closing;
}

}  // namespace

bool CloseAllDialogs() {
  std::lock_guard<std::mutex> lock(Loops().mutex);
  if (Loops().running.empty()) return false;
  Loops().closing = true;
  for (const auto& [thread, count] : Loops().running) PostThreadMessageW(thread, WM_NULL, 0, 0);  // wakes it
  return true;
}

bool ClosingAllDialogs() { return Closing(); }

INT_PTR RunModalLoop(HWND hwnd, const std::function<bool(MSG&)>& preTranslate) {
  RunningLoop running;
  bool closeAsked = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      auto w = Find(hwnd);
      if (!w) return -1;
      if (w->ended) break;
    }
    // The innermost loop turns: its dialog closes as its close button would.
    if (!closeAsked && Closing()) {
      closeAsked = true;
      PostMessageW(hwnd, WM_CLOSE, 0, 0);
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
  // The owner, the parent's top-level window, takes no input meanwhile.
  const HWND owner = plat::ui::TopLevelOf(parent);
  BOOL ownerWasEnabled = owner ? IsWindowEnabled(owner) : FALSE;
  if (owner) EnableWindow(owner, FALSE);
  HWND hwnd = plat::ui::CreateDialogFromTemplate(dialog, parent, proc, nullptr, initParam, true);
  INT_PTR result = hwnd ? plat::ui::RunModalLoop(hwnd, nullptr) : -1;
  if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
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
  // The windows it owns go first: those of this thread are destroyed, those
  // of another thread lose their owner, as in Windows.
  std::vector<HWND> owned;
  {
    auto& m = TheModel();
    std::lock_guard<std::mutex> lock(m.mutex);
    auto w = Find(hwnd);
    if (!w) return FALSE;
    for (uintptr_t t : m.topLevel) {
      auto o = Find(ToHwnd(t));
      if (!o || o->owner != w->handle) continue;
      o->owner = 0;
      if (o->thread == GetCurrentThreadId()) owned.push_back(ToHwnd(t));
    }
  }
  for (HWND o : owned) DestroyWindow(o);
  std::vector<uintptr_t> order;
  uintptr_t restore = 0;  // the owner's control that had the focus before the window took it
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
    // A top-level window with the focus gives it back to its owner's last
    // focused control, as the owner's activation does in Windows; one
    // without an owner to the shown window the focus was in last (its
    // dialog hands it to its control that had it).
    if (w->parent == 0 && std::find(order.begin(), order.end(), m.focus) != order.end()) {
      if (auto o = Find(ToHwnd(w->owner))) {
        restore = o->focus && Find(ToHwnd(o->focus)) ? o->focus : 0;
      } else {
        uint64_t latest = 0;
        for (uintptr_t t : m.topLevel) {
          auto c = Find(ToHwnd(t));
          if (!c || !c->visible || !c->enabled || c->focusedAt <= latest ||
              std::find(order.begin(), order.end(), t) != order.end())
            continue;
          latest = c->focusedAt;
          restore = t;
        }
      }
    }
  }
  SendMessageW(hwnd, WM_DESTROY, 0, 0);
  Changed(hwnd, "destroy");
  auto& m = TheModel();
  std::unique_lock<std::mutex> lock(m.mutex);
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
  auto to = restore && m.focus == 0 ? Find(ToHwnd(restore)) : nullptr;
  const bool here = to && to->thread == GetCurrentThreadId();
  lock.unlock();
  // On this thread at once; another thread's window takes it on its own
  // thread (no wait on it), unless the focus went elsewhere meanwhile.
  const HWND target = ToHwnd(restore);
  if (here) SetFocus(target);
  else if (to)
    plat::ui::PostInput(target, [target] {
      if (!GetFocus()) SetFocus(target);
    });
  return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!rect) return FALSE;
  int points = 8;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    if (auto d = Find(dialog); d && d->fontPoints > 0) points = d->fontPoints;
  }
  const BaseUnits b = BaseUnitsOf(points);
  *rect = RECT{MulDivRound(rect->left, b.x, 4), MulDivRound(rect->top, b.y, 8), MulDivRound(rect->right, b.x, 4),
               MulDivRound(rect->bottom, b.y, 8)};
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
    c->parent = p && (style & WS_CHILD) ? p->handle : 0;
    c->owner = (style & WS_CHILD) ? 0 : OwnerFrom(p);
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

BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  if (msg->message == WM_SYSKEYDOWN || (msg->wParam != VK_RETURN && msg->wParam != VK_ESCAPE && msg->wParam != VK_F1))
    return DialogKey(dialog, *msg) ? TRUE : FALSE;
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
  if (msg->wParam == VK_F1) {
    // Help goes to the dialog the key was aimed into.
    SendMessageW(dialog, WM_HELP, 0, 0);
    return TRUE;
  }
  if (msg->wParam == VK_ESCAPE) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(dialog, IDCANCEL))));
    return TRUE;
  }
  // The focused push button, else the dialog's default.
  int id = IDOK;
  HWND button = EnterButton(dialog, &id);
  if (button && !IsWindowEnabled(button)) return TRUE;
  if (button && GetParent(button) != dialog) {  // a page's button
    plat::ui::Click(button);
    return TRUE;
  }
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), LPARAM(reinterpret_cast<uintptr_t>(button)));
  return TRUE;
}
