/*
 * Holds standalone helpers: processor and Windows version classes, wide-to-narrow text conversion,
 * cutting a file name from a path, and strict decimal parsing. None of them keeps state between
 * calls.
 */
#include "drivercommon/systemhelpers.h"

#include <cmath>
#include <cstring>

#include "platform/sysinfo.h"
#include "platform/text.h"

namespace dc {

INT GetProcessorClass() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT) return 0;
  SYSTEM_INFO info{};
  GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: return 1;
    case PROCESSOR_ARCHITECTURE_IA64: return 2;
    default: return 0;
  }
}

INT GetWindowsVersionClass() {
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExW(&version)) return 0;
  if (version.dwMajorVersion < 6) return 0;
  if (version.dwMajorVersion > 6) return 3;
  // Major version 6 gives 1 for minor 0 and 2 for any higher minor.
  return version.dwMinorVersion == 0 ? 1 : 2;
}

INT WideToOemString(char* out, size_t size, const WCHAR* text) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!text) return 0;
  const std::string narrow = plat::Utf16ToUtf8(plat::ViewOf(text, SIZE_MAX));
  // The text needs one more byte for its terminator, so 5 UTF-8 bytes need a size of at least 6.
  if (narrow.size() + 1 > size) return 0;
  std::memcpy(out, narrow.c_str(), narrow.size() + 1);
  return 1;
}

WCHAR* StripFileName(WCHAR* path) {
  if (!path) return path;
  const size_t length = plat::WcsLen(path);
  // Scans from the end and keeps the separator: "a\b.txt" becomes "a\", and a path without one is
  // unchanged.
  for (size_t i = length; i > 0; --i) {
    if (path[i - 1] == u'\\' || path[i - 1] == u'/') {
      path[i] = 0;
      break;
    }
  }
  return path;
}

INT ParseDecimalText(const WCHAR* text, size_t length, double* out, INT maxAfter, INT maxBefore) {
  if (!text || !out) return 0;
  length = plat::WcsLen(text, length);
  size_t point = length;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == u'.') {
      if (point != length) return 0;  // a second point
      point = i;
    } else if (text[i] < u'0' || text[i] > u'9') {
      return 0;
    }
  }
  // With maxBefore 2 and maxAfter 2, "12.34" passes and "123" fails. Text without an inner point
  // escapes the length check when either limit is 0, and an empty text yields 0.
  if (point != length && point > 0) {
    if (point > size_t(maxBefore < 0 ? 0 : maxBefore)) return 0;
    if (length - point - 1 > size_t(maxAfter < 0 ? 0 : maxAfter)) return 0;
  } else if (length > size_t(maxBefore < 0 ? 0 : maxBefore) && maxBefore != 0 && maxAfter != 0) {
    return 0;
  }
  double value = 0;
  for (size_t i = 0; i < point; ++i) value = value * 10 + (text[i] - u'0');
  double scale = 1;
  // Each fraction digit is divided by the next power of ten: "0.25" gives 2/10 + 5/100.
  for (size_t i = point + 1; i < length; ++i) {
    scale *= 10;
    value += (text[i] - u'0') / scale;
  }
  if (!std::isfinite(value)) return 0;
  *out = value;
  return 1;
}

}  // namespace dc
