/*
 * Cuts a byte stream into frames, each an 8-byte prefix and a body. The prefix holds the lead
 * byte, the opcode, two parameter bytes and a little-endian u32 body length. Each frame is named
 * by its lead byte and opcode and can be turned into text. ReadFrames fills a FrameList that the
 * other functions read. ReadPanel gives a panel frame's header fields, which Describe uses for its
 * panel lines.
 */
#include "tools/cardstream/frames.h"

#include <cstdio>

namespace cardstream {

namespace {
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

std::string CommandName(uint8_t lead, uint8_t opcode) {
  if (lead == 0x1B) {
    switch (opcode) {
      case 'P': return "FeedCard";
      case 'T': return "Transfer";
      case 'R': return "Return";
      case 'E': return "EndOfCard";
      case 0x80: return "CardParam";
      case 0x81: return "Laminator";
      case 'D': return "Panel";
      case 'I': return "Init";
      case 'S': return "Status";
      case 'C': return "Area";
      case 'M': return "AreaM";
      case 'N': return "AreaList";
      default: break;
    }
  } else if (lead == 0x1C) {
    switch (opcode) {
      case 0xAB: return "MagneticData";
      case 'A': return "FS-A";
      case 'r': return "ReadBlock";
      case 'w': return "WriteBlock";
      case 0xAA: return "FS-AA";
      default: break;
    }
  }
  char buf[32];
  // A pair without a name shows both bytes in hex, so lead 0x1B with opcode 0x5A becomes
  // "Unknown-1B-5A".
  std::snprintf(buf, sizeof buf, "Unknown-%02X-%02X", lead, opcode);
  return buf;
}

FrameList ReadFrames(const uint8_t* data, size_t size) {
  FrameList list;
  size_t pos = 0;
  while (pos < size) {
    // Reading stops at the first frame whose prefix or body is cut off. Frames keeps the whole
    // frames before it, and TruncatedAt is that frame's start.
    if (size - pos < 8) {
      list.Truncated = true;
      list.TruncatedAt = pos;
      break;
    }
    Frame f;
    f.Offset = pos;
    f.Lead = data[pos];
    f.Opcode = data[pos + 1];
    f.Param1 = data[pos + 2];
    f.Param2 = data[pos + 3];
    f.BodyLength = U32(data + pos + 4);
    // The prefix check above keeps size - pos - 8 from wrapping.
    if (size - pos - 8 < f.BodyLength) {
      list.Truncated = true;
      list.TruncatedAt = pos;
      break;
    }
    // The body is copied, so the frames stay valid after data is gone.
    f.Body.assign(data + pos + 8, data + pos + 8 + f.BodyLength);
    f.Name = CommandName(f.Lead, f.Opcode);
    pos += 8 + f.BodyLength;
    list.Frames.push_back(std::move(f));
  }
  return list;
}

FrameList ReadFrames(const std::vector<uint8_t>& bytes) { return ReadFrames(bytes.data(), bytes.size()); }

std::vector<std::string> FrameList::Names() const {
  std::vector<std::string> out;
  for (const Frame& f : Frames) out.push_back(f.Name);
  return out;
}

std::vector<std::string> FrameList::Descriptions() const {
  std::vector<std::string> out;
  for (const Frame& f : Frames) out.push_back(Describe(f));
  return out;
}

bool ReadPanel(const Frame& frame, PanelInfo& out) {
  // Bodies shorter than the 24-byte header are refused. Header bytes 8 and 18 to 23 are not read.
  if (frame.Lead != 0x1B || frame.Opcode != 'D' || frame.Body.size() < 24) return false;
  const uint8_t* b = frame.Body.data();
  out.Name.assign(reinterpret_cast<const char*>(b), 8);
  // The name is the first 8 bytes cut at the first NUL, or all 8 bytes when there is none.
  out.Name.resize(out.Name.find('\0') == std::string::npos ? 8 : out.Name.find('\0'));
  out.Width = U16(b + 9);
  out.Rows = U16(b + 11);
  out.Ribbon = b[13];
  out.Flags = b[14];
  out.LineOffset = U16(b + 15);
  out.Compression = b[17];
  // Data is everything after the header, raw or compressed as Compression says.
  out.Data.assign(b + 24, b + frame.Body.size());
  return true;
}

std::string Describe(const Frame& f) {
  char buf[128];
  const uint8_t* b = f.Body.data();
  if (f.Lead == 0x1B) {
    switch (f.Opcode) {
      // FeedCard shows the first parameter byte; Transfer and Return show the second.
      case 'P': std::snprintf(buf, sizeof buf, "FeedCard %u", f.Param1); return buf;
      case 'T': std::snprintf(buf, sizeof buf, "Transfer %u", f.Param2); return buf;
      case 'R': std::snprintf(buf, sizeof buf, "Return %u", f.Param2); return buf;
      case 0x80:
        // The fields shown need a body long enough to hold them. Shorter bodies, and panel frames
        // that ReadPanel refuses, fall back to the frame's name.
        if (f.Body.size() >= 6) {
          std::snprintf(buf, sizeof buf, "CardParam %u %u", b[2], b[5]);
          return buf;
        }
        break;
      case 0x81:
        if (f.Body.size() >= 3) {
          std::snprintf(buf, sizeof buf, "Laminator %u %u", b[1], b[2]);
          return buf;
        }
        break;
      case 'D': {
        PanelInfo p;
        if (ReadPanel(f, p)) {
          std::snprintf(buf, sizeof buf, "Panel %s %ux%u+%u f%u c%u n=%zu", p.Name.c_str(), p.Width, p.Rows,
                        p.LineOffset, p.Flags, p.Compression, p.Data.size());
          return buf;
        }
        break;
      }
      default: break;
    }
  } else if (f.Lead == 0x1C && f.Opcode == 0xAB && f.Body.size() >= 16) {
    // Shows the three track lengths and the body's first byte.
    std::snprintf(buf, sizeof buf, "MagneticData %u/%u/%u back=%u", U32(b + 4), U32(b + 8), U32(b + 12), b[0]);
    return buf;
  }
  return f.Name;
}

}  // namespace cardstream
