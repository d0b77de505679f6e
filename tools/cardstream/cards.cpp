/*
 * Builds on the frame reader to decode panel planes, split frames into cards, place panels by card
 * and side, and summarise a stream as text. DecodePanels and SummariseStream reuse ReadPanel and
 * Describe for each frame's fields. StreamSummary takes bytes as they arrive: Take keeps only the
 * card being read, compares each finished card with the one before it to count copies, and EndRun
 * turns a finished run into lines. Finish must come last: it flushes the last run, lists the
 * frames after the cards and adds the totals.
 */
#include "tools/cardstream/cards.h"

#include <lzo/lzo1x.h>

#include <algorithm>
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
  // Multiplying in size_t keeps large header values from overflowing before the check against
  // kMaxPanelBytes (16 << 20, that is 16,777,216 bytes).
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
  // got holds the plane's capacity going in and the count of bytes produced coming out. The check
  // below requires it to equal the plane exactly, so a short result is refused as well.
  const int rc = ready ? lzo1x_decompress_safe(panel.Data.data(), panel.Data.size(), plane.data(), &got, nullptr)
                       : LZO_E_ERROR;
  if (rc != LZO_E_OK) return fail("does not decompress to its " + PanelSize(panel) + " (LZO error " + std::to_string(rc) + ")");
  if (got != room) return fail("does not decompress to its " + PanelSize(panel) + " (" + std::to_string(got) + " bytes)");
  return true;
}

// Each frame is copied into the card it belongs to. A stream with no end-of-card frame puts every
// frame in Tail.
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
  // Frames that are not panels, and panels with a short header, fall back to Describe. snprintf
  // cuts off a line longer than 95 characters.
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
  // The three track lengths sit at bytes 4, 8 and 12 of the 16-byte head. They are summed in 64
  // bits so that three large 32-bit values cannot wrap into a match. For lengths 3, 0 and 2 the
  // body must be 21 bytes, with the tracks starting at 16, 19 and 19.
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
  // Every frame is read before any panel is decoded, so a truncated stream is refused without
  // decoding anything. On a later failure, panels keeps the panels decoded so far.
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

// One frame as a summary line; false with a message for a malformed frame.
bool FrameLine(const Frame& f, std::string& line, std::string& error) {
  // Only the two lead bytes that CommandName knows are accepted; any other ends the summary with
  // an error.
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
    // The first malformed frame stops the list; lines already pushed stay in place.
    if (!FrameLine(f, line, error)) return false;
    lines.push_back("  " + line);
  }
  return true;
}

}  // namespace

// Goes through StreamSummary, so a stream given whole yields the same lines as one fed in pieces.
bool SummariseStream(const uint8_t* data, size_t size, std::vector<std::string>& lines, std::string& error) {
  StreamSummary summary;
  summary.Feed(data, size);
  return summary.Finish(lines, error);
}

namespace {
constexpr size_t kFeedPiece = size_t(64) << 10;

// The lines of the frames in bytes that start at offset in the stream; the
// frames' count, or false with the first malformed frame's message.
bool LinesOf(const std::vector<uint8_t>& bytes, size_t offset, std::vector<std::string>& lines, std::string& error,
             size_t* count = nullptr) {
  FrameList list = ReadFrames(bytes);
  // ReadFrames numbers frames from 0 within bytes; adding offset makes messages give the position
  // in the whole stream.
  for (Frame& f : list.Frames) f.Offset += offset;
  if (count) *count = list.Frames.size();
  return FrameLines(list.Frames, lines, error);
}
}  // namespace

// A 150 KiB stream reaches Take as pieces of 64, 64 and 22 KiB.
void StreamSummary::Feed(const uint8_t* data, size_t size) {
  // In pieces, so that a stream handed over whole is not held twice.
  for (size_t at = 0; at < size; at += kFeedPiece) Take(data + at, std::min(kFeedPiece, size - at));
}

void StreamSummary::Take(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
  for (;;) {
    const size_t left = buffer_.size() - parsed_;
    if (left < 8) return;
    const uint8_t* f = buffer_.data() + parsed_;
    // Computed in 64 bits so that 8 plus a body length near 4 GiB cannot wrap. For a body length
    // of 100 the frame is 108 bytes, and a partial frame waits for more bytes.
    const uint64_t whole = 8 + uint64_t(U32(f + 4));
    if (left < whole) return;
    const bool endOfCard = f[0] == 0x1B && f[1] == 'E';
    parsed_ += size_t(whole);
    ++frames_;
    if (!endOfCard) continue;
    // Identical cards in a row are the copies of one card.
    ++cards_;
    // buffer_ begins at the start of the card just ended, so that card is a copy only when it has
    // run_'s length and bytes. The first card, seen while runCopies_ is 0, always starts a run.
    if (runCopies_ > 0 && run_.size() == parsed_ && std::equal(run_.begin(), run_.end(), buffer_.begin())) {
      ++runCopies_;
    } else {
      EndRun();
      run_.assign(buffer_.begin(), buffer_.begin() + ptrdiff_t(parsed_));
      runOffset_ = offset_;
      runFirst_ = cards_;
      runCopies_ = 1;
    }
    // Only the finished card is removed. Any bytes of the next frame stay at the front, and
    // offset_ keeps buffer_'s first byte at its position in the stream.
    buffer_.erase(buffer_.begin(), buffer_.begin() + ptrdiff_t(parsed_));
    offset_ += parsed_;
    parsed_ = 0;
  }
}

void StreamSummary::EndRun() {
  if (runCopies_ == 0) return;
  ++distinct_;
  // The card's heading line is reserved first and filled in after its frames' lines, so it comes
  // before them although the frame count is known only afterwards.
  const size_t head = lines_.size();
  lines_.emplace_back();
  size_t count = 0;
  std::string why;
  // Only the first malformed frame's message is kept; later runs are still listed.
  if (!LinesOf(run_, runOffset_, lines_, why, &count) && error_.empty()) error_ = why;
  char buf[160];
  std::snprintf(buf, sizeof buf, "card %zu: %zu frames, %zu bytes%s", runFirst_, count, run_.size(),
                runCopies_ > 1 ? (", " + std::to_string(runCopies_) + " copies").c_str() : "");
  lines_[head] = buf;
  // Resetting runCopies_ makes a second call do nothing until Take starts another run.
  runCopies_ = 0;
}

bool StreamSummary::Finish(std::vector<std::string>& lines, std::string& error) {
  lines.clear();
  // Bytes beyond the whole frames belong to a frame that is cut off; its start is reported in the
  // stream's numbering.
  if (buffer_.size() > parsed_) {
    error = "the stream ends inside the frame at byte " + std::to_string(offset_ + parsed_);
    return false;
  }
  EndRun();
  // Whole frames left after the last end-of-card frame are listed as the tail.
  if (parsed_ > 0) {
    lines_.push_back("after the cards:");
    std::string why;
    if (!LinesOf(buffer_, offset_, lines_, why) && error_.empty()) error_ = why;
  }
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  char buf[160];
  std::snprintf(buf, sizeof buf, "cards in the stream: %zu (%zu different); %zu frames, %zu bytes", cards_, distinct_,
                frames_, Size());
  lines_.push_back(buf);
  lines = std::move(lines_);
  lines_.clear();
  return true;
}

}  // namespace cardstream
