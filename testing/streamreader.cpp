/*
 * Turns a recorded card data stream into decoded panel planes, per-card frame groups and lines of
 * text. SummariseStream reads the bytes with ReadFrames and groups them with SplitCards at each
 * end-of-card frame. It folds runs of identical cards into one entry through SameFrames and lists
 * each frame with FrameLine: panels in detail, anything else through Describe. DecodePanel and
 * ShortForm stand apart, for callers that compare plane contents or frame orders.
 */
#include "testing/streamreader.h"

#include <lzo/lzo1x.h>

#include <cstdio>

namespace vtest {

bool DecodePanel(const PanelInfo& panel, std::vector<uint8_t>& plane) {
  const size_t want = size_t(panel.Width) * panel.Rows;
  if (panel.Compression == 0) {
    plane = panel.Data;
    return true;
  }
  // lzo_init runs once, on the first compressed panel, through a function-local static. If it
  // fails, every compressed panel is refused from then on.
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) return false;
  plane.assign(want, 0);
  // outLen goes in as the buffer size and comes back as the count written. A 16x8 panel must yield
  // exactly 128 bytes, or the decode is reported as failed.
  lzo_uint outLen = want;
  const int rc = lzo1x_decompress_safe(panel.Data.data(), panel.Data.size(), plane.data(), &outLen, nullptr);
  return rc == LZO_E_OK && outLen == want;
}

CardList SplitCards(const FrameList& frames) {
  CardList out;
  std::vector<Frame> current;
  for (const Frame& f : frames.Frames) {
    current.push_back(f);
    // A frame with lead 1B and opcode 'E' closes the card it ends. With no such frame, every frame
    // lands in Tail and Cards stays empty.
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

namespace {

bool SameFrames(const std::vector<Frame>& a, const std::vector<Frame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Lead != b[i].Lead || a[i].Opcode != b[i].Opcode || a[i].Param1 != b[i].Param1 ||
        a[i].Param2 != b[i].Param2 || a[i].Body != b[i].Body)
      return false;
  return true;
}

std::string FrameLine(const Frame& f) {
  PanelInfo p;
  char buf[160];
  if (ReadPanel(f, p)) {
    std::snprintf(buf, sizeof buf, "Panel %-8s rows %4u  line offset %4u  %s  %8zu bytes", p.Name.c_str(), p.Rows,
                  p.LineOffset, p.Compression ? "LZO" : "raw", p.Data.size());
    return buf;
  }
  return Describe(f);
}

}  // namespace

std::vector<std::string> SummariseStream(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> lines;
  const FrameList frames = ReadFrames(bytes);
  const CardList cards = SplitCards(frames);
  char buf[160];
  size_t card = 0, distinct = 0;
  // Example: cards A, A, B give "card 1 ..., 2 copies" and "card 3 ...", with each group's frames
  // listed once, and the totals read 3 cards (2 different).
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
    for (const Frame& f : cards.Cards[i]) lines.push_back("  " + FrameLine(f));
    card += copies;
    i += copies;
  }
  if (!cards.Tail.empty()) {
    lines.push_back("after the cards:");
    for (const Frame& f : cards.Tail) lines.push_back("  " + FrameLine(f));
  }
  std::snprintf(buf, sizeof buf, "cards in the stream: %zu (%zu different); %zu frames, %zu bytes", card, distinct,
                frames.Frames.size(), bytes.size());
  lines.push_back(buf);
  if (frames.Truncated) {
    std::snprintf(buf, sizeof buf, "the stream ends inside a frame at byte %zu", frames.TruncatedAt);
    lines.push_back(buf);
  }
  return lines;
}

}  // namespace vtest
