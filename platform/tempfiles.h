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

// Replaces `path` whole with `bytes`: written to a hidden file beside it
// (".NAME.XXXXXX", created exclusively with `mode`), synced when `sync`,
// then renamed over it. Only a regular file or a new name is replaced
// (ReplaceRefusal; errno ELOOP for a link, EISDIR for a folder, EINVAL for
// anything else). `ownFile`: a file the program names itself (a preview
// sample): a link planted in its place is replaced, never followed. On
// failure the hidden file is removed and `path` keeps what it had; errno
// tells why.
bool ReplaceFileContents(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0600,
                         bool sync = false, bool ownFile = false);

// Why ReplaceFileContents(path) failed with `error` (its errno): the
// refusal, else the system's reason.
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
