/*
 * Tests the stripe encoder in two layers. The first layer checks the frame helpers on plain bytes:
 * the CRC, the command table layout, the pass-through length, the reply parsers and the error
 * texts. The second drives CStripeEncoder's PrepareCard, ReadTracks, WriteTracks and ReturnCard
 * over the scripted FakePrinter. Engine() builds the engine lazily, so each case can set the
 * fake's knobs before the engine takes ownership of it. Loops call SetUp again and reset the
 * engine so every case gets a fresh fake. The clock is virtual and advances by itself, so waits
 * and retries show up as exact timestamp gaps in the fake's log.
 */
#include "encoder/stripeencoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "encoder/tests/fakeprinter.h"
#include "platform/clock.h"

using namespace encoder;
using enctest::Bytes;
using enctest::FakePrinter;
using enctest::Reply;

namespace {

// Each int is cut to a BYTE, so the tests can write byte lists without casts.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(BYTE(x));
  return b;
}

// The two CRC bytes come high byte first, the order that frames carry them in.
Bytes Crc(const Bytes& b) {
  const uint16_t c = EncoderCrc16(b.data(), b.size());
  return B({c >> 8, c & 0xFF});
}

// Entries fill tracks 0, 1, 2 in order. At most kTrackBytes of text is copied. The length is set
// on its own, so a case can pair any text with 0 (nothing to write) or -1 (a track that was not
// read).
TrackBuffer Tracks(std::initializer_list<std::pair<int, std::string>> entries) {
  TrackBuffer t{};
  int i = 0;
  for (const auto& [length, text] : entries) {
    std::memcpy(t.tracks[i].text, text.data(), std::min(text.size(), size_t(kTrackBytes)));
    t.tracks[i++].length = length;
  }
  return t;
}

// A negative length reads as empty text, which keeps the -1 of an unreadable track from turning
// into a huge size.
std::string Text(const TrackEntry& e) { return std::string(e.text, size_t(std::max(e.length, 0))); }

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseVirtualClock(true);
    plat::SetClockAutoAdvance(true);
    auto fake = std::make_unique<FakePrinter>();
    printer = fake.get();
    transport = std::move(fake);
  }
  void TearDown() override {
    plat::SetClockAutoAdvance(false);
    plat::UseVirtualClock(false);
  }
  // The first call moves the transport into the engine. After that, `transport` is empty but
  // `printer` still points at the same fake, so cases can keep changing its state and knobs.
  CStripeEncoder& Engine() {
    if (!engine) engine = std::make_unique<CStripeEncoder>(u"P", std::move(transport));
    return *engine;
  }
  // A PrepareCard result other than 1 comes back negated, so a load failure of 3 shows as -3 and
  // cannot be confused with ReadTracks' own 0 or 1.
  int Read(TrackBuffer& t) {
    const int prepared = Engine().PrepareCard();
    return prepared == 1 ? Engine().ReadTracks(t) : -prepared;
  }

  FakePrinter* printer = nullptr;
  std::unique_ptr<FakePrinter> transport;
  std::unique_ptr<CStripeEncoder> engine;
};

}  // namespace

