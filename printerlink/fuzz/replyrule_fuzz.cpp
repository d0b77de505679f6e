// Replies judged by a reply rule: the first 8 bytes make the rule (kind,
// head, field, field size, byte order, mask and sign, lead size and quiet
// end, the most bytes taken), the next 3 its lead, the rest the bytes
// received.
#include <cstddef>
#include <cstdint>

#include "printerlink/command.h"
#include "printerlink/replyrule.h"

using namespace printerlink;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 11) return 0;
  ReplyRule rule;
  switch (data[0] % 3) {
    case 0: rule = ReplyRule::Quiet(data[7]); break;
    case 1: rule = ReplyRule::FixedLength(uint16_t(data[1] | data[2] << 8)); break;
    default: rule = ReplyRule::LengthAt(data[1], data[2], data[3] & 1 ? 2 : 4, data[4] & 1); break;
  }
  if (data[5] & 1) rule.mask = 0x0FFF0FFFu;
  if (data[5] & 2) rule.Signed();
  if (rule.kind == ReplyRule::Kind::Length && data[7]) rule.AtMost(data[7]);
  if (data[6] & 4) rule.OrQuiet();
  rule.StartingWith(data + 8, data[6] % 4);
  const uint8_t* bytes = data + 11;
  const size_t n = size - 11;
  const ReplyCheck check = CheckReply(rule, bytes, n);
  if (check.drop > n || check.whole > n - check.drop) __builtin_trap();
  if (check.whole > 0 && check.quietEnds) __builtin_trap();
  // The rule of a frame made of the same bytes judges them too.
  const ReplyCheck framed = CheckReply(ReplyRuleOf(bytes, int32_t(n > 64 ? 64 : n)), bytes, n);
  if (framed.drop > n || framed.whole > n - framed.drop) __builtin_trap();
  return 0;
}
