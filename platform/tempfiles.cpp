/*
 * Makes private temporary folders and files, and replaces file contents so that a failure leaves
 * the old file as it was. FileReplacement::Prepare checks what the path names. It then either
 * writes the bytes to a hidden exclusive file beside the path or, for a file with several hard
 * links, opens the file and reserves space. Commit then renames the hidden file over the path or
 * writes in place, and Discard undoes whatever Prepare left. ReplaceRefusal and ReplaceFailure
 * turn the same checks into messages, and RemoveTree resolves a path before handing it to
 * RemoveTreeBeneath.
 */
#include "platform/tempfiles.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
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
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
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

namespace {

// 0 when the user may write the regular file `path`, else the errno to fail
// with. Root may write any file, but a file without a write bit is
// read-only for everyone, as it is on Windows.
int WriteDenied(const fs::path& path, const struct stat& st) {
  // For root the write bits decide: mode 0444 gives EACCES, 0644 gives 0.
  if (::geteuid() == 0) return (st.st_mode & 0222) ? 0 : EACCES;
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

bool WriteAll(int fd, std::string_view bytes, bool at) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = at ? ::pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(done))
                         : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write that accepts nothing would loop forever, so it is reported as a full disk.
    if (n == 0) return (errno = ENOSPC, false);
    done += size_t(n);
  }
  return true;
}

// Creates ".NAME.XXXXXX" beside `path` exclusively with `mode` (less the
// umask); NAME is cut so that the whole fits the folder's name limit.
int CreateBeside(const fs::path& path, mode_t mode, std::string& temp) {
  const fs::path folder = FolderOf(path);
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // A failing pathconf (-1) or an implausibly small limit falls back to 255.
  if (limit < 16) limit = 255;
  std::string base = path.filename().string();
  // The name is "." + base + "." + six letters, eight bytes more than base: with a limit of 255,
  // base keeps at most 247 bytes.
  if (base.size() > size_t(limit) - 8) base.resize(size_t(limit) - 8);
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
    std::string name = "." + base + ".";
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    temp = (path.has_parent_path() ? (folder / name) : fs::path(name)).string();
    const int fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_WRONLY, mode);
    // Only a name clash is retried; success or any other failure returns at once, with errno as
    // open left it.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

std::string ReplaceFailure(const fs::path& path, int error) {
  if (std::string refused = ReplaceRefusal(path); !refused.empty()) return refused;
  if (error == EACCES || error == EPERM) {
    struct stat st {};
    // The file is blamed first when it is a regular file the user may not write. Otherwise the
    // folder is blamed, since it needs write and search rights for the hidden file and the rename.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && WriteDenied(path, st) != 0)
      return ::geteuid() == 0 ? "it is read-only (no write permission for anyone)"
                              : "you have no permission to write it (it is read-only for you)";
    const fs::path folder = FolderOf(path);
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 && errno == EACCES)
      return "its folder " + folder.string() +
             " is not writable for you (Permission denied): the file is replaced through a new file beside it";
  }
  return std::strerror(error);
}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept { *this = std::move(other); }

FileReplacement& FileReplacement::operator=(FileReplacement&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    temp_ = std::move(other.temp_);
    inPlaceBytes_ = std::move(other.inPlaceBytes_);
    // The moved-from object keeps no descriptor and no hidden name, so its destructor neither
    // closes nor unlinks what this one now owns.
    inPlaceFd_ = std::exchange(other.inPlaceFd_, -1);
    sync_ = other.sync_;
    other.temp_.clear();
  }
  return *this;
}

