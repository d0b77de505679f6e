/*
 * Lists a card data stream as text: each frame read by the frame reader gets its offset and
 * description. Panels add their header details, magnetic frames their three tracks, and EndOfCard
 * frames are counted. The first bad frame stops the listing with a message.
 */
#include "platform/unidrv/stream.h"

#include "testing/framereader.h"

namespace plat::unidrv {
namespace {
uint32_t U32(const BYTE* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
}  // namespace

bool MagneticTracks(const std::vector<BYTE>& body, std::string tracks[3]) {
  if (body.size() < 16) return false;
  // The lengths sit at bytes 4, 8 and 12 and are summed in 64 bits so they cannot wrap. With
  // lengths 3, 0 and 5 the body must be exactly 24 bytes: track 1 is bytes 16 to 18, track 3 bytes
  // 19 to 23.
  uint64_t t[3] = {U32(&body[4]), U32(&body[8]), U32(&body[12])};
  if (t[0] + t[1] + t[2] + 16 != body.size()) return false;
  size_t at = 16;
  for (int k = 0; k < 3; ++k) {
    tracks[k].assign(reinterpret_cast<const char*>(body.data() + at), size_t(t[k]));
    at += size_t(t[k]);
  }
  return true;
}

bool SummariseStream(const BYTE* data, size_t size, std::string* summary, std::string* error) {
  vtest::FrameList list = vtest::ReadFrames(data, size);
  if (list.Truncated) {
    *error = "the stream ends inside the frame at byte " + std::to_string(list.TruncatedAt);
    return false;
  }
  std::string out;
  int cards = 0;
  for (const vtest::Frame& f : list.Frames) {
    // A frame starting with neither lead byte ends the listing with an error.
    if (f.Lead != 0x1B && f.Lead != 0x1C) {
      *error = "no frame lead byte at byte " + std::to_string(f.Offset);
      return false;
    }
    out += std::to_string(f.Offset) + "  " + vtest::Describe(f);
    if (f.Name == "Panel") {
      vtest::PanelInfo p;
      if (!vtest::ReadPanel(f, p)) {
        *error = "a short panel header at byte " + std::to_string(f.Offset);
        return false;
      }
      out += "  (panel " + p.Name + ", width " + std::to_string(p.Width) + ", rows " + std::to_string(p.Rows) +
             ", line offset " + std::to_string(p.LineOffset) + ", " + (p.Compression ? "LZO" : "raw") + ")";
    } else if (f.Name == "MagneticData") {
      std::string tracks[3];
      if (!MagneticTracks(f.Body, tracks)) {
        *error = "magnetic data lengths disagree at byte " + std::to_string(f.Offset);
        return false;
      }
      for (int k = 0; k < 3; ++k) {
        std::string text;
        // Bytes outside printable ASCII are shown as dots.
        for (char c : tracks[k]) text += (c >= 0x20 && c < 0x7F) ? c : '.';
        out += "  track " + std::to_string(k + 1) + " \"" + text + "\"";
      }
    } else if (f.Name == "EndOfCard") {
      ++cards;
    }
    out += "\n";
  }
  out += "frames: " + std::to_string(list.Frames.size()) + ", cards: " + std::to_string(cards) + "\n";
  *summary = std::move(out);
  return true;
}

}  // namespace plat::unidrv
