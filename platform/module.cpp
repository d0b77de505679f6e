/*
 * Loads shared objects with dlopen and keeps a registry of every handle LoadModule returned, with
 * its load count, file name and full path, all under one mutex. FreeModule lowers the count and
 * drops the entry at zero before calling dlclose. Lookups by system name check names given with
 * RegisterModuleName first, then match the mapped file name against loaded modules, ignoring case.
 * Address queries use dladdr to find a module's path, folder or base. Failures are reported
 * through the last-error value.
 */
#include "platform/module.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "platform/errors.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace plat {

namespace {
// Handles from LoadModule with their load counts and file names.
struct Loaded {
  // The number of LoadModule calls not yet matched by FreeModule for this handle.
  int count = 0;
  std::string file;
  fs::path path;
};
std::mutex g_loadedMutex;
std::map<void*, Loaded> g_loaded;
// System names given to modules that have no file.
std::map<std::u16string, HMODULE> g_named;

bool EndsWithNoCase(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && CompareNoCase(s.substr(s.size() - suffix.size()), suffix) == 0;
}
}  // namespace

// Examples: "drivers/Foo.DLL" gives "drivers/libFoo.so", "tool.exe" gives "tool", and "x.txt"
// stays "x.txt".
std::string ModuleFileName(std::string_view name) {
  // Keep any folder part; map only the file name.
  size_t slash = name.find_last_of("/\\");
  std::string_view folder = slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
  std::string_view file = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (EndsWithNoCase(file, ".dll")) return std::string(folder) + "lib" + std::string(file.substr(0, file.size() - 4)) + ".so";
  if (EndsWithNoCase(file, ".exe")) return std::string(folder) + std::string(file.substr(0, file.size() - 4));
  return std::string(name);
}

// Round-trips through UTF-8 so both overloads map names the same way.
std::u16string ModuleFileName(std::u16string_view name) { return Utf8ToUtf16(ModuleFileName(Utf16ToUtf8(name))); }

HMODULE LoadModule(const fs::path& fullPath) {
  if (fullPath.empty() || !fullPath.is_absolute()) {
    // Appended, not "literal" + string: gcc 12 warns falsely (-Wrestrict)
    // about the insert that operator+ inlines.
    std::string why = "\"";
    why += fullPath.string();
    why += "\" is no full path (a module is loaded by its full path)";
    SetLastErrorBecause(ERROR_MOD_NOT_FOUND, why);
    return nullptr;
  }
  ::dlerror();
  // RTLD_NOW resolves every symbol now, so a missing one fails the load instead of the first call.
  // RTLD_LOCAL keeps the module's symbols out of the global namespace.
  void* handle = ::dlopen(fullPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();  // names the file and the loader's reason
    SetLastErrorBecause(ERROR_MOD_NOT_FOUND, why ? why : fullPath.string() + ": the loader refused it");
    return nullptr;
  }
  std::lock_guard lock(g_loadedMutex);
  // dlopen returns the same handle for an object that is already loaded, so repeated loads share
  // one entry and raise its count.
  Loaded& l = g_loaded[handle];
  ++l.count;
  // The most recent load's path is the one recorded.
  l.file = fullPath.filename().string();
  l.path = fullPath;
  return handle;
}

void* ModuleSymbol(HMODULE module, const char* name) {
  if (!module || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ::dlerror();
  void* sym = ::dlsym(module, name);
  if (!sym) SetLastError(ERROR_PROC_NOT_FOUND);
  return sym;
}

void FreeModule(HMODULE module) {
  if (!module) return;
  {
    std::lock_guard lock(g_loadedMutex);
    auto it = g_loaded.find(module);
    // A handle missing from the registry still gets its dlclose.
    if (it != g_loaded.end() && --it->second.count == 0) g_loaded.erase(it);
  }
  ::dlclose(module);
}

bool KeepModuleLoaded(HMODULE module) {
  fs::path path;
  {
    std::lock_guard lock(g_loadedMutex);
    auto it = g_loaded.find(module);
    // Only handles registered by LoadModule can be kept.
    if (it == g_loaded.end()) return false;
    path = it->second.path;
  }
  // Marks the loaded object as never unloaded; the reference this takes
  // is given back at once.
  void* again = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
  if (!again) return false;
  ::dlclose(again);
  // True only when the object found by path is the one this handle names.
  return again == module;
}

bool IsLoadedModule(HMODULE module) {
  std::lock_guard lock(g_loadedMutex);
  return g_loaded.count(module) != 0;
}

HMODULE LoadedModuleNamed(std::u16string_view specName) {
  // Registered names are stored in upper case, so lookups ignore case.
  const std::u16string key = ToUpper(specName);
  const std::string file = ModuleFileName(Utf16ToUtf8(specName));
  std::lock_guard lock(g_loadedMutex);
  if (auto it = g_named.find(key); it != g_named.end()) return it->second;
  // The file-name fallback applies only to a bare name: "Foo.dll" can match a loaded "libFoo.so",
  // while a name with a folder matches only a registered name.
  if (!file.empty() && file.find_first_of("/\\") == std::string::npos)
    for (const auto& [handle, loaded] : g_loaded)
      if (CompareNoCase(std::string_view(loaded.file), std::string_view(file)) == 0) return handle;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

void RegisterModuleName(std::u16string_view specName, HMODULE module) {
  std::lock_guard lock(g_loadedMutex);
  // A null module erases the name; UnregisterModuleName relies on this.
  if (module)
    g_named[ToUpper(specName)] = module;
  else
    g_named.erase(ToUpper(specName));
}

void UnregisterModuleName(std::u16string_view specName) { RegisterModuleName(specName, nullptr); }

fs::path ModulePathOf(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
  std::error_code ec;
  fs::path p(info.dli_fname);
  // The main program reports the name it was started with.
  if (!p.is_absolute()) {
    // The executable's real path comes from /proc/self/exe; resolving against the working folder
    // is used only when that link cannot be read.
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    p = fs::absolute(p, ec);
  }
  return p;
}

fs::path ModuleFolderOf(const void* address) {
  fs::path p = ModulePathOf(address);
  // An empty path stays empty rather than being asked for its parent.
  return p.empty() ? p : p.parent_path();
}

HMODULE ModuleBaseOf(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

}  // namespace plat
