/*
 * Checks the frame builders byte for byte: Sent runs one builder against a fresh printer job and
 * returns the spooled bytes, which are compared with a hex string. Sent also copies page_ into the
 * job first, so builders that read page fields see the test's setup. The remaining tests cover
 * panel name lookup, how magnetic track text is joined and cut, the stream alignment helpers and
 * their byte counts, and the cardstream frame reader that the other tests rely on.
 */
#include <functional>

#include "fmfixture.h"
#include "formatter/frames.h"
#include "tools/cardstream/frames.h"

using namespace fmtest;
using namespace fm;

namespace {

using Bytes = std::vector<BYTE>;

Bytes Hex(const char* text) {
  Bytes out;
  // Spaces are skipped, and every other pair of characters is read as one hex byte.
  for (const char* p = text; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out.push_back(BYTE(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

class Frames : public FmTest {
 protected:
  // The bytes one builder call sends.
  Bytes Sent(const std::function<INT(JobRecord&)>& build, INT expect = 1) {
    // Each call has its own environment and printer, so the bytes hold only what this builder
    // sent.
    Environment env;
    PrintJob printer;
    ZStartJob();
    DocBlock doc = MakeDoc();
    ZStartDoc(&doc, printer.Handle(), 0);
    JobRecord& job = *LookupJob();
    job.Page = page_;
    // Builders are expected to return 1 unless the caller says otherwise.
    EXPECT_EQ(build(job), expect);
    Bytes all = printer.Bytes();
    // The test's page data is dropped from the job before ZEndJob.
    job.Page = PageBlock{};
    ZEndJob();
    return all;
  }
  PageBlock page_{};
};

TEST_F(Frames, ByteExamples) {
  const SHORT lam[2] = {5, 7};
  struct Case {
    const char* what;
    std::function<INT(JobRecord&)> build;
    const char* bytes;
  } cases[] = {
      {"FeedCard(2)", [](JobRecord& j) { return FeedCardCommand(j, 2); }, "1B500000 08000000 0000000000000000"},
      {"FeedCard(1)", [](JobRecord& j) { return FeedCardCommand(j, 1); }, "1B500100 08000000 0000000000000000"},
      {"Transfer(1)", [](JobRecord& j) { return TransferCommand(j, 1); }, "1B540001 08000000 0000000000000000"},
      {"Return(0)", [](JobRecord& j) { return ReturnCommand(j, 0); }, "1B520000 08000000 0000000000000000"},
      {"EndOfCard", [](JobRecord& j) { return EndOfCardCommand(j); }, "1B450000 08000000 0000000000000000"},
      {"Init", [](JobRecord& j) { return InitCommand(j); }, "1B490000 08000000 0000000000000000"},
      {"Status", [](JobRecord& j) { return StatusCommand(j); }, "1B530000 08000000 0000000000000000"},
      {"CardParam(1,0)", [](JobRecord& j) { return CardParamCommand(j, 1, 0); },
       "1B800000 08000000 5448014D44000000"},
      {"Laminator(3)", [&](JobRecord& j) { return LaminatorCommand(j, 3, lam); }, "1B810000 08000000 0305070000000000"},
      {"Laminator(2)", [&](JobRecord& j) { return LaminatorCommand(j, 2, lam); }, "1B810000 08000000 0300070000000000"},
      {"Laminator(1)", [&](JobRecord& j) { return LaminatorCommand(j, 1, lam); }, "1B810000 08000000 0305000000000000"},
      {"Laminator(9)", [&](JobRecord& j) { return LaminatorCommand(j, 9, lam); }, "1B810000 08000000 0300000000000000"},
      {"Area M", [](JobRecord& j) { INT v[4] = {1, 2, 0x12345, -1}; return AreaCommand(j, 1, v); },
       "1B4D0000 18000000 0100 0200 4523 FFFF 00000000000000000000000000000000"},
      {"Area C", [](JobRecord& j) { INT v[4] = {0, 0, 0, 0}; return AreaCommand(j, 0, v); },
       "1B430000 18000000 0000000000000000 00000000000000000000000000000000"},
      {"AreaList", [](JobRecord& j) {
         const SHORT g[5][4] = {{0, 0, 0, 100}, {10, 20, 30, 40}, {0, 0, 0, 0}, {1, 2, 3, 4}, {0, 0, 0, 0}};
         return AreaListCommand(j, g);
       },
       "1B4E0000 28000000 4500 2800 0A00 2800 1E00 4501 00000000000000004502 5E00 0100 0400 0300 4503 0000000000000000"},
      {"Panel 5 ribbon 5", [](JobRecord& j) {
         INT w[4] = {0, 3, 1324, 2112};
         return PanelHeader(j, 5, 0, w, 1000, 5, 2, 1);
       },
       "1B440000 00040000 486561745365616C FF 2C05 3D08 05 02 0300 01 000000000000"},
      {"Panel 0", [](JobRecord& j) {
         INT w[4] = {0, 0, 16, 8};
         return PanelHeader(j, 0, 0, w, 0, 0, 0, 0);
       },
       "1B440000 18000000 59656C6C6F770000 FF 1000 0800 00 00 0000 00 000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sent(c.build), Hex(c.bytes));
  }
}

TEST_F(Frames, PanelNames) {
  struct Case {
    BYTE panel;
    SHORT ribbon;
    const char* name;
  } cases[] = {{0, 0, "Yellow"},    {1, 0, "Magenta"},   {2, 0, "Cyan"},       {3, 0, "Black"},
               {4, 1, "Black2"},    {5, 5, "HeatSeal"},  {5, 6, "Fluor"},      {5, 7, "Interval"},
               {5, 24, "Silver"},   {5, 25, "Silver"},   {5, 26, "Silver"},    {5, 28, "Silver"},
               {5, 0, ""},          {6, 28, "Interval"}, {6, 5, ""},           {7, 28, ""}};
  for (const Case& c : cases) {
    char name[8];
    PanelNameOf(c.panel, c.ribbon, name);
    // Names such as "HeatSeal" and "Interval" fill all 8 bytes with no NUL, hence strnlen bounded
    // at 8.
    EXPECT_EQ(std::string(name, strnlen(name, 8)), c.name) << int(c.panel) << "/" << c.ribbon;
  }
}

TEST_F(Frames, MagneticData) {
  std::u16string ten = u"0123456789";
  std::u16string long300(300, u'A');
  MagneticTrackItem t2[1] = {Item(ten)};
  MagneticTrackItem pair[2] = {Item(u"ABCDE"), Item(u"XYZ")};
  MagneticTrackItem clamp[1] = {Item(std::u16string(256, u'B'), 300)};
  MagneticTrackItem cap[2] = {Item(std::u16string(200, u'C')), Item(std::u16string(100, u'D'))};
  MagneticTrackItem wide[2] = {Item(u"a\u0100bc"), Item(u"zz")};
  MagneticTrackItem next[1] = {Item(u"N")};

  struct Case {
    const char* what;
    // Each entry pairs a track number with its item array and count.
    std::vector<std::pair<int, std::pair<MagneticTrackItem*, DWORD>>> tracks;  // track -> items
    DWORD lengths[3];
    std::string text;  // all tracks' bytes
  } cases[] = {
      {"track 2 only", {{1, {t2, 1}}}, {0, 10, 0}, "0123456789"},
      {"two items joined", {{0, {pair, 2}}}, {8, 0, 0}, "ABCDEXYZ"},
      {"length clamped to 256", {{2, {clamp, 1}}}, {0, 0, 256}, std::string(256, 'B')},
      {"track cut at 256, nothing spills", {{0, {cap, 2}}, {1, {next, 1}}}, {256, 1, 0},
       std::string(200, 'C') + std::string(56, 'D') + "N"},
      {"a wide character ends its item", {{0, {wide, 2}}}, {6, 0, 0}, std::string("a\0\0\0zz", 6)},
      {"null array counts as no items", {{0, {nullptr, 5}}, {1, {t2, 1}}}, {0, 10, 0}, "0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_ = PageBlock{};
    page_.Coercivity = 1;
    for (auto& [track, items] : c.tracks) {
      // Side 1 is used, which the frame reports as back=1.
      page_.TrackItems[TrackIndex(track, 1)] = items.first;
      page_.TrackItemCount[TrackIndex(track, 1)] = items.second;
    }
    // The job's copies are released by the command: hand it copies.
    std::vector<std::unique_ptr<MagneticTrackItem[]>> keep;
    for (int i = 0; i < 6; ++i) {
      if (!page_.TrackItems[i]) continue;
      // The command releases the job's item arrays, so it gets heap copies made with AllocZeroed
      // while the originals stay on the stack.
      auto* copy = static_cast<MagneticTrackItem*>(AllocZeroed(page_.TrackItemCount[i] * sizeof(MagneticTrackItem)));
      std::memcpy(copy, page_.TrackItems[i], page_.TrackItemCount[i] * sizeof(MagneticTrackItem));
      page_.TrackItems[i] = copy;
    }
    Bytes sent = Sent([](JobRecord& j) {
      INT r = MagneticDataCommand(j, 1, 1);
      // After the command, every track slot in the job's page must be cleared.
      for (int i = 0; i < 6; ++i) EXPECT_EQ(j.Page.TrackItems[i], nullptr);
      return r;
    });
    cardstream::FrameList frames = cardstream::ReadFrames(sent);
    ASSERT_EQ(frames.Frames.size(), 1u);
    const cardstream::Frame& f = frames.Frames[0];
    DWORD total = c.lengths[0] + c.lengths[1] + c.lengths[2];
    // The frame is 24 bytes longer than the track text, and its body 16 longer; for "track 2
    // only", that is 34 and 26.
    EXPECT_EQ(f.Size(), total + 24);
    EXPECT_EQ(f.BodyLength, total + 16);
    EXPECT_EQ(cardstream::Describe(f), "MagneticData " + std::to_string(c.lengths[0]) + "/" + std::to_string(c.lengths[1]) +
                                      "/" + std::to_string(c.lengths[2]) + " back=1");
    EXPECT_EQ(f.Param1, 2);
    EXPECT_EQ(f.Param2, 1);
    EXPECT_EQ(std::string(f.Body.begin() + 16, f.Body.end()), c.text);
  }
  // Nothing to send: 1, no frame.
  page_ = PageBlock{};
  // With no track data the command still returns 1 but sends no frame.
  EXPECT_TRUE(Sent([](JobRecord& j) { return MagneticDataCommand(j, 0, 0); }).empty());
  page_.TrackItems[TrackIndex(0, 0)] = nullptr;
  page_.TrackItemCount[TrackIndex(0, 0)] = 3;
  EXPECT_TRUE(Sent([](JobRecord& j) { return MagneticDataCommand(j, 0, 0); }).empty());
}

TEST_F(Frames, StreamHelpers) {
  PrintJob printer;
  ZStartJob();
  DocBlock doc = MakeDoc();
  ZStartDoc(&doc, printer.Handle(), 0);
  JobRecord& job = *LookupJob();
  // Starting at 100 bytes: aligning to 64 gives 128, and a second align stays at 128. The zero
  // block adds 32 (160), and aligning to 2048 gives 2048. SendEmpty sends nothing.
  job.ByteCount = 100;
  EXPECT_EQ(AlignStream64(job), 128u);
  EXPECT_EQ(AlignStream64(job), 128u);
  EXPECT_EQ(SendZeroBlock(job), 160u);
  EXPECT_EQ(AlignStream2048(job), 2048u);
  EXPECT_EQ(SendEmpty(job), 1);
  EXPECT_EQ(job.ByteCount, 2048u);
  // Every byte is zero: 28 bytes of padding to 128, the 32-byte block, then 1888 bytes of padding
  // to 2048.
  EXPECT_EQ(printer.Bytes(), Bytes(28 + 32 + 1888, 0));
  // A refused write still counts the zero block.
  plat::SetWritePrinterFaults(1, 0);
  // Even when the write is refused, the count still advances by 32, to 2080.
  EXPECT_EQ(SendZeroBlock(job), 2080u);
  plat::SetWritePrinterFaults(0, 0);
}

TEST(FrameReader, SplitsNamesAndReportsTruncation) {
  Bytes stream = Hex("1B500100 08000000 0000000000000000 1C AB 02 01 10000000 01000000 00000000 00000000 00000000");
  cardstream::FrameList all = cardstream::ReadFrames(stream);
  EXPECT_FALSE(all.Truncated);
  EXPECT_EQ(all.Names(), (std::vector<std::string>{"FeedCard", "MagneticData"}));
  // The first frame is 16 bytes, so the second starts at offset 16.
  EXPECT_EQ(all.Frames[1].Offset, 16u);
  for (size_t cut : {size_t(3), size_t(20), stream.size() - 1}) {
    cardstream::FrameList part = cardstream::ReadFrames(stream.data(), cut);
    EXPECT_TRUE(part.Truncated);
    // A cut inside the first frame reports offset 0; later cuts report the start of the second
    // frame.
    EXPECT_EQ(part.TruncatedAt, cut < 16 ? 0u : 16u);
  }
  // An unknown command is named by its two bytes in hex.
  EXPECT_EQ(cardstream::CommandName(0x1B, 0x99), "Unknown-1B-99");
}

}  // namespace
