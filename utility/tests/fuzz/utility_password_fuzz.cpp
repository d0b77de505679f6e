// The printer's reply to the password request.
#include <array>
#include <cstddef>
#include <cstdint>

#include "utility/passworddlg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<uint8_t, utility::kPasswordMax> password{};
  size_t length = 0;
  // An accepted reply may carry at most six password bytes, with at least five more bytes of input
  // beside them.
  if (utility::ParsePasswordReply(data, size, password, length) && (length > 6 || 5 + length > size))
    __builtin_trap();
  return 0;
}
