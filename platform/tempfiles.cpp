#include "platform/tempfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/filehandle.h"
#include "platform/foldertree.h"

namespace fs = std::filesystem;

namespace plat {

fs::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp");
}

fs::path MakePrivateTempFolder(const std::string& prefix, std::error_code* why) {
  std::string pattern = (TempFolder() / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) {
    Failed(why, errno);
    return {};
  }
  return fs::path(buffer.data());
}

int CreateExclusiveFile(const fs::path& path) {
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, 0600);
}

std::string ReplaceRefusal(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};  // a new name, or a fault the write reports
  switch (st.st_mode & S_IFMT) {
    case S_IFREG: return {};
    case S_IFLNK: return "it is a symbolic link (not followed): name the file itself, or remove the link";
    case S_IFDIR: return "it is a folder, not a file";
    case S_IFCHR:
    case S_IFBLK: return "it is a device, not a regular file";
    case S_IFIFO: return "it is a FIFO (named pipe), not a regular file";
    case S_IFSOCK: return "it is a socket, not a regular file";
    default: return "it is not a regular file";
  }
}

std::string ReplaceFailure(const fs::path& path, int error) {
  if (std::string refused = ReplaceRefusal(path); !refused.empty()) return refused;
  return std::strerror(error);
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes, unsigned mode, bool sync, bool ownFile) {
  // Renaming over a device, FIFO or socket would replace it with a file; a
  // link would be replaced rather than the file it names.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !(ownFile && S_ISLNK(st.st_mode))) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  std::string name(1, '.');
  name += path.filename().string();
  name += ".XXXXXX";
  std::string temp = (path.parent_path() / name).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, mode_t(mode)) == 0;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    else if (n == 0) ok = (errno = ENOSPC, false);
    else done += size_t(n);
  }
  ok = ok && (!sync || ::fsync(fd) == 0);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    const int why = errno;
    ::unlink(temp.c_str());
    errno = why;
  }
  return ok;
}

bool RemoveTree(const fs::path& path, std::error_code* why) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec).lexically_normal();
  if (ec || full.empty()) return Failed(why, std::errc::invalid_argument);
  if (!full.has_filename()) full = full.parent_path();
  std::error_code cause;
  if (RemoveTreeBeneath(full.parent_path(), full, &cause)) return true;
  if (cause == std::errc::no_such_file_or_directory && !fs::exists(fs::symlink_status(full, ec))) return true;
  if (why) *why = cause;
  return false;
}

}  // namespace plat
