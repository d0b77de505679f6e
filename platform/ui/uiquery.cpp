/*
 * Answers questions about the window tree from any thread, each taken under the model mutex and
 * returned as copied handles.
 */
#include "platform/ui/uiquery.h"

#include "platform/ui/model_internal.h"

namespace plat::ui {

using namespace detail;

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> out;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  for (uintptr_t h : TheModel().topLevel)
    if (Find(ToHwnd(h))) out.push_back(ToHwnd(h));
  return out;
}

std::vector<HWND> ChildWindows(HWND hwnd) {
  std::vector<HWND> out;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  if (auto w = Find(hwnd))
    for (uintptr_t h : w->children) out.push_back(ToHwnd(h));
  return out;
}

HWND FindControl(HWND dialog, int id) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  // Breadth-first over nested dialogs: a level's direct children are checked before the next
  // level's, and a child dialog is never returned even when its id matches.
  std::vector<uintptr_t> level{FromHwnd(dialog)};
  while (!level.empty()) {
    std::vector<uintptr_t> next, hidden;  // shown pages before hidden ones
    for (uintptr_t h : level) {
      auto w = Find(ToHwnd(h));
      if (!w) continue;
      for (uintptr_t ch : w->children) {
        auto c = Find(ToHwnd(ch));
        if (!c) continue;
        if (c->id == id && c->kind != Kind::Dialog) return ToHwnd(ch);
        if (c->kind == Kind::Dialog) (c->visible ? next : hidden).push_back(ch);
      }
    }
    // Visible child dialogs are searched before hidden ones, so a shown page wins when pages share
    // an id.
    next.insert(next.end(), hidden.begin(), hidden.end());
    level = std::move(next);
  }
  return nullptr;
}

DWORD WindowThread(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  auto w = Find(hwnd);
  return w ? w->thread : 0;
}

}  // namespace plat::ui
