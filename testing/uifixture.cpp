/*
 * Builds a temporary machine for tests of the UI plug-in. The constructor saves and replaces
 * V350_ROOT, unsets XDG_RUNTIME_DIR, creates the machine folders and copies the plug-in libraries
 * into the driver folder; the destructor unloads the module and puts both variables back. Load
 * resolves the module's two exported entry points, and Create goes through the class factory to
 * make one object. AddPrinter puts every queue on a shared USB001 port. WaitUntil polls a
 * condition every 5 ms up to a bound.
 */
#include "testing/uifixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"

namespace vtest {
namespace fs = std::filesystem;

UiMachine::UiMachine(bool colourLibrary) : temp_("v350-ui-") {
  // The previous values are kept so the destructor can restore them.
  if (const char* r = std::getenv("V350_ROOT")) savedRoot_ = r, hadRoot_ = true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = r, hadRuntime_ = true;
  ::setenv("V350_ROOT", (temp_.path() / "machine").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  // Each step is chained with &&, so after the first failure the remaining copies are skipped and
  // ok_ stays false.
  ok_ = temp_.ok() && plat::EnsureMachineFolders() && fs::create_directories(DriverFolder(), ec);
  std::vector<std::string> files{"libTavrolinUI.so", "libTavrolinRC.so"};
  if (colourLibrary) files.push_back("libTavrolinCL.so");
  for (const auto& f : files)
    ok_ = ok_ && fs::copy_file(fs::path(V350_TEST_BIN_DIR) / f, DriverFolder() / f, ec);
}

UiMachine::~UiMachine() {
  Unload();
  if (hadRoot_)
    ::setenv("V350_ROOT", savedRoot_.c_str(), 1);
  else
    ::unsetenv("V350_ROOT");
  // XDG_RUNTIME_DIR is set again only when it had a value before; otherwise it stays unset.
  if (hadRuntime_) ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
}

bool UiMachine::AddPrinter(const std::u16string& name, const Queue& queue) {
  std::vector<plat::SpoolPort> ports;
  plat::ListSpoolPorts(ports);
  bool havePort = false;
  // USB001 is added once and then shared by every printer.
  for (auto& port : ports) havePort = havePort || port.name == u"USB001";
  if (!havePort && !plat::AddSpoolPort(plat::UsbPort(u"USB001"))) return false;
  plat::SpoolPrinter p;
  p.name = name;
  p.port = u"USB001";
  p.driver = u"V350 Card Driver";
  // A queue with connection set is marked as a network printer.
  if (queue.connection) p.attributes = PRINTER_ATTRIBUTE_NETWORK;
  p.userMayManage = queue.userMayManage;
  p.devMode = queue.devMode;
  return plat::AddSpoolPrinter(p);
}

std::vector<BYTE> UiMachine::StoredDevMode(const std::u16string& name) const {
  plat::SpoolPrinter p;
  // Returns an empty vector when the printer cannot be read.
  return plat::ReadSpoolPrinter(name, p) ? p.devMode : std::vector<BYTE>();
}

bool UiMachine::Load() {
  module_ = plat::LoadModule(PluginPath());
  if (!module_) return false;
  getClass = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(module_, "DllGetClassObject"));
  canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(module_, "DllCanUnloadNow"));
  // True only when both symbols were found; when false the module may still be loaded, and Unload
  // frees it.
  return getClass && canUnload;
}

void UiMachine::Unload() {
  if (module_) plat::FreeModule(module_);
  module_ = nullptr;
  getClass = nullptr;
  canUnload = nullptr;
}

IPrintOemUI2* UiMachine::Create(REFCLSID clsid) {
  IClassFactory* factory = nullptr;
  // Returns null when no module is loaded or it has no factory for clsid. The factory is released
  // after one CreateInstance, and the object stays null if that call fails.
  if (!getClass || getClass(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IPrintOemUI2* object = nullptr;
  factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    // done is tested before the deadline, so a condition that already holds returns true even with
    // a zero bound.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace vtest
