// The status-text file as another program may have written it, looked up
// for the codes the monitor shows and for a code taken from the input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "statusmon/statustexts.h"

using namespace statusmon;

namespace {
struct Machine {
  Machine() : root("v350-statustext-fuzz-") {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    std::filesystem::create_directories(plat::SystemFolder());
  }
  plat::TempFolderGuard root;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine;
  if (size < 4) return 0;
  DWORD code;
  std::memcpy(&code, data, 4);
  std::ofstream(plat::SystemFolder() / "TavrolinStatusStr.ini", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 4), std::streamsize(size - 4));
  std::u16string text;
  for (DWORD c : {code, DWORD(0), DWORD(0x1001), DWORD(0xFFFFFFFF)}) (void)LookupStatusText(c, text);
  return 0;
}
