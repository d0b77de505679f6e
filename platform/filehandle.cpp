/*
 * Wraps a POSIX descriptor in FileHandle and adds whole-buffer reads and writes, reads that skip
 * holes, and helpers that open or delete a name inside an open folder. Failures are reported as
 * std::error_code through an optional why pointer, by way of Failed. SetWriteFaultBeneath arms a
 * process-wide fault that makes WriteAll fail with a chosen errno for files under a folder whose
 * names start with a prefix. A per-thread string records a description of a failed file operation
 * for later messages.
 */
#include "platform/filehandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace plat {

// Store a cause only when the caller passed why, and return false so callers can return the call
// directly.
bool Failed(std::error_code* why, std::errc cause) {
  if (why) *why = std::make_error_code(cause);
  return false;
}

bool Failed(std::error_code* why, int errnoValue) {
  if (why) *why = std::error_code(errnoValue, std::generic_category());
  return false;
}

namespace {

// Per thread, so one thread's problem never overwrites another's.
thread_local std::string t_fileProblem;

struct WriteFault {
  // Read without the lock, so WriteAll pays only an atomic load while no fault is armed.
  std::atomic<bool> on{false};
  std::mutex mutex;
  std::filesystem::path folder;
  std::string namePrefix;
  // The errno value that faulted writes report.
  int error = 0;
  // 0 means writes fault at any size.
  uint64_t fromSize = 0;
};
WriteFault& TheWriteFault() {
  static WriteFault fault;
  return fault;
}

}  // namespace

// Resolves the descriptor's current path through /proc/self/fd; if the link cannot be read,
// nothing is injected.
int InjectedWriteFault(int fd) {
  WriteFault& fault = TheWriteFault();
  if (!fault.on.load(std::memory_order_acquire)) return 0;
  char link[48];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::read_symlink(link, ec);
  if (ec) return 0;
  std::lock_guard<std::mutex> lock(fault.mutex);
  if (fault.folder.empty()) return 0;
  const std::filesystem::path rel = file.lexically_relative(fault.folder);
  // Only files strictly beneath the folder: a relative path that is empty, ".", or starts with
  // ".." lies outside it.
  if (rel.empty() || *rel.begin() == ".." || *rel.begin() == ".") return 0;
  if (!file.filename().string().starts_with(fault.namePrefix)) return 0;
  struct stat st {};
  // A write is refused only once the file already holds fromSize bytes, so with fromSize 4096 a
  // write starting at 4000 still succeeds. If fstat fails, the fault applies.
  if (fault.fromSize && ::fstat(fd, &st) == 0 && uint64_t(st.st_size) < fault.fromSize) return 0;
  return fault.error;
}

void SetFileProblem(std::string_view what, const std::filesystem::path& path, const std::error_code& why) {
  SetFileProblem(what, path, why.message());
}

// Formats "what path: why", replacing any earlier problem on this thread.
void SetFileProblem(std::string_view what, const std::filesystem::path& path, std::string_view why) {
  t_fileProblem.assign(what);
  t_fileProblem += ' ';
  t_fileProblem += path.string();
  t_fileProblem += ": ";
  t_fileProblem += why;
}

std::string FileProblem() { return t_fileProblem; }

void ClearFileProblem() { t_fileProblem.clear(); }

void SetWriteFaultBeneath(const std::filesystem::path& folder, int error, std::string_view namePrefix,
                          uint64_t fromSize) {
  WriteFault& fault = TheWriteFault();
  std::lock_guard<std::mutex> lock(fault.mutex);
  std::error_code ec;
  // Canonicalised so that it compares with the resolved /proc paths; an empty folder disarms the
  // fault.
  fault.folder = folder.empty() ? folder : std::filesystem::weakly_canonical(folder, ec);
  fault.namePrefix.assign(namePrefix);
  fault.error = error;
  fault.fromSize = fromSize;
  // Release pairs with the acquire load in InjectedWriteFault.
  fault.on.store(!folder.empty(), std::memory_order_release);
}

namespace {

// A single name with no slash, so openat and unlinkat act on an entry of the folder itself.
bool IsOneComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Keeps fd only when it is a regular file; clears O_NONBLOCK.
FileHandle TakeRegular(int fd, std::error_code* why) {
  // O_NONBLOCK lets the open return at once for a FIFO or device. A descriptor that is not a
  // regular file is closed and reported as invalid_argument.
  FileHandle f;
  if (fd < 0) {
    Failed(why, errno);
    return f;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Failed(why, std::errc::invalid_argument);
    ::close(fd);
    return f;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileHandle::Adopt(fd);
}

}  // namespace

// slot_ stores fd + 1, so 0 stands for no descriptor and a default handle is closed. A negative fd
// gives a closed handle.
FileHandle FileHandle::Adopt(int fd) {
  FileHandle f;
  if (fd >= 0) f.slot_ = fd + 1;
  return f;
}

// Closes this handle's descriptor before taking the other's; moving a handle into itself does
// nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    slot_ = other.slot_;
    other.slot_ = 0;
  }
  return *this;
}

