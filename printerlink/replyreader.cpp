/*
 * Holds one exchange's reply while it arrives. Take asks CheckReply about everything buffered so
 * far, shifts out the bytes ahead of the reply, and counts the bytes dropped before and after the
 * reply. Deliver then hands the reply over through DeliverReply. The buffer is zeroed as it goes,
 * and only after that does the test observer see it.
 */
#include "printerlink/replyreader.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/debug.h"
#include "printerlink/printerport.h"

namespace printerlink {

static_assert(kReplyBytes == size_t(kReplyBufferSize));

namespace {
std::atomic<void (*)(const BYTE*, size_t)> receiveObserver{nullptr};
}  // namespace

void LinkDebugLine(const std::string& line) { OutputDebugStringA(("PrinterLink: " + line + "\n").c_str()); }

ReceiveBuffer::~ReceiveBuffer() {
  explicit_bzero(bytes, sizeof bytes);
  if (auto observe = receiveObserver.load()) observe(bytes, sizeof bytes);
}

ReplyReader::ReplyReader(const ReplyRule* rule) : rule_(rule), quiet_(rule == nullptr) {}

ReplyReader::~ReplyReader() {
  if (before_) LinkDebugLine(std::to_string(before_) + " bytes before the reply dropped");
  if (after_) LinkDebugLine(std::to_string(after_) + " bytes after the reply dropped");
}

ReplyReader::Step ReplyReader::Take(size_t n) {
  got_ += n;
  // Without a rule the reply is whole only when all 1024 bytes are in; until then QuietEnds holds.
  if (!rule_) return got_ == kReplyBytes ? Step::Whole : Step::More;
  const ReplyCheck check = CheckReply(*rule_, buffer_.bytes, got_);
  // CheckReply rescans from the buffer's start each time; for example, 5 bytes held with drop 2
  // leave 3 at the front and add 2 to before_.
  if (check.drop > 0) {
    std::memmove(buffer_.bytes, buffer_.bytes + check.drop, got_ - check.drop);
    got_ -= check.drop;
    before_ += check.drop;
  }
  quiet_ = check.quietEnds;
  if (check.whole > 0) {
    whole_ = check.whole;
    // Bytes past the reply that are already in the buffer count as dropped after it.
    after_ += got_ - whole_;
    return Step::Whole;
  }
  if (before_ > kFloodBytes) {
    LinkDebugLine("the printer keeps sending: more than " + std::to_string(kFloodBytes) +
                  " bytes came that start no reply; the exchange fails");
    return Step::Flood;
  }
  // A full buffer with no end found is delivered as it stands.
  if (got_ == kReplyBytes) {  // cut at the buffer
    whole_ = got_;
    return Step::Whole;
  }
  return Step::More;
}

int ReplyReader::Deliver(BYTE*& reply, int32_t& replyLength) const {
  return DeliverReply(buffer_.bytes, int32_t(whole_ ? whole_ : got_), reply, replyLength);
}

void ReplyReader::NotWhole(const char* what) const {
  if (got_ > 0) LinkDebugLine("a reply of " + std::to_string(got_) + " bytes not whole within the " + what);
}

int DeliverReply(const BYTE* got, int32_t n, BYTE*& reply, int32_t& replyLength) {
  if (!reply) {
    BYTE* array = new (std::nothrow) BYTE[size_t(n)]();
    if (!array) return -1;
    if (n) std::memcpy(array, got, size_t(n));
    reply = array;
    replyLength = n;
  } else if (replyLength > 0) {
    // The buffer is zero-filled, then at most replyLength bytes are copied, but n is still
    // returned, so the result can exceed the caller's buffer.
    std::memset(reply, 0, size_t(replyLength));
    std::memcpy(reply, got, size_t(n < replyLength ? n : replyLength));
  }
  return n;
}

namespace testhooks {
void SetReceiveBufferObserver(void (*observe)(const BYTE*, size_t)) { receiveObserver = observe; }
}  // namespace testhooks

}  // namespace printerlink
