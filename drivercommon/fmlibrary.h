// The format library loaded by absolute path with its nine exports bound by
// name, as the render plug-in binds them.
#pragma once
#include <filesystem>
#include <type_traits>

#include "drivercommon/records.h"
#include "platform/module.h"

namespace dc {

struct FormatLibrary {
  HMODULE module = nullptr;
  ZStartJobFn StartJob = nullptr;
  ZStartDocFn StartDoc = nullptr;
  ZStartPageFn StartPage = nullptr;
  ZOutputStripFn OutputStrip = nullptr;
  ZEndPageFn EndPage = nullptr;
  ZEndDocFn EndDoc = nullptr;
  ZEndJobFn EndJob = nullptr;
  ZAbortJobFn AbortJob = nullptr;
  ZGetLastErrorFn GetLastError = nullptr;

  // False when the library cannot be loaded or a name is missing.
  bool Load(const std::filesystem::path& path) {
    module = plat::LoadModule(path);
    if (!module) return false;
    auto bind = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(plat::ModuleSymbol(module, name));
      return fn != nullptr;
    };
    return bind(StartJob, "ZStartJob") && bind(StartDoc, "ZStartDoc") && bind(StartPage, "ZStartPage") &&
           bind(OutputStrip, "ZOutputStrip") && bind(EndPage, "ZEndPage") && bind(EndDoc, "ZEndDoc") &&
           bind(EndJob, "ZEndJob") && bind(AbortJob, "ZAbortJob") && bind(GetLastError, "ZGetLastError");
  }
  void Unload() {
    plat::FreeModule(module);
    module = nullptr;
  }
};

}  // namespace dc