FileHandle FileHandle::CreateNew(const std::filesystem::path& path, std::error_code* why) {
  FileHandle f;
  // O_EXCL with O_NOFOLLOW fails if anything already has the name, a link included; the new file
  // is owner-only.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, 0600);
  if (fd >= 0) f.slot_ = fd + 1;
  else Failed(why, errno);
  return f;
}

// Reports no cause; failure is a closed handle.
FileHandle FileHandle::OpenExisting(const std::filesystem::path& path, bool write, bool append) {
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (write ? O_RDWR : O_RDONLY);
  if (write && append) flags |= O_APPEND;
  return TakeRegular(::open(path.c_str(), flags), nullptr);
}

FileHandle FileHandle::OpenForRead(const std::filesystem::path& path, Links links, std::error_code* why) {
  // kRefuse adds O_NOFOLLOW, which refuses a link only in the last path component.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  return TakeRegular(::open(path.c_str(), flags), why);
}

FileHandle FileHandle::OpenForAppendIn(const FileHandle& folder, const std::string& name, unsigned mode,
                                       std::error_code* why) {
  if (!folder || !IsOneComponent(name)) {
    Failed(why, std::errc::invalid_argument);
    return {};
  }
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  return TakeRegular(::openat(folder.Descriptor(), name.c_str(), flags, mode_t(mode)), why);
}

