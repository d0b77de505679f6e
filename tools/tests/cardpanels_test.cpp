// A job's panels as pictures: streams taken apart into cards, sides and
// panels, and a printed card's PNG files read back.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "platform/ui/raster.h"
#include "testing/bmpwriter.h"
#include "tools/cardpanels.h"
#include "tools/tests/usbmachine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds escape-led frames with small helpers, joins them into streams and checks what
// cardpanels::DecodePanels makes of them: the panel file names, the ink planes and the refusal
// messages. The end-to-end test prints a red picture with samplecard into job 1, then has
// v350print --show-job write that job's panels as PNG files. It reads each PNG back as grey rows
// and checks that ink lies only inside the picture's box. Put32 appends its value little-endian,
// lowest byte first, so 30 becomes 1E 00 00 00.
void Put32(Bytes& b, uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(uint8_t(v >> (8 * k)));
}

// A frame is 0x1B, the opcode, a zero byte, p2, the body's length as four little-endian bytes,
// then the body. Frame('P', 0) is therefore 8 bytes with an empty body, and the byte offsets in
// the refusal messages below count from these frame starts.
Bytes Frame(uint8_t opcode, uint8_t p2, const Bytes& body = {}) {
  Bytes f = {0x1B, opcode, 0, p2};
  Put32(f, uint32_t(body.size()));
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// Lays out a 24-byte panel header inside a 'D' frame: the name in bytes 0 to 7, width
// little-endian in 9 and 10, rows in 11 and 12, and the compression kind in 17 (0 raw, 1 LZO in
// these tests). Every other header byte stays zero, and the pixel data follows the header.
Bytes PanelFrame(const char* name, uint16_t width, uint16_t rows, uint8_t compression, const Bytes& data) {
  Bytes body(24, 0);
  // Copies at most 8 name bytes; a shorter name leaves the rest of its field zero.
  for (size_t i = 0; name[i] && i < 8; ++i) body[i] = uint8_t(name[i]);
  body[9] = uint8_t(width), body[10] = uint8_t(width >> 8);
  body[11] = uint8_t(rows), body[12] = uint8_t(rows >> 8);
  body[17] = compression;
  body.insert(body.end(), data.begin(), data.end());
  return Frame('D', 0, body);
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Compresses with LZO1X-1, so that compression kind 1 can be fed real compressed data.
Bytes Lzo(const Bytes& in) {
  EXPECT_EQ(lzo_init(), LZO_E_OK);
  // The output is sized for LZO1X's worst-case growth: 6 input bytes give a buffer of 6 + 0 + 67 =
  // 73 bytes.
  Bytes out(in.size() + in.size() / 16 + 67);
  Bytes work(LZO1X_1_MEM_COMPRESS);
  lzo_uint n = 0;
  EXPECT_EQ(lzo1x_1_compress(in.data(), in.size(), out.data(), &n, work.data()), LZO_E_OK);
  // Cuts the buffer down to the n bytes the compressor actually wrote.
  out.resize(n);
  return out;
}

TEST(CardPanels, CardsSidesAndPanelsAreNamedInStreamOrder) {
  // One byte per pixel for a 3 x 2 panel, so exactly 6 bytes fill it.
  const Bytes ink = {0, 255, 128, 0, 0, 7};
  // Card 1: front Yellow, a twice-transfer return (same side), back Black;
  // card 2: front Black with compressed data.
  const Bytes stream = Join({Frame('P', 0), PanelFrame("Yellow", 3, 2, 0, ink), Frame('T', 1), Frame('R', 1),
                             Frame('T', 0), Frame('R', 0), PanelFrame("Black", 3, 2, 0, {9}), Frame('T', 0),
                             Frame('E', 0), Frame('P', 0), PanelFrame("Black", 3, 2, 1, Lzo(ink)), Frame('E', 0)});
  std::vector<cardpanels::Panel> panels;
  std::string error;
  ASSERT_TRUE(cardpanels::DecodePanels(stream.data(), stream.size(), panels, error)) << error;
  // Three 'D' frames give three panels; the 'T', 'R', 'P' and 'E' frames only move the card and
  // side counters.
  ASSERT_EQ(panels.size(), 3u);
  EXPECT_EQ(cardpanels::FileNameOf(panels[0]), "card1-front-Yellow.png");
  EXPECT_EQ(cardpanels::FileNameOf(panels[1]), "card1-back-Black.png");
  EXPECT_EQ(cardpanels::FileNameOf(panels[2]), "card2-front-Black.png");
  EXPECT_EQ(panels[0].Ink, ink);
  EXPECT_EQ(panels[1].Ink, (Bytes{9, 0, 0, 0, 0, 0}));  // short data: the rest carries no ink
  EXPECT_EQ(panels[2].Ink, ink);

  // A name that would leave the folder is reduced to its safe characters.
  cardpanels::Panel odd;
  // Only Name is set, so the panel keeps its default card and side, which name as card1-front.
  odd.Name = "../a b";
  // The dots, the slash and the space are all dropped, so the name cannot climb out of the folder
  // or hold a space.
  EXPECT_EQ(cardpanels::FileNameOf(odd), "card1-front-ab.png");
}

TEST(CardPanels, MalformedStreamsAreRefusedWithTheReason) {
  // Seven bytes is one more than a 2 x 3 panel holds (6), and three more than a 2 x 2 panel (4).
  const Bytes seven(7, 1);
  // Four bytes fit a 2 x 2 panel exactly, so the only thing wrong with this panel is the damaged
  // compressed data.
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
  };
  // Each stream must be refused, and the error text must contain the case's message. The "cut
  // body" offset is 8 because its truncated frame starts right after the 8-byte 'P' frame.
  for (const auto& c : cases) {
    std::vector<cardpanels::Panel> panels;
    std::string error;
    EXPECT_FALSE(cardpanels::DecodePanels(c.stream.data(), c.stream.size(), panels, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

using ShowPanelsTest = toolstest::UsbMachineTest;

// Grey rows of a PNG file, or empty.
std::vector<uint8_t> ReadGrey(const std::filesystem::path& file, int* width, int* height) {
  // Reads the whole file, decodes it with the platform raster calls, and keeps the first byte of
  // every RGB triple as that pixel's grey value.
  std::ifstream in(file, std::ios::binary);
  const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP bitmap = plat::ui::DecodePng(png.data(), png.size());
  std::vector<uint8_t> rgb, grey;
  // When decoding fails, grey stays empty and width and height keep whatever the caller put in
  // them.
  if (bitmap && plat::ui::ReadBitmapRgb(bitmap, width, height, &rgb))
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) grey.push_back(rgb[i]);
  // The decoded bitmap is freed whether or not its pixels could be read.
  if (bitmap) plat::ui::DeleteRasterObject(bitmap);
  return grey;
}

TEST_F(ShowPanelsTest, PrintedCardShowsInkWhereThePictureIs) {
  // A 40 x 60 picture, red in its top 20 rows: centred unscaled on the
  // 1324 x 2112 page, the red lies at x 642..681, y 1026..1045.
  std::vector<uint32_t> pixels(40 * 60, 0xFFFFFF);
  // Indices 0 to 799 cover the first 20 rows of the 40-pixel-wide picture. Centred unscaled, the
  // box starts at x = (1324 - 40) / 2 = 642 and y = (2112 - 60) / 2 = 1026.
  for (size_t i = 0; i < 40 * 20; ++i) pixels[i] = 0xFF0000;
  const auto picture = root_.path() / "red.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 40, 60, pixels));
  std::string out, err;
  ASSERT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/samplecard", "--ribbon", "4", "V350 Card Printer",
                              picture.string()},
                             &out, &err),
            0)
      << err;

  const auto folder = root_.path() / "panels";
  // Writes job 1's panels into the folder, one PNG file per panel.
  ASSERT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--show-job", "V350 Card Printer", "1",
                              "--panels", folder.string()},
                             &out, &err),
            0)
      << err;
  EXPECT_NE(out.find("card 1 front Yellow 1324x2112+0 -> "), std::string::npos) << out;

  // Red is yellow and magenta ink, no cyan.
  for (const char* name : {"card1-front-Yellow.png", "card1-front-Magenta.png", "card1-front-Cyan.png"}) {
    int width = 0, height = 0;
    const std::vector<uint8_t> grey = ReadGrey(folder / name, &width, &height);
    // A Cyan file that is missing or cannot be read is accepted as a plane the job never used.
    if (std::string(name).find("Cyan") != std::string::npos && grey.empty()) continue;  // an unused plane
    ASSERT_EQ(width, 1324) << name;
    ASSERT_EQ(height, 2112) << name;
    // Red needs yellow and magenta ink, so only those two planes should be dark inside the box.
    const bool inked = std::string(name).find("Cyan") == std::string::npos;
    size_t stray = 0, dark = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= 642 && x < 682 && y >= 1026 && y < 1046;
        const uint8_t g = grey[size_t(y) * size_t(width) + size_t(x)];
        // Any pixel outside the box that is not pure white counts as stray ink.
        if (!inside && g != 255) ++stray;
        if (inside && g < 128) ++dark;
      }
    EXPECT_EQ(stray, 0u) << name;
    // An inked plane must be dark on all 40 x 20 = 800 pixels of the box; the cyan plane on none
    // of them.
    EXPECT_EQ(dark, inked ? 40u * 20u : 0u) << name;
  }

  // A job that is not there, and the option without --show-job.
  EXPECT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--show-job", "V350 Card Printer", "9",
                              "--panels", folder.string()},
                             &out, &err),
            2);
  EXPECT_NE(err.find("job 9"), std::string::npos) << err;
  // --panels without --show-job must not succeed.
  EXPECT_NE(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--panels", folder.string(),
                              "V350 Card Printer", "x.txt"},
                             &out, &err),
            0);
}

}  // namespace
