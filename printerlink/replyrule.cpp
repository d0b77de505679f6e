#include "printerlink/replyrule.h"

#include <algorithm>
#include <cstring>

namespace printerlink {

namespace {
constexpr BYTE kBusy = 'E';

// Where the reply can begin: the first position whose bytes agree with the
// lead as far as they go (a lead cut by the end of what came counts).
size_t LeadAt(const ReplyRule& rule, const BYTE* bytes, size_t size) {
  for (size_t at = 0; at < size; ++at) {
    const size_t n = std::min<size_t>(rule.leadSize, size - at);
    if (std::memcmp(bytes + at, rule.lead, n) == 0) return at;
  }
  return size;
}

// The body length a Length rule reads from a head that is here.
uint64_t BodyLength(const ReplyRule& rule, const BYTE* r) {
  uint64_t value = 0;
  for (size_t i = 0; i < rule.fieldSize; ++i) {
    const size_t at = rule.bigEndian ? i : rule.fieldSize - 1 - i;
    value = value << 8 | r[rule.field + at];
  }
  value &= rule.mask;
  if (rule.signedField) {
    const uint64_t sign = uint64_t(1) << (8 * rule.fieldSize - 1);
    if (value & sign) return 0;
  }
  if (rule.most > 0) value = std::min<uint64_t>(value, rule.most);
  return value;
}
}  // namespace

ReplyRule ReplyRule::Quiet(uint32_t most) {
  ReplyRule r;
  r.most = most;
  return r;
}

ReplyRule ReplyRule::FixedLength(uint16_t n) {
  ReplyRule r;
  r.kind = Kind::Fixed;
  r.fixed = n;
  return r;
}

ReplyRule ReplyRule::FirstByte() {
  ReplyRule r = FixedLength(1);
  r.drainAfter = true;
  return r;
}

ReplyRule ReplyRule::LengthAt(uint8_t head, uint8_t field, uint8_t fieldSize, bool bigEndian) {
  ReplyRule r;
  r.kind = Kind::Length;
  r.head = head;
  r.field = field;
  r.fieldSize = fieldSize == 2 ? 2 : 4;
  r.bigEndian = bigEndian;
  return r;
}

ReplyRule& ReplyRule::StartingWith(const BYTE* bytes, size_t n) {
  leadSize = uint8_t(std::min<size_t>(n, sizeof lead));
  if (bytes && leadSize) std::memcpy(lead, bytes, leadSize);
  else leadSize = 0;
  return *this;
}

ReplyRule& ReplyRule::Signed() {
  signedField = true;
  return *this;
}

ReplyRule& ReplyRule::AtMost(uint32_t n) {
  most = n;
  return *this;
}

ReplyRule& ReplyRule::OrQuiet() {
  orQuiet = true;
  return *this;
}

ReplyCheck CheckReply(const ReplyRule& rule, const BYTE* bytes, size_t size) {
  ReplyCheck check;
  if (!bytes || size == 0) return check;
  const bool quiet = rule.kind == ReplyRule::Kind::Quiet || rule.orQuiet;
  // The busy reply stands where the reply would start; a reply that may
  // start with anything is busy only when nothing follows the 'E'.
  const bool leadIsBusy = rule.leadSize > 0 && rule.lead[0] == kBusy;
  if (bytes[0] == kBusy && !leadIsBusy && (rule.leadSize > 0 || !quiet)) {
    check.whole = 1;
    return check;
  }
  if (rule.leadSize > 0) check.drop = LeadAt(rule, bytes, size);
  const BYTE* r = bytes + check.drop;
  const size_t n = size - check.drop;
  if (n == 0) return check;
  check.quietEnds = quiet;
  uint64_t want = 0;
  switch (rule.kind) {
    case ReplyRule::Kind::Quiet:
      if (rule.most == 0) return check;
      want = rule.most;
      break;
    case ReplyRule::Kind::Fixed:
      want = std::max<size_t>(rule.fixed, 1);
      break;
    case ReplyRule::Kind::Length: {
      const size_t fieldEnd = size_t(rule.field) + rule.fieldSize;
      if (n < fieldEnd || n < rule.head) return check;
      want = uint64_t(rule.head) + BodyLength(rule, r);
      break;
    }
  }
  if (n >= want) {
    check.whole = size_t(want);
    check.quietEnds = false;
  }
  return check;
}

}  // namespace printerlink
