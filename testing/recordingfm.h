// A recording stand-in for the format library: the nine Z exports log
// their calls and copy what they are given (document and page blocks, the
// track items during ZStartPage, strip and attribute bytes). Tests reach
// its state through RecordingFmState() in the same loaded module.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "drivercommon/records.h"

namespace vtest {

struct RecordedPage {
  fm::PageBlock block;
  std::vector<fm::MagneticTrackItem> items[fm::kTracks * fm::kSides];
};

struct RecordedStrip {
  int32_t firstRow = 0;
  int32_t rows = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> attributes;
};

struct RecordingFm {
  // Control.
  bool record = true;           // false: count calls only
  bool failStartPage = false;
  bool failOutputStrip = false;
  bool failEndPage = false;      // ZEndPage gives 0 bytes
  // Record.
  std::vector<std::string> calls;  // "ZStartJob", "ZEndPage(1)", ...
  std::vector<fm::DocBlock> docs;
  std::vector<HANDLE> printers;
  std::vector<RecordedPage> pages;
  std::vector<RecordedStrip> strips;
  uint64_t callCount = 0;
  void Clear() {
    calls.clear();
    docs.clear();
    printers.clear();
    pages.clear();
    strips.clear();
    callCount = 0;
  }
};

}  // namespace vtest

extern "C" vtest::RecordingFm* RecordingFmState();
using RecordingFmStateFn = vtest::RecordingFm* (*)();
