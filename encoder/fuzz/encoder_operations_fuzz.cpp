// Every engine operation fed arbitrary replies: the input is a list of
// replies, each a length byte and that many bytes (0xFF: a failed read,
// 0xFE: a read of 0 bytes). Each operation must end with a code of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "encoder/stripeencoder.h"
#include "platform/clock.h"

namespace {
using namespace encoder;

class FuzzTransport : public EncoderTransport {
 public:
  FuzzTransport(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int OpenPrinterPort(const WCHAR*, int64_t& handle, PortKind& kind) override {
    handle = 3;
    kind = printerlink::kPortNetwork;
    return 1;
  }
  int WritePort(int64_t&, PortKind, const BYTE*, int32_t length) override { return length; }
  int ReadPort(int64_t&, PortKind, BYTE* buffer, int32_t size, const printerlink::ReplyRule&) override {
    if (at_ >= size_) return -1;
    const uint8_t length = data_[at_++];
    if (length == 0xFF) return -2;
    if (length == 0xFE) return 0;
    const size_t n = std::min(size_t(length), size_ - at_);
    // The reply goes through an exact copy, as the port's array would.
    std::vector<BYTE> reply(data_ + at_, data_ + at_ + n);
    at_ += n;
    std::memset(buffer, 0, size_t(size));
    if (n) std::memcpy(buffer, reply.data(), std::min(n, size_t(size)));
    return int(n);
  }
  int ClosePrinterPort(int64_t& handle, PortKind) override {
    handle = -1;
    return 1;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

bool InTable(int code) { return (code >= 1 && code <= 15) || code == 254 || code == 255; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool clock = [] {
    plat::UseVirtualClock(true);
    plat::SetClockAutoAdvance(true);
    return true;
  }();
  (void)clock;
  if (size < 1) return 0;
  const uint8_t op = data[0] % 4;
  CStripeEncoder engine(u"P", std::make_unique<FuzzTransport>(data + 1, size - 1));
  TrackBuffer tracks{};
  for (int i = 0; i < 3; ++i) {
    std::memset(tracks.tracks[i].text, 'A' + i, kTrackBytes);
    tracks.tracks[i].length = i == 1 ? -1 : 40 * (i + 1);
  }
  int result = 1;
  switch (op) {
    case 0: result = engine.PrepareCard(); break;
    case 1: {
      result = engine.ReadTracks(tracks);
      if (result != 0 && result != 1) std::abort();
      for (const auto& t : tracks.tracks)
        if (t.length < -1 || t.length > kTrackBytes) std::abort();
      return 0;
    }
    case 2: result = engine.WriteTracks(tracks, (size & 1) != 0); break;
    case 3: result = engine.ReturnCard(); break;
  }
  if (!InTable(result)) std::abort();
  return 0;
}
