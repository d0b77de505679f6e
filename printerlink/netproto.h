// The network module's UDP datagrams: discovery, module requests and the
// replies. Pure codecs; every parser checks its bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace printerlink {

constexpr size_t kDiscoveryRequestSize = 4;
constexpr size_t kDiscoveryReplySize = 36;
constexpr size_t kModuleRequestSize = 22;
constexpr size_t kStatusReplyMax = 64;
constexpr size_t kConfigReplyMax = 256;
constexpr size_t kCredentialMax = 5;
constexpr BYTE kRequestConfig = 0x03;
constexpr BYTE kRequestStatus = 0x06;

struct NetDiscoveryReply {
  BYTE bytes[kDiscoveryReplySize];
};
static_assert(sizeof(NetDiscoveryReply) == 36);

// The module configuration as the last request 0x03 left it.
struct NetConfigBlock {
  BYTE bytes[kConfigReplyMax];
  uint32_t length;
};

// Low 8 bits of the sum of bytes 1..n-2.
BYTE NetChecksum(const BYTE* datagram, size_t length);

void BuildDiscoveryRequest(BYTE (&out)[kDiscoveryRequestSize]);

// A credential is at most 5 printable ASCII characters.
bool IsValidCredential(const std::string& value);

// 22-byte request with the id of reply bytes 9-14 (null: zero id). False,
// with nothing built, when a credential is not valid.
bool BuildModuleRequest(BYTE code, const NetDiscoveryReply* module, const std::string& user,
                        const std::string& password, BYTE (&out)[kModuleRequestSize]);

// A discovery datagram is a reply only when it is exactly 36 bytes.
bool ParseDiscoveryReply(const BYTE* datagram, size_t length, NetDiscoveryReply& out);
// The module's address from bytes 8, 7, 6, 5 as network-order bytes.
uint32_t DiscoveryReplyAddress(const NetDiscoveryReply& reply);
std::string DiscoveryReplyDotted(const NetDiscoveryReply& reply);

// Reply to 0x06: payload bytes 3..n-2 copied up to bufferSize; false when
// the datagram is not a reply (under 4 or over 64 bytes).
bool ParseStatusReply(const BYTE* datagram, size_t length, BYTE* buffer, size_t bufferSize, int32_t& payload);
// Reply to 0x03: kept whole (1..256 bytes), zero beyond its length.
bool ParseConfigReply(const BYTE* datagram, size_t length, NetConfigBlock& out);

}  // namespace printerlink
