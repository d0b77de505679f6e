/*
 * Answers system-information and environment queries in Windows form from POSIX sources, with test
 * hooks on top. One mutex guards the reported Windows version and a table of environment overrides
 * keyed by upper-cased name. EnvironmentValue consults that table first, then a synthesized PUBLIC
 * value, then the process environment. GetEnvironmentVariableW fits its result into the caller's
 * buffer.
 */
#include "platform/sysinfo.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/text.h"

namespace {

std::mutex g_mutex;
DWORD g_major = 10, g_minor = 0, g_platform = VER_PLATFORM_WIN32_NT;
// A nullopt value records a variable forced to be unset, which differs from having no entry.
std::map<std::u16string, std::optional<std::u16string>> g_overrides;

WORD Architecture() {
#if defined(__x86_64__)
  return PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
  return PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
  return PROCESSOR_ARCHITECTURE_INTEL;
#else
  return PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
}

}  // namespace

void GetNativeSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  std::memset(info, 0, sizeof *info);
  info->wProcessorArchitecture = Architecture();
  const long page = ::sysconf(_SC_PAGESIZE);
  // A failing sysconf (-1) falls back to 4096 bytes; the processor count falls back to 1 in the
  // same way.
  info->dwPageSize = page > 0 ? DWORD(page) : 4096;
  info->dwAllocationGranularity = 65536;
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = cpus > 0 ? DWORD(cpus) : 1;
}

void GetSystemInfo(SYSTEM_INFO* info) { GetNativeSystemInfo(info); }

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(g_mutex);
  info->dwMajorVersion = g_major;
  info->dwMinorVersion = g_minor;
  // The build number is given only for major version 10 and above; older versions report 0.
  info->dwBuildNumber = g_major >= 10 ? 19045 : 0;
  info->dwPlatformId = g_platform;
  std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
  return TRUE;
}

DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const auto value = plat::EnvironmentValue(plat::ViewOf(name, 32767));
  if (!value) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  // A size no larger than the length leaves no room for the terminator: for "abc", size 3 returns
  // 4, and size 4 copies the value and returns 3.
  if (!buffer || size <= value->size()) return DWORD(value->size() + 1);
  std::memcpy(buffer, value->data(), value->size() * sizeof(WCHAR));
  buffer[value->size()] = 0;
  return DWORD(value->size());
}

namespace plat {

void SetWindowsVersion(DWORD major, DWORD minor, DWORD platformId) {
  std::lock_guard lock(g_mutex);
  // Major and minor both 0 restore 10.0; any other pair is kept as given, and the platform is
  // always stored.
  g_major = major || minor ? major : 10;
  g_minor = major || minor ? minor : 0;
  g_platform = platformId;
}

void SetEnvironmentOverride(std::u16string_view name, std::optional<std::u16string> value) {
  std::lock_guard lock(g_mutex);
  g_overrides[ToUpper(name)] = std::move(value);
}

void ClearEnvironmentOverrides() {
  std::lock_guard lock(g_mutex);
  g_overrides.clear();
}

std::optional<std::u16string> EnvironmentValue(std::u16string_view name) {
  {
    std::lock_guard lock(g_mutex);
    // The lock is released before the folder lookup and getenv, so only the table is guarded.
    if (auto it = g_overrides.find(ToUpper(name)); it != g_overrides.end()) return it->second;
  }
  if (EqualNoCase(name, u"PUBLIC")) return Utf8ToUtf16(PublicFolder().string());
  const std::string narrow = Utf16ToUtf8(name);
  // An empty name, or one containing '=', cannot name a POSIX environment variable, so it is
  // treated as unset.
  if (narrow.empty() || narrow.find('=') != std::string::npos) return std::nullopt;
  const char* v = std::getenv(narrow.c_str());
  if (!v) return std::nullopt;
  return Utf8ToUtf16(v);
}

}  // namespace plat
