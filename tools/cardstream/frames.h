// Splits print-job bytes into printer command frames (lead, opcode,
// two parameter bytes, u32 little-endian body length, body) and names them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cardstream {

struct Frame {
  size_t Offset = 0;  // in the job's bytes
  uint8_t Lead = 0;
  uint8_t Opcode = 0;
  uint8_t Param1 = 0;
  uint8_t Param2 = 0;
  uint32_t BodyLength = 0;
  std::vector<uint8_t> Body;
  std::string Name;  // "FeedCard", "Panel", "MagneticData", ...
  size_t Size() const { return 8 + Body.size(); }
};

struct FrameList {
  std::vector<Frame> Frames;
  // The bytes ended inside a frame (its prefix or its body).
  bool Truncated = false;
  size_t TruncatedAt = 0;
  std::vector<std::string> Names() const;
  std::vector<std::string> Descriptions() const;
};

FrameList ReadFrames(const std::vector<uint8_t>& bytes);
FrameList ReadFrames(const uint8_t* data, size_t size);

// The command's name from its lead and opcode.
std::string CommandName(uint8_t lead, uint8_t opcode);
// A short description with the frame's arguments, e.g. "FeedCard 1",
// "Panel Yellow 1324x2112+0 f0 c0 n=2795488", "MagneticData 0/10/0 back=1".
std::string Describe(const Frame& frame);

// Panel header fields (the 24 bytes after the prefix of an ESC 'D' frame).
struct PanelInfo {
  std::string Name;
  uint16_t Width = 0;
  uint16_t Rows = 0;
  uint8_t Ribbon = 0;
  uint8_t Flags = 0;
  uint16_t LineOffset = 0;
  uint8_t Compression = 0;
  std::vector<uint8_t> Data;
};
bool ReadPanel(const Frame& frame, PanelInfo& out);

}  // namespace cardstream
