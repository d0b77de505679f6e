// Module loading. Code keeps the system's own module names ("X.dll");
// only ModuleFileName knows the Linux file names.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat {

// "X.dll" -> "libX.so", "X.exe" -> "X" (case-insensitive suffix); any
// other name unchanged.
std::string ModuleFileName(std::string_view specName);
std::u16string ModuleFileName(std::u16string_view specName);

// Loads a module by absolute path only; nullptr (and last error
// ERROR_MOD_NOT_FOUND) for a relative path or a missing file.
HMODULE LoadModule(const std::filesystem::path& fullPath);
// nullptr (and ERROR_PROC_NOT_FOUND) when the symbol is missing.
void* ModuleSymbol(HMODULE module, const char* name);
void FreeModule(HMODULE module);
// Keeps a module that LoadModule gave mapped for the rest of the process, as
// a spooler keeps a driver in use: FreeModule still drops its references,
// but a later load finds it mapped and set up instead of mapping it again.
// False for a handle LoadModule did not give.
bool KeepModuleLoaded(HMODULE module);
// True for a handle that LoadModule gave and FreeModule has not yet freed.
bool IsLoadedModule(HMODULE module);

// A module by its system name ("X.dll"), as GetModuleHandleW finds it: a
// name given with RegisterModuleName, else a module loaded by LoadModule
// whose file is the mapped name (case ignored); nullptr (and
// ERROR_MOD_NOT_FOUND) when none is loaded.
HMODULE LoadedModuleNamed(std::u16string_view specName);
// Gives a module that was not loaded from a file (a resource table of a
// stand-in) a system name until UnregisterModuleName; a later registration
// of the same name replaces it.
void RegisterModuleName(std::u16string_view specName, HMODULE module);
void UnregisterModuleName(std::u16string_view specName);

// Full path of the module (shared object or program) holding the address;
// empty when it cannot be told.
std::filesystem::path ModulePathOf(const void* address);
// Its folder.
std::filesystem::path ModuleFolderOf(const void* address);
// The load address of that module; nullptr when it cannot be told.
HMODULE ModuleBaseOf(const void* address);

}  // namespace plat

namespace plat::detail {
inline const void* ThisModuleAnchor() {
  static const char anchor = 0;
  return &anchor;
}
}  // namespace plat::detail

// The folder of the module this line is compiled into.
#define V350_THIS_MODULE_FOLDER() (::plat::ModuleFolderOf(::plat::detail::ThisModuleAnchor()))
#define V350_THIS_MODULE_PATH() (::plat::ModulePathOf(::plat::detail::ThisModuleAnchor()))
#define V350_THIS_MODULE_BASE() (::plat::ModuleBaseOf(::plat::detail::ThisModuleAnchor()))
