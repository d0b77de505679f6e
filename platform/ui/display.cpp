/*
 * Tracks which top-level windows have changed and hands them to an attached display, which is
 * woken at most once until it drains the queue with TakeWindowChanges. The display then calls
 * ReadShownWindow, which copies a window and its visible descendants under the model lock into a
 * flat list. Each control in that list has a rectangle in client coordinates and a clip narrowed
 * by every ancestor. Capture and foreground requests go through handler slots that the display
 * fills; each handler is copied out of its slot before it is called. User input comes back as a
 * heap-owned action posted to the window's thread.
 */
#include "platform/ui/display.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/commctrl.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

namespace plat::ui {

namespace {

using detail::FromHwnd;
using detail::ToHwnd;

// State shared by changing threads (OnChange) and the display (TakeWindowChanges), all guarded by
// mutex. pendingSet keeps pending free of duplicates. destroyed marks windows whose counter is
// dropped once taken. woken stays true from a Wake until the next take or attach.
struct HandOff {
  std::mutex mutex;
  std::shared_ptr<WindowDisplay> display;
  std::unordered_map<uintptr_t, uint64_t> counters;
  std::vector<uintptr_t> pending;  // in the order of their first change
  std::unordered_set<uintptr_t> pendingSet, destroyed;
  bool woken = false;
};
HandOff& TheHandOff() {
  // Never deleted, so it stays usable during static destruction.
  static auto* h = new HandOff;
  return *h;
}

// Follows parent links for at most 256 steps. Returns 0 for an unknown handle, for a chain that
// reaches an unknown window, or for a chain deeper than 256 links.
uintptr_t TopLevelLocked(uintptr_t handle) {  // under the model lock
  auto& m = detail::TheModel();
  for (int depth = 0; depth < 256; ++depth) {
    auto it = m.windows.find(handle);
    if (it == m.windows.end() || it->second->parent == 0) return it == m.windows.end() ? 0 : handle;
    handle = it->second->parent;
  }
  return 0;
}

// Marks the window's top-level window changed; wakes the display once per
// batch. Runs on the changing thread.
void OnChange(HWND hwnd, const char* what) {
  uintptr_t top;
  {
    std::lock_guard lock(detail::TheModel().mutex);
    top = TopLevelLocked(FromHwnd(hwnd));
    // Changes to unknown windows and to "#foreign" top-level windows are dropped without a counter
    // bump.
    if (top == 0 || detail::TheModel().windows.at(top)->className == u"#foreign") return;
  }
  // True only when the top-level window itself is destroyed; destroying a child counts as an
  // ordinary change of its top-level window.
  const bool gone = top == FromHwnd(hwnd) && std::string_view(what) == "destroy";
  std::shared_ptr<WindowDisplay> wake;
  {
    auto& h = TheHandOff();
    std::lock_guard lock(h.mutex);
    // The end of a window changes no state that a picture of it shows.
    if (!gone) ++h.counters[top];
    // Without a display nothing is queued, and a destroyed window's counter is erased at once
    // because no take will erase it.
    if (!h.display) {
      if (gone) h.counters.erase(top);
      return;
    }
    if (gone) h.destroyed.insert(top);
    // A window changed several times in one batch is queued once, at its first change.
    if (h.pendingSet.insert(top).second) h.pending.push_back(top);
    if (!h.woken) {
      h.woken = true;
      wake = h.display;
    }
  }
  // Wake runs after the hand-off lock is released, so the display can call TakeWindowChanges from
  // inside Wake without deadlocking.
  if (wake) wake->Wake();
}

// Initialising this namespace-scope constant registers OnChange during static initialisation.
const int g_observer = AddObserver(OnChange);

}  // namespace

// The model lock and the hand-off lock are taken one after the other, never together. Detaching
// keeps any queued changes for a later attach, and resetting woken lets a newly attached display
// be woken.
void AttachDisplay(std::shared_ptr<WindowDisplay> display) {
  std::vector<uintptr_t> tops;
  {
    std::lock_guard lock(detail::TheModel().mutex);
    tops = detail::TheModel().topLevel;
  }
  std::shared_ptr<WindowDisplay> wake;
  {
    auto& h = TheHandOff();
    std::lock_guard lock(h.mutex);
    h.display = std::move(display);
    h.woken = false;
    if (!h.display) return;
    // Every current top-level window is queued without a counter bump, so a new display draws
    // windows shown before it attached.
    for (uintptr_t t : tops)
      if (h.pendingSet.insert(t).second) h.pending.push_back(t);
    if (!h.pending.empty()) {
      h.woken = true;
      wake = h.display;
    }
  }
  if (wake) wake->Wake();
}

// Each entry carries the counter at take time. A destroyed window reports its final counter, then
// loses its counter and mark, so WindowChangeCounter returns 0 for it afterwards. operator[]
// creates a zero counter for windows queued only by AttachDisplay.
std::vector<WindowChange> TakeWindowChanges() {
  auto& h = TheHandOff();
  std::lock_guard lock(h.mutex);
  std::vector<WindowChange> out;
  out.reserve(h.pending.size());
  for (uintptr_t t : h.pending) {
    const bool gone = h.destroyed.count(t) != 0;
    out.push_back(WindowChange{ToHwnd(t), h.counters[t], gone});
    if (gone) h.counters.erase(t), h.destroyed.erase(t);
  }
  h.pending.clear();
  h.pendingSet.clear();
  h.woken = false;
  return out;
}

uint64_t WindowChangeCounter(HWND topLevel) {
  auto& h = TheHandOff();
  std::lock_guard lock(h.mutex);
  auto it = h.counters.find(FromHwnd(topLevel));
  return it == h.counters.end() ? 0 : it->second;
}

// Takes the model lock, so it must not be called while that lock is held.
HWND TopLevelOf(HWND hwnd) {
  std::lock_guard lock(detail::TheModel().mutex);
  return ToHwnd(TopLevelLocked(FromHwnd(hwnd)));
}

namespace {

// Maps the model kind and style bits to what a display draws. For example, a button whose
// BS_TYPEMASK bits are BS_AUTORADIOBUTTON becomes RadioButton, and a combo box whose low two style
// bits equal CBS_DROPDOWNLIST becomes DropDownList. Every other combo box becomes DropDownCombo.
ShownKind KindOf(const detail::Window& w) {
  using detail::Kind;
  switch (w.kind) {
    case Kind::Dialog: return ShownKind::Page;
    case Kind::Static: {
      const DWORD type = w.style & SS_TYPEMASK;
      if (type == SS_OWNERDRAW) return ShownKind::OwnerDraw;
      if (type == 0x3 || type == 0xE) return ShownKind::Picture;  // SS_ICON, SS_BITMAP
      return ShownKind::Static;
    }
    case Kind::Button:
      switch (w.style & BS_TYPEMASK) {
        case BS_GROUPBOX: return ShownKind::GroupBox;
        case BS_OWNERDRAW: return ShownKind::OwnerDraw;
        case BS_CHECKBOX: case BS_AUTOCHECKBOX: case BS_3STATE: case BS_AUTO3STATE: return ShownKind::CheckBox;
        case BS_RADIOBUTTON: case BS_AUTORADIOBUTTON: return ShownKind::RadioButton;
        default: return ShownKind::PushButton;
      }
    case Kind::Edit: return ShownKind::Edit;
    case Kind::ComboBox: return (w.style & 3) == CBS_DROPDOWNLIST ? ShownKind::DropDownList : ShownKind::DropDownCombo;
    case Kind::ListView: return ShownKind::ListView;
    case Kind::TreeView: return ShownKind::TreeView;
    case Kind::Trackbar: return ShownKind::Trackbar;
    case Kind::UpDown: return ShownKind::UpDown;
    case Kind::Link: return ShownKind::Link;
    default: return ShownKind::Other;
  }
}

// Children show only inside their parent, as the PNG draws them.
RECT Intersect(const RECT& a, const RECT& b) {
  // Clamping keeps an empty overlap at zero size instead of inverted. For example, {0,0,10,10} and
  // {20,0,30,10} give {20,0,20,10}.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Depth-first, pushing each control before its children. A destroyed or invisible child is skipped
// together with its whole subtree. Rectangles are offset by the parent's client origin: with
// origin (10,20), a child rect {5,5,50,25} becomes {15,25,60,45}. Its children then use (15,25)
// and that clip.
void AddShown(uintptr_t handle, POINT origin, const RECT& clip, ShownWindow* out) {  // under the model lock
  auto& m = detail::TheModel();
  for (uintptr_t ch : m.windows.at(handle)->children) {
    auto it = m.windows.find(ch);
    if (it == m.windows.end() || it->second->destroyed || !it->second->visible) continue;
    const detail::Window& w = *it->second;
    ShownControl c;
    c.hwnd = ToHwnd(w.handle);
    c.kind = KindOf(w);
    c.rect = RECT{origin.x + w.rect.left, origin.y + w.rect.top, origin.x + w.rect.right, origin.y + w.rect.bottom};
    c.clip = Intersect(c.rect, clip);
    c.style = w.style;
    c.enabled = w.enabled;
    c.text = w.text;
    c.cue = detail::ShownCue(w);
    c.check = w.check;
    c.selection = w.curSel;
    for (const auto& item : w.items) c.items.push_back(item.first);
    c.position = w.pos, c.rangeMin = w.rangeMin, c.rangeMax = w.rangeMax;
    c.limit = w.limit;
    c.selStart = w.selStart, c.selEnd = w.selEnd;
    c.focused = m.focus == w.handle;
    c.textColour = w.textColour, c.bkColour = w.bkColour, c.bkMode = w.bkMode, c.bkBrush = w.bkBrush;
    if (w.kind == detail::Kind::ListView) {
      c.topRow = w.topIndex, c.rowCount = int(w.rows.size()), c.pageRows = detail::ListRowsPerPage(w);
      c.rowsTop = detail::ListRowsTop(w);
      c.scrollX = w.scrollX;
      for (const auto& column : w.columns) c.columns.push_back(column.width);
    }
    // Copied before c is moved into the list, because the recursion needs them.
    const POINT inner{c.rect.left, c.rect.top};
    const RECT innerClip = c.clip;
    out->controls.push_back(std::move(c));
    AddShown(w.handle, inner, innerClip, out);
  }
}

}  // namespace

// The counter is read before the model lock is taken, so the state copied afterwards is at least
// that new. The two locks are never held together. out is reset even when the call returns false
// for an unknown or child window.
bool ReadShownWindow(HWND topLevel, ShownWindow* out) {
  *out = ShownWindow{};
  out->counter = WindowChangeCounter(topLevel);
  std::lock_guard lock(detail::TheModel().mutex);
  auto w = detail::Find(topLevel);
  if (!w || w->parent != 0) return false;
  out->hwnd = topLevel;
  out->title = w->text;
  out->style = w->style;
  out->rect = w->rect;
  out->visible = w->visible;
  // A window disabled by an open box shows disabled even when its own enabled flag is set.
  out->enabled = w->enabled && w->disabledByBoxes == 0;
  out->cursor = reinterpret_cast<HCURSOR>(w->cursor);
  out->topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  out->icon = reinterpret_cast<HICON>(w->icon);
  out->smallIcon = reinterpret_cast<HICON>(w->smallIcon);
  out->owner = ToHwnd(w->owner);
  // The initial clip is the client area in its own coordinates, for example {0,0,300,200} for a
  // 300 by 200 window.
  AddShown(w->handle, POINT{0, 0}, RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top}, out);
  return true;
}

namespace {
// A handler that the display sets and any thread calls, copied out of the
// lock so that a call never holds it.
template <typename Handler>
class HandlerSlot {
 public:
  void Set(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  Handler Get() {
    std::lock_guard lock(mutex_);
    return handler_;
  }

 private:
  std::mutex mutex_;
  Handler handler_;
};
HandlerSlot<CaptureHandler> g_capture;
HandlerSlot<ForegroundHandler> g_foreground;
}  // namespace

void SetCaptureHandler(CaptureHandler handler) { g_capture.Set(std::move(handler)); }

// done passes to the handler, which owns calling it. Without a handler, done is never called.
bool RequestCapture(HWND topLevel, uint64_t counter, CaptureDone done) {
  CaptureHandler handler = g_capture.Get();
  if (!handler) return false;
  handler(topLevel, counter, std::move(done));
  return true;
}

bool CaptureShownWindow(HWND topLevel, uint64_t counter, int timeoutMs, int* width, int* height,
                        std::vector<uint8_t>* rgb) {
  // Shared with the callback, so a capture finishing after the timeout still writes into live
  // state.
  struct Result {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, ok = false;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
  };
  auto r = std::make_shared<Result>();
  if (!RequestCapture(topLevel, counter, [r](bool ok, int w, int h, std::vector<uint8_t> pixels) {
        std::lock_guard lock(r->mutex);
        r->done = true, r->ok = ok, r->w = w, r->h = h, r->rgb = std::move(pixels);
        r->cv.notify_all();
      }))
    return false;
  std::unique_lock lock(r->mutex);
  // False on timeout or when the display reports failure; the outputs are left untouched then.
  if (!r->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return r->done; }) || !r->ok) return false;
  *width = r->w, *height = r->h, *rgb = std::move(r->rgb);
  return true;
}

void SetForegroundHandler(ForegroundHandler handler) { g_foreground.Set(std::move(handler)); }

void ShowForeground(HWND window) {
  ForegroundHandler handler = g_foreground.Get();
  if (!handler) return;
  DWORD process = 0;
  uint64_t windowId = 0;
  // Windows not owned by another process go to the handler as their top-level window with X window
  // 0.
  if (!ForeignWindowOwner(window, &process, &windowId)) {
    handler(TopLevelOf(window), 0);
    return;
  }
  // Its X window now: the window may have shown since it was found.
  if (auto owner = plat::FindWindowById(process, windowId); owner && owner->xWindow) handler(nullptr, owner->xWindow);
}

bool PostInput(HWND window, std::function<void()> action) {
  // On success the message owns the heap function through lParam; only a failed post deletes it
  // here.
  auto* owned = new std::function<void()>(std::move(action));
  if (PostMessageW(window, WM_V350_POSTED_INPUT, 0, LPARAM(reinterpret_cast<intptr_t>(owned)))) return true;
  delete owned;
  return false;
}

}  // namespace plat::ui
