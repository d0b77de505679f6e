#include "drivercommon/debuglog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "drivercommon/systemhelpers.h"
#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/foldertree.h"
#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

namespace dc {

namespace {

constexpr size_t kMaxPath = 260;
constexpr size_t kEntryLimit = 1024;  // bytes with the terminator, for the second line end
constexpr const char* kFileName = "log.txt";

// The public folder: PUBLIC from Windows 6 on, the common documents folder
// (the same folder on the stand-in machine) before.
std::optional<std::u16string> PublicFolder() {
  if (GetWindowsVersionClass() >= 1) {
    auto value = plat::EnvironmentValue(u"PUBLIC");
    if (!value || value->empty() || value->size() > kMaxPath) return std::nullopt;
    return value;
  }
  return plat::Utf8ToUtf16(plat::PublicFolder().string());
}

// Opens "<public>/VARNEL/Config" without following a link below the public
// folder; closed when any part is missing.
plat::FileHandle OpenLogFolder(const std::string& publicFolder) {
  return plat::OpenFolderBeneath(publicFolder, "VARNEL/Config");
}

// The public folder in UTF-8 with the log path checked against its limits.
std::optional<std::string> LogPublicFolder() {
  const auto folder = PublicFolder();
  if (!folder) return std::nullopt;
  std::u16string wide = *folder;
  if (wide.back() != u'/') wide += u'/';
  const size_t publicLength = wide.size();
  wide += u"VARNEL/Config";
  if (wide.size() > kMaxPath) return std::nullopt;
  char narrow[kMaxPath];
  if (!WideToOemString(narrow, sizeof narrow, wide.c_str())) return std::nullopt;
  if (std::strlen(narrow) + 1 + std::strlen(kFileName) + 1 > kMaxPath) return std::nullopt;
  std::string result = plat::Utf16ToUtf8(std::u16string_view(wide).substr(0, publicLength));
  return result;
}

// Appends up to `add` characters of CR LF while the text stays below `cap`
// characters with its terminator.
void AppendLineEnd(std::string& text, size_t cap) {
  static const char kCrLf[] = "\r\n";
  for (size_t i = 0; i < 2 && text.size() + 1 < cap; ++i) text.push_back(kCrLf[i]);
}

}  // namespace

std::optional<std::string> DebugLogPath() {
  auto folder = LogPublicFolder();
  if (!folder) return std::nullopt;
  return *folder + "VARNEL/Config/" + kFileName;
}

void AppendDebugLog(const char* bytes, size_t count) {
  if (!bytes && count) return;
  const auto folder = LogPublicFolder();
  if (!folder) return;
  plat::FileHandle file = plat::FileHandle::OpenForAppendIn(OpenLogFolder(*folder), kFileName, 0644);
  file.WriteAll(bytes, count);
}

BOOL DeleteDebugLog() {
  const auto folder = LogPublicFolder();
  if (!folder) return FALSE;
  return plat::DeleteFileIn(OpenLogFolder(*folder), kFileName) ? TRUE : FALSE;
}

void FinishLogEntry(std::string& text) {
  AppendLineEnd(text, kEntryLimit);
  AppendDebugLog(text.c_str(), text.size() + 1);
}

BOOL DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const BOOL result = DebugLogV(format, args);
  va_end(args);
  return result;
}

BOOL DebugLogV(const char* format, va_list args) {
  if (!format) return FALSE;
  size_t capacity = kEntryLimit;  // characters without the terminator
  std::unique_ptr<char[]> buffer;
  bool complete = false;
  for (int attempt = 1; attempt <= 10; ++attempt) {
    buffer.reset(new (std::nothrow) char[capacity + 1]);
    if (!buffer) return FALSE;
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(buffer.get(), capacity + 1, format, copy);
    va_end(copy);
    if (n < 0) return FALSE;
    if (size_t(n) <= capacity) {
      complete = true;
      break;
    }
    if (attempt == 10) break;
    capacity *= 2;
  }
  std::string text;
  try {
    text.assign(buffer.get());
    buffer.reset();
    AppendLineEnd(text, capacity + 1);
    OutputDebugStringA(text.c_str());
    FinishLogEntry(text);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  return complete ? TRUE : FALSE;
}

}  // namespace dc
