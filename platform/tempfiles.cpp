#include "platform/tempfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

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

bool RemoveTree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);  // does not follow links
  return !ec && !fs::exists(fs::symlink_status(path, ec));
}

}  // namespace plat
