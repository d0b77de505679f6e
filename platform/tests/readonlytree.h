// Test support: a folder tree nobody may write, as on a read-only disk.
// Every folder and file beneath loses its write bits while the object lives.
// Root writes past them, so as root the calling thread also gives up
// overriding file modes meanwhile, and the programs it starts get no
// capabilities at all (SECBIT_NOROOT): both are per thread and given back.
#pragma once
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#ifndef SECBIT_NOROOT
#define SECBIT_NOROOT (1 << 0)
#endif

namespace testsupport {

class ReadOnlyTree {
 public:
  explicit ReadOnlyTree(const std::filesystem::path& root) {
    std::error_code ec;
    Take(root);
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink()) Take(it->path());
    ok_ = !ec && (::geteuid() != 0 || DropOverride());
  }
  ~ReadOnlyTree() {
    if (dropped_) {
      ::prctl(PR_SET_SECUREBITS, securebits_, 0, 0, 0);
      Capabilities(true, saved_);
    }
    for (auto it = modes_.rbegin(); it != modes_.rend(); ++it) ::chmod(it->first.c_str(), it->second);
  }
  ReadOnlyTree(const ReadOnlyTree&) = delete;
  ReadOnlyTree& operator=(const ReadOnlyTree&) = delete;

  bool ok() const { return ok_; }

 private:
  void Take(const std::filesystem::path& p) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0) return;
    modes_.emplace_back(p, st.st_mode & 07777);
    ::chmod(p.c_str(), st.st_mode & 07555);
  }
  static bool Capabilities(bool set, __user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
  }
  bool DropOverride() {
    if (!Capabilities(false, saved_)) return false;
    const int bits = ::prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
    if (bits < 0 || ::prctl(PR_SET_SECUREBITS, bits | SECBIT_NOROOT, 0, 0, 0) != 0) return false;
    securebits_ = bits;
    __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
    less[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    dropped_ = true;
    return Capabilities(true, less);
  }

  std::vector<std::pair<std::filesystem::path, mode_t>> modes_;
  __user_cap_data_struct saved_[2]{};
  int securebits_ = 0;
  bool dropped_ = false;
  bool ok_ = false;
};

}  // namespace testsupport
