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
};

// Registers a window of this process under its title, or changes the
// title of one registered before.
bool RegisterWindowTitle(uint64_t windowId, std::u16string_view title);
void UnregisterWindowTitle(uint64_t windowId);
// A window of a live process with that title (compared without case, as
// Windows does); entries left by processes that died are ignored and
// removed.
std::optional<WindowOwner> FindWindowByTitle(std::u16string_view title);

}  // namespace plat
