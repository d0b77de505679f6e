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

// Runs the action on the window's thread when its message loop takes it
// (after the loop's PreTranslateMessage), without waiting. False when the
// window or its thread is gone.
bool PostInput(HWND window, std::function<void()> action);

}  // namespace plat::ui
