// The DevMode callback with a DEVMODE from outside: any mode, buffer size,
// public parts and private parts, the private in exactly as large as its
// stored size says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "drivercommon/devmodecallback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  const DWORD mode = data[0] % 6;
  const uint8_t presence = data[1];
  DWORD cbBufSize;
  std::memcpy(&cbBufSize, data + 2, 4);
  data += 6;
  size -= 6;
  auto take = [&](void* out, size_t n) {
    const size_t k = std::min(n, size);
    std::memcpy(out, data, k);
    data += k;
    size -= k;
  };

  DEVMODEW publicIn{}, publicOut{};
  take(&publicIn, sizeof publicIn);
  take(&publicOut, sizeof publicOut);
  OEM_DMEXTRAHEADER header{};
  take(&header, sizeof header);
  if (presence & 32) header.dwSignature = dc::kPrivateDevModeSignature;  // reach the conversion
  // The private in holds exactly its stored size (at least its header).
  const size_t inSize = std::max<size_t>(sizeof header, std::min<size_t>(header.dwSize, dc::kPrivateDevModeSize));
  std::vector<uint8_t> privateIn(inSize, 0);
  std::memcpy(privateIn.data(), &header, sizeof header);
  take(privateIn.data() + sizeof header, inSize - sizeof header);
  std::vector<uint8_t> privateOut(dc::kPrivateDevModeSize, 0);
  take(privateOut.data(), privateOut.size());
  if (presence & 64) std::memcpy(privateOut.data() + 4, &dc::kPrivateDevModeSignature, 4);

  OEMDMPARAM param{};
  param.cbSize = sizeof param;
  param.cbBufSize = cbBufSize;
  param.pPublicDMIn = presence & 1 ? &publicIn : nullptr;
  param.pPublicDMOut = presence & 2 ? &publicOut : nullptr;
  param.pOEMDMIn = presence & 4 ? privateIn.data() : nullptr;
  param.pOEMDMOut = presence & 8 ? privateOut.data() : nullptr;
  dc::OemDevModeDispatch(mode, presence & 16 ? &param : nullptr);
  return 0;
}