// Loops until every byte is written. A write of 0 bytes is reported as io_error instead of retried
// forever, and an armed fault is checked once per nonempty call.
bool FileHandle::WriteAll(const void* data, size_t size, std::error_code* why) {
  if (!IsOpen()) return Failed(why, std::errc::bad_file_descriptor);
  if (size > 0)
    if (const int injected = InjectedWriteFault(Descriptor())) return Failed(why, injected);
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(Descriptor(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(why, errno);
    if (n == 0) return Failed(why, std::errc::io_error);
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Returns fewer than size bytes only at end of file, and -1 on an error even if some bytes had
// already arrived.
int64_t FileHandle::Read(void* data, size_t size) {
  if (!IsOpen()) return -1;
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(Descriptor(), p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

// Reads at the current position and then moves it past the bytes read. A descriptor with no
// position falls back to a plain Read.
int64_t FileHandle::ReadSparse(void* data, size_t size) {
  const int64_t start = Position();
  if (start < 0) return Read(data, size);
  const int64_t got = ReadSparseAt(uint64_t(start), data, size);
  return got >= 0 && Seek(start + got) ? got : -1;
}

namespace {

// Reads up to size bytes at offset, repeating until end of file; the count
// read, or -1 on an error.
int64_t ReadUpTo(int fd, char* p, size_t size, int64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, off_t(offset + int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

}  // namespace

// Zeroes holes without reading them: SEEK_DATA finds the next data, the gap before it is zeroed,
// and SEEK_HOLE bounds the run that is read. Offset and size are capped at INT64_MAX/2 so that
// start plus size cannot overflow.
int64_t FileHandle::ReadSparseAt(uint64_t offset, void* data, size_t size) {
  if (!IsOpen() || offset > uint64_t(INT64_MAX / 2)) return -1;
  const int fd = Descriptor();
  const int64_t start = int64_t(offset), fileSize = Size();
  char* p = static_cast<char*>(data);
  size = std::min<size_t>(size, INT64_MAX / 2);
  // When the size is unknown the loop is skipped, and the plain read below does all the work.
  const int64_t limit = fileSize < 0 ? start : std::min<int64_t>(start + int64_t(size), fileSize);
  int64_t at = start;
  while (at < limit) {
    const off_t dataAt = ::lseek(fd, off_t(at), SEEK_DATA);
    // No data past `at`: the rest up to the size is a hole.
    const int64_t from = dataAt >= 0 ? std::min<int64_t>(dataAt, limit) : errno == ENXIO ? limit : -1;
    // Other lseek errors mean holes cannot be told here; the plain read below takes over.
    if (from < 0) break;
    std::memset(p + (at - start), 0, size_t(from - at));
    at = from;
    if (at == limit) break;
    const off_t holeAt = ::lseek(fd, off_t(at), SEEK_HOLE);
    // A hole offset not past at gives no bound, so the data run is taken to reach the limit.
    const int64_t to = holeAt > at ? std::min<int64_t>(holeAt, limit) : limit;
    const int64_t got = ReadUpTo(fd, p + (at - start), size_t(to - at), at);
    if (got < 0) return -1;
    at += got;
    if (at < to) return at - start;  // the file shrank
  }
  // The rest, and all of it where holes cannot be told, read plainly.
  if (size_t(at - start) == size) return at - start;
  const int64_t rest = ReadUpTo(fd, p + (at - start), size - size_t(at - start), at);
  return rest < 0 ? -1 : at - start + rest;
}

// All or nothing: end of file before size bytes is io_error. pread leaves the file position where
// it was.
bool FileHandle::ReadAt(uint64_t offset, void* data, size_t size, std::error_code* why) const {
  if (!IsOpen()) return Failed(why, std::errc::bad_file_descriptor);
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(Descriptor(), p + done, size - done, off_t(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(why, errno);
    if (n == 0) return Failed(why, std::errc::io_error);
    done += size_t(n);
  }
  return true;
}

// Refuses at once when the bytes left already exceed maxBytes, then reads in chunks until a short
// read marks end of file.
std::optional<std::string> FileHandle::ReadToEnd(size_t maxBytes, std::error_code* why) {
  if (!IsOpen()) {
    Failed(why, std::errc::bad_file_descriptor);
    return std::nullopt;
  }
  const int64_t size = Size(), at = Position();
  if (size >= 0 && at >= 0 && size > at && uint64_t(size - at) > maxBytes) {
    Failed(why, std::errc::file_too_large);
    return std::nullopt;
  }
  std::string bytes;
  try {
    // One byte more than expected, so that a file that grew is noticed.
    const size_t expected = size > at && at >= 0 ? size_t(size - at) : 0;
    // The first chunk is expected + 1 bytes and later ones at least 64 KiB. With 10 bytes left, 11
    // are asked for, 10 arrive and the loop ends in one pass.
    for (size_t want = expected + 1;; want = std::max<size_t>(want, 65536)) {
      const size_t before = bytes.size();
      bytes.resize(before + want);
      const int64_t n = Read(bytes.data() + before, want);
      if (n < 0) {
        // errno still holds the cause from Read's failed call.
        Failed(why, errno);
        return std::nullopt;
      }
      bytes.resize(before + size_t(n));
      // Checked again as bytes arrive, because the file may have grown or its size was unknown.
      if (bytes.size() > maxBytes) {
        Failed(why, std::errc::file_too_large);
        return std::nullopt;
      }
      if (size_t(n) < want) return bytes;
    }
  } catch (const std::bad_alloc&) {
    Failed(why, std::errc::not_enough_memory);
    return std::nullopt;
  }
}

// The permission bits, including the setuid, setgid and sticky bits; -1 when closed or when fstat
// fails.
int FileHandle::Permissions() const {
  struct stat st{};
  if (!IsOpen() || ::fstat(Descriptor(), &st) != 0) return -1;
  return int(st.st_mode & 07777);
}

// True only when the position lands exactly on offset; a negative offset is refused.
bool FileHandle::Seek(int64_t offset) {
  return IsOpen() && offset >= 0 && ::lseek(Descriptor(), off_t(offset), SEEK_SET) == off_t(offset);
}

bool FileHandle::SeekBy(int64_t delta) { return IsOpen() && ::lseek(Descriptor(), off_t(delta), SEEK_CUR) >= 0; }

bool FileHandle::SeekToEnd() { return IsOpen() && ::lseek(Descriptor(), 0, SEEK_END) >= 0; }

// -1 for a closed handle or a descriptor that cannot seek.
int64_t FileHandle::Position() const { return IsOpen() ? int64_t(::lseek(Descriptor(), 0, SEEK_CUR)) : -1; }

int64_t FileHandle::Size() const {
  struct stat st{};
  if (!IsOpen() || ::fstat(Descriptor(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

// slot_ is cleared before close, so the handle counts as closed even when close fails. Returns
// false for a handle that is already closed.
bool FileHandle::Close() {
  if (!IsOpen()) return false;
  int fd = Descriptor();
  slot_ = 0;
  return ::close(fd) == 0;
}

// An empty path is refused; unlink removes a link itself, never its target.
bool DeleteFileAt(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool DeleteFileIn(const FileHandle& folder, const std::string& name, std::error_code* why) {
  if (!folder || !IsOneComponent(name)) return Failed(why, std::errc::invalid_argument);
  // errno from unlinkat is still intact when Failed reads it.
  return ::unlinkat(folder.Descriptor(), name.c_str(), 0) == 0 || Failed(why, errno);
}

// links decides whether a link in the last component is followed or refused; the result is capped
// at maxBytes.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path, size_t maxBytes, Links links,
                                         std::error_code* why) {
  FileHandle file = FileHandle::OpenForRead(path, links, why);
  if (!file) return std::nullopt;
  return file.ReadToEnd(maxBytes, why);
}

}  // namespace plat
