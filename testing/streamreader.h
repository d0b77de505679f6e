// Reading a whole card data stream: panel planes decoded, frames split into
// cards, and a printable summary.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/framereader.h"

namespace vtest {

// The plane bytes of a panel: its data as it stands, or its LZO1X data
// decompressed with lzo1x_decompress_safe. False when compressed data does
// not decompress to exactly Width x Rows bytes.
bool DecodePanel(const PanelInfo& panel, std::vector<uint8_t>& plane);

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

// Frames in order, each panel's name, rows, line offset, compression and
// data size, the cards (identical cards in a row counted as copies) and the
// total size, as lines of text.
std::vector<std::string> SummariseStream(const std::vector<uint8_t>& bytes);

}  // namespace vtest
