/*
 * Reads a path from a string value under an HKEY_LOCAL_MACHINE key, returning an empty path when
 * the key or value is missing, not a string, or too large.
 */
#include "formatter/settings.h"

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/registry.h"

namespace fm {

namespace {
// Caps the value size, which bounds the buffer allocated for it.
constexpr DWORD kMaxSettingBytes = 64 * 1024;
}  // namespace

std::filesystem::path ReadPathSetting(const char16_t* key, const char16_t* valueName) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return {};
  std::filesystem::path out;
  DWORD type = 0;
  DWORD size = 0;
  // This first query only fetches the type and size; size >= 2 means at least one UTF-16 unit.
  if (RegQueryValueExW(h, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size >= 2 && size <= kMaxSettingBytes) {
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(h, valueName, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
      std::u16string text;
      // Decodes little-endian UTF-16 pairs up to the first NUL, so a missing terminator is fine
      // and an odd trailing byte is dropped.
      for (size_t i = 0; i + 1 < std::min<size_t>(size, data.size()); i += 2) {
        char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        if (c == 0) break;
        text.push_back(c);
      }
      if (!text.empty()) out = plat::PathFromWide(text);
    }
  }
  RegCloseKey(h);
  return out;
}

}  // namespace fm