// A known CRC of the digit string first, then the CRCs of the two frames that also appear inside
// the command table below.
TEST(EncoderFrames, CrcAndTheTableAsTheyGoOnTheWire) {
  const std::string digits = "123456789";
  EXPECT_EQ(EncoderCrc16(reinterpret_cast<const BYTE*>(digits.data()), digits.size()), 0x31C3);
  EXPECT_EQ(Crc(B({0xF2, 0x00, 0x03, 0x43, 0x36, 0x30})), B({0x5C, 0xBD}));
  EXPECT_EQ(Crc(B({0xF2, 0x00, 0x03, 0x43, 0x36, 0x36})), B({0x3C, 0x7B}));
  // Blanks are left out of the CRC.
  EXPECT_EQ(Crc(B({0xF2, 0x00, 0x04, 0x43, 0x37, 0x36, 0x20})), Crc(B({0xF2, 0x00, 0x04, 0x43, 0x37, 0x36})));

  // The table is compared byte for byte, and its sizeof must equal the expected length, so any
  // padding or reordering of the struct fails here.
  const EncoderCommandTable t = MakeEncoderCommandTable();
  const BYTE* p = reinterpret_cast<const BYTE*>(&t);
  Bytes expected =
      B({0x1C, 0xAA, 0x00, 0x00, 0xF2, 0x00, 0x03, 0x43, 0x36, 0x30, 0x5C, 0xBD, 0xF2, 0x00, 0x03, 0x43, 0x36, 0x00,
         0x00, 0x00, 0xF2, 0x00, 0x04, 0x43, 0x37, 0x30, 0x00, 0x80, 0x01, 0x00, 0x00, 0xF2, 0x00, 0x03, 0x43, 0x36,
         0x36, 0x3C, 0x7B, 0x1C, 0xAA, 0x8C, 0x00, 0x08, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
         0,    0x1B, 0x50, 0x00, 0x00, 0x08, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x1B,
         0x50, 0,    0,    0,    0,    0,    0,    0x1C, 0xAA, 0x80, 0x00, 0x10, 0,    0,    0});
  // The ASCII labels in the table are spliced in from strings rather than spelled out as bytes.
  const std::string find = "RFID Find Card";
  expected.insert(expected.end(), find.begin(), find.end());
  expected.insert(expected.end(), {0x03, 0x00, 0x1C, 0xAA, 0x80, 0, 0, 0, 0, 0, 0x1C, 0xAA, 0x82, 0x00, 0x10, 0, 0, 0});
  const std::string stop = "RFID Find Stop";
  expected.insert(expected.end(), stop.begin(), stop.end());
  expected.insert(expected.end(), {0x00, 0x00, 0x1B, 0x45, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(expected.size(), sizeof t);
  EXPECT_EQ(Bytes(p, p + sizeof t), expected);

  // A track frame: length, data and CRC high byte first.
  BYTE frame[8 + kTrackBytes];
  const BYTE data[] = {'A', ' ', 'B'};
  // The frame is 11 bytes: L = 6 counts 'C', the two command characters and the 3 data bytes. Add
  // the 3 header bytes and 2 CRC bytes.
  ASSERT_EQ(BuildEncoderFrame('7', '7', data, 3, frame), 11u);
  Bytes f(frame, frame + 11);
  EXPECT_EQ(Bytes(f.begin(), f.begin() + 9), B({0xF2, 0x00, 0x06, 'C', '7', '7', 'A', ' ', 'B'}));
  // This CRC goes through EncoderCrc16 too, so the blank in the data is handled the same way on
  // both sides.
  EXPECT_EQ(Bytes(f.begin() + 9, f.end()), Crc(Bytes(f.begin(), f.begin() + 9)));
  BYTE big[kTrackBytes + 1] = {};
  // One byte more data than a track holds builds no frame at all and returns 0.
  EXPECT_EQ(BuildEncoderFrame('7', '6', big, sizeof big, frame), 0u);
}

// The low byte is kept whole. The next byte keeps only its low nibble. For example, 0x1234 goes
// out as 34 02 and 384 (0x180) as 80 01.
TEST(EncoderFrames, PassThroughLengthDropsTheHighNibbleOfOddBytes) {
  const struct {
    uint32_t n;
    Bytes wire;
  } cases[] = {
      {0x1234, B({0x34, 0x02, 0x00, 0x00})},
      {384, B({0x80, 0x01, 0x00, 0x00})},
      {1, B({0x01, 0x00, 0x00, 0x00})},
      {0xFFFFFFFF, B({0xFF, 0x0F, 0xFF, 0x0F})},
  };
  for (const auto& c : cases) {
    BYTE out[4];
    EncodePassThroughLength(c.n, out);
    EXPECT_EQ(Bytes(out, out + 4), c.wire) << c.n;
  }
}

// 18 bytes is the 8-byte pass-through head plus F2, two length bytes, 'P', "60", "00" and a 2-byte
// CRC.
TEST(EncoderFrames, ReplyChecksStayInsideTheReply) {
  const Bytes status = FakePrinter::PassReply(FakePrinter::ResponseFrame("60", "00", ""));
  ASSERT_EQ(status.size(), 18u);
  // With the exact flag, one trailing byte fails the check. Without it, the trailing byte is
  // allowed, but a reply one byte short still fails.
  EXPECT_TRUE(IsStatusResponse(status.data(), 18, true));
  Bytes longer = status;
  longer.push_back(0);
  EXPECT_FALSE(IsStatusResponse(longer.data(), longer.size(), true));
  EXPECT_TRUE(IsStatusResponse(longer.data(), longer.size(), false));
  EXPECT_FALSE(IsStatusResponse(status.data(), 17, false));
  // An ACK is the head plus the single byte 0x06, 9 bytes in all. 0x15 in the same place is not an
  // ACK.
  EXPECT_TRUE(IsEncoderAck(FakePrinter::PassReply(B({0x06})).data(), 9));
  EXPECT_FALSE(IsEncoderAck(FakePrinter::PassReply(B({0x15})).data(), 9));
  // The state sits at byte 28, so a 29-byte reply is the least that yields it. With 28 bytes the
  // result is -1.
  EXPECT_EQ(PositionState(FakePrinter::PositionReply(6).data(), 29), 6);
  EXPECT_EQ(PositionState(FakePrinter::PositionReply(6).data(), 28), -1);
  Bytes shifted(16, 0);  // the second half of a reply that came in two parts, then the next
  const Bytes next = FakePrinter::PositionReply(6);
  shifted.insert(shifted.end(), next.begin(), next.end());
  EXPECT_EQ(PositionState(shifted.data(), shifted.size()), -1);

  BYTE data[kTrackBytes];
  const Bytes track = FakePrinter::PassReply(FakePrinter::ResponseFrame("61", "00", "ABC"));
  EXPECT_EQ(ParseDataResponse(track.data(), track.size(), data), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), 3), "ABC");
  // Bytes after the frame: the CRC is where L puts it, not at the end.
  Bytes trailing = track;
  trailing.insert(trailing.end(), {0xAB, 0xCD});
  EXPECT_EQ(ParseDataResponse(trailing.data(), trailing.size(), data), 3);
  // A length that runs past the reply, or one too small for a status.
  Bytes overlong = track;
  // Byte 10 is the low byte of the frame's length, just after F2 at byte 8. A length of 200 points
  // past the end of the reply.
  overlong[10] = 200;
  EXPECT_EQ(ParseDataResponse(overlong.data(), overlong.size(), data), -1);
  EXPECT_FALSE(HasCheckedFrame(overlong.data(), overlong.size()));
  Bytes tiny = FakePrinter::PassReply(B({0xF2, 0x00, 0x04, 'P', '6', '1', '0', '0', 0, 0}));
  EXPECT_EQ(ParseDataResponse(tiny.data(), tiny.size(), data), -1);
  Bytes badCrc = FakePrinter::PassReply(FakePrinter::ResponseFrame("61", "00", "ABC", true));
  EXPECT_EQ(ParseDataResponse(badCrc.data(), badCrc.size(), data), -1);
  // At most 128 bytes of data are kept.
  const Bytes big = FakePrinter::PassReply(FakePrinter::ResponseFrame("61", "00", std::string(250, 'x')));
  // The guard byte just past kTrackBytes must survive a 250-byte data field, which proves the copy
  // stops at kTrackBytes.
  BYTE guarded[kTrackBytes + 1];
  guarded[kTrackBytes] = 0xEE;
  EXPECT_EQ(ParseDataResponse(big.data(), big.size(), guarded), kTrackBytes);
  EXPECT_EQ(guarded[kTrackBytes], 0xEE);
}

