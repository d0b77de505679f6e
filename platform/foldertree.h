// Folders beneath a root, walked with openat and never through a link: the
// root itself may be reached through links, nothing below it is. Failures
// are reported as filehandle.h describes.
#pragma once
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

#include "platform/filehandle.h"

namespace plat {

// Opens root/relative as a folder. `relative` is relative and holds no "."
// or ".." (errc::invalid_argument); a link below the root fails the open.
FileHandle OpenFolderBeneath(const std::filesystem::path& root, const std::filesystem::path& relative,
                             std::error_code* why = nullptr);

// Removes `path`, which must be absolute, hold no "." or ".." and lie
// strictly inside `root` (errc::invalid_argument). A link or file there is
// removed itself; a folder is emptied and removed, never following a link
// and never entering another file system (what stays there makes the removal
// fail with errc::directory_not_empty). True when the entry is gone.
bool RemoveTreeBeneath(const std::filesystem::path& root, const std::filesystem::path& path,
                       std::error_code* why = nullptr);

// The names in an open folder, "." and ".." left out; empty on failure.
std::vector<std::string> FolderEntryNames(const FileHandle& folder);

// Removes the folder `name` (one component) of an open folder when it is
// empty; a link there is not followed and stays. True when it is gone.
bool RemoveEmptyFolderIn(const FileHandle& parent, const std::string& name, std::error_code* why = nullptr);

}  // namespace plat
