// How an exchange knows that its reply is whole. A rule asks no more of a
// reply than its reader takes:
// - Fixed: the first n bytes (n = 1: the first byte decides, busy 'E' or
//   not);
// - Length: a head of some bytes with the body's length in it, as wide, as
//   signed and as bounded as the reader takes it;
// - Quiet: no known end; what comes until a quiet gap (at most `most`
//   bytes when the reader takes no more).
// A Fixed or Length rule can also end at a quiet gap when its reader takes
// what came (orQuiet). Where the reply repeats the command's first bytes
// (lead), bytes before them are dropped, and a leading 'E' is the one-byte
// busy reply at once; without a lead a leading 'E' is busy at once only
// for a rule that does not end at a quiet gap (otherwise 'E' alone, then
// the gap, is the busy reply).
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

struct ReplyRule {
  enum class Kind : uint8_t { Quiet, Fixed, Length };
  Kind kind = Kind::Quiet;
  BYTE lead[3] = {};      // the reply's first bytes, when the printer repeats them
  uint8_t leadSize = 0;   // 0..3
  uint16_t fixed = 0;     // Fixed: the reply's length
  uint8_t head = 0;       // Length: the bytes before the body
  uint8_t field = 0;      // Length: where the body length is
  uint8_t fieldSize = 0;  // 2 or 4
  bool bigEndian = false;
  bool signedField = false;     // a negative length is no body
  uint32_t mask = 0xFFFFFFFFu;  // applied to the field's value
  uint32_t most = 0;            // Length: the most body bytes taken; Quiet: the most bytes (0: no bound)
  bool orQuiet = false;         // Fixed, Length: a quiet gap also ends the reply
  bool drainAfter = false;      // the reply is judged before all of it may be in: drop what follows it

  // No known end.
  static ReplyRule Quiet(uint32_t most = 0);
  // Exactly n bytes.
  static ReplyRule FixedLength(uint16_t n);
  // The first byte decides ('E' busy or not); what follows it is dropped.
  static ReplyRule FirstByte();
  // A head of `head` bytes with the body length at `field` (2 or 4 bytes,
  // little-endian unless said).
  static ReplyRule LengthAt(uint8_t head, uint8_t field, uint8_t fieldSize, bool bigEndian = false);
  // A command frame's reply: 8-byte head, 32-bit little-endian body length
  // at byte 4.
  static ReplyRule Frame() { return LengthAt(8, 4, 4); }
  // The reply starts with these bytes (at most 3).
  ReplyRule& StartingWith(const BYTE* bytes, size_t n);
  // The length field is signed.
  ReplyRule& Signed();
  // Length: at most n body bytes are taken.
  ReplyRule& AtMost(uint32_t n);
  // A quiet gap also ends the reply.
  ReplyRule& OrQuiet();
};

// What the bytes received so far make of a reply.
struct ReplyCheck {
  size_t drop = 0;         // leading bytes that are not this reply (before its first byte)
  size_t whole = 0;        // after the drop: the reply's length once all of it is here, else 0
  bool quietEnds = false;  // not whole, but a quiet gap now would end it with what came
};

// Judges the first `size` bytes received for an exchange under a rule.
ReplyCheck CheckReply(const ReplyRule& rule, const BYTE* bytes, size_t size);

}  // namespace printerlink
