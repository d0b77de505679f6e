// The encoder's reply checks and its CRC over any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "encoder/stripeencoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace encoder;
  // An exact copy, so that a read past the reply is caught.
  std::vector<BYTE> reply(data, data + size);
  const BYTE* r = reply.data();
  EncoderCrc16(r, size);
  IsEncoderAck(r, size);
  IsStatusResponse(r, size, true);
  IsStatusResponse(r, size, false);
  IsResponseFrame(r, size);
  HasCheckedFrame(r, size);
  const int state = PositionState(r, size);
  if (state < -1 || state > 255) std::abort();
  BYTE track[kTrackBytes];
  const int n = ParseDataResponse(r, size, track);
  if (n < -1 || n > kTrackBytes) std::abort();
  return 0;
}
