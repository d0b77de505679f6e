// The ways end-to-end tests cut every reply of the simulated printer: TCP
// segments or USB transfers, so many, so many ms apart, as the parameters of
// a test suite.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "testing/simprinter.h"

namespace vtest {

struct ReplySplit {
  bool usb = false;  // the printer on a USB stand-in, else over TCP
  int parts = 1;
  int gapMs = 0;
};

inline const std::vector<ReplySplit> kReplySplits = {{false, 2, 0},   {false, 2, 2},  {false, 2, 10}, {false, 2, 50},
                                                     {false, 2, 150}, {false, 3, 0},  {false, 3, 2},  {false, 3, 10},
                                                     {false, 3, 50},  {false, 3, 150}};
inline const std::vector<ReplySplit> kUsbReplySplits = {{true, 2, 0}, {true, 3, 0}, {true, 2, 50}, {true, 3, 50}};

inline void PrintTo(const ReplySplit& s, std::ostream* os) {
  *os << (s.usb ? "usb " : "tcp ") << s.parts << " parts " << s.gapMs << " ms apart";
}

// Every reply of the printer cut so.
inline void SplitReplies(sim::SimPrinter& printer, const ReplySplit& split) {
  if (split.usb) printer.SetUsbReplyTransfers(split.parts, split.gapMs);
  else printer.SetReplySegments(split.parts, split.gapMs);
}

// "2Segments10MsApart", "Usb3Transfers50MsApart".
inline std::string ReplySplitName(const testing::TestParamInfo<ReplySplit>& info) {
  const ReplySplit& s = info.param;
  return (s.usb ? "Usb" : "") + std::to_string(s.parts) + (s.usb ? "Transfers" : "Segments") + std::to_string(s.gapMs) +
         "MsApart";
}

}  // namespace vtest
