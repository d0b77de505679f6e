#include "platform/unidrv/stream.h"

#include <cstdio>

namespace plat::unidrv {
namespace {

uint32_t U32(const BYTE* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint16_t U16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }

std::string NameOf(BYTE lead, BYTE opcode) {
  if (lead == 0x1C && opcode == 0xAB) return "MagneticData";
  if (lead != 0x1B) return "Unknown";
  switch (opcode) {
    case 'P': return "FeedCard";
    case 'T': return "Transfer";
    case 'R': return "Return";
    case 'E': return "EndOfCard";
    case 0x80: return "CardParam";
    case 0x81: return "Laminator";
    case 'D': return "Panel";
    case 'I': return "Initialise";
    case 'S': return "Status";
    case 'C': return "Area";
    case 'M': return "AreaM";
    case 'N': return "AreaList";
    default: return "Unknown";
  }
}

}  // namespace

bool ReadStream(const BYTE* data, size_t size, StreamSummary* out, std::string* error) {
  StreamSummary s;
  size_t at = 0;
  auto fail = [&](const std::string& why) {
    if (error) *error = "at byte " + std::to_string(at) + ": " + why;
    return false;
  };
  while (at < size) {
    if (size - at < 8) return fail("a frame is cut short");
    const BYTE* f = data + at;
    if (f[0] != 0x1B && f[0] != 0x1C) return fail("no frame lead byte");
    StreamFrame fr;
    fr.offset = at;
    fr.lead = f[0];
    fr.opcode = f[1];
    fr.param1 = f[2];
    fr.param2 = f[3];
    fr.bodyLength = U32(f + 4);
    if (fr.bodyLength > size - at - 8) return fail("a frame's body runs past the end");
    fr.name = NameOf(fr.lead, fr.opcode);
    const BYTE* body = f + 8;
    if (fr.name == "Panel") {
      if (fr.bodyLength < 24) return fail("a panel header is too short");
      size_t n = 0;
      while (n < 8 && body[n]) ++n;
      fr.panel.assign(reinterpret_cast<const char*>(body), n);
      fr.width = U16(body + 9);
      fr.rows = U16(body + 11);
      fr.ribbon = body[13];
      fr.flags = body[14];
      fr.lineOffset = U16(body + 15);
      fr.compression = body[17];
      fr.dataLength = fr.bodyLength - 24;
    } else if (fr.name == "MagneticData") {
      if (fr.bodyLength < 16) return fail("magnetic data is too short");
      uint64_t t[3] = {U32(body + 4), U32(body + 8), U32(body + 12)};
      if (t[0] + t[1] + t[2] + 16 != fr.bodyLength) return fail("magnetic data lengths disagree");
      size_t p = 16;
      for (int k = 0; k < 3; ++k) {
        fr.tracks[k].assign(reinterpret_cast<const char*>(body + p), size_t(t[k]));
        p += size_t(t[k]);
      }
    } else if (fr.name == "EndOfCard") {
      ++s.cards;
    }
    at += 8 + size_t(fr.bodyLength);
    s.frames.push_back(std::move(fr));
  }
  *out = std::move(s);
  return true;
}

std::string FormatSummary(const StreamSummary& s) {
  std::string out;
  char line[256];
  for (const StreamFrame& f : s.frames) {
    std::snprintf(line, sizeof line, "%8zu  %02X %02X %02X %02X  %-12s body %u", f.offset, f.lead, f.opcode, f.param1,
                  f.param2, f.name.c_str(), unsigned(f.bodyLength));
    out += line;
    if (f.name == "Panel") {
      std::snprintf(line, sizeof line, "  panel \"%s\" width %u rows %u line offset %u ribbon %u flags %u %s (%u bytes)",
                    f.panel.c_str(), unsigned(f.width), unsigned(f.rows), unsigned(f.lineOffset), unsigned(f.ribbon),
                    unsigned(f.flags), f.compression ? "LZO" : "raw", unsigned(f.dataLength));
      out += line;
    } else if (f.name == "MagneticData") {
      for (int k = 0; k < 3; ++k) {
        std::string text;
        for (char c : f.tracks[k]) text += (c >= 0x20 && c < 0x7F) ? c : '.';
        out += "  track " + std::to_string(k + 1) + " \"" + text + "\"";
      }
    }
    out += "\n";
  }
  out += "cards: " + std::to_string(s.cards) + ", frames: " + std::to_string(s.frames.size()) + "\n";
  return out;
}

}  // namespace plat::unidrv
