// Titles of programs' main windows, shared between processes through the
// runtime folder, so one program can find another's window by its title.
#pragma once
#include <optional>
#include <string_view>

#include "platform/types.h"

namespace plat {

struct WindowOwner {
  DWORD processId = 0;
  uint64_t windowId = 0;  // the id its process registered it with
  uint64_t xWindow = 0;   // its X window while it shows as a real window, else 0
};

// Registers a window of this process under its title, or changes the
// title of one registered before.
bool RegisterWindowTitle(uint64_t windowId, std::u16string_view title);
void UnregisterWindowTitle(uint64_t windowId);
// Records the X window that shows a registered window of this process (0
// when it no longer shows); nothing for a window not registered.
void SetWindowXid(uint64_t windowId, uint64_t xWindow);
// A window of a live process with that title (compared without case, as
// Windows does); entries left by processes that died are ignored and
// removed.
std::optional<WindowOwner> FindWindowByTitle(std::u16string_view title);
// The entry that a live process registered under the window id, as it is now.
std::optional<WindowOwner> FindWindowById(DWORD processId, uint64_t windowId);

}  // namespace plat
