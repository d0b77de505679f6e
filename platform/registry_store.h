// Private to the platform library: the values file of one registry key.
// Line 1 "v350-registry 1", then per value: name (UTF-16LE, hex), TAB,
// type (decimal), TAB, data (hex).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace plat::detail {

struct RegistryValue {
  std::u16string name;
  DWORD type = 0;
  std::string data;
};

// nullopt for a damaged file.
std::optional<std::vector<RegistryValue>> ParseRegistryValues(std::string_view bytes);
std::string FormatRegistryValues(const std::vector<RegistryValue>& values);

}  // namespace plat::detail
