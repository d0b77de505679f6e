/*
 * Fuzzes the status message parser: every message it accepts must carry exactly its command's
 * field count, and each field is read as a number.
 */
#include <cstddef>
#include <cstdint>

#include "statusmon/statusmessage.h"

using namespace statusmon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kStatusMessageMax) return 0;  // the server drops longer messages
  auto message = ParseStatusMessage(data, size);
  if (message) {
    if (message->fields.size() != StatusCommandFieldCount(message->command)) __builtin_trap();
    for (const auto& field : message->fields) (void)StatusNumber(field);
  }
  return 0;
}
