// How an exchange knows that its reply is whole: a fixed length, or a
// length field in the reply's own head, and the bytes the reply starts with
// when they are known (the command's own, repeated). A reply that starts
// with 'E' where the head is expected is the one-byte busy reply. A rule of
// kind Quiet knows no end: the link then takes what comes until a quiet gap.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

struct ReplyRule {
  enum class Kind : uint8_t { Quiet, Fixed, Length };
  Kind kind = Kind::Quiet;
  BYTE lead[3] = {};      // the reply's first bytes, when known
  uint8_t leadSize = 0;   // 0..3
  uint16_t fixed = 0;     // Fixed: the reply's length
  uint8_t head = 0;       // Length: the bytes before the body
  uint8_t field = 0;      // Length: where the body length is
  uint8_t fieldSize = 0;  // 2 or 4
  bool bigEndian = false;
  uint32_t mask = 0xFFFFFFFFu;  // applied to the field's value

  // No known end.
  static ReplyRule Quiet() { return {}; }
  // Exactly n bytes.
  static ReplyRule FixedLength(uint16_t n);
  // A head of `head` bytes with the body length at `field` (2 or 4 bytes,
  // little-endian unless said).
  static ReplyRule LengthAt(uint8_t head, uint8_t field, uint8_t fieldSize, bool bigEndian = false);
  // A command frame's reply: 8-byte head, 32-bit little-endian body length
  // at byte 4.
  static ReplyRule Frame() { return LengthAt(8, 4, 4); }
  // The reply starts with these bytes (at most 3).
  ReplyRule& StartingWith(const BYTE* bytes, size_t n);
};

// What the bytes received so far make of a reply.
struct ReplyCheck {
  size_t drop = 0;   // leading bytes that are not this reply (before its first byte)
  size_t whole = 0;  // after the drop: the reply's length once all of it is here, else 0
};

// Judges the first `size` bytes received for an exchange under a rule of
// kind Fixed or Length (Quiet: never whole).
ReplyCheck CheckReply(const ReplyRule& rule, const BYTE* bytes, size_t size);

}  // namespace printerlink
