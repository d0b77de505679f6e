#include "tools/cardstream/cards.h"

#include <lzo/lzo1x.h>

#include <cstdio>

namespace cardstream {

namespace {
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::string PanelSize(const PanelInfo& panel) {
  return std::to_string(panel.Width) + " x " + std::to_string(panel.Rows);
}
}  // namespace

bool DecodePanel(const PanelInfo& panel, std::vector<uint8_t>& plane, std::string* error) {
  const size_t room = size_t(panel.Width) * panel.Rows;
  auto fail = [&](const std::string& why) {
    if (error) *error = "panel " + panel.Name + " " + why;
    return false;
  };
  if (room > kMaxPanelBytes)
    return fail("is " + PanelSize(panel) + ", larger than any card's plane (the limit is " +
                std::to_string(kMaxPanelBytes) + " bytes)");
  plane.assign(room, 0);
  if (panel.Compression == 0) {
    if (panel.Data.size() > room)
      return fail("holds " + std::to_string(panel.Data.size()) + " bytes, more than its " + PanelSize(panel));
    std::copy(panel.Data.begin(), panel.Data.end(), plane.begin());
    return true;
  }
  if (panel.Compression != 1) return fail("has the unknown compression " + std::to_string(panel.Compression));
  static const bool ready = lzo_init() == LZO_E_OK;
  lzo_uint got = room;
  const int rc = ready ? lzo1x_decompress_safe(panel.Data.data(), panel.Data.size(), plane.data(), &got, nullptr)
                       : LZO_E_ERROR;
  if (rc != LZO_E_OK) return fail("does not decompress to its " + PanelSize(panel) + " (LZO error " + std::to_string(rc) + ")");
  if (got != room) return fail("does not decompress to its " + PanelSize(panel) + " (" + std::to_string(got) + " bytes)");
  return true;
}

CardList SplitCards(const FrameList& frames) {
  CardList out;
  std::vector<Frame> current;
  for (const Frame& f : frames.Frames) {
    current.push_back(f);
    if (f.Lead == 0x1B && f.Opcode == 'E') {
      out.Cards.push_back(std::move(current));
      current.clear();
    }
  }
  out.Tail = std::move(current);
  return out;
}

std::string ShortForm(const Frame& frame) {
  PanelInfo p;
  if (!ReadPanel(frame, p)) return Describe(frame);
  char buf[96];
  std::snprintf(buf, sizeof buf, "Panel %s %ux%u+%u f%u c%u", p.Name.c_str(), p.Width, p.Rows, p.LineOffset, p.Flags,
                p.Compression);
  return buf;
}

std::vector<std::string> ShortForms(const std::vector<Frame>& frames) {
  std::vector<std::string> out;
  for (const Frame& f : frames) out.push_back(ShortForm(f));
  return out;
}

bool MagneticTracks(const std::vector<uint8_t>& body, std::string tracks[3]) {
  if (body.size() < 16) return false;
  uint64_t t[3] = {U32(&body[4]), U32(&body[8]), U32(&body[12])};
  if (t[0] + t[1] + t[2] + 16 != body.size()) return false;
  size_t at = 16;
  for (int k = 0; k < 3; ++k) {
    tracks[k].assign(reinterpret_cast<const char*>(body.data() + at), size_t(t[k]));
    at += size_t(t[k]);
  }
  return true;
}

bool DecodePanels(const uint8_t* data, size_t size, std::vector<Panel>& panels, std::string& error) {
  panels.clear();
  const FrameList list = ReadFrames(data, size);
  if (list.Truncated) {
    error = "the stream ends inside the frame at byte " + std::to_string(list.TruncatedAt);
    return false;
  }
  int card = 1;
  bool back = false;
  for (const Frame& f : list.Frames) {
    if (f.Lead == 0x1B && f.Opcode == 'D') {
      PanelInfo info;
      if (!ReadPanel(f, info)) {
        error = "a short panel header at byte " + std::to_string(f.Offset);
        return false;
      }
      Panel panel;
      panel.Card = card;
      panel.Back = back;
      panel.Name = info.Name;
      panel.Width = info.Width;
      panel.Rows = info.Rows;
      panel.LineOffset = info.LineOffset;
      if (!DecodePanel(info, panel.Ink, &error)) return false;
      panels.push_back(std::move(panel));
    } else if (f.Lead == 0x1B && f.Opcode == 'R' && f.Param2 == 0) {
      back = true;  // the card turns over; a Return 1 only repeats a transfer
    } else if (f.Lead == 0x1B && f.Opcode == 'E') {
      ++card;
      back = false;
    }
  }
  return true;
}

namespace {

bool SameFrames(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Lead != b[i].Lead || a[i].Opcode != b[i].Opcode || a[i].Param1 != b[i].Param1 ||
        a[i].Param2 != b[i].Param2 || a[i].Body != b[i].Body)
      return false;
  return true;
}

// One frame as a summary line; false with a message for a malformed frame.
bool FrameLine(const Frame& f, std::string& line, std::string& error) {
  if (f.Lead != 0x1B && f.Lead != 0x1C) {
    error = "no frame lead byte at byte " + std::to_string(f.Offset);
    return false;
  }
  char buf[160];
  if (f.Name == "Panel") {
    PanelInfo p;
    if (!ReadPanel(f, p)) {
      error = "a short panel header at byte " + std::to_string(f.Offset);
      return false;
    }
    std::snprintf(buf, sizeof buf, "Panel %-8s width %4u  rows %4u  line offset %4u  %s  %8zu bytes", p.Name.c_str(),
                  p.Width, p.Rows, p.LineOffset, p.Compression ? "LZO" : "raw", p.Data.size());
    line = buf;
    return true;
  }
  line = Describe(f);
  if (f.Name == "MagneticData") {
    std::string tracks[3];
    if (!MagneticTracks(f.Body, tracks)) {
      error = "magnetic data lengths disagree at byte " + std::to_string(f.Offset);
      return false;
    }
    for (int k = 0; k < 3; ++k) {
      std::string text;
      for (char c : tracks[k]) text += (c >= 0x20 && c < 0x7F) ? c : '.';
      line += "  track " + std::to_string(k + 1) + " \"" + text + "\"";
    }
  }
  return true;
}

bool FrameLines(const std::vector<Frame>& frames, std::vector<std::string>& lines, std::string& error) {
  std::string line;
  for (const Frame& f : frames) {
    if (!FrameLine(f, line, error)) return false;
    lines.push_back("  " + line);
  }
  return true;
}

}  // namespace

