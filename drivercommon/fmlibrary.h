// The format library loaded by absolute path with its nine exports bound by
// name, as the render plug-in binds them.
#pragma once
#include <filesystem>

#include "drivercommon/records.h"
#include "platform/module.h"

namespace dc {

struct FormatLibrary : fm::FormatExports {
  HMODULE module = nullptr;

  // False when the library cannot be loaded or a name is missing.
  bool Load(const std::filesystem::path& path) {
    module = plat::LoadModule(path);
    return module != nullptr && fm::BindFormatExports(module, *this);
  }
  void Unload() {
    plat::FreeModule(module);
    module = nullptr;
  }
};

}  // namespace dc