// The size on success includes the terminator. When the buffer is too small, nothing is written,
// the function returns false and the needed size is reported back. Codes outside the table also
// return false and leave the buffer as it was.
TEST(EncoderErrorTextTest, TextsSizesAndSmallBuffers) {
  const std::pair<int, const char*> texts[] = {
      {1, "success"},
      {2, "card box empty"},
      {3, "load card fail"},
      {4, "move card to read/write pos fail"},
      {5, "move card to print pos fail"},
      {6, "read card fail"},
      {7, "write card fail"},
      {8, "unload card fail"},
      {9, "clean data buffer fail"},
      {10, "setup write mode fail"},
      {11, "write track 1 cache fail"},
      {12, "write track 2 cache fail"},
      {13, "write track 3 cache fail"},
      {14, "write cache to card fail"},
      {15, "command error"},
      {254, "not suport port type"},
      {255, "unknow error"},
  };
  for (const auto& [code, text] : texts) {
    char buffer[260];
    DWORD size = sizeof buffer;
    ASSERT_TRUE(EncoderErrorText(code, buffer, &size)) << code;
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(size, std::strlen(text) + 1);
    // One byte short: nothing written, the size needed reported.
    char small[64];
    std::memset(small, 'Z', sizeof small);
    DWORD room = DWORD(std::strlen(text));
    EXPECT_FALSE(EncoderErrorText(code, small, &room));
    EXPECT_EQ(room, std::strlen(text) + 1);
    EXPECT_EQ(small[0], 'Z');
  }
  for (int code : {0, 16, 253, 256, -1}) {
    char buffer[8] = "keep";
    DWORD size = sizeof buffer;
    EXPECT_FALSE(EncoderErrorText(code, buffer, &size));
    EXPECT_STREQ(buffer, "keep");
  }
}

