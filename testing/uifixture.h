// A fresh stand-in machine with the UI plug-in and the resource library
// (and, when asked, the colour adjustment library) copied into a temporary
// driver folder, and printer queues to open sheets on.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/types.h"
#include "platform/unidrv/printoemui.h"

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

  // The plug-in's copy loaded by full path in this process, and its entries.
  bool Load();
  void Unload();  // also at the end
  // An object of `clsid` through the class factory, as IPrintOemUI2.
  IPrintOemUI2* Create(REFCLSID clsid);
  PFN_DllGetClassObject getClass = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;

 private:
  HMODULE module_ = nullptr;
  plat::TempFolderGuard temp_;
  std::string savedRoot_, savedRuntime_;
  bool hadRoot_ = false, hadRuntime_ = false, ok_ = false;
};

// Waits in real time, generously bounded, until `done` holds; false when it
// never did.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30));

}  // namespace vtest
