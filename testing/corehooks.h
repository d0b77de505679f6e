// Test hooks of the printing core's helper: a failure per call, a record
// of the calls and of the SetOptions pairs, and a change of the DEVMODE
// when SetOptions runs.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/unidrv/corehelper.h"

namespace vtest {

class CoreHooks : public plat::unidrv::CoreHelperHooks {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;

  // A call ("EnumFeatures", "EnumOptions", "GetOption", "SetOptions"), or
  // "Call:keyword" for one feature, that fails with this result.
  std::map<std::string, HRESULT> failures;
  // Runs when SetOptions ran, on the DEVMODE it changes.
  std::function<void(DEVMODEW*)> changeDevMode;

  // Every call as "Call" or "Call:keyword", in order.
  std::vector<std::string> calls;
  // The pairs of each SetOptions.
  std::vector<Pairs> setOptions;

  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const auto& c : calls) n += c == call || c.rfind(call + ":", 0) == 0;
    return n;
  }

  HRESULT Before(std::string_view call, std::string_view keyword) override {
    std::string name(call);
    std::string named = keyword.empty() ? name : name + ":" + std::string(keyword);
    calls.push_back(named);
    if (auto it = failures.find(named); it != failures.end()) return it->second;
    if (auto it = failures.find(name); it != failures.end()) return it->second;
    return S_OK;
  }
  void SetOptionsRan(const Pairs& pairs, DEVMODEW* devmode) override {
    setOptions.push_back(pairs);
    if (changeDevMode && devmode) changeDevMode(devmode);
  }
};

}  // namespace vtest
