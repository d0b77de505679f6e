// The link's side of reading one reply: the receive buffer, the bytes that
// belong to no reply (dropped, and said once an exchange with their total),
// when the reply is whole under its rule, and the bound on what a printer
// that never stops sending can cost an exchange.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"
#include "printerlink/replyrule.h"

namespace printerlink {

constexpr size_t kReplyBytes = 1024;
// More bytes than this that belong to no reply, before a command or inside
// one: the printer is not answering the exchange, which fails at once.
constexpr size_t kFloodBytes = 2 * kReplyBytes;

void LinkDebugLine(const std::string& line);

// Hands n received bytes to an exchange's caller: with reply null a new[]
// array of n bytes, else into the caller's buffer of replyLength bytes
// (zero-filled first). Returns n, or -1 when no array could be had.
int DeliverReply(const BYTE* got, int32_t n, BYTE*& reply, int32_t& replyLength);

// An exchange's receive buffer, wiped when it goes: a reply may carry the
// service password.
struct ReceiveBuffer {
  BYTE bytes[kReplyBytes];
  ~ReceiveBuffer();
};

// Drops what the printer sent before a command goes out (a late tail, a
// stray byte): it belongs to no reply of this command. take reads what
// waits without waiting: bytes, or 0 when nothing more is there. False
// when more than kFloodBytes waited.
template <typename Take>
bool DropWaiting(Take take) {
  ReceiveBuffer scratch;
  size_t dropped = 0;
  while (dropped <= kFloodBytes)
    if (const size_t n = take(scratch.bytes, sizeof scratch.bytes)) dropped += n;
    else break;
  if (dropped > kFloodBytes) {
    LinkDebugLine("the printer keeps sending: more than " + std::to_string(kFloodBytes) +
                  " bytes came before the command, which is not sent");
    return false;
  }
  if (dropped) LinkDebugLine(std::to_string(dropped) + " bytes that came before the command dropped");
  return true;
}

class ReplyReader {
 public:
  // rule null or Quiet without bound: no known end but a quiet gap.
  explicit ReplyReader(const ReplyRule* rule);
  ~ReplyReader();
  ReplyReader(const ReplyReader&) = delete;
  ReplyReader& operator=(const ReplyReader&) = delete;

  enum class Step { More, Whole, Flood };
  // Where the next bytes go, and how many fit.
  BYTE* Space() { return buffer_.bytes + got_; }
  size_t Room() const { return kReplyBytes - got_; }
  // n bytes arrived at Space().
  Step Take(size_t n);
  bool Empty() const { return got_ == 0; }
  // A quiet gap now ends the reply with what came.
  bool QuietEnds() const { return got_ > 0 && quiet_; }
  // A close now leaves bytes that are not a reply.
  bool CutShort() const { return got_ > 0 && !quiet_; }
  // The reply is judged before all of it may be in: what follows it soon
  // is dropped (DroppedAfter).
  bool DrainAfter() const { return rule_ && rule_->drainAfter; }
  void DroppedAfter(size_t n) { after_ += n; }
  // The reply (Whole: as the rule says; otherwise what came) into the
  // caller's reply; its length.
  int Deliver(BYTE*& reply, int32_t& replyLength) const;
  // Says that the reply was not whole when `what` ended.
  void NotWhole(const char* what) const;

 private:
  const ReplyRule* rule_;
  ReceiveBuffer buffer_;
  size_t got_ = 0;
  size_t whole_ = 0;
  size_t before_ = 0;
  size_t after_ = 0;
  bool quiet_;
};

}  // namespace printerlink
