// The format library's own settings in the registry.
#pragma once
#include <filesystem>

namespace fm {

// A string value holding a path; empty when it is absent or not a string.
std::filesystem::path ReadPathSetting(const char16_t* key, const char16_t* valueName);

}  // namespace fm
