// The UI plug-in's test machine: a fresh root with the plug-in, the
// resource library and the colour adjustment library copied into a driver
// folder, a small printing core (its
// helper over a set of features, a recording sheet callback) and a status
// monitor that records what it is sent.
#pragma once
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/unidrv/printoemui.h"

namespace uitest {

class UiMachine {
 public:
  UiMachine();
  ~UiMachine();
  UiMachine(const UiMachine&) = delete;
  UiMachine& operator=(const UiMachine&) = delete;

  std::filesystem::path DriverFolder() const { return temp_.path() / "driver"; }
  std::filesystem::path PluginPath() const { return DriverFolder() / "libTavrolinUI.so"; }
  // A queue on a USB port; `attributes` joins the default ones.
  bool AddPrinter(const std::u16string& name, DWORD attributes = 0);

  // The loaded copy and its entries.
  bool Load();
  void Unload();
  IPrintOemUI2* Create();
  PFN_DllGetClassObject getClass = nullptr;
  PFN_DllCanUnloadNow canUnload = nullptr;

 private:
  plat::TempFolderGuard temp_;
  HMODULE module_ = nullptr;
};

// The core's helper and driver interface over a set of features.
class FakeCore final : public IPrintCoreHelper {
 public:
  FakeCore();
  // The stand-in's description: RESDLL, Orientation, Duplex, ColorMode.
  std::vector<std::pair<std::string, std::vector<std::string>>> features;
  std::map<std::string, std::string> current;  // feature -> option
  HRESULT getOptionResult = S_OK;              // forced result of GetOption
  HRESULT failEnumOptions = S_OK;
  bool answerHelper = true;
  int enumFeatureCalls = 0;
  std::vector<std::pair<std::string, std::string>> setPairs;
  DEVMODEW* changeOnSet = nullptr;  // SetOptions sets its paper size to 9

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  HRESULT GetOption(const DEVMODEW*, DWORD, const char* feature, const char** option) override;
  HRESULT SetOptions(DEVMODEW*, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD count, DWORD* written,
                     DWORD* result) override;
  HRESULT EnumConstrainedOptions(const DEVMODEW*, DWORD, const char*, const char***, DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT WhyConstrained(const DEVMODEW*, DWORD, const char*, const char*, const PRINT_FEATURE_OPTION**,
                         DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT EnumFeatures(const char*** list, DWORD* count) override;
  HRESULT EnumOptions(const char* feature, const char*** list, DWORD* count) override;
  HRESULT GetFontSubstitution(const WCHAR*, const WCHAR**) override { return E_NOTIMPL; }
  HRESULT SetFontSubstitution(const WCHAR*, const WCHAR*) override { return E_NOTIMPL; }
  HRESULT CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, void**) override { return E_NOTIMPL; }

  struct DriverUI final : IPrintOemDriverUI {
    FakeCore* core = nullptr;
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return core->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return core->AddRef(); }
    ULONG Release() override { return core->Release(); }
    HRESULT DrvGetDriverSetting(void*, const char*, void*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    HRESULT DrvUpgradeRegistrySetting(HANDLE, const char*, const char*) override { return E_NOTIMPL; }
    HRESULT DrvUpdateUISetting(void*, void*, DWORD, DWORD) override { return E_NOTIMPL; }
  } driverUI;
  std::atomic<int> refs{1};

 private:
  std::vector<const char*> featureList_;
  std::vector<const char*> optionList_;
};

// The sheet callback's record: pages added (with copies of their titles)
// and results set.
struct SheetRecord {
  std::vector<PROPSHEETPAGEW> pages;
  std::vector<LPARAM> results;
  static LONG_PTR Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2);
  // Runs the recorded pages as a modal sheet; the script drives it.
  INT_PTR Run(const std::u16string& caption);
};

// The status monitor's pipe: records each message and answers "IDOK".
class MonitorServer {
 public:
  MonitorServer();
  ~MonitorServer();
  std::vector<std::u16string> Messages();
  // Waits (real time, bounded) for at least n messages.
  bool WaitFor(size_t n);

 private:
  HANDLE pipe_;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::u16string> messages_;
};

}  // namespace uitest
