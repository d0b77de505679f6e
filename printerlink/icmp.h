// ICMP echo requests and replies.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

constexpr size_t kEchoRequestSize = 44;

struct PingReply {
  uint16_t sequence;
  uint8_t ttl;
  uint32_t dataBytes;  // after the 12-byte echo header
  uint32_t roundTripMs;
};

// RFC 1071 one's-complement checksum.
uint16_t IcmpChecksum(const BYTE* data, size_t length);

void BuildEchoRequest(BYTE (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence, uint32_t sendTime);

// Checks one received datagram. withIpHeader: a raw socket's datagram that
// starts with the IP header. True when it is the echo reply with this
// identifier and sequence (checkIdentifier false: the kernel matched it).
struct EchoMatch {
  uint8_t ttl;
  uint32_t sendTime;
  uint32_t dataBytes;
};
bool ParseEchoReply(const BYTE* datagram, size_t length, bool withIpHeader, bool checkIdentifier,
                    uint16_t identifier, uint16_t sequence, EchoMatch& out);

}  // namespace printerlink
