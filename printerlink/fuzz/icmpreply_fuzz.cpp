/*
 * Parses arbitrary bytes with ParseEchoReply twice into one EchoMatch, first with both boolean
 * arguments true and then with both false.
 */
#include <cstddef>
#include <cstdint>

#include "printerlink/icmp.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EchoMatch match;
  ParseEchoReply(data, size, true, true, 0x1234, 1, match);
  ParseEchoReply(data, size, false, false, 0x1234, 1, match);
  return 0;
}
