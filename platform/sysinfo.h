// System information: processor and Windows version, and the process
// environment as the stand-in machine shows it.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  ULONG_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

void GetSystemInfo(SYSTEM_INFO* info);
void GetNativeSystemInfo(SYSTEM_INFO* info);

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};

// Windows 10.0 (build 19045, NT family) unless plat::SetWindowsVersion
// says otherwise. FALSE with ERROR_INVALID_PARAMETER for a null record or a
// wrong dwOSVersionInfoSize.
BOOL GetVersionExW(OSVERSIONINFOW* info);

// The value of an environment variable: the length copied (without the
// terminator), the size needed (with it) when the buffer is too small, or 0
// with ERROR_ENVVAR_NOT_FOUND. "PUBLIC" names the stand-in machine's public
// folder (plat::PublicFolder) unless a test overrides it.
DWORD GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size);

namespace plat {

// For tests: the version GetVersionExW reports (0, 0 restores 10.0).
void SetWindowsVersion(DWORD major, DWORD minor, DWORD platformId = VER_PLATFORM_WIN32_NT);

// For tests: a variable's value as the machine shows it; nullopt makes it
// unset. ClearEnvironmentOverrides returns to the process environment.
void SetEnvironmentOverride(std::u16string_view name, std::optional<std::u16string> value);
void ClearEnvironmentOverrides();

// The value of a variable, nullopt when it is unset.
std::optional<std::u16string> EnvironmentValue(std::u16string_view name);

}  // namespace plat