// With the fake's defaults, a read sends clear, read and then one fetch per track, and leaves the
// card at position 6, behind the encoder.
TEST_F(EngineTest, ReadsTheCardsTracksAndWaitsOnTheClock) {
  TrackBuffer t{};
  ASSERT_EQ(Read(t), 1);
  EXPECT_EQ(Text(t.tracks[0]), "%B1234^TEST^");
  EXPECT_EQ(Text(t.tracks[1]), "1234=5678");
  EXPECT_EQ(Text(t.tracks[2]), "987654");
  EXPECT_EQ(printer->FrameCommands(), (std::vector<std::string>{"66", "60", "61", "62", "63"}));
  // C66 as the printer receives it.
  bool sawClear = false;
  // The exact C66 bytes: the pass-through head, whose length field holds 8, then the 8-byte frame
  // with its CRC.
  for (const auto& w : printer->Written())
    sawClear |= w == B({0x1C, 0xAA, 0xA4, 0x00, 0x08, 0, 0, 0, 0xF2, 0x00, 0x03, 0x43, 0x36, 0x36, 0x3C, 0x7B});
  EXPECT_TRUE(sawClear);
  // Each pass-through read comes 100 ms after its write, a card command's 50 ms.
  const auto& log = printer->log;
  // Every write must be followed at once by its read. The gap between them is the engine's reply
  // wait on the virtual clock. Pass-through commands (0xA3 and 0xA4) wait longer than card
  // commands.
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (!log[i].write) continue;
    ASSERT_FALSE(log[i + 1].write);
    const bool pass = log[i].bytes[0] == 0x1C && log[i].bytes[1] == 0xAA && log[i].bytes[2] >= 0xA3;
    EXPECT_EQ(log[i + 1].time - log[i].time, pass ? 100u : 50u) << i;
  }
  EXPECT_EQ(printer->s.position, 6);
  ASSERT_EQ(Engine().ReturnCard(), 1);
  EXPECT_EQ(printer->s.position, 0);
  EXPECT_EQ(printer->s.ejected, 1);
}

// SetUp runs again for each coercivity to make a new fake, and engine.reset() at the end lets the
// next Engine() take that new fake.
TEST_F(EngineTest, WritesTheTicksTracksWithEachCoercivity) {
  for (bool high : {true, false}) {
    SCOPED_TRACE(high);
    SetUp();
    printer->s.card = {"old1", "old2", "old3"};
    ASSERT_EQ(Engine().WriteTracks(Tracks({{5, "NEW 1"}, {0, ""}, {3, "333"}}), high), 1);
    EXPECT_EQ(printer->s.writeMode, high ? '1' : '0');
    EXPECT_EQ(printer->s.card, (std::array<std::string, 3>{"NEW 1", "old2", "333"}));
    // Track 2 has length 0, so no C77 goes out. Only ticked tracks are loaded between the mode
    // command and C79.
    EXPECT_EQ(printer->FrameCommands(), (std::vector<std::string>{"66", "70", "76", "78", "79"}));
    engine.reset();
  }
}

