// Read-only queries over the window tree, from any thread.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace plat::ui {

// This process's top-level windows in creation order.
std::vector<HWND> TopLevelWindows();
std::vector<HWND> ChildWindows(HWND hwnd);
// A control by id: the window's own children first, then those of its
// child dialogs (property sheet pages), in order.
HWND FindControl(HWND dialog, int id);
// The window's thread (0 for none).
DWORD WindowThread(HWND hwnd);

}  // namespace plat::ui
