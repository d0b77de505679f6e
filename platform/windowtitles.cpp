#include "platform/windowtitles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxTitleBytes = 4096;

fs::path TitlesFolder() {
  fs::path folder = plat::RuntimeFolder() / "windows";
  plat::MakePrivateFolder(folder);
  return folder;
}

// The kernel's start time of a process: tells a live process from a later
// one that reuses its id. 0 when there is no such process.
uint64_t StartTime(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buffer[1024];
  ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buffer[n] = 0;
  std::string_view s(buffer, size_t(n));
  size_t paren = s.rfind(')');
  if (paren == std::string_view::npos) return 0;
  // Fields after the command: state is field 3, start time field 22.
  size_t pos = paren + 2;
  for (int field = 3; field < 22; ++field) {
    pos = s.find(' ', pos);
    if (pos == std::string_view::npos) return 0;
    ++pos;
  }
  uint64_t value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') value = value * 10 + uint64_t(s[pos++] - '0');
  return value;
}

bool IsZombie(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buffer[512];
  ssize_t n = ::read(fd, buffer, sizeof(buffer) - 1);
  ::close(fd);
  if (n <= 0) return true;
  std::string_view s(buffer, size_t(n));
  size_t paren = s.rfind(')');
  return paren == std::string_view::npos || paren + 2 >= s.size() || s[paren + 2] == 'Z' || s[paren + 2] == 'X';
}

std::string EntryName(pid_t pid, uint64_t start, uint64_t windowId) {
  return std::to_string(pid) + "-" + std::to_string(start) + "-" + std::to_string(windowId);
}

bool ParseEntryName(const std::string& name, pid_t& pid, uint64_t& start, uint64_t& windowId) {
  unsigned long long p = 0, s = 0, w = 0;
  int used = 0;
  if (std::sscanf(name.c_str(), "%llu-%llu-%llu%n", &p, &s, &w, &used) != 3 || size_t(used) != name.size())
    return false;
  if (p == 0 || p > 0x7FFFFFFF) return false;
  pid = pid_t(p);
  start = s;
  windowId = w;
  return true;
}

}  // namespace

namespace plat {

bool RegisterWindowTitle(uint64_t windowId, std::u16string_view title) {
  try {
    const pid_t self = ::getpid();
    fs::path folder = TitlesFolder();
    fs::path entry = folder / EntryName(self, StartTime(self), windowId);
    std::string bytes = Utf16ToUtf8(title);
    if (bytes.size() > kMaxTitleBytes) bytes.resize(kMaxTitleBytes);
    std::string tmp = (folder / (".new-" + entry.filename().string() + "-XXXXXX")).string();
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), entry.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
  } catch (...) {
    return false;
  }
}

void UnregisterWindowTitle(uint64_t windowId) {
  try {
    const pid_t self = ::getpid();
    ::unlink((TitlesFolder() / EntryName(self, StartTime(self), windowId)).c_str());
  } catch (...) {
  }
}

std::optional<WindowOwner> FindWindowByTitle(std::u16string_view title) {
  try {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(TitlesFolder(), ec)) {
      std::string name = item.path().filename().string();
      pid_t pid;
      uint64_t start, windowId;
      if (!ParseEntryName(name, pid, start, windowId)) continue;
      if (StartTime(pid) != start || IsZombie(pid)) {
        ::unlink(item.path().c_str());  // its process has ended
        continue;
      }
      int fd = ::open(item.path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
      if (fd < 0) continue;
      char buffer[kMaxTitleBytes];
      ssize_t n = ::read(fd, buffer, sizeof(buffer));
      ::close(fd);
      if (n < 0) continue;
      if (EqualNoCase(Utf8ToUtf16(std::string_view(buffer, size_t(n))), title))
        return WindowOwner{DWORD(pid), windowId};
    }
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace plat