// Lengths of 0 and -1 alone give success without a single command written or read.
TEST_F(EngineTest, NothingToWriteLeavesTheCardAlone) {
  EXPECT_EQ(Engine().WriteTracks(Tracks({{0, ""}, {0, ""}, {-1, ""}}), true), 1);
  EXPECT_TRUE(printer->log.empty());
}

// The lengths are not summed: a track that was not read (-1) does not hide
// another's data.
TEST_F(EngineTest, AnUnreadTrackDoesNotHideAnothersData) {
  EXPECT_EQ(Engine().WriteTracks(Tracks({{-1, ""}, {1, "9"}, {-1, ""}}), true), 1);
  EXPECT_EQ(printer->s.card[1], "9");
}

// The fake starts at position 0, so one position query is enough to find no card, and ReturnCard
// still returns 1.
TEST_F(EngineTest, ReturnCardWithNoCardAsksOnce) {
  printer->s.cardsInBox = 0;
  EXPECT_EQ(Engine().ReturnCard(), 1);
  EXPECT_EQ(printer->Written().size(), 1u);
}

// The box answers the feed but the card never moves, so thirty passes follow, each a position
// query plus a feed at 50 ms each. Between passes there are 29 pauses of 500 ms: 14500 + 3000 =
// 17500 ms.
TEST_F(EngineTest, AnEmptyCardBoxGivesLoadFailAfterThirtyPasses) {
  printer->s.cardsInBox = 0;
  const uint64_t start = plat::ClockNow();
  EXPECT_EQ(Engine().PrepareCard(), 3);
  EXPECT_EQ(printer->Count(0x1C, 0xAA), 30);  // position queries
  EXPECT_EQ(printer->Count(0x1B, 'P'), 30);
  EXPECT_EQ(plat::ClockNow() - start, 29 * 500u + 30 * 2 * 50u);
}

// A port that opened without a handle (a USB queue whose device is not
// among the interfaces) is refused like one that did not open.
TEST_F(EngineTest, APortWithoutHandleIsNotSupportedAndNeverClosed) {
  for (int openResult : {0, 1}) {
    SetUp();
    printer->openResult = openResult;
    printer->openHandle = -1;
    printer->openKind = printerlink::kPortUsb;
    EXPECT_EQ(Engine().PrepareCard(), 254);
    EXPECT_EQ(Engine().ReturnCard(), 254);
    EXPECT_EQ(Engine().WriteTracks(Tracks({{1, "1"}}), true), 254);
    TrackBuffer t{};
    EXPECT_EQ(Engine().ReadTracks(t), 0);
    EXPECT_TRUE(printer->log.empty());
    engine.reset();
  }
}

// A handle of 0 counts as open and is closed. Only -1 is left alone.
TEST(EngineLifetime, TheDestructorClosesAnOpenPort) {
  for (int64_t handle : {int64_t(7), int64_t(0), int64_t(-1)}) {
    auto fake = std::make_unique<FakePrinter>();
    int closes = 0;
    fake->closeCount = &closes;
    fake->openHandle = handle;
    { CStripeEncoder engine(u"P", std::move(fake)); }
    EXPECT_EQ(closes, handle == -1 ? 0 : 1) << handle;
  }
}

