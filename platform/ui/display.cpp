#include "platform/ui/display.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

using detail::FromHwnd;
using detail::ToHwnd;

struct HandOff {
  std::mutex mutex;
  std::shared_ptr<WindowDisplay> display;
  std::unordered_map<uintptr_t, uint64_t> counters;
  std::vector<uintptr_t> pending;  // in the order of their first change
  std::unordered_set<uintptr_t> pendingSet, destroyed;
  bool woken = false;
};
HandOff& TheHandOff() {
  static auto* h = new HandOff;
  return *h;
}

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
    if (top == 0 || detail::TheModel().windows.at(top)->className == u"#foreign") return;
  }
  const bool gone = top == FromHwnd(hwnd) && std::string_view(what) == "destroy";
  std::shared_ptr<WindowDisplay> wake;
  {
    auto& h = TheHandOff();
    std::lock_guard lock(h.mutex);
    ++h.counters[top];
    if (!h.display) {
      if (gone) h.counters.erase(top);
      return;
    }
    if (gone) h.destroyed.insert(top);
    if (h.pendingSet.insert(top).second) h.pending.push_back(top);
    if (!h.woken) {
      h.woken = true;
      wake = h.display;
    }
  }
  if (wake) wake->Wake();
}

const int g_observer = AddObserver(OnChange);

}  // namespace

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
    for (uintptr_t t : tops)
      if (h.pendingSet.insert(t).second) h.pending.push_back(t);
    if (!h.pending.empty()) {
      h.woken = true;
      wake = h.display;
    }
  }
  if (wake) wake->Wake();
}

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

HWND TopLevelOf(HWND hwnd) {
  std::lock_guard lock(detail::TheModel().mutex);
  return ToHwnd(TopLevelLocked(FromHwnd(hwnd)));
}

bool PostInput(HWND window, std::function<void()> action) {
  auto* owned = new std::function<void()>(std::move(action));
  if (PostMessageW(window, WM_V350_POSTED_INPUT, 0, LPARAM(reinterpret_cast<intptr_t>(owned)))) return true;
  delete owned;
  return false;
}

}  // namespace plat::ui
