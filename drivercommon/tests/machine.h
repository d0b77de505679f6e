// A fresh stand-in machine root for one test.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "platform/tempfiles.h"

namespace dc::test {

// Points V350_ROOT at a "machine" folder inside a temporary folder for the object's lifetime. It
// resets environment overrides and the reported Windows version on entry and exit, and on exit
// restores the earlier value or unsets it.
class FreshMachine {
 public:
  FreshMachine() {
    if (const char* old = std::getenv("V350_ROOT")) saved_ = old, hadRoot_ = true;
    ::setenv("V350_ROOT", (folder_.path() / "machine").c_str(), 1);
    plat::EnsureMachineFolders();
    plat::ClearEnvironmentOverrides();
    plat::SetWindowsVersion(0, 0);
  }
  ~FreshMachine() {
    plat::ClearEnvironmentOverrides();
    plat::SetWindowsVersion(0, 0);
    if (hadRoot_)
      ::setenv("V350_ROOT", saved_.c_str(), 1);
    else
      ::unsetenv("V350_ROOT");
  }
  // Copying is disabled so the variable cannot be restored twice.
  FreshMachine(const FreshMachine&) = delete;
  FreshMachine& operator=(const FreshMachine&) = delete;
  std::filesystem::path root() const { return folder_.path() / "machine"; }
  std::filesystem::path scratch() const { return folder_.path(); }

 private:
  plat::TempFolderGuard folder_;
  std::string saved_;
  bool hadRoot_ = false;
};

}  // namespace dc::test
