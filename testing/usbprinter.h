// A printer queue on a new USB port of the stand-in spooler, for tests,
// benchmarks and tools that print into a job.
#pragma once
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace vtest {

inline bool AddUsbPrinter(std::u16string_view name, std::u16string_view port = u"USB001") {
  if (!plat::AddSpoolPort(plat::UsbPort(port))) return false;
  plat::SpoolPrinter p;
  p.name = name;
  p.port = port;
  p.driver = u"V350";
  return plat::AddSpoolPrinter(p);
}

}  // namespace vtest
