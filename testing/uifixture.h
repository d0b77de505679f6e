// A fresh stand-in machine with the UI plug-in and the resource library
// (and, when asked, the colour adjustment library) copied into a temporary
// driver folder, and printer queues to open sheets on.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/types.h"

namespace vtest {

class UiMachine {
 public:
  explicit UiMachine(bool colourLibrary = false);
  ~UiMachine();
  UiMachine(const UiMachine&) = delete;
  UiMachine& operator=(const UiMachine&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& Scratch() const { return temp_.path(); }
  std::filesystem::path DriverFolder() const { return temp_.path() / "driver"; }
  std::filesystem::path PluginPath() const { return DriverFolder() / "libTavrolinUI.so"; }

  struct Queue {
    bool connection = false;   // a connection to another computer's printer
    bool userMayManage = true;
    std::vector<BYTE> devMode;  // stored settings; empty: none
  };
  // A queue on a USB port.
  bool AddPrinter(const std::u16string& name, const Queue& queue);
  bool AddPrinter(const std::u16string& name) { return AddPrinter(name, Queue()); }
  // The queue's stored settings (public DEVMODE with its private part).
  std::vector<BYTE> StoredDevMode(const std::u16string& name) const;

 private:
  plat::TempFolderGuard temp_;
  std::string savedRoot_, savedRuntime_;
  bool hadRoot_ = false, hadRuntime_ = false, ok_ = false;
};

}  // namespace vtest
