// Port names and the spooler's port entries as a port monitor lists them:
// UTF-16 units for name, monitor and description, split at zero units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "printerlink/printerport.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  std::u16string part[3];
  size_t at = 0;
  for (int i = 0; i < 3 && at <= units.size(); ++i) {
    size_t end = units.find(u'\0', at);
    if (end == std::u16string::npos) end = units.size();
    part[i] = units.substr(at, end - at);
    at = end + 1;
  }
  const int byName = PortKindOf(part[0], nullptr);
  PORT_INFO_2W listed{};
  listed.pPortName = part[0].data();
  listed.pMonitorName = part[1].data();
  listed.pDescription = part[2].data();
  const int kind = PortKindOf(part[0], &listed);
  if ((byName != 0 && kind != byName) || kind == 0 || kind < -1 || kind > kPortHid) __builtin_trap();
  if (RawTcpPortNumber(part[0]) == 0) __builtin_trap();
  return 0;
}
