/*
 * Implements the registry calls over a folder tree: each key is a folder under its hive's folder,
 * each backslash-separated sub-key part an escaped child folder, and a key's values live together
 * in one "values" text file. Create and open return KeyObject handles that hold the resolved
 * folder, while the four predefined hive constants map to fixed folders. Value calls resolve the
 * folder, lock it with flock (exclusive to write, shared to read), load the whole values file,
 * change the list and write it back whole. Any exception inside a call becomes
 * ERROR_NOT_ENOUGH_MEMORY.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/handle_table.h"
#include "platform/handles.h"
#include "platform/registry_store.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using plat::detail::RegistryValue;

namespace {

// Must open every values file; a file without it parses as damaged.
constexpr std::string_view kHeader = "v350-registry 1\n";
constexpr size_t kMaxValuesFile = 16u << 20;
// Data size cap checked before anything is touched. Hex doubles it: 1 MiB of data is 2 MiB of
// text, so fewer than eight full-size values fit under the 16 MiB file cap.
constexpr DWORD kMaxValueData = 1u << 20;

// The folder is fixed when the key is opened; calls through the handle never resolve the sub-key
// path again.
class KeyObject : public plat::detail::KernelObject {
 public:
  explicit KeyObject(fs::path folder) : folder(std::move(folder)) {}
  const fs::path folder;
};

// The value of one hex digit in either case, -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes digit pairs into bytes: "0aFf" gives 0x0A, 0xFF. An odd length or a bad digit returns
// false with out partly filled.
bool FromHex(std::string_view hex, std::string& out) {
  if (hex.size() % 2) return false;
  out.clear();
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
  }
  return true;
}

// Appends to out without clearing it, two lowercase digits per byte, high nibble first: 0xA5 gives
// "a5".
void ToHex(std::string_view bytes, std::string& out) {
  static const char* digits = "0123456789abcdef";
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
}

// The hive constants are checked before the handle table, so the folder comes from the constant,
// else from a live KeyObject; nullopt when the key is neither.
std::optional<fs::path> HiveFolder(HKEY key) {
  const char* name = key == HKEY_CLASSES_ROOT    ? "HKCR"
                     : key == HKEY_CURRENT_USER  ? "HKCU"
                     : key == HKEY_LOCAL_MACHINE ? "HKLM"
                     : key == HKEY_USERS         ? "HKU"
                                                 : nullptr;
  if (name) return plat::RegistryFolder() / name;
  if (auto object = plat::detail::FindHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return object->folder;
  return std::nullopt;
}

// Empty parts are skipped, so "A\\\\B\\" and "A\\B" name the same folder; a null sub-key gives the
// base folder itself.
std::optional<fs::path> KeyFolder(HKEY key, const WCHAR* subKey) {
  auto folder = HiveFolder(key);
  if (!folder || !subKey) return folder;
  std::u16string_view rest(subKey);
  while (!rest.empty()) {
    size_t sep = rest.find(u'\\');
    std::u16string_view part = rest.substr(0, sep);
    if (!part.empty()) *folder /= plat::detail::EscapedFileStem(part);
    if (sep == std::u16string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return folder;
}

// lstat, so a symbolic link to a folder does not count as a key.
bool IsFolder(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// On a null handle from AddHandle, *result is left untouched.
LSTATUS OpenResult(fs::path folder, HKEY* result) {
  HANDLE h = plat::detail::AddHandle(std::make_shared<KeyObject>(std::move(folder)));
  if (!h) return LSTATUS(ERROR_NOT_ENOUGH_MEMORY);
  *result = reinterpret_cast<HKEY>(h);
  return ERROR_SUCCESS;
}

// Holds the key folder's lock for reading or writing its values.
class KeyLock {
 public:
  // O_NOFOLLOW refuses a linked folder; the lock lives on this descriptor and goes when the
  // destructor closes it.
  KeyLock(const fs::path& folder, bool exclusive) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ >= 0) ::flock(fd_, exclusive ? LOCK_EX : LOCK_SH);
  }
  ~KeyLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The key's values; nullopt for a damaged or unreadable file.
std::optional<std::vector<RegistryValue>> LoadValues(const fs::path& folder) {
  std::error_code why;
  const auto bytes = plat::ReadFileBytes(folder / "values", kMaxValuesFile, plat::Links::kRefuse, &why);
  if (!bytes) {
    // Only a missing file means a key with no values; any other read failure is reported as
    // damage.
    if (why == std::errc::no_such_file_or_directory) return std::vector<RegistryValue>{};
    return std::nullopt;
  }
  return plat::detail::ParseRegistryValues(*bytes);
}

// Rewrites the whole list at once; callers hold the exclusive KeyLock across load and store so
// concurrent writers do not drop each other's changes.
bool StoreValues(const fs::path& folder, const std::vector<RegistryValue>& values) {
  std::string bytes = plat::detail::FormatRegistryValues(values);
  return plat::ReplaceFileContents(folder / "values", bytes);
}

// Null and "" both name the key's default value.
std::u16string_view NameOf(const WCHAR* name) { return name ? std::u16string_view(name) : std::u16string_view(); }

template <typename F>
LSTATUS Guarded(F&& f) {
  try {
    return f();
  } catch (...) {
    return LSTATUS(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace

namespace plat::detail {

// Any bad line rejects the whole file. Example: "41004200\t4\t01000000\n" gives name "AB"
// (UTF-16LE byte pairs), type 4 and data bytes 01 00 00 00.
std::optional<std::vector<RegistryValue>> ParseRegistryValues(std::string_view bytes) {
  if (bytes.substr(0, kHeader.size()) != kHeader) return std::nullopt;
  bytes.remove_prefix(kHeader.size());
  std::vector<RegistryValue> values;
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end + 1);
    size_t t1 = line.find('\t');
    // The name ends at the first tab and the type at the second; the rest of the line is the data.
    size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) return std::nullopt;
    RegistryValue v;
    std::string name;
    if (!FromHex(line.substr(0, t1), name) || name.size() % 2) return std::nullopt;
    for (size_t i = 0; i < name.size(); i += 2)
      v.name += char16_t(uint8_t(name[i]) | (uint8_t(name[i + 1]) << 8));
    auto type = plat::ParseLong(line.substr(t1 + 1, t2 - t1 - 1), 10);
    // The whole field must be decimal digits: "4x" consumes 1 of 2 units and fails.
    if (type.consumed != t2 - t1 - 1 || type.value < 0) return std::nullopt;
    v.type = DWORD(type.value);
    if (!FromHex(line.substr(t2 + 1), v.data)) return std::nullopt;
    values.push_back(std::move(v));
  }
  return values;
}

// Inverse of ParseRegistryValues: name "A", type 1, data "hi" gives "4100\t1\t6869\n"; an empty
// name leaves an empty first field.
std::string FormatRegistryValues(const std::vector<RegistryValue>& values) {
  std::string out(kHeader);
  for (const auto& v : values) {
    std::string name;
    for (char16_t c : v.name) {
      name += char(c & 0xFF);
      name += char(c >> 8);
    }
    ToHex(name, out);
    out += '\t';
    out += std::to_string(v.type);
    out += '\t';
    ToHex(v.data, out);
    out += '\n';
  }
  return out;
}

}  // namespace plat::detail

// The reserved, class, options, access and security arguments are ignored; an existing key is
// opened, not an error.
LSTATUS RegCreateKeyExW(HKEY key, const WCHAR* subKey, DWORD, WCHAR*, DWORD, REGSAM, void*, HKEY* result,
                        DWORD* disposition) {
  if (!result) return LSTATUS(ERROR_INVALID_PARAMETER);
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, subKey);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    // Checked before creating so the disposition can tell the two cases apart.
    const bool existed = IsFolder(*folder);
    if (!existed && !plat::MakePrivateFolder(*folder)) return LSTATUS(ERROR_ACCESS_DENIED);
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    return OpenResult(*folder, result);
  });
}

LSTATUS RegOpenKeyExW(HKEY key, const WCHAR* subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return LSTATUS(ERROR_INVALID_PARAMETER);
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, subKey);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    if (!IsFolder(*folder)) {
      // A hive exists even before anything is stored in it.
      if (!HiveFolder(key) || (subKey && *subKey) || plat::detail::FindHandle(reinterpret_cast<HANDLE>(key)))
        return LSTATUS(ERROR_FILE_NOT_FOUND);
      if (!plat::MakePrivateFolder(*folder)) return LSTATUS(ERROR_ACCESS_DENIED);
    }
    return OpenResult(*folder, result);
  });
}

LSTATUS RegCloseKey(HKEY key) {
  // Hive constants are never in the handle table, so closing one succeeds and does nothing.
  if (HiveFolder(key) && !plat::detail::FindHandle(reinterpret_cast<HANDLE>(key))) return ERROR_SUCCESS;
  if (!plat::detail::FindHandleAs<KeyObject>(reinterpret_cast<HANDLE>(key))) return LSTATUS(ERROR_INVALID_HANDLE);
  CloseHandle(reinterpret_cast<HANDLE>(key));
  return ERROR_SUCCESS;
}

// Null data with size 0 stores an empty value. A missing folder is made again first, which covers
// a hive nothing was stored in yet.
LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if ((!data && size) || size > kMaxValueData) return LSTATUS(ERROR_INVALID_PARAMETER);
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, nullptr);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    if (!IsFolder(*folder) && !plat::MakePrivateFolder(*folder)) return LSTATUS(ERROR_ACCESS_DENIED);
    KeyLock lock(*folder, true);
    // The folder could not be opened, for instance because it was removed after the check above.
    if (!lock.ok()) return LSTATUS(ERROR_FILE_NOT_FOUND);
    auto values = LoadValues(*folder);
    if (!values) return LSTATUS(ERROR_FILE_CORRUPT);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool replaced = false;
    for (auto& v : *values) {
      // The first match is replaced in place and keeps its stored spelling: setting "foo" over
      // "Foo" leaves the name "Foo".
      if (plat::EqualNoCase(v.name, NameOf(name))) {
        v.type = type;
        v.data = std::move(bytes);
        replaced = true;
        break;
      }
    }
    if (!replaced) values->push_back({std::u16string(NameOf(name)), type, std::move(bytes)});
    return StoreValues(*folder, *values) ? ERROR_SUCCESS : LSTATUS(ERROR_ACCESS_DENIED);
  });
}

// Type is written before any size check. Without size only the type is given; without data, *size
// gets the length. Example: a 6-byte value with *size 4 sets *size to 6, copies nothing and
// returns ERROR_MORE_DATA.
LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (data && !size) return LSTATUS(ERROR_INVALID_PARAMETER);
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, nullptr);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    if (!IsFolder(*folder)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    // Shared, so readers run together but wait for a writer.
    KeyLock lock(*folder, false);
    auto values = LoadValues(*folder);
    if (!values) return LSTATUS(ERROR_FILE_CORRUPT);
    for (const auto& v : *values) {
      if (!plat::EqualNoCase(v.name, NameOf(name))) continue;
      if (type) *type = v.type;
      const DWORD needed = DWORD(v.data.size());
      if (!size) return ERROR_SUCCESS;
      if (data && *size < needed) {
        *size = needed;
        return LSTATUS(ERROR_MORE_DATA);
      }
      if (data) std::copy(v.data.begin(), v.data.end(), data);
      *size = needed;
      return ERROR_SUCCESS;
    }
    return LSTATUS(ERROR_FILE_NOT_FOUND);
  });
}

LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name) {
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, nullptr);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    if (!IsFolder(*folder)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    KeyLock lock(*folder, true);
    auto values = LoadValues(*folder);
    if (!values) return LSTATUS(ERROR_FILE_CORRUPT);
    for (auto it = values->begin(); it != values->end(); ++it) {
      // Only the first match is removed; without one, the file is left as it was.
      if (plat::EqualNoCase(it->name, NameOf(name))) {
        values->erase(it);
        return StoreValues(*folder, *values) ? ERROR_SUCCESS : LSTATUS(ERROR_ACCESS_DENIED);
      }
    }
    return LSTATUS(ERROR_FILE_NOT_FOUND);
  });
}

LSTATUS RegDeleteKeyW(HKEY key, const WCHAR* subKey) {
  // An empty sub-key is refused, so a key can never delete itself or a hive through this call.
  if (!subKey || !*subKey) return LSTATUS(ERROR_INVALID_PARAMETER);
  return Guarded([&]() -> LSTATUS {
    auto folder = KeyFolder(key, subKey);
    if (!folder) return LSTATUS(ERROR_INVALID_HANDLE);
    if (!IsFolder(*folder)) return LSTATUS(ERROR_FILE_NOT_FOUND);
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(*folder, ec)) {
      // Any child folder is a sub-key and blocks the delete.
      if (item.is_directory(ec)) return LSTATUS(ERROR_ACCESS_DENIED);  // has sub-keys
    }
    ::unlink((*folder / "values").c_str());
    // The values file is unlinked first so rmdir can succeed; any other entry left in the folder
    // makes rmdir fail, reported as ERROR_ACCESS_DENIED.
    return ::rmdir(folder->c_str()) == 0 ? ERROR_SUCCESS : LSTATUS(ERROR_ACCESS_DENIED);
  });
}
