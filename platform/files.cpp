/*
 * Backs the Windows-style file calls with POSIX descriptors. CreateFileW turns access and
 * disposition into open flags, wraps the descriptor in a FileObject and registers it in the handle
 * table; a pipe name goes to the pipe client instead. ReadFile, WriteFile and FlushFileBuffers
 * look the handle up and call the object's virtual Read, Write or Flush, so the same calls serve
 * files and pipes. Errors reach the caller only through SetLastError, with errno values mapped to
 * a few Windows codes.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/handle_table.h"
#include "platform/pipes.h"
#include "platform/text.h"

namespace {

// Owns one descriptor from CreateFileW; the destructor closes it once the last shared reference,
// in the table or held by a caller of FindHandle, goes.
class FileObject : public plat::detail::KernelObject {
 public:
  explicit FileObject(int fd) : fd_(fd) {}
  ~FileObject() override { ::close(fd_); }

  // One read call, retried only when a signal interrupts it; a short count is success and 0 means
  // end of file. Every read error becomes ERROR_INVALID_FUNCTION.
  bool Read(void* buffer, DWORD size, DWORD* done) override {
    ssize_t n;
    do n = ::read(fd_, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      SetLastError(ERROR_INVALID_FUNCTION);
      return false;
    }
    if (done) *done = DWORD(n);
    return true;
  }

  // Loops because write may take fewer bytes than asked. A full disk is reported as
  // ERROR_NOT_ENOUGH_MEMORY and any other failure as ERROR_ACCESS_DENIED, with done holding the
  // bytes already written.
  bool Write(const void* buffer, DWORD size, DWORD* done) override {
    auto* p = static_cast<const char*>(buffer);
    DWORD total = 0;
    while (total < size) {
      ssize_t n = ::write(fd_, p + total, size - total);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (done) *done = total;
        SetLastError(errno == ENOSPC ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
        return false;
      }
      total += DWORD(n);
    }
    if (done) *done = total;
    return true;
  }

  // EINVAL means the descriptor cannot be synced, which counts as success.
  bool Flush() override { return ::fsync(fd_) == 0 || errno == EINVAL; }

 private:
  int fd_;
};

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_ACCESS_DENIED;
  }
}

}  // namespace

namespace plat {

std::filesystem::path PathFromWide(std::u16string_view path) {
  std::string s = Utf16ToUtf8(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return std::filesystem::path(s);
}

}  // namespace plat

HANDLE CreateFileW(const WCHAR* name, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  try {
    std::u16string_view wide(name);
    if (plat::IsPipeName(wide)) {
      HANDLE h = plat::detail::OpenPipeClient(wide);
      return h ? h : INVALID_HANDLE_VALUE;
    }
    // The share mode, security, flags and template arguments are not used; access with neither bit
    // set opens read-only.
    int flags = O_CLOEXEC;
    bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
    flags |= r && w ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    switch (disposition) {
      case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
      case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
      case OPEN_EXISTING: break;
      case OPEN_ALWAYS: flags |= O_CREAT; break;
      case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
      default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    auto path = plat::PathFromWide(wide);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) {
      SetLastError(ErrorFromErrno(errno));
      return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    // A folder can be opened read-only, so it is caught here, after the open, and refused.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      ::close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    // If the table cannot take the object, nothing else holds it, so its destructor closes fd.
    HANDLE h = plat::detail::AddHandle(std::make_shared<FileObject>(fd));
    if (!h) return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
  // Zeroed first so every failure reports no bytes read; a null buffer passes only with a zero
  // size.
  if (read) *read = 0;
  auto object = plat::detail::FindHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return object->Read(buffer, toRead, read) ? TRUE : FALSE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written) *written = 0;
  auto object = plat::detail::FindHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return object->Write(buffer, toWrite, written) ? TRUE : FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto object = plat::detail::FindHandle(file);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Flush() ? TRUE : FALSE;
}

DWORD GetTempPathW(DWORD size, WCHAR* buffer) {
  // RuntimeFolder and MakePrivateFolder stop the program when an existing folder there is not
  // private to this user.
  const std::filesystem::path folder = plat::RuntimeFolder() / "temp";
  if (!plat::MakePrivateFolder(folder)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::u16string path = plat::Utf8ToUtf16(folder.string() + "/");
  // Example: a 25-unit path needs 26 with the terminator; size 25 returns 26 and copies nothing,
  // size 26 copies and returns 25.
  if (!buffer || size <= path.size()) return DWORD(path.size() + 1);
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  return DWORD(path.size());
}
