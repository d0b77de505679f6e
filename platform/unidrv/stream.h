// Reading a card data stream back: its command frames, checked to the
// last byte, for the print host's job summary.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat::unidrv {

struct StreamFrame {
  size_t offset = 0;
  BYTE lead = 0, opcode = 0, param1 = 0, param2 = 0;
  DWORD bodyLength = 0;
  std::string name;  // the command's name
  // Panels.
  std::string panel;
  WORD width = 0, rows = 0, lineOffset = 0;
  BYTE ribbon = 0, flags = 0, compression = 0;
  DWORD dataLength = 0;
  // Magnetic data: the three tracks' bytes.
  std::string tracks[3];
};

struct StreamSummary {
  std::vector<StreamFrame> frames;
  int cards = 0;  // end-of-card frames
};

// False with a message when a frame is cut short or malformed.
bool ReadStream(const BYTE* data, size_t size, StreamSummary* out, std::string* error);
// A readable listing of the frames, panels, tracks and cards.
std::string FormatSummary(const StreamSummary& summary);

}  // namespace plat::unidrv
