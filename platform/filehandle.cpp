#include "platform/filehandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    slot_ = other.slot_;
    other.slot_ = 0;
  }
  return *this;
}

FileHandle FileHandle::CreateNew(const std::filesystem::path& path) {
  FileHandle f;
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, 0600);
  if (fd >= 0) f.slot_ = fd + 1;
  return f;
}

FileHandle FileHandle::OpenExisting(const std::filesystem::path& path, bool write, bool append) {
  FileHandle f;
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (write ? O_RDWR : O_RDONLY);
  if (write && append) flags |= O_APPEND;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) return f;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return f;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  f.slot_ = fd + 1;
  return f;
}

bool FileHandle::WriteAll(const void* data, size_t size) {
  if (!IsOpen()) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(Descriptor(), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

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

bool FileHandle::Seek(int64_t offset) {
  return IsOpen() && offset >= 0 && ::lseek(Descriptor(), off_t(offset), SEEK_SET) == off_t(offset);
}

bool FileHandle::SeekBy(int64_t delta) { return IsOpen() && ::lseek(Descriptor(), off_t(delta), SEEK_CUR) >= 0; }

bool FileHandle::SeekToEnd() { return IsOpen() && ::lseek(Descriptor(), 0, SEEK_END) >= 0; }

int64_t FileHandle::Position() const { return IsOpen() ? int64_t(::lseek(Descriptor(), 0, SEEK_CUR)) : -1; }

int64_t FileHandle::Size() const {
  struct stat st{};
  if (!IsOpen() || ::fstat(Descriptor(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool FileHandle::Close() {
  if (!IsOpen()) return false;
  int fd = Descriptor();
  slot_ = 0;
  return ::close(fd) == 0;
}

bool DeleteFileAt(const std::filesystem::path& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

}  // namespace plat
