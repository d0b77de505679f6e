// The names a shared library exports (its defined dynamic symbols), as
// `nm -D --defined-only` lists them.
#pragma once
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

namespace vtest {

inline std::set<std::string> DynamicExports(const std::filesystem::path& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only '" + library.string() + "'";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return names;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    std::string name = s.substr(s.find_last_of(' ') + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.insert(name);
  }
  ::pclose(p);
  return names;
}

}  // namespace vtest
