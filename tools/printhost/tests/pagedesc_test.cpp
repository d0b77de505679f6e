// The print host's readers of outside input: page descriptions and BMP
// pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/tempfiles.h"
#include "platform/text.h"
#include "testing/bmpwriter.h"
#include "tools/printhost/bmp.h"
#include "tools/printhost/pagedesc.h"

namespace {

using namespace plat::unidrv;

// The leading "#" line adds nothing, so the two settings are orientation and back.blacktext; the
// "back." prefix shows up as side 1 with the bare name "blacktext". Each "page" line opens a page,
// so the trailing one makes a second, empty page.
TEST(PageDescription, ReadsSettingsPagesAndObjects) {
  PageDescription d;
  std::string error;
  ASSERT_TRUE(ParsePageDescription("# card\nset orientation portrait\nset back.blacktext 1\npage\n"
                                   "image 0 0 100 50 a.bmp call CopyBits\n"
                                   "text 10 20 12 000000 \"a \\\"b\\\" \\u00e9\" glyphs\n"
                                   "rect 1 2 3 4 ff0000 call FillPath\nline 0 0 10 5 00ff00 width 3\npage\n",
                                   &d, &error))
      << error;
  ASSERT_EQ(d.settings.size(), 2u);
  EXPECT_EQ(d.settings[1].side, 1);
  EXPECT_EQ(d.settings[1].name, "blacktext");
  ASSERT_EQ(d.pages.size(), 2u);
  ASSERT_EQ(d.pages[0].size(), 4u);
  EXPECT_EQ(d.pages[0][0].call, DrawCall::CopyBits);
  EXPECT_EQ(d.pages[0][1].text, u"a \"b\" \u00e9");
  EXPECT_TRUE(d.pages[0][1].glyphs);
  // The line starts at 0 0, so its end point 10 5 is what the test sees in w and h; the "width 3"
  // option lands in the separate width field.
  EXPECT_EQ(d.pages[0][3].w, 10);
  EXPECT_EQ(d.pages[0][3].h, 5);
  EXPECT_EQ(d.pages[0][3].width, 3);
}

TEST(PageDescription, BadInputNamesTheLine) {
  using namespace std::string_view_literals;
  // The string_view literals keep the embedded NUL bytes; as plain const char* these inputs would
  // end at the first NUL and never reach the parser whole.
  const std::pair<std::string_view, const char*> cases[] = {
      {"", "no page"},
      {"page\nrect 1 2 3\n", "line 2: rect needs"},
      {"page\ntext 1 2 12 000000 \"open\n", "line 2: unterminated"},
      {"page\nrect 1 2 3 4 xyz123\n", "line 2: rect needs"},
      {"rect 1 2 3 4 000000\n", "line 1: an object needs a page"},
      {"page\nset ribbon 1\n", "line 2: settings come before"},
      {"page\nimage 0 0 10 10 a.bmp call Nothing\n", "unknown drawing call"},
      {"page\nrect 0 0 10 10 000000 bogus\n", "unknown option"},
      {"page\nwhat\n", "unknown word"},
      {"page\ntext 0 0 12 000000 \"\\u12\"\n", "bad \\u escape"},
      // A Windows-1252 text, a NUL byte, UTF-16 without its byte order mark.
      {"page\ntext 0 0 12 000000 \"M\xFCller\"\n", "line 2: the text is not UTF-8"},
      {"page\ntext 0 0 12 000000 \"AB\0CD\"\n"sv, "line 2: a NUL byte"},
      {"p\0a\0g\0e\0\n\0"sv, "line 1: a NUL byte"},
      {"\xFF\xFEp\0a\0g\0e\0\n"sv, "half a character"},
  };
  // Each input must be refused, and the message must contain its fragment, which for most cases
  // includes the one-based line number.
  for (auto& [text, message] : cases) {
    PageDescription d;
    std::string error;
    EXPECT_FALSE(ParsePageDescription(text, &d, &error)) << text;
    EXPECT_NE(error.find(message), std::string::npos) << text << " -> " << error;
  }
}

// As Windows editors save it: UTF-8 or UTF-16 with a byte order mark, CRLF
// line ends, no newline after the last line.
TEST(PageDescription, ReadsTextSavedOnWindows) {
  // The text has CRLF line ends, no final newline, and two characters beyond Latin-1 range, so
  // every encoding below must carry multi-byte text.
  const std::string plain = "set ribbon 1\r\npage\r\ntext 0 0 12 000000 \"M\u00fcller \u20ac\"";
  std::string utf16le = "\xFF\xFE", utf16be = "\xFE\xFF";
  // Each UTF-16 unit is split by hand into its two bytes: the low byte first for little-endian,
  // the high byte first for big-endian.
  for (char16_t c : plat::Utf8ToUtf16(plain)) {
    utf16le += char(c & 0xFF), utf16le += char(c >> 8);
    utf16be += char(c >> 8), utf16be += char(c & 0xFF);
  }
  // The four forms are UTF-8 without a mark, UTF-8 with EF BB BF, UTF-16LE after FF FE and
  // UTF-16BE after FE FF; each must give the same setting and text.
  for (const std::string& text : {plain, "\xEF\xBB\xBF" + plain, utf16le, utf16be}) {
    PageDescription d;
    std::string error;
    ASSERT_TRUE(ParsePageDescription(text, &d, &error)) << error;
    ASSERT_EQ(d.settings.size(), 1u);
    EXPECT_EQ(d.settings[0].name, "ribbon");
    ASSERT_EQ(d.pages.size(), 1u);
    ASSERT_EQ(d.pages[0].size(), 1u);
    EXPECT_EQ(d.pages[0][0].text, u"M\u00fcller \u20ac");
  }
}

TEST(BmpReader, ReadsTwentyFourAndOneBitPictures) {
  // Three by two pixels, listed from the top-left; rows are read back bottom-up or top-down as the
  // file says, and p.rows starts at the top row.
  auto colour = vtest::MakeBmp(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 1, 2, 3});
  Picture p;
  std::string error;
  ASSERT_TRUE(ReadBmp(colour.data(), colour.size(), &p, &error)) << error;
  EXPECT_EQ(p.bits, 24);
  EXPECT_EQ(p.rows[2], 0xFF);  // top-left red, stored B, G, R
  vtest::BmpOptions mono;
  mono.Bits = 1;
  mono.Palette = {0x000000, 0xFFFFFF};
  mono.TopDown = true;
  auto bits = vtest::MakeBmp(2, 1, {1, 0}, mono);
  ASSERT_TRUE(ReadBmp(bits.data(), bits.size(), &p, &error)) << error;
  EXPECT_EQ(p.bits, 1);
  // One-bit pixels pack most significant bit first, so pixels {1, 0} set bit 0x80 and clear bit
  // 0x40 of the first byte.
  EXPECT_EQ(p.rows[0] & 0xC0, 0x80);
  EXPECT_EQ(p.palette[1], 0xFFFFFFu);
}

