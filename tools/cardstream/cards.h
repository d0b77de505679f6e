// Reading a whole card data stream: panel planes decoded, frames split into
// cards, each card's panels by side, and a printable summary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/cardstream/frames.h"

namespace cardstream {

// The largest plane decoded: three times the 1324 x 4224 plane of a whole
// card at 1200 dpi.
constexpr size_t kMaxPanelBytes = size_t(16) << 20;

// The plane bytes of a panel, Width x Rows: raw data with the rows it does
// not carry left without ink, or LZO1X data decompressed with
// lzo1x_decompress_safe. False with a message (when error is given) for raw
// data longer than the panel, an unknown compression or compressed data
// that does not decompress to exactly Width x Rows bytes, and for a panel
// over kMaxPanelBytes (a few header bytes can name a plane of 4 GiB).
bool DecodePanel(const PanelInfo& panel, std::vector<uint8_t>& plane, std::string* error = nullptr);

// The frames up to and including each end-of-card frame form one card; the
// frames after the last card (the end-of-job command) are the tail.
struct CardList {
  std::vector<std::vector<Frame>> Cards;
  std::vector<Frame> Tail;
};
CardList SplitCards(const FrameList& frames);

// A short form of a frame for comparing orders: Describe() without the
// data size of panels ("Panel Yellow 16x8+0 f0 c0").
std::string ShortForm(const Frame& frame);
std::vector<std::string> ShortForms(const std::vector<Frame>& frames);

// The three track texts of a magnetic data frame's body; false when its
// lengths disagree with the body.
bool MagneticTracks(const std::vector<uint8_t>& body, std::string tracks[3]);

// A decoded panel of a card, placed by card and side.
struct Panel {
  int Card = 1;            // from 1, in stream order
  bool Back = false;       // after the card was turned over
  std::string Name;        // as the panel header gives it ("Yellow", ...)
  int Width = 0;
  int Rows = 0;
  int LineOffset = 0;
  std::vector<uint8_t> Ink;  // Width x Rows, 0 = none, 255 = full
};

// The panels of every card in the stream. False with a message for a
// stream that ends inside a frame, a short panel header or panel data that
// DecodePanel refuses.
bool DecodePanels(const uint8_t* data, size_t size, std::vector<Panel>& panels, std::string& error);

// The stream read to its last byte, as lines of text: the cards in order
// (identical cards in a row counted as copies), each with its frames (panels
// with width, rows, line offset, compression and data size; magnetic data with its
// track texts), the frames after the cards, and the totals. False with a
// message when the bytes end inside a frame, a frame has no lead byte, a
// panel header is short or magnetic track lengths disagree with the body.
bool SummariseStream(const uint8_t* data, size_t size, std::vector<std::string>& lines, std::string& error);

// The same summary from a stream that arrives in pieces: it holds the card
// being read and the card before it, not the stream.
class StreamSummary {
 public:
  void Feed(const uint8_t* data, size_t size);
  // The lines and true, or false with the message SummariseStream gives.
  bool Finish(std::vector<std::string>& lines, std::string& error);
  size_t Size() const { return offset_ + buffer_.size(); }

 private:
  void Take(const uint8_t* data, size_t size);
  void EndRun();

  std::vector<uint8_t> buffer_;  // whole frames of the card being read, then a frame's first bytes
  size_t offset_ = 0;            // in the stream, of buffer_'s first byte
  size_t parsed_ = 0;            // buffer_'s bytes in whole frames
  size_t frames_ = 0;
  // The card before and the identical cards after it.
  std::vector<uint8_t> run_;
  size_t runOffset_ = 0, runFirst_ = 0, runCopies_ = 0;
  size_t cards_ = 0, distinct_ = 0;
  std::vector<std::string> lines_;
  std::string error_;  // the first malformed frame's
};

}  // namespace cardstream
