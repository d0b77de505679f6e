/*
 * Builds ICMP echo requests and picks matching echo replies out of received datagrams, both using
 * the one's-complement checksum.
 */
#include "printerlink/icmp.h"

#include <cstring>

namespace printerlink {

uint16_t IcmpChecksum(const BYTE* data, size_t length) {
  uint32_t sum = 0;
  size_t i = 0;
  // Words are summed in memory order, which the one's-complement sum tolerates; an odd last byte
  // fills the word's first byte in memory.
  for (; i + 1 < length; i += 2) {
    uint16_t word;
    std::memcpy(&word, data + i, 2);
    sum += word;
  }
  if (i < length) {
    uint16_t word = 0;
    std::memcpy(&word, data + i, 1);
    sum += word;
  }
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(~sum);
}

// Type 8, code 0. The identifier, sequence and send time go in in host byte order and come back
// unchanged in the reply. The checksum is computed while its field is still zero, then stored.
void BuildEchoRequest(BYTE (&out)[kEchoRequestSize], uint16_t identifier, uint16_t sequence, uint32_t sendTime) {
  std::memset(out, 0, sizeof out);
  out[0] = 8;
  std::memcpy(out + 4, &identifier, 2);
  std::memcpy(out + 6, &sequence, 2);
  std::memcpy(out + 8, &sendTime, 4);
  const uint16_t sum = IcmpChecksum(out, sizeof out);
  std::memcpy(out + 2, &sum, 2);
}

bool ParseEchoReply(const BYTE* datagram, size_t length, bool withIpHeader, bool checkIdentifier,
                    uint16_t identifier, uint16_t sequence, EchoMatch& out) {
  if (!datagram) return false;
  size_t at = 0;
  uint8_t ttl = 0;
  if (withIpHeader) {
    if (length < 20) return false;
    // The header length is the low nibble times 4, so 0x45 gives 20, and the TTL is byte 8 of that
    // header; without the IP header ttl stays 0.
    at = size_t(datagram[0] & 0x0F) * 4;
    if (at < 20) return false;
    ttl = datagram[8];
  }
  if (length < at || length - at < 12) return false;
  const BYTE* icmp = datagram + at;
  if (icmp[0] != 0) return false;  // only echo replies; our own requests are type 8
  uint16_t id, seq;
  std::memcpy(&id, icmp + 4, 2);
  std::memcpy(&seq, icmp + 6, 2);
  if ((checkIdentifier && id != identifier) || seq != sequence) return false;
  std::memcpy(&out.sendTime, icmp + 8, 4);
  out.ttl = ttl;
  out.dataBytes = uint32_t(length - at - 12);
  return true;
}

}  // namespace printerlink
