/*
 * Implements the printing core's helper object over a fixed feature list. The constructor builds
 * C-string arrays pointing into the features' own strings, and EnumFeatures and EnumOptions hand
 * these out directly. GetOption reads each feature's current index and SetOptions moves it. When
 * hooks are set, each helper call first asks Before and returns its failure instead of working,
 * and SetOptions reports the pairs it received.
 */
#include "platform/unidrv/corehelper.h"

#include <cstring>

namespace plat::unidrv {

std::vector<CoreFeature> StandInFeatures() {
  return {{"RESDLL", {"UniresDLL"}, 0},
          {"Orientation", {"PORTRAIT", "LANDSCAPE_CC90"}, 0},
          {"Duplex", {"NONE", "VERTICAL", "HORIZONTAL"}, 0},
          {"ColorMode", {"Color", "Mono"}, 0}};
}

// optionLists_ runs parallel to features_; the pointers stay valid because nothing here changes
// the features' strings after construction.
PrintCore::PrintCore(std::vector<CoreFeature> features) : features_(std::move(features)) {
  for (const auto& f : features_) {
    featureList_.push_back(f.keyword.c_str());
    std::vector<const char*> options;
    for (const auto& o : f.options) options.push_back(o.c_str());
    optionLists_.push_back(std::move(options));
  }
}

PrintCore::~PrintCore() = default;

HRESULT PrintCore::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  // A hook failure hides IPrintCoreHelper only; IPrintOemDriverUI is still given out.
  if (riid == IID_IPrintCoreHelper && hooks_ && FAILED(hooks_->Before("QueryInterface", "IPrintCoreHelper"))) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // IUnknown is answered with the IPrintCoreHelper base, the same pointer Unknown() returns.
  if (riid == IID_IUnknown || riid == IID_IPrintCoreHelper)
    *ppv = static_cast<IPrintCoreHelper*>(this);
  else if (riid == IID_IPrintOemDriverUI)
    *ppv = static_cast<IPrintOemDriverUI*>(this);
  else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

CoreFeature* PrintCore::Find(const char* keyword) {
  if (!keyword) return nullptr;
  for (auto& f : features_)
    if (f.keyword == keyword) return &f;
  return nullptr;
}

HRESULT PrintCore::EnumFeatures(const char*** list, DWORD* count) {
  if (!list || !count) return E_POINTER;
  if (hooks_)
    if (HRESULT hr = hooks_->Before("EnumFeatures", ""); FAILED(hr)) return hr;
  *list = featureList_.data();
  *count = DWORD(featureList_.size());
  return S_OK;
}

HRESULT PrintCore::EnumOptions(const char* feature, const char*** list, DWORD* count) {
  if (!feature || !list || !count) return E_POINTER;
  if (hooks_)
    if (HRESULT hr = hooks_->Before("EnumOptions", feature); FAILED(hr)) return hr;
  CoreFeature* f = Find(feature);
  if (!f) return E_INVALIDARG;
  // The found feature's offset in features_ is its index in optionLists_.
  auto& options = optionLists_[size_t(f - features_.data())];
  *list = options.data();
  *count = DWORD(options.size());
  return S_OK;
}

// The DEVMODE is not read: the answer is the feature's current option in this object.
HRESULT PrintCore::GetOption(const DEVMODEW*, DWORD, const char* feature, const char** option) {
  if (!feature || !option) return E_POINTER;
  *option = nullptr;
  if (hooks_)
    if (HRESULT hr = hooks_->Before("GetOption", feature); FAILED(hr)) return hr;
  CoreFeature* f = Find(feature);
  if (!f || f->current >= f->options.size()) return E_INVALIDARG;
  *option = f->options[f->current].c_str();
  return S_OK;
}

HRESULT PrintCore::SetOptions(DEVMODEW* pDevmode, DWORD, BOOL, const PRINT_FEATURE_OPTION* pairs, DWORD count,
                              DWORD* written, DWORD* result) {
  // written is cleared first, so a hook failure or a null pairs array leaves it at 0.
  if (written) *written = 0;
  if (!pairs && count) return E_POINTER;
  if (hooks_)
    if (HRESULT hr = hooks_->Before("SetOptions", ""); FAILED(hr)) return hr;
  std::vector<std::pair<std::string, std::string>> taken;
  DWORD n = 0;
  for (DWORD i = 0; i < count; ++i) {
    const char* feature = pairs[i].pszFeature;
    const char* option = pairs[i].pszOption;
    // Every pair is recorded for the hook, unknown ones too, with null strings as empty.
    taken.emplace_back(feature ? feature : "", option ? option : "");
    CoreFeature* f = Find(feature);
    if (!f || !option) continue;
    // Matching pairs take effect at once and are not undone when a later pair fails: with three
    // pairs and one unknown feature, written is 2 and the call returns E_INVALIDARG.
    for (size_t o = 0; o < f->options.size(); ++o)
      if (f->options[o] == option) {
        f->current = o;
        ++n;
      }
  }
  if (written) *written = n;
  if (result) *result = 0;  // no conflicts resolved
  if (hooks_) hooks_->SetOptionsRan(taken, pDevmode ? pDevmode : current_);
  return n == count ? S_OK : E_INVALIDARG;
}

}  // namespace plat::unidrv
