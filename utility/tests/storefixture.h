// A store as a read from the printer leaves it.
#pragma once
#include "utility/paramstore.h"

namespace utility {

// A store read from a printer with plausible, valid values.
inline void ReadStore(ParamStore& s) {
  s.Block(0x5000)[3] = 30;
  s.Block(0x5002)[2] = 2;
  s.Block(0x4300)[22] = 3;
  s.Block(0x5000)[1] = 7;  // shown as "OFF"
  for (int t = 0; t < 6; ++t) s.Block(0x4800)[4 * t + 3] = uint8_t(-50 + 14 * t);
  s.Block(0x4D02)[2] = 0xF9, s.Block(0x4D02)[3] = 0x01;  // 5.05
  s.firstReadDone = true;
  s.MarkValid(~uint64_t(0));
}

}  // namespace utility