TEST(BmpReader, MalformedPicturesAreRefused) {
  vtest::BmpOptions cut;
  cut.CutEnd = 5;
  vtest::BmpOptions rle;
  rle.Compression = 1;
  vtest::BmpOptions offset;
  offset.Bits = 8;
  offset.Palette = {0, 0xFFFFFF};
  offset.PixelOffset = 0;
  // The refused files are one cut 5 bytes short, one RLE-compressed, one whose pixel offset of 0
  // points into its own headers, and a 4-byte file holding only the signature.
  const std::vector<uint8_t> files[] = {
      vtest::MakeBmp(4, 4, std::vector<uint32_t>(16, 0), cut),
      vtest::MakeBmp(4, 4, std::vector<uint32_t>(16, 0), rle),
      vtest::MakeBmp(4, 4, std::vector<uint32_t>(16, 0), offset),
      std::vector<uint8_t>{'B', 'M', 0, 0},
  };
  for (const auto& f : files) {
    Picture p;
    std::string error;
    EXPECT_FALSE(ReadBmp(f.data(), f.size(), &p, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(BmpReader, OtherDepthsBecomeTwentyFourBit) {
  struct Case {
    int bits;
    std::vector<uint32_t> palette, pixels;
  } cases[] = {
      {8, {0x000000, 0x808080, 0xFFFFFF}, {2, 1, 0}},
      {4, {0x000000, 0xFF0000, 0x00FF00}, {1, 2, 0}},
      {16, {}, {0x7C00, 0x03E0, 0x001F}},
      {32, {}, {0xFF0000, 0x00FF00, 0x0000FF}},
  };
  // Pixels stored as B, G, R. Traced for the 8-bit case: indices {2, 1, 0} pick white, grey and
  // black. For 16 bits, 0x7C00, 0x03E0 and 0x001F are the full red, green and blue fields of the
  // 5-5-5 layout.
  const std::vector<BYTE> expect[] = {{0xFF, 0xFF, 0xFF, 0x80, 0x80, 0x80, 0, 0, 0},
                                      {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0},
                                      {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0},
                                      {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].bits);
    vtest::BmpOptions o;
    o.Bits = cases[i].bits;
    o.Palette = cases[i].palette;
    auto file = vtest::MakeBmp(3, 1, cases[i].pixels, o);
    Picture p;
    std::string error;
    ASSERT_TRUE(ReadBmp(file.data(), file.size(), &p, &error)) << error;
    EXPECT_EQ(p.bits, 24);
    // Three pixels of 3 bytes make 9, and BMP rows are padded to a multiple of 4, giving a stride
    // of 12.
    EXPECT_EQ(p.stride, 12u);
    EXPECT_EQ(std::vector<BYTE>(p.rows.begin(), p.rows.begin() + 9), expect[i]);
  }
}

TEST(BmpReader, AFolderOrALinkToOneIsAnErrorNotAnException) {
  plat::TempFolderGuard dir;
  // A link to the folder itself, so both "." and "link" name a folder; the reader must answer with
  // a message rather than throw.
  ASSERT_EQ(::symlink(dir.path().c_str(), (dir.path() / "link").c_str()), 0);
  for (const char* name : {".", "link"}) {
    Picture p;
    std::string error;
    EXPECT_FALSE(ReadBmpFile((dir.path() / name).string(), &p, &error));
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
  }
}

// A picture is decoded once while its file stays as it was; a file written
// again, or another file put in its place, is read again.
TEST(BmpReader, SharedPicturesFollowTheirFile) {
  plat::TempFolderGuard dir;
  const std::filesystem::path path = dir.path() / "card.bmp";
  auto write = [](const std::filesystem::path& to, uint32_t colour) {
    auto bytes = vtest::MakeBmp(2, 1, {colour, colour});
    std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  };
  // The first pixel's red byte, since pixels are stored B, G, R; colour 0x100000 gives 0x10.
  auto red = [](const Picture& p) { return p.rows[2]; };
  std::string error;
  write(path, 0x100000);
  auto first = SharedBmpFile(path.string(), &error);
  ASSERT_TRUE(first) << error;
  // An unchanged file gives back the very same shared picture, not a second decode.
  EXPECT_EQ(SharedBmpFile(path.string(), &error), first);
  // The same size again, stamped a second later (a write in the same clock
  // tick would keep its time).
  const auto stamp = std::filesystem::last_write_time(path);
  write(path, 0x200000);
  std::filesystem::last_write_time(path, stamp + std::chrono::seconds(1));
  auto second = SharedBmpFile(path.string(), &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(red(*second), 0x20);
  // The earlier shared pointer still holds the first picture's data, so a reread never changes a
  // picture already handed out.
  EXPECT_EQ(red(*first), 0x10);  // a job still drawing the old one keeps it
  // Another file renamed into its place, with the same size and time.
  write(dir.path() / "new.bmp", 0x300000);
  std::filesystem::last_write_time(dir.path() / "new.bmp", stamp + std::chrono::seconds(1));
  // Size and stamp both match the cached entry, so noticing this replacement cannot rest on those
  // two alone.
  std::filesystem::rename(dir.path() / "new.bmp", path);
  auto third = SharedBmpFile(path.string(), &error);
  ASSERT_TRUE(third) << error;
  EXPECT_EQ(red(*third), 0x30);
  std::filesystem::remove(path);
  // A removed file gives a null picture and a non-empty message rather than the last decode.
  EXPECT_FALSE(SharedBmpFile(path.string(), &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
