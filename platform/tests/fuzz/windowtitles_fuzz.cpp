// Entries of the window-title folder as another process may leave them: an
// entry name (its pid replaced by a live one when the input asks) and a
// title file, then a lookup. The live pids' /proc/PID/stat is the kernel's.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/windowtitles.h"

namespace {
struct Machine {
  Machine() : root("v350-titles-fuzz-") {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1);
    plat::RegisterWindowTitle(1, u"Fuzz");  // makes the folder
    folder = plat::RuntimeFolder() / "windows";
  }
  plat::TempFolderGuard root;
  std::filesystem::path folder;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Machine machine;
  if (size < 2) return 0;
  const size_t nameLength = std::min<size_t>(data[0], size - 2);
  std::string name(reinterpret_cast<const char*>(data + 2), nameLength);
  if (data[1] & 1) name = std::to_string(::getpid()) + name;
  if (data[1] & 2) name = "1" + name;
  if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos || name == "." ||
      name == "..")
    return 0;
  const std::string title(reinterpret_cast<const char*>(data + 2 + nameLength), size - 2 - nameLength);
  std::ofstream(machine.folder / name, std::ios::binary | std::ios::trunc).write(title.data(), std::streamsize(title.size()));
  std::u16string wanted;
  for (char c : title) wanted.push_back(char16_t(uint8_t(c)));
  (void)plat::FindWindowByTitle(wanted);
  (void)plat::FindWindowByTitle(u"Fuzz");
  std::error_code ec;
  std::filesystem::remove(machine.folder / name, ec);
  return 0;
}
