// The printing core's object that a UI plug-in gets through
// PublishDriverInterface: it answers IPrintCoreHelper over a set of
// features and options (the stand-in's printer description) and
// IPrintOemDriverUI. Lists it hands out live as long as the object.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comobject.h"
#include "platform/unidrv/printoemui.h"

namespace plat::unidrv {

struct CoreFeature {
  std::string keyword;
  std::vector<std::string> options;
  size_t current = 0;  // index of the current option
};

// The stand-in's printer description: "RESDLL", "Orientation", "Duplex" and
// "ColorMode" with their options, each at its first option.
std::vector<CoreFeature> StandInFeatures();

// What tests may watch and change of the helper (testing/ has a recorder).
class CoreHelperHooks {
 public:
  virtual ~CoreHelperHooks() = default;
  // Before each IPrintCoreHelper call ("EnumFeatures", "EnumOptions",
  // "GetOption", "SetOptions"; `keyword` the feature asked for, else
  // empty): a failure is returned by the call instead of its work. A
  // failure of ("QueryInterface", "IPrintCoreHelper") hides the helper.
  virtual HRESULT Before(std::string_view call, std::string_view keyword) {
    (void)call;
    (void)keyword;
    return S_OK;
  }
  // SetOptions took these pairs; `devmode` is the DEVMODE it changes (the
  // one given, else the core's current one; may be null).
  virtual void SetOptionsRan(const std::vector<std::pair<std::string, std::string>>& pairs, DEVMODEW* devmode) {
    (void)pairs;
    (void)devmode;
  }
};

class PrintCore final : public IPrintCoreHelper, public IPrintOemDriverUI {
 public:
  explicit PrintCore(std::vector<CoreFeature> features = StandInFeatures());
  ~PrintCore();
  PrintCore(const PrintCore&) = delete;
  PrintCore& operator=(const PrintCore&) = delete;

  // The core's current public DEVMODE (the sheet's); SetOptions without a
  // DEVMODE works on it.
  void SetCurrentDevMode(DEVMODEW* devmode) { current_ = devmode; }
  void SetHooks(CoreHelperHooks* hooks) { hooks_ = hooks; }
  const std::vector<CoreFeature>& Features() const { return features_; }
  // References the plug-in holds beyond the host's own.
  ULONG References() const { return ULONG(refs_.load()); }

  // The IUnknown of the object (which PublishDriverInterface receives).
  IUnknown* Unknown() { return static_cast<IPrintCoreHelper*>(this); }

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ULONG(++refs_); }
  ULONG Release() override { return ULONG(--refs_); }

  // IPrintCoreHelper.
  HRESULT GetOption(const DEVMODEW* pDevmode, DWORD cbSize, const char* feature, const char** option) override;
  HRESULT SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD count, DWORD* written, DWORD* result) override;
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
  HRESULT CreateInstanceOfMSXMLObject(REFCLSID, IUnknown*, DWORD, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }

  // IPrintOemDriverUI.
  HRESULT DrvGetDriverSetting(void*, const char*, void*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvUpgradeRegistrySetting(HANDLE, const char*, const char*) override { return E_NOTIMPL; }
  HRESULT DrvUpdateUISetting(void*, void*, DWORD, DWORD) override { return E_NOTIMPL; }

 private:
  CoreFeature* Find(const char* keyword);

  std::vector<CoreFeature> features_;
  std::vector<const char*> featureList_;
  std::vector<std::vector<const char*>> optionLists_;
  DEVMODEW* current_ = nullptr;
  CoreHelperHooks* hooks_ = nullptr;
  std::atomic<LONG> refs_{0};
};

}  // namespace plat::unidrv
