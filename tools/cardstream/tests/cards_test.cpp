// Card data streams taken apart: frames, cards, sides, decoded panels and
// the summary, on streams built byte by byte.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tools/cardstream/cards.h"

namespace {

using cardstream::DecodePanels;
using cardstream::Panel;
using cardstream::SummariseStream;

using Bytes = std::vector<uint8_t>;

// Appends v as four bytes, least significant first, which is how a frame prefix stores its body
// length.
void Put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// Builds one frame: lead 0x1B, the opcode, a zero first parameter, p2, the body's length and the
// body, so the body starts 8 bytes in.
Bytes Frame(uint8_t opcode, uint8_t p2, const Bytes& body = {}) {
  Bytes f = {0x1B, opcode, 0, p2};
  Put32(f, uint32_t(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// The 24-byte panel header has the name in bytes 0 to 7 (cut at 8 characters, zero-padded), width
// little-endian at 9 and 10, rows at 11 and 12 and compression at 17; every other header byte
// stays zero and the plane data follows it.
Bytes PanelFrame(const char* name, uint16_t width, uint16_t rows, uint8_t compression, const Bytes& data) {
  Bytes body(24, 0);
  for (size_t i = 0; name[i] && i < 8; ++i) body[i] = uint8_t(name[i]);
  body[9] = uint8_t(width), body[10] = uint8_t(width >> 8);
  body[11] = uint8_t(rows), body[12] = uint8_t(rows >> 8);
  body[17] = compression;
  body.insert(body.end(), data.begin(), data.end());
  return Frame('D', 0, body);
}

// Concatenates the parts in the order given, so frame offsets in a stream are the running sum of
// the earlier parts' sizes.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Compresses with LZO1X-1 into a buffer with headroom for input that does not shrink (6 ink bytes
// get 6 + 0 + 67 = 73); EXPECT is used because gtest's ASSERT cannot return from a function that
// returns a value.
Bytes Lzo(const Bytes& in) {
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  Bytes out(in.size() + in.size() / 16 + 67);
  Bytes work(LZO1X_1_MEM_COMPRESS);
  lzo_uint n = 0;
  EXPECT_EQ(lzo1x_1_compress(in.data(), in.size(), out.data(), &n, work.data()), LZO_E_OK);
  out.resize(n);
  return out;
}

// Panel 2's single data byte fills one of its 3 x 2 = 6 pixels, and panel 3, LZO-compressed, must
// decode to the same 6 bytes as the raw ink of panel 1.
TEST(CardStreamPanels, CardsSidesAndPanelsAreNamedInStreamOrder) {
  const Bytes ink = {0, 255, 128, 0, 0, 7};
  // Card 1: front Yellow, a twice-transfer return (same side), back Black;
  // card 2: front Black with compressed data.
  const Bytes stream = Join({Frame('P', 0), PanelFrame("Yellow", 3, 2, 0, ink), Frame('T', 1), Frame('R', 1),
                             Frame('T', 0), Frame('R', 0), PanelFrame("Black", 3, 2, 0, {9}), Frame('T', 0),
                             Frame('E', 0), Frame('P', 0), PanelFrame("Black", 3, 2, 1, Lzo(ink)), Frame('E', 0)});
  std::vector<Panel> panels;
  std::string error;
  ASSERT_TRUE(DecodePanels(stream.data(), stream.size(), panels, error)) << error;
  ASSERT_EQ(panels.size(), 3u);
  // The expected card, side and name of each decoded panel, in stream order.
  const struct {
    int card;
    bool back;
    const char* name;
  } placed[] = {{1, false, "Yellow"}, {1, true, "Black"}, {2, false, "Black"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(panels[i].Card, placed[i].card) << i;
    EXPECT_EQ(panels[i].Back, placed[i].back) << i;
    EXPECT_EQ(panels[i].Name, placed[i].name) << i;
  }
  EXPECT_EQ(panels[0].Ink, ink);
  EXPECT_EQ(panels[1].Ink, (Bytes{9, 0, 0, 0, 0, 0}));  // short data: the rest carries no ink
  EXPECT_EQ(panels[2].Ink, ink);
}

// Each case fails for one reason only: the 'P' frame is 8 bytes, so the cut 'D' frame starts at
// byte 8 and declares 30 body bytes but carries 1; 10 bytes are short of the 24-byte header; 7 raw
// bytes overflow 2 x 3 = 6; 4097 x 4096 = 16781312 is just over 4096 x 4096 = 16777216; 65535 x
// 65535 is far over it.
TEST(CardStreamPanels, MalformedStreamsAreRefusedWithTheReason) {
  const Bytes seven(7, 1);
  // A 2 x 2 plane is 4 bytes, so this LZO data decodes exactly except for the flipped byte below.
  Bytes bad = PanelFrame("Cyan", 2, 2, 1, Lzo(Bytes(4, 1)));
  bad.back() ^= 0xFF;  // the end-of-stream marker broken
  const struct {
    const char* what;
    Bytes stream;
    const char* message;
  } cases[] = {
      {"cut prefix", Bytes{0x1B, 'P', 0}, "ends inside the frame at byte 0"},
      {"cut body", Join({Frame('P', 0), Bytes{0x1B, 'D', 0, 0, 30, 0, 0, 0, 1}}), "ends inside the frame at byte 8"},
      {"short header", Frame('D', 0, Bytes(10, 0)), "short panel header"},
      {"raw too long", PanelFrame("Cyan", 2, 3, 0, seven), "more than its 2 x 3"},
      {"unknown compression", PanelFrame("Cyan", 2, 2, 2, seven), "unknown compression 2"},
      {"compressed too long", PanelFrame("Cyan", 2, 2, 1, Lzo(seven)), "does not decompress"},
      {"broken LZO", bad, "does not decompress"},
      {"raw plane over the limit", PanelFrame("Cyan", 4097, 4096, 0, seven), "limit is 16777216 bytes"},
      {"compressed plane over the limit", PanelFrame("Cyan", 65535, 65535, 1, Lzo(seven)), "limit is 16777216 bytes"},
  };
  for (const auto& c : cases) {
    std::vector<Panel> panels;
    std::string error;
    // The reason is matched as a substring, so the decoder's message may carry more words around
    // it.
    EXPECT_FALSE(DecodePanels(c.stream.data(), c.stream.size(), panels, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// 1324 x 4224 = 5592576 bytes, under the 16777216-byte limit; the nonzero last byte shows
// decompression reaches the plane's end.
TEST(CardStreamPanels, AWholeCardPlaneAt1200DpiDecodes) {
  Bytes plane(size_t(1324) * 4224, 0);
  plane.back() = 5;
  const Bytes stream = PanelFrame("Black", 1324, 4224, 1, Lzo(plane));
  std::vector<Panel> panels;
  std::string error;
  ASSERT_TRUE(DecodePanels(stream.data(), stream.size(), panels, error)) << error;
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].Ink, plane);
}

// The 'P' frame takes bytes 0 to 15; the magnetic frame (lead 0x1C) starts at 16, and its 19-byte
// body ends with "ABC"; the 'E' frame then covers bytes 43 to 58.
TEST(StreamSummary, ReadsFramesToTheLastByteAndRefusesCutStreams) {
  Bytes s = {0x1B, 'P', 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             0x1C, 0xAB, 2, 1, 19, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C',
             0x1B, 'E', 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::string> lines;
  std::string error;
  ASSERT_TRUE(SummariseStream(s.data(), s.size(), lines, error)) << error;
  std::string summary;
  for (const std::string& line : lines) summary += line + "\n";
  EXPECT_NE(summary.find("track 1 \"ABC\""), std::string::npos) << summary;
  EXPECT_NE(summary.find("cards in the stream: 1"), std::string::npos) << summary;
  // One byte short, the stream ends inside the 'E' frame, which begins at 16 + 8 + 19 = 43.
  EXPECT_FALSE(SummariseStream(s.data(), s.size() - 1, lines, error));
  EXPECT_NE(error.find("ends inside the frame at byte 43"), std::string::npos) << error;
  // Byte 28 is the fifth body byte of the magnetic frame, which holds 3, the length of "ABC".
  s[28] = 2;  // track 1 says 2 bytes: the lengths disagree with the body
  EXPECT_FALSE(SummariseStream(s.data(), s.size(), lines, error));
  EXPECT_NE(error.find("magnetic data lengths disagree at byte 16"), std::string::npos) << error;
}

// Copies in a row are counted on the card before them, a different card
// starts a new entry, and a stream handed over in pieces of any size gives
// the lines of the stream handed over whole.
TEST(StreamSummary, CountsCopiesAndReadsAStreamInPieces) {
  // Each card is feed (8), panel (8 + 24 + 4 = 36) and end (8) frames: 52 bytes and 3 frames.
  const Bytes feed = {0x1B, 'P', 0, 0, 0, 0, 0, 0};
  const Bytes end = {0x1B, 'E', 0, 0, 0, 0, 0, 0};
  const Bytes a = [&] {
    Bytes card = feed;
    const Bytes panel = PanelFrame("Cyan", 2, 2, 0, Bytes{1, 2, 3, 4});
    card.insert(card.end(), panel.begin(), panel.end());
    card.insert(card.end(), end.begin(), end.end());
    return card;
  }();
  Bytes b = a;
  // The end frame is the last 8 bytes, so size - 9 is the panel's last ink byte, 4 turned into 9.
  b[b.size() - 9] = 9;  // one byte of the panel differs
  Bytes s;
  // Cards a, a, a, b, a give three entries: a run of three, b, and a again counted on its own even
  // though it equals card 1.
  const Bytes* cards[] = {&a, &a, &a, &b, &a};
  for (const Bytes* card : cards) s.insert(s.end(), card->begin(), card->end());
  const Bytes tail = {0x1C, 'Z', 0, 0, 0, 0, 0, 0};
  s.insert(s.end(), tail.begin(), tail.end());
  std::vector<std::string> whole;
  std::string error;
  ASSERT_TRUE(SummariseStream(s.data(), s.size(), whole, error)) << error;
  std::string text;
  for (const std::string& line : whole) text += line + "\n";
  const std::string card = std::to_string(a.size()) + " bytes";
  EXPECT_NE(text.find("card 1: 3 frames, " + card + ", 3 copies\n"), std::string::npos) << text;
  EXPECT_NE(text.find("card 4: 3 frames, " + card + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("card 5: 3 frames, " + card + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("after the cards:\n"), std::string::npos) << text;
  // 5 cards of 3 frames plus the tail frame make 16 frames, and 5 x 52 + 8 = 268 bytes.
  EXPECT_NE(text.find("cards in the stream: 5 (3 different); 16 frames, " + std::to_string(s.size()) + " bytes"),
            std::string::npos)
      << text;
  // Pieces of 1, 3, 7 and 53 bytes put frame boundaries at many different cut points, and each
  // must give the same lines.
  for (size_t piece : {size_t(1), size_t(3), size_t(7), a.size() + 1}) {
    cardstream::StreamSummary stream;
    for (size_t at = 0; at < s.size(); at += piece) stream.Feed(s.data() + at, std::min(piece, s.size() - at));
    std::vector<std::string> lines;
    ASSERT_TRUE(stream.Finish(lines, error)) << error;
    EXPECT_EQ(lines, whole) << "pieces of " << piece;
  }
  cardstream::StreamSummary cut;
  // 55 bytes stop 3 bytes into the second card's feed frame, which starts at byte 52.
  cut.Feed(s.data(), a.size() + 3);
  std::vector<std::string> lines;
  EXPECT_FALSE(cut.Finish(lines, error));
  EXPECT_NE(error.find("ends inside the frame at byte " + std::to_string(a.size())), std::string::npos) << error;
}

}  // namespace
