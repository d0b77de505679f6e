#include "platform/tempfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/filehandle.h"
#include "platform/foldertree.h"

namespace fs = std::filesystem;

namespace plat {

fs::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  return fs::path(tmp && *tmp ? tmp : "/tmp");
}

fs::path MakePrivateTempFolder(const std::string& prefix) {
  std::string pattern = (TempFolder() / (prefix + "XXXXXX")).string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) return {};
  return fs::path(buffer.data());
}

int CreateExclusiveFile(const fs::path& path) {
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_RDWR, 0600);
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