namespace {
// Answers a card command with a failed read (or 'E') instead of its reply.
std::function<bool(const Bytes&, Reply&)> Spoil(BYTE lead, BYTE op, Reply r, int fromStep = -1) {
  return [=](const Bytes& c, Reply& out) {
    if (c.size() < 2 || c[0] != lead || c[1] != op) return false;
    if (fromStep >= 0 && (c.size() < 24 || c[22] != fromStep)) return false;
    out = r;
    return true;
  };
}
// This is the same filter for commands that start with 0x1C 0xAA, chosen by their third byte and,
// if a code is given, by byte 22.
std::function<bool(const Bytes&, Reply&)> SpoilOp(BYTE op3, Reply r, int code = -1) {
  return [=](const Bytes& c, Reply& out) {
    if (c.size() < 3 || c[0] != 0x1C || c[1] != 0xAA || c[2] != op3) return false;
    if (code >= 0 && (c.size() < 24 || c[22] != code)) return false;
    out = r;
    return true;
  };
}
}  // namespace

// Each case writes all three tracks with high coercivity and expects the code of the step it
// spoils. Spoiling move code 3 and move code 4 both give 4.
TEST_F(EngineTest, PrepareAndWriteResults) {
  const Reply e = Reply::Of(B({'E'}));
  const struct {
    const char* what;
    std::function<void(FakePrinter&)> setup;
    int result;
  } cases[] = {
      {"written", [](FakePrinter&) {}, 1},
      {"feed refused", [&](FakePrinter& p) { p.intercept = Spoil(0x1B, 'P', e); }, 3},
      {"card never reaches the encoder", [&](FakePrinter& p) { p.intercept = SpoilOp(0x80, e, 3); }, 4},
      {"no ACK to C66", [](FakePrinter& p) { p.noAckFor = {"66"}; }, 9},
      {"write mode refused", [](FakePrinter& p) { p.statusFor["70"] = "01"; }, 10},
      {"track 1 refused", [](FakePrinter& p) { p.statusFor["76"] = "02"; }, 11},
      {"track 2 refused", [](FakePrinter& p) { p.statusFor["77"] = "02"; }, 12},
      {"track 3 refused", [](FakePrinter& p) { p.statusFor["78"] = "02"; }, 13},
      {"no ACK to C79", [](FakePrinter& p) { p.noAckFor = {"79"}; }, 14},
      {"card does not move on", [&](FakePrinter& p) { p.intercept = SpoilOp(0x80, e, 4); }, 4},
      // The encoder's own "write failed" is not a success.
      {"write status 01", [](FakePrinter& p) { p.statusFor["79"] = "01"; }, 7},
      {"dead link after the write",
       [](FakePrinter& p) {
         // wroteTrack[0] turns true only when the pass past the encoder commits the write. From
         // then on, every pass-through read fails, including the reads that wait for C79's status.
         p.intercept = [&p](const Bytes& c, Reply& r) {
           if (!p.s.wroteTrack[0] || c[2] != 0xA3) return false;
           r = Reply::Fail(-1);
           return true;
         };
       },
       7},
      // Thirty reads without a response frame: the write was never confirmed.
      {"status never comes",
       [](FakePrinter& p) {
         p.intercept = [&p](const Bytes& c, Reply& r) {
           if (!p.s.wroteTrack[0] || c[2] != 0xA3) return false;
           r = Reply::Of(FakePrinter::PassReply({}));
           return true;
         };
       },
       7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh fake per case, because setup functions and spoiled state must not carry over.
    SetUp();
    c.setup(*printer);
    EXPECT_EQ(Engine().WriteTracks(Tracks({{3, "111"}, {3, "222"}, {3, "333"}}), true), c.result);
    engine.reset();
  }
}

// The fake's starting position decides the route. From 5 or 6, the card is moved back (0x82)
// before the eject. From 2, the eject comes at once.
TEST_F(EngineTest, ReturnResults) {
  const Reply e = Reply::Of(B({'E'}));
  const struct {
    const char* what;
    int position;
    std::function<void(FakePrinter&)> setup;
    int result;
  } cases[] = {
      {"at the encoder", 5, [](FakePrinter&) {}, 1},
      {"in the printer", 2, [](FakePrinter&) {}, 1},
      {"eject unanswered", 2, [](FakePrinter& p) { p.intercept = Spoil(0x1B, 'E', Reply::Fail(-1)); }, 8},
      // A TCP printer that closed the connection answers 0 bytes: not done.
      {"eject on a closed link", 2, [](FakePrinter& p) { p.intercept = Spoil(0x1B, 'E', Reply::Fail(0)); }, 8},
      {"move back refused", 6,
       [&](FakePrinter& p) {
         // The move back answers 'E' when byte 23 is 0 and zero bytes when it is 1, so neither
         // form of the command succeeds, and the result is 5.
         p.intercept = [e](const Bytes& c, Reply& r) {
           if (c[0] != 0x1C || c[2] != 0x82) return false;
           r = c[23] == 0 ? e : Reply::Fail(0);
           return true;
         };
       },
       5},
      {"position lost", 2,
       [](FakePrinter& p) {
         // The eject works, but every position query after it fails, so the engine cannot confirm
         // the card is out and returns 15.
         p.intercept = [&p](const Bytes& c, Reply& r) {
           if (p.s.ejected == 0 || c[2] != 0x8C) return false;
           r = Reply::Fail(-2);
           return true;
         };
       },
       15},
      {"card stays", 2,
       [&](FakePrinter& p) {
         // The intercept replaces the fake's answer, so the eject is acknowledged while the
         // position stays at 2, and the card stays.
         p.intercept = Spoil(0x1B, 'E', Reply::Of(B({0x1B, 'E', 0, 0, 0, 0, 0, 0})));
       },
       255},
      // States above 7 go on to the next pass.
      {"state 9", 9, [](FakePrinter&) {}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    printer->s.position = c.position;
    c.setup(*printer);
    EXPECT_EQ(Engine().ReturnCard(), c.result);
    engine.reset();
  }
}

// stopAt 3 leaves the card short of the encoder, so PrepareCard fails with 3, seen here as -3. A
// C60 refused with status 01 still ends in 1.
TEST_F(EngineTest, ReadFailures) {
  const struct {
    const char* what;
    std::function<void(FakePrinter&)> setup;
    int result;
  } cases[] = {
      {"card stops short of the encoder", [](FakePrinter& p) { p.stopAt = 3; }, -3},
      {"no ACK to C60", [](FakePrinter& p) { p.noAckFor = {"60"}; }, 0},
      {"clear buffer unanswered", [](FakePrinter& p) { p.noAckFor = {"66"}; }, 0},
      {"no read result", [](FakePrinter& p) { p.statusFor["60"] = "01"; }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.setup(*printer);
    TrackBuffer t{};
    EXPECT_EQ(Read(t), c.result);
    engine.reset();
  }
}

// The wait for the card behind the encoder ends after 10 s on the clock.
TEST_F(EngineTest, TheReadPassGivesUpAfterTenSeconds) {
  // never6 keeps every position query at 4, so the card never shows as past the encoder. The clock
  // bounds prove the give-up comes after 10 s and before 13 s.
  printer->never6 = true;
  ASSERT_EQ(Engine().PrepareCard(), 1);
  const uint64_t start = plat::ClockNow();
  TrackBuffer t{};
  EXPECT_EQ(Engine().ReadTracks(t), 0);
  EXPECT_GE(plat::ClockNow() - start, 10000u);
  EXPECT_LT(plat::ClockNow() - start, 13000u);
}

// Mode 0 answers track 2 with status 01, and mode 1 gives it a bad CRC. In both modes, exactly ten
// C62 frames go out before the length becomes -1. The other tracks keep the default lengths of 12
// and 6.
TEST_F(EngineTest, AnUnreadableTrackIsMinusOneAfterTenTries) {
  for (int mode : {0, 1}) {
    SetUp();
    (mode ? printer->badCrcTrack : printer->unreadableTrack) = 2;
    TrackBuffer t{};
    ASSERT_EQ(Read(t), 1);
    EXPECT_EQ(t.tracks[0].length, 12);
    EXPECT_EQ(t.tracks[1].length, -1);
    EXPECT_EQ(t.tracks[2].length, 6);
    int c62 = 0;
    for (const auto& f : printer->FrameCommands()) c62 += f == "62";
    EXPECT_EQ(c62, 10);
    engine.reset();
  }
}
