// Link-control markup read from a resource module's strings: UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/ui/syslink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Takes size/2 UTF-16 units in host byte order and drops an odd trailing byte.
  std::u16string markup(size / 2, u'\0');
  if (!markup.empty()) std::memcpy(markup.data(), data, markup.size() * 2);
  const std::u16string shown = plat::ui::LinkDisplayText(markup);
  std::u16string joined;
  for (const plat::ui::LinkPart& link : plat::ui::ParseLinks(markup)) joined += link.text;
  // Traps when the shown text is longer than the markup, or when the link texts together are
  // longer than the shown text.
  if (shown.size() > markup.size() || joined.size() > shown.size()) __builtin_trap();
  return 0;
}
