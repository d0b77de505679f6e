/*
 * Reaches folders below a root one component at a time with openat and O_NOFOLLOW, so a link
 * anywhere below the root fails the walk, while the root itself is opened normally. Walk serves
 * both OpenFolderBeneath and RemoveTreeBeneath; the latter walks to the parent of its target,
 * unlinks a file or link directly, or empties a folder through EmptyFolder and then removes it.
 * Listings read a dup of the descriptor, so the caller's handle stays open after closedir.
 */
#include "platform/foldertree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace plat {

namespace {

// Folders nested deeper than this below the removed one are not entered and stay, so their
// ancestors stay too.
constexpr int kMaxFolderDepth = 128;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The path's components; false when one is "." or "..".
bool Components(const fs::path& path, std::vector<std::string>& parts) {
  // An absolute path yields a "/" component and a trailing slash an empty one; both are dropped,
  // so "/a/b/" gives {a, b}.
  for (const auto& c : path) {
    std::string s = c.string();
    if (s == "." || s == "..") return false;
    if (!s.empty() && s != "/") parts.push_back(std::move(s));
  }
  return true;
}

// Empties the open folder fd, never following links and never entering
// another file system. Entries that cannot go are left.
void EmptyFolder(int fd, dev_t device, int depth) {
  // fdopendir takes over the descriptor it is given and closedir closes it, hence the copy.
  int listFd = ::dup(fd);
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return;
  }
  // All names are read before anything is removed, so the deletions do not disturb the listing.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Links and other non-folders are unlinked themselves; an unlink that fails leaves the entry.
    if (!S_ISDIR(st.st_mode)) {
      ::unlinkat(fd, name.c_str(), 0);
      continue;
    }
    // A mount point or a folder past the depth limit is left, and the removal of its parent then
    // fails.
    if (st.st_dev != device || depth >= kMaxFolderDepth) continue;
    FileHandle sub = FileHandle::Adopt(::openat(fd, name.c_str(), kFolderFlags));
    if (!sub) continue;
    EmptyFolder(sub.Descriptor(), device, depth + 1);
    sub.Close();
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Opens root, then each of parts[first, last) beneath it without links.
FileHandle Walk(const fs::path& root, const std::vector<std::string>& parts, size_t first, size_t last,
                std::error_code* why) {
  FileHandle folder = FileHandle::Adopt(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Stops at the first open that fails; O_NOFOLLOW makes a link fail. With first equal to last the
  // root itself is returned.
  for (size_t i = first; folder && i < last; ++i)
    folder = FileHandle::Adopt(::openat(folder.Descriptor(), parts[i].c_str(), kFolderFlags));
  if (!folder) Failed(why, errno);
  return folder;
}

}  // namespace

FileHandle OpenFolderBeneath(const fs::path& root, const fs::path& relative, std::error_code* why) {
  std::vector<std::string> parts;
  if (root.empty() || relative.is_absolute() || !Components(relative, parts)) {
    Failed(why, std::errc::invalid_argument);
    return {};
  }
  return Walk(root, parts, 0, parts.size(), why);
}

bool RemoveTreeBeneath(const fs::path& root, const fs::path& path, std::error_code* why) {
  const fs::path base = root.lexically_normal();
  std::vector<std::string> parts, rootParts;
  if (!path.is_absolute() || !base.is_absolute() || !Components(path, parts) || !Components(base, rootParts))
    return Failed(why, std::errc::invalid_argument);
  // Strictly inside the root.
  if (parts.size() <= rootParts.size()) return Failed(why, std::errc::invalid_argument);
  // Example: root /srv/x gives {srv, x}; path /srv/x/a/b gives {srv, x, a, b}, the prefix matches,
  // the walk opens a below the root, and b is the entry to remove.
  for (size_t i = 0; i < rootParts.size(); ++i)
    if (parts[i] != rootParts[i]) return Failed(why, std::errc::invalid_argument);

  // Down to the entry's parent, refusing any link on the way.
  FileHandle parent = Walk(base, parts, rootParts.size(), parts.size() - 1, why);
  if (!parent) return false;
  const std::string& last = parts.back();
  struct stat above{}, st{};
  if (::fstat(parent.Descriptor(), &above) != 0 ||
      ::fstatat(parent.Descriptor(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Failed(why, errno);
  // The form == 0 || Failed yields true on success and false, with the cause stored, otherwise.
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent.Descriptor(), last.c_str(), 0) == 0 || Failed(why, errno);
  // The parent's device tells whether the entry is a mount point, which is refused.
  if (st.st_dev != above.st_dev) return Failed(why, std::errc::cross_device_link);
  FileHandle folder = FileHandle::Adopt(::openat(parent.Descriptor(), last.c_str(), kFolderFlags));
  if (!folder) return Failed(why, errno);
  // Whatever EmptyFolder leaves makes the final unlinkat fail, and its errno becomes the cause.
  EmptyFolder(folder.Descriptor(), st.st_dev, 0);
  folder.Close();
  return ::unlinkat(parent.Descriptor(), last.c_str(), AT_REMOVEDIR) == 0 || Failed(why, errno);
}

std::vector<std::string> FolderEntryNames(const FileHandle& folder) {
  std::vector<std::string> names;
  if (!folder) return names;
  int listFd = ::dup(folder.Descriptor());
  if (listFd < 0) return names;
  DIR* dir = ::fdopendir(listFd);
  if (!dir) {
    ::close(listFd);
    return names;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool RemoveEmptyFolderIn(const FileHandle& parent, const std::string& name, std::error_code* why) {
  if (!parent || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return Failed(why, std::errc::invalid_argument);
  // AT_REMOVEDIR does not follow a link and fails on it, so the link stays.
  return ::unlinkat(parent.Descriptor(), name.c_str(), AT_REMOVEDIR) == 0 || Failed(why, errno);
}

}  // namespace plat
