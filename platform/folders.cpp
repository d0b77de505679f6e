#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace fs = std::filesystem;

namespace plat {

fs::path RootFolder() {
  if (const char* root = std::getenv("V350_ROOT"); root && *root) return fs::path(root);
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return fs::path(xdg) / "v350";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "v350";
}

fs::path SystemFolder() { return RootFolder() / "system"; }
fs::path SpoolFolder() { return RootFolder() / "spool"; }
fs::path RegistryFolder() { return RootFolder() / "registry"; }
fs::path PublicFolder() { return RootFolder() / "public"; }
fs::path ColorFolder() { return RootFolder() / "color"; }

fs::path RuntimeFolder() {
  fs::path folder;
  // A test's own root keeps its runtime state private to that root.
  const char* root = std::getenv("V350_ROOT");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if ((!root || !*root) && xdg && *xdg)
    folder = fs::path(xdg) / "v350";
  else
    folder = RootFolder() / "run";
  MakePrivateFolder(folder);
  return folder;
}

bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path() && !fs::exists(folder.parent_path(), ec)) {
    if (!MakePrivateFolder(folder.parent_path())) return false;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode);
}

bool EnsureMachineFolders() {
  bool ok = MakePrivateFolder(RootFolder());
  for (const auto& f : {SystemFolder(), SpoolFolder(), RegistryFolder(), PublicFolder(), ColorFolder()})
    ok = MakePrivateFolder(f) && ok;
  return ok;
}

}  // namespace plat
