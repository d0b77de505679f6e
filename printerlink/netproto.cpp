/*
 * Builds and checks the network module's UDP datagrams. These are a fixed discovery request,
 * module requests that carry a code, the target module's identifying bytes and credentials, and
 * the replies to each. Requests start with 0xFF and carry a byte checksum from NetChecksum.
 */
#include "printerlink/netproto.h"

#include <cstdio>
#include <cstring>

namespace printerlink {

// Adds the bytes from index 1 up to, but not including, the last one, modulo 256. This leaves out
// the leading 0xFF and the checksum slot; fewer than three bytes give 0.
BYTE NetChecksum(const BYTE* datagram, size_t length) {
  BYTE sum = 0;
  for (size_t i = 1; i + 1 < length; ++i) sum = BYTE(sum + datagram[i]);
  return sum;
}

void BuildDiscoveryRequest(BYTE (&out)[kDiscoveryRequestSize]) {
  out[0] = 0xFF;
  out[1] = 0x01;
  out[2] = 0x01;
  out[3] = NetChecksum(out, sizeof out);
}

// A credential must fit in kCredentialMax bytes and hold only printable ASCII from 0x20 to 0x7E;
// an empty one passes.
bool IsValidCredential(const std::string& value) {
  if (value.size() > kCredentialMax) return false;
  for (unsigned char c : value)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

bool BuildModuleRequest(BYTE code, const NetDiscoveryReply* module, const std::string& user,
                        const std::string& password, BYTE (&out)[kModuleRequestSize]) {
  if (!IsValidCredential(user) || !IsValidCredential(password)) return false;
  // The zero fill pads shorter credentials, and it leaves the module bytes zero when module is
  // null.
  std::memset(out, 0, sizeof out);
  out[0] = 0xFF;
  out[1] = 0x13;
  out[2] = code;
  // Six bytes from offset 9 of the module's discovery reply identify the target.
  if (module) std::memcpy(out + 3, module->bytes + 9, 6);
  std::memcpy(out + 9, user.data(), user.size());
  std::memcpy(out + 15, password.data(), password.size());
  out[21] = NetChecksum(out, sizeof out);
  return true;
}

bool ParseDiscoveryReply(const BYTE* datagram, size_t length, NetDiscoveryReply& out) {
  if (!datagram || length != kDiscoveryReplySize) return false;
  std::memcpy(out.bytes, datagram, kDiscoveryReplySize);
  return true;
}

uint32_t DiscoveryReplyAddress(const NetDiscoveryReply& reply) {
  uint32_t a;
  const BYTE b[4] = {reply.bytes[8], reply.bytes[7], reply.bytes[6], reply.bytes[5]};
  std::memcpy(&a, b, 4);
  return a;
}

std::string DiscoveryReplyDotted(const NetDiscoveryReply& reply) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", reply.bytes[8], reply.bytes[7], reply.bytes[6], reply.bytes[5]);
  return text;
}

// The payload starts at offset 3 and excludes the last byte, so a 10-byte reply gives 6 bytes.
// Copying stops at bufferSize, but payload still reports the full count.
bool ParseStatusReply(const BYTE* datagram, size_t length, BYTE* buffer, size_t bufferSize, int32_t& payload) {
  if (!datagram || length < 4 || length > kStatusReplyMax) return false;
  const size_t n = length - 4;
  if (buffer) std::memcpy(buffer, datagram + 3, n < bufferSize ? n : bufferSize);
  payload = int32_t(n);
  return true;
}

// Keeps the whole datagram, header included, together with its length.
bool ParseConfigReply(const BYTE* datagram, size_t length, NetConfigBlock& out) {
  if (!datagram || length == 0 || length > kConfigReplyMax) return false;
  std::memset(&out, 0, sizeof out);
  std::memcpy(out.bytes, datagram, length);
  out.length = uint32_t(length);
  return true;
}

}  // namespace printerlink
