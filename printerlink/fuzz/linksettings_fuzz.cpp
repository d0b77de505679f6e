// The library's settings file as a machine's administrator may write it;
// the first byte says whether others may read it (credentials then unusable).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "platform/tempfiles.h"
#include "printerlink/settings.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static plat::TempFolderGuard folder("v350-linksettings-fuzz-");
  if (size < 1) return 0;
  const auto file = folder.path() / "PrinterLink.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  ::chmod(file.c_str(), (data[0] & 1) ? 0644 : 0600);
  (void)LoadLinkSettings(file);
  return 0;
}