bool FileReplacement::Prepare(const fs::path& path, std::string_view bytes, unsigned mode, bool sync, bool ownFile) {
  Discard();
  // Renaming over a device, FIFO or socket would replace it with a file; a
  // link would be replaced rather than the file it names.
  struct stat st {};
  const bool exists = ::lstat(path.c_str(), &st) == 0;
  // With ownFile a link passes as a non-regular name, and the hidden file is later renamed over
  // the link itself.
  if (exists && !S_ISREG(st.st_mode) && !(ownFile && S_ISLNK(st.st_mode))) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const bool regular = exists && S_ISREG(st.st_mode);
  if (regular) {
    if (const int denied = WriteDenied(path, st)) {
      errno = denied;
      return false;
    }
  }
  sync_ = sync;
  if (regular && st.st_nlink > 1) {
    // Every name of the file sees the new bytes: written in place at
    // Commit, with the space reserved now so that a full disk is met here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {};
    int why = 0;
    // FALLOC_FL_KEEP_SIZE reserves blocks without changing the length; a file system that cannot
    // reserve is let through.
    if (::fstat(fd, &opened) != 0) why = errno;
    else if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) why = EAGAIN;
    else if (!bytes.empty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
             errno != EOPNOTSUPP && errno != ENOSYS)
      why = errno;
    if (why) {
      ::close(fd);
      errno = why;
      return false;
    }
    inPlaceBytes_.assign(bytes);
    inPlaceFd_ = fd;
    path_ = path;
    return true;
  }
  std::string temp;
  // A new file named with kUserFileMode is opened 0666, so that the umask applies. Every other
  // file starts at 0600 and gets its final mode from fchmod, which ignores the umask.
  const bool byUmask = !regular && mode == kUserFileMode;
  const int fd = CreateBeside(path, byUmask ? 0666 : 0600, temp);
  if (fd < 0) return false;
  bool ok = true;
  // If fchown of both ids is refused, the group alone is tried; if that fails too, the hidden file
  // keeps the user's ids and Prepare goes on.
  if (regular) {
    // The file's owner and group where the user may set them, then its mode
    // (a change of owner clears set-id bits).
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, uid_t(-1), st.st_gid);
    ok = ::fchmod(fd, st.st_mode & 07777) == 0;
  } else if (!byUmask) {
    ok = ::fchmod(fd, mode_t(mode)) == 0;
  }
  ok = ok && WriteAll(fd, bytes, false);
  ok = ok && (!sync || ::fsync(fd) == 0);
  // close runs even after a failure, and a failing close fails the step.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    const int why = errno;
    ::unlink(temp.c_str());
    errno = why;
    return false;
  }
  temp_ = temp;
  path_ = path;
  return true;
}

bool FileReplacement::Commit() {
  if (inPlaceFd_ >= 0) {
    bool ok = WriteAll(inPlaceFd_, inPlaceBytes_, true);
    // Truncating after the write cuts off the old tail: 10 new bytes over a 100-byte file leave a
    // 10-byte file.
    ok = ok && ::ftruncate(inPlaceFd_, off_t(inPlaceBytes_.size())) == 0;
    ok = ok && (!sync_ || ::fsync(inPlaceFd_) == 0);
    const int why = errno;
    Discard();
    errno = why;
    return ok;
  }
  // No hidden file means Commit without a successful Prepare, or a second Commit.
  if (temp_.empty()) {
    errno = EINVAL;
    return false;
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int why = errno;
    Discard();
    errno = why;
    return false;
  }
  // The hidden name is gone after rename; clearing it keeps Discard from unlinking anything that
  // later takes that name.
  temp_.clear();
  return true;
}

void FileReplacement::Discard() {
  // errno is restored, so Discard can run in failure paths without hiding their cause.
  const int saved = errno;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  if (inPlaceFd_ >= 0) ::close(inPlaceFd_);
  inPlaceFd_ = -1;
  inPlaceBytes_.clear();
  errno = saved;
}

bool ReplaceFileContents(const fs::path& path, std::string_view bytes, unsigned mode, bool sync, bool ownFile) {
  FileReplacement replacement;
  return replacement.Prepare(path, bytes, mode, sync, ownFile) && replacement.Commit();
}

bool RemoveTree(const fs::path& path, std::error_code* why) {
  std::error_code ec;
  fs::path full = fs::absolute(path, ec).lexically_normal();
  if (ec || full.empty()) return Failed(why, std::errc::invalid_argument);
  // A path such as "/x/a/b/" normalizes with an empty filename; taking its parent gives "/x/a/b".
  if (!full.has_filename()) full = full.parent_path();
  std::error_code cause;
  if (RemoveTreeBeneath(full.parent_path(), full, &cause)) return true;
  // A missing entry counts as success only when not even a dangling link stands there, since
  // symlink_status does not follow links.
  if (cause == std::errc::no_such_file_or_directory && !fs::exists(fs::symlink_status(full, ec))) return true;
  if (why) *why = cause;
  return false;
}

}  // namespace plat
