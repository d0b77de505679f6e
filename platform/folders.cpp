#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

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
fs::path ColourFolder() { return RootFolder() / "color"; }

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

namespace {

// Why an existing folder may not serve as a private one; nullptr when it may.
const char* UnsafeReason(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a link";
  if (st.st_uid != ::geteuid()) return "belongs to another user";
  if (st.st_mode & 077) return "is open to other users (its mode allows group or other access)";
  return nullptr;
}

[[noreturn]] void StopForUnsafeFolder(const fs::path& folder, const char* reason) {
  const std::string text = "v350: the private folder " + folder.string() + " " + reason +
                           "; remove it or make it yours with mode 0700, then start again\n";
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, text.data(), text.size());
  ::_exit(1);
}

}  // namespace

bool MakePrivateFolder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path() && !fs::exists(folder.parent_path(), ec)) {
    if (!MakePrivateFolder(folder.parent_path())) return false;
  }
  if (::mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) return false;
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode)) return (errno = ENOTDIR, false);
  // Someone else's folder, or one others can write to, could hold a planted
  // socket or file: never use it, and never change it.
  if (const char* reason = UnsafeReason(st)) StopForUnsafeFolder(folder, reason);
  return true;
}

bool EnsureMachineFolders() {
  bool ok = MakePrivateFolder(RootFolder());
  for (const auto& f : {SystemFolder(), SpoolFolder(), RegistryFolder(), PublicFolder(), ColourFolder()})
    ok = MakePrivateFolder(f) && ok;
  return ok;
}

}  // namespace plat
