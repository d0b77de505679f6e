// Private temporary folders and files: folders made with mkdtemp (0700),
// files created exclusively without following links (0600).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace plat {

// The system's temporary folder ($TMPDIR, else /tmp).
std::filesystem::path TempFolder();

// Makes a new private folder "<prefix>XXXXXX" in the temporary folder;
// empty on failure (the cause in `why` when asked).
std::filesystem::path MakePrivateTempFolder(const std::string& prefix, std::error_code* why = nullptr);

// Opens a new file with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, mode 0600.
// Returns the descriptor, or -1 (a planted file or link is refused).
int CreateExclusiveFile(const std::filesystem::path& path);

// Why `path` may not be replaced by a new file: empty when it names a
// regular file or nothing yet; else what it is ("it is a symbolic link...",
// "it is a FIFO...", a device, a socket, a folder). A link is not followed:
// its target is not the name given.
std::string ReplaceRefusal(const std::filesystem::path& path);

// As a mode for ReplaceFileContents: a file the user names. A new one gets
// 0666 less the umask, as a shell's `>` gives.
constexpr unsigned kUserFileMode = ~0u;

// A replacement of a file written beside it first and put in place by
// Commit, so that several files can be replaced all or none.
//
// Only a regular file or a new name is replaced (ReplaceRefusal; errno
// ELOOP for a link, EISDIR for a folder, EINVAL for anything else); a file
// the user may not write (no write permission for them, or no write bit at
// all for root) is refused with EACCES and left as it is. The new bytes go
// to a hidden file beside it (".NAME.XXXXXX", the name shortened to what the
// file system takes), then renamed over it; it keeps the file's mode, and
// its owner and group where the user may set them. A new file gets `mode`
// (kUserFileMode: 0666 less the umask). A file with more than one name
// (a hard link) is written in place, its space reserved first, so that
// every name keeps seeing it. `ownFile`: a file the program names itself (a
// preview sample): a link planted in its place is replaced, never followed.
// Nothing changes until Commit; a replacement neither committed nor
// committed successfully leaves no hidden file behind. errno tells why a
// step failed.
class FileReplacement {
 public:
  FileReplacement() = default;
  ~FileReplacement() { Discard(); }
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&& other) noexcept;

  bool Prepare(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600, bool sync = false,
               bool ownFile = false);
  bool Commit();
  void Discard();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, temp_;
  std::string inPlaceBytes_;
  int inPlaceFd_ = -1;
  bool sync_ = false;
};

// Replaces `path` whole with `bytes` (FileReplacement's rules). On failure
// `path` keeps what it had and nothing is left beside it; errno tells why.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600,
                         bool sync = false, bool ownFile = false);

// Why ReplaceFileContents(path) failed with `error` (its errno): the
// refusal; for a permission fault whether the file or its folder is the
// cause; else the system's reason.
std::string ReplaceFailure(const std::filesystem::path& path, int error);

// Removes a file or a folder tree beneath its parent folder as
// RemoveTreeBeneath does (foldertree.h); a link is removed itself. True
// when nothing stayed (also when nothing was there).
bool RemoveTree(const std::filesystem::path& path, std::error_code* why = nullptr);

// A private temporary folder removed with everything in it on destruction.
class TempFolderGuard {
 public:
  explicit TempFolderGuard(const std::string& prefix = "v350-") : path_(MakePrivateTempFolder(prefix)) {}
  ~TempFolderGuard() {
    if (!path_.empty()) RemoveTree(path_);
  }
  TempFolderGuard(const TempFolderGuard&) = delete;
  TempFolderGuard& operator=(const TempFolderGuard&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool ok() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace plat
