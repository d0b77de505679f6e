#include "platform/windowtitles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxTitleBytes = 4096;
// An entry holds its X window in decimal, a line break, then the title.
constexpr size_t kMaxEntryBytes = kMaxTitleBytes + 16;

// This process's entries as written, so a new title keeps the X window and
// the reverse; the lock also keeps the writes of one entry in order.
struct Registered {
  std::string title;
  uint64_t xWindow = 0;
};
std::mutex g_mutex;
std::map<uint64_t, Registered>& Mine() {
  static auto* mine = new std::map<uint64_t, Registered>;
  return *mine;
}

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

// Writes the entry whole (under g_mutex).
bool WriteEntry(uint64_t windowId, const Registered& r) {
  const pid_t self = ::getpid();
  fs::path folder = TitlesFolder();
  fs::path entry = folder / EntryName(self, StartTime(self), windowId);
  const std::string bytes = std::to_string(r.xWindow) + "\n" + r.title;
  return plat::ReplaceFileContents(entry, bytes);
}

// The entry's owner and title; false when it is not one, or unreadable.
bool ReadEntry(const fs::path& path, plat::WindowOwner* owner, std::u16string* title) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  char buffer[kMaxEntryBytes];
  ssize_t n = ::read(fd, buffer, sizeof(buffer));
  ::close(fd);
  if (n < 0) return false;
  const std::string_view bytes(buffer, size_t(n));
  const size_t line = bytes.find('\n');
  if (line == std::string_view::npos || line == 0 || line > 10) return false;  // X ids have 32 bits
  uint64_t xWindow = 0;
  for (char c : bytes.substr(0, line)) {
    if (c < '0' || c > '9') return false;
    xWindow = xWindow * 10 + uint64_t(c - '0');
  }
  owner->xWindow = xWindow;
  if (title) *title = plat::Utf8ToUtf16(bytes.substr(line + 1));
  return true;
}

// The entry's process, when it still runs as the one that wrote it; the
// entries of ended processes are removed.
bool LiveEntry(const fs::path& path, plat::WindowOwner* owner) {
  pid_t pid = 0;
  uint64_t start = 0, windowId = 0;
  if (!ParseEntryName(path.filename().string(), pid, start, windowId)) return false;
  if (StartTime(pid) != start || IsZombie(pid)) {
    ::unlink(path.c_str());  // its process has ended
    return false;
  }
  owner->processId = DWORD(pid);
  owner->windowId = windowId;
  return true;
}

}  // namespace

namespace plat {

bool RegisterWindowTitle(uint64_t windowId, std::u16string_view title) {
  try {
    std::string bytes = Utf16ToUtf8(title);
    if (bytes.size() > kMaxTitleBytes) bytes.resize(kMaxTitleBytes);
    std::lock_guard lock(g_mutex);
    Registered& r = Mine()[windowId];
    r.title = std::move(bytes);
    return WriteEntry(windowId, r);
  } catch (...) {
    return false;
  }
}

void UnregisterWindowTitle(uint64_t windowId) {
  try {
    const pid_t self = ::getpid();
    std::lock_guard lock(g_mutex);
    Mine().erase(windowId);
    ::unlink((TitlesFolder() / EntryName(self, StartTime(self), windowId)).c_str());
  } catch (...) {
  }
}

void SetWindowXid(uint64_t windowId, uint64_t xWindow) {
  try {
    std::lock_guard lock(g_mutex);
    auto it = Mine().find(windowId);
    if (it == Mine().end() || it->second.xWindow == xWindow) return;
    it->second.xWindow = xWindow;
    WriteEntry(windowId, it->second);
  } catch (...) {
  }
}

std::optional<WindowOwner> FindWindowByTitle(std::u16string_view title) {
  try {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(TitlesFolder(), ec)) {
      WindowOwner owner;
      std::u16string text;
      if (LiveEntry(item.path(), &owner) && ReadEntry(item.path(), &owner, &text) && EqualNoCase(text, title))
        return owner;
    }
  } catch (...) {
  }
  return std::nullopt;
}

std::optional<WindowOwner> FindWindowById(DWORD processId, uint64_t windowId) {
  try {
    const pid_t pid = pid_t(processId);
    const fs::path path = TitlesFolder() / EntryName(pid, StartTime(pid), windowId);
    WindowOwner owner;
    if (LiveEntry(path, &owner) && ReadEntry(path, &owner, nullptr)) return owner;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace plat
