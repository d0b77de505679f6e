/*
 * Feeds the same arbitrary bytes to the discovery, status and config reply parsers, and formats
 * any discovery reply that parses.
 */
#include <cstddef>
#include <cstdint>

#include "printerlink/netproto.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  NetDiscoveryReply reply;
  if (ParseDiscoveryReply(data, size, reply)) DiscoveryReplyDotted(reply);
  BYTE block[16];
  int32_t payload = 0;
  ParseStatusReply(data, size, block, sizeof block, payload);
  NetConfigBlock config;
  ParseConfigReply(data, size, config);
  return 0;
}