bool SummariseStream(const uint8_t* data, size_t size, std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  const FrameList frames = ReadFrames(data, size);
  if (frames.Truncated) {
    error = "the stream ends inside the frame at byte " + std::to_string(frames.TruncatedAt);
    return false;
  }
  const CardList cards = SplitCards(frames);
  char buf[160];
  size_t card = 0, distinct = 0;
  for (size_t i = 0; i < cards.Cards.size();) {
    // Identical cards in a row are the copies of one card.
    size_t copies = 1;
    while (i + copies < cards.Cards.size() && SameFrames(cards.Cards[i], cards.Cards[i + copies])) ++copies;
    ++distinct;
    size_t cardBytes = 0;
    for (const Frame& f : cards.Cards[i]) cardBytes += f.Size();
    std::snprintf(buf, sizeof buf, "card %zu: %zu frames, %zu bytes%s", card + 1, cards.Cards[i].size(), cardBytes,
                  copies > 1 ? (", " + std::to_string(copies) + " copies").c_str() : "");
    lines.push_back(buf);
    if (!FrameLines(cards.Cards[i], lines, error)) return false;
    card += copies;
    i += copies;
  }
  if (!cards.Tail.empty()) {
    lines.push_back("after the cards:");
    if (!FrameLines(cards.Tail, lines, error)) return false;
  }
  std::snprintf(buf, sizeof buf, "cards in the stream: %zu (%zu different); %zu frames, %zu bytes", card, distinct,
                frames.Frames.size(), size);
  lines.push_back(buf);
  return true;
}

}  // namespace cardstream
