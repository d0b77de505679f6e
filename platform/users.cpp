/*
 * Returns the process user's login name as UTF-16, sized in characters including the terminator.
 */
#include "platform/users.h"

#include <pwd.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

BOOL GetUserNameW(WCHAR* buffer, DWORD* size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<char> scratch(16384);
  passwd pw{};
  passwd* found = nullptr;
  std::u16string name;
  // If the password entry cannot be read, the numeric uid is used as the name, so uid 1000 gives
  // "1000".
  if (::getpwuid_r(::getuid(), &pw, scratch.data(), scratch.size(), &found) == 0 && found && found->pw_name)
    name = plat::Utf8ToUtf16(found->pw_name);
  else
    name = plat::Utf8ToUtf16(std::to_string(::getuid()));
  DWORD needed = DWORD(name.size() + 1);
  // A null buffer acts as a size query: *size gets the count needed (6 for a five-character name)
  // and the call fails.
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  name.copy(buffer, name.size());
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}
