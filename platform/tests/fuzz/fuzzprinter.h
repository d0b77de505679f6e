// A private machine root for fuzz targets with one printer queue, "Fuzz",
// on port USB001.
#pragma once
#include <stdlib.h>

#include "platform/spooler.h"
#include "platform/tempfiles.h"

namespace plat::fuzz {

struct FuzzPrinterMachine {
  explicit FuzzPrinterMachine(const char* prefix) : root(prefix) {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    plat::AddSpoolPort(plat::UsbPort(u"USB001"));
    plat::SpoolPrinter p;
    p.name = u"Fuzz";
    p.port = u"USB001";
    plat::AddSpoolPrinter(p);
  }
  plat::TempFolderGuard root;
};

}  // namespace plat::fuzz
