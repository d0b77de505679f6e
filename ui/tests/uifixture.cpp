#include "ui/tests/uifixture.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "drivercommon/monitorpipe.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/ui/prsht.h"
#include "ui/module.h"

namespace uitest {
namespace fs = std::filesystem;

// V350_ROOT is set before EnsureMachineFolders so the folders are made under the temporary root.
UiMachine::UiMachine() : temp_("v350-ui-") {
  ::setenv("V350_ROOT", (temp_.path() / "machine").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  plat::EnsureMachineFolders();
  fs::create_directories(DriverFolder());
  for (const char* name : {"libTavrolinUI.so", "libTavrolinRC.so", "libTavrolinCL.so"})
    fs::copy_file(fs::path(V350_TEST_BIN_DIR) / name, DriverFolder() / name);
}

// Unloads the plug-in before the root variable is cleared.
UiMachine::~UiMachine() {
  Unload();
  ::unsetenv("V350_ROOT");
}

// Port USB001 is added only when no port exists at all; every printer uses USB001 and the same
// driver name, and `attributes` is ORed into the defaults.
bool UiMachine::AddPrinter(const std::u16string& name, DWORD attributes) {
  std::vector<plat::SpoolPort> ports;
  plat::ListSpoolPorts(ports);
  if (ports.empty()) plat::AddSpoolPort(plat::UsbPort(u"USB001"));
  plat::SpoolPrinter p;
  p.name = name;
  p.port = u"USB001";
  p.driver = u"V350 Card Printer";
  p.attributes |= attributes;
  return plat::AddSpoolPrinter(p);
}

// Returns false when the library or either entry point is missing.
bool UiMachine::Load() {
  module_ = plat::LoadModule(PluginPath());
  if (!module_) return false;
  getClass = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(module_, "DllGetClassObject"));
  canUnload = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(module_, "DllCanUnloadNow"));
  return getClass && canUnload;
}

void UiMachine::Unload() {
  if (module_) plat::FreeModule(module_);
  module_ = nullptr;
}

// Needs a successful Load, as getClass is called unchecked; the result of CreateInstance is
// ignored, so a failure returns null, and the factory is released either way.
IPrintOemUI2* UiMachine::Create() {
  IClassFactory* factory = nullptr;
  if (getClass(ui::CLSID_CardUI, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
  IPrintOemUI2* object = nullptr;
  factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object));
  factory->Release();
  return object;
}

FakeCore::FakeCore() {
  driverUI.core = this;
  features = {{"RESDLL", {"UniresDLL"}},
              {"Orientation", {"PORTRAIT", "LANDSCAPE_CC90"}},
              {"Duplex", {"NONE", "VERTICAL", "HORIZONTAL"}},
              {"ColorMode", {"Color", "Mono"}}};
}

// IUnknown and IPrintCoreHelper return this, the helper only while answerHelper is true;
// IPrintOemDriverUI returns the embedded driverUI. Each success adds a reference.
HRESULT FakeCore::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (riid == IID_IUnknown || (riid == IID_IPrintCoreHelper && answerHelper))
    *ppv = static_cast<IPrintCoreHelper*>(this);
  else if (riid == IID_IPrintOemDriverUI) *ppv = &driverUI;
  else return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

// A forced failure returns before *option is touched; a feature with no current option gives null
// with S_OK.
HRESULT FakeCore::GetOption(const DEVMODEW*, DWORD, const char* feature, const char** option) {
  if (FAILED(getOptionResult)) return getOptionResult;
  auto it = current.find(feature);
  *option = it == current.end() ? nullptr : it->second.c_str();
  return S_OK;
}

// Each pair is recorded in order and becomes the current option; with changeOnSet the core also
// alters paper fields, setting size 9, width 2100 and form name starting 'A'.
HRESULT FakeCore::SetOptions(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written,
                             DWORD* result) {
  for (DWORD i = 0; i < count; ++i) {
    setPairs.emplace_back(pairs[i].pszFeature, pairs[i].pszOption);
    current[pairs[i].pszFeature] = pairs[i].pszOption;
  }
  if (changeOnSet) {
    changeOnSet->dmPaperSize = 9;
    changeOnSet->dmPaperWidth = 2100;
    changeOnSet->dmFormName[0] = u'A';
  }
  if (written) *written = count;
  if (result) *result = 0;
  return S_OK;
}

// The list is rebuilt on each call and points into features, so it holds only while features stays
// unchanged.
HRESULT FakeCore::EnumFeatures(const char*** list, DWORD* count) {
  ++enumFeatureCalls;
  featureList_.clear();
  for (auto& f : features) featureList_.push_back(f.first.c_str());
  *list = featureList_.data();
  *count = DWORD(featureList_.size());
  return S_OK;
}

// A feature not in the table gives E_INVALIDARG.
HRESULT FakeCore::EnumOptions(const char* feature, const char*** list, DWORD* count) {
  if (FAILED(failEnumOptions)) return failEnumOptions;
  for (auto& f : features)
    if (f.first == feature) {
      optionList_.clear();
      for (auto& o : f.second) optionList_.push_back(o.c_str());
      *list = optionList_.data();
      *count = DWORD(optionList_.size());
      return S_OK;
    }
  return E_INVALIDARG;
}

// The sheet handle is the SheetRecord itself; an added page is stored by copy and its 1-based
// count returned as the page handle, a set result keeps lParam2, and any other function returns 0.
LONG_PTR SheetRecord::Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2) {
  auto* record = static_cast<SheetRecord*>(sheet);
  if (function == CPSFUNC_ADD_PROPSHEETPAGEW) {
    record->pages.push_back(*reinterpret_cast<const PROPSHEETPAGEW*>(lParam1));
    return LONG_PTR(record->pages.size());
  }
  if (function == CPSFUNC_SET_RESULT) {
    record->results.push_back(lParam2);
    return 1;
  }
  return 0;
}

INT_PTR SheetRecord::Run(const std::u16string& caption) {
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
  header.pszCaption = caption.c_str();
  header.nPages = UINT(pages.size());
  header.ppsp = pages.data();
  return PropertySheetW(&header);
}

// A single-instance message pipe; the reply "IDOK" is flushed before disconnecting so the client
// can read it, and trailing NULs are trimmed from each message.
MonitorServer::MonitorServer() {
  pipe_ = CreateNamedPipeW(dc::kMonitorPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 4096, 4096, 0, nullptr);
  thread_ = std::thread([this] {
    while (ConnectNamedPipe(pipe_, nullptr)) {
      std::u16string text;
      if (plat::ReadPipeText(pipe_, 4096, text)) {
        while (!text.empty() && text.back() == 0) text.pop_back();
        {
          std::lock_guard lock(mutex_);
          messages_.push_back(text);
        }
        plat::WritePipeText(pipe_, u"IDOK", true);
        FlushFileBuffers(pipe_);
      }
      DisconnectNamedPipe(pipe_);
    }
  });
}

// The server is stopped first so ConnectNamedPipe fails and the loop ends; only after the join is
// the handle closed.
MonitorServer::~MonitorServer() {
  plat::StopPipeServer(pipe_);
  thread_.join();
  CloseHandle(pipe_);
}

std::vector<std::u16string> MonitorServer::Messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

// Polls every 5 ms for up to 30 seconds.
bool MonitorServer::WaitFor(size_t n) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (Messages().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace uitest
