// The printer's reply to the customer-text request.
#include <cstddef>
#include <cstdint>

#include "utility/blocktransfer.h"

// Feeds arbitrary bytes in as a customer-text reply and ignores whether they parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  utility::CustomerTextRecord record{};
  (void)utility::ParseCustomerReply(data, size, record);
  // The resulting text must never exceed kCustomerTextMax.
  if (utility::CustomerText(record).size() > utility::kCustomerTextMax) __builtin_trap();
  return 0;
}
