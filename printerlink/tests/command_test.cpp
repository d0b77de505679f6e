/*
 * These tests cover BuildPrinterCommand in three ways: the frames it lays out for each code and
 * sub, the inputs it refuses, and the mode where the caller supplies the buffer. They also test
 * ReplyRuleOf and CheckReply, which decide how much of a printer's answer to a given frame makes a
 * complete reply. The reply tests build their frames through the same builder, so each rule is
 * derived from exactly the bytes a caller would send. Sum16 is checked on its own.
 */
#include "printerlink/command.h"

#include <gtest/gtest.h>

#include <vector>

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

// With frame null the builder allocates the frame, and the helper frees it with delete[], so the
// builder must use new[]. A positive result must equal the length it stores. Passing withData
// false sends a null pointer even with bytes in data.
Bytes Build(int32_t code, int32_t sub, const Bytes& data = {}, bool withData = false) {
  BYTE* frame = nullptr;
  int32_t length = -7;
  const int r = BuildPrinterCommand(code, sub, withData ? data.data() : nullptr, int32_t(data.size()), frame, length);
  EXPECT_GT(r, 0);
  if (r <= 0) return {};
  EXPECT_EQ(r, length);
  Bytes out(frame, frame + length);
  delete[] frame;
  return out;
}

// Bytes count up from first and wrap past 255.
Bytes Seq(size_t n, BYTE first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = BYTE(first + i);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Sub 0x0701 yields two bytes where 0x1234 yields only 0x34. 0x1C frames carry an eight-byte head
// ending in a little-endian 32-bit length (300 gives 0x2C, 0x01). For 'W' 0x01 only two data bytes
// are taken, followed by a 16-bit sum of every earlier frame byte: 0x1D + 0x57 + 0x01 + 0xF0 +
// 0xF0 = 0x255, so 0x99 is dropped. Codes above 0xFF split into two bytes.
TEST(CommandBuilder, FramesOfTheTable) {
  struct Case {
    int32_t code, sub;
    Bytes data;
    bool withData;
    Bytes expected;
  };
  const Bytes rfidFind = {'R', 'F', 'I', 'D', ' ', 'F', 'i', 'n', 'd', ' ', 'C', 'a', 'r', 'd', 0, 0};
  const Bytes rfidStatus = {'R', 'F', 'I', 'D', ' ', 'G', 'e', 't', ' ', 'S', 't', 'a', 't', 'u', 's', 0};
  const Bytes rfidStop = {'R', 'F', 'I', 'D', ' ', 'F', 'i', 'n', 'd', ' ', 'S', 't', 'o', 'p', 0, 0};
  const Case cases[] = {
      {0x03, 0x0701, {}, false, {0x1D, 0x03, 0x07, 0x01}},
      {0x03, 0x1234, {}, false, {0x1D, 0x03, 0x34}},
      {0x41, 0x5000, {}, false, {0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0}},
      {0x72, 0x5002, {}, false, {0x1C, 0x72, 0x50, 0x02, 0, 0, 0, 0}},
      {0x77, 0x4700, Seq(32), true, Cat({0x1C, 0x77, 0x47, 0x00, 0x20, 0, 0, 0}, Seq(32))},
      {0x77, 0x5003, Seq(300), true, Cat({0x1C, 0x77, 0x50, 0x03, 0x2C, 0x01, 0, 0}, Seq(300))},
      {0x52, 0x0905, {}, false, {0x1D, 0x52, 0x09, 0x05}},
      {0x52, 0x0902, {}, false, {0x1D, 0x52, 0x09, 0x02}},
      {0x52, 0x83, {}, false, {0x1D, 0x52, 0x83}},
      {0x52, 0x74, {}, false, {0x1D, 0x52, 0x74}},
      {0x57, 0x01, {0x12, 0x34}, true, {0x1D, 0x57, 0x01, 0x12, 0x34, 0xBB, 0x00}},
      {0x57, 0x01, {0xF0, 0xF0, 0x99}, true, {0x1D, 0x57, 0x01, 0xF0, 0xF0, 0x55, 0x02}},
      {0x57, 0x06, Seq(3), true, {0x1D, 0x57, 0x06, 3, 0, 1, 2, 3}},
      {0x57, 0x0D, {'1', '2', '3', '4', '5', '6'}, true,
       {0x1D, 0x57, 0x0D, '1', '2', '3', '4', '5', '6', 0xB6, 0x01}},
      {0x57, 0x74, Seq(28), true, Cat({0x1D, 0x57, 0x74, 0x1C, 0x00}, Seq(28))},
      {0x130, 0, {}, false, {0x1D, 0x01, 0x30}},
      {0x240, 0, {}, false, {0x1D, 0x02, 0x40}},
      {0x245, 0, {}, false, {0x1D, 0x02, 0x45}},
      {0x251, 0, {}, false, {0x1D, 0x02, 0x51}},
      {0x252, 0, {}, false, {0x1D, 0x02, 0x52}},
      {0x5288, 0, {}, false, {0x1D, 0x52, 0x88}},
      {0x1A00, 0, {}, false, {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0}},
      {0x1A01, 0, {}, false, {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 1}},
      {0x1A02, 0, {}, false, {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 2}},
      {0x1B49, 0, {}, false, {0x1B, 0x49, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {0xAA, 0x8000, {}, false, Cat({0x1C, 0xAA, 0x80, 0x00, 16, 0, 0, 0}, rfidFind)},
      {0xAA, 0x8100, {}, false, Cat({0x1C, 0xAA, 0x81, 0x00, 16, 0, 0, 0}, rfidStatus)},
      {0xAA, 0x8200, {}, false, Cat({0x1C, 0xAA, 0x82, 0x00, 16, 0, 0, 0}, rfidStop)},
  };
  for (const Case& c : cases) {
    // The trace prints code and sub in hex, so a failing row can be found in the table.
    SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " sub " << c.sub);
    EXPECT_EQ(Build(c.code, c.sub, c.data, c.withData), c.expected);
  }
}

// -1 marks a known frame given missing or wrongly sized data. The 65536-byte bodies are among
// these refusals. 0 marks an unknown code or sub. Frame stays null in every case, and only 'W'
// 0x02 writes a length (0). Every other case leaves the -7 sentinel.
TEST(CommandBuilder, RefusalsAndUnknownCodes) {
  const Bytes five = Seq(5), one = Seq(1), many = Seq(33);
  const Bytes huge(65536, 1);
  struct Case {
    int32_t code, sub;
    const Bytes* data;
    int expected;
    int32_t lengthAfter;  // -7: untouched
  };
  const Case cases[] = {
      {0x77, 0x4700, nullptr, -1, -7},  {0x57, 0x01, nullptr, -1, -7},   {0x57, 0x01, &one, -1, -7},
      {0x57, 0x0D, &five, -1, -7},      {0x57, 0x0D, &many, -1, -7},     {0x57, 0x06, &huge, -1, -7},
      {0x57, 0x74, &huge, -1, -7},      {0x57, 0x06, nullptr, -1, -7},   {0x57, 0x02, nullptr, 0, 0},
      {0x57, 0x02, &five, 0, 0},        {0xAA, 0x8300, nullptr, 0, -7},  {0x99, 0, nullptr, 0, -7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "code " << c.code << " sub " << c.sub);
    BYTE* frame = nullptr;
    int32_t length = -7;
    EXPECT_EQ(BuildPrinterCommand(c.code, c.sub, c.data ? c.data->data() : nullptr,
                                  c.data ? int32_t(c.data->size()) : 0, frame, length),
              c.expected);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(length, c.lengthAfter);
  }
}

// A non-null frame makes length the buffer's capacity on entry. On success length stays 16, not
// the frame size, and the 0xEE after the eighth byte shows nothing is written past the frame.
TEST(CommandBuilder, CallerBufferMode) {
  BYTE buffer[16];
  std::fill(std::begin(buffer), std::end(buffer), BYTE(0xEE));
  BYTE* frame = buffer;
  int32_t length = 7;  // too small for an 8-byte frame: nothing written
  EXPECT_EQ(BuildPrinterCommand(0x72, 0x5002, nullptr, 0, frame, length), -1);
  EXPECT_EQ(buffer[0], 0xEE);
  length = 16;
  EXPECT_EQ(BuildPrinterCommand(0x72, 0x5002, nullptr, 0, frame, length), 8);
  EXPECT_EQ(length, 16);
  EXPECT_EQ(Bytes(buffer, buffer + 9), (Bytes{0x1C, 0x72, 0x50, 0x02, 0, 0, 0, 0, 0xEE}));
  // 'W' 0x0D ignores data beyond its six bytes.
  const Bytes seven = {'1', '2', '3', '4', '5', '6', '7'};
  length = 16;
  // The result is 11 = 3 head bytes + 6 data bytes + a 2-byte sum. buffer[8] holds the sixth data
  // byte, so the seventh never enters the frame.
  EXPECT_EQ(BuildPrinterCommand(0x57, 0x0D, seven.data(), 7, frame, length), 11);
  EXPECT_EQ(buffer[8], '6');
}

// Each reply is whole once the bytes its reader takes are here, by a length
// field only where the reply states one (with its sign), and by a quiet gap
// where the reader takes what came. Laid out as a printer may answer.
TEST(ReplyRules, AReplyIsWholeOnceItsReaderHasWhatItTakes) {
  const Bytes kStatus = Build(0x41, 0x5000), kModel = Build(0x72, 0x8100), kWrite = Build(0x77, 0x4300, Seq(32), true),
              kMode0 = Build(0x1A00, 0), kVersion = Build(0x03, 0x0701), kEscI = Build(0x1B49, 0),
              kRestore = Build(0x240, 0), kInterfaceWrite = Build(0x57, 0x01, {1, 2}, true), kInterface = Build(0x52, 0x01),
              kSerial = Build(0x52, 0x0905), kPerformance = Build(0x52, 0x85), kCustomer = Build(0x52, 't'),
              kConfig = Build(0x52, 0x83), kClean = Build(0x52, 0x88), kPassword = Build(0x52, 0x82);
  const Bytes serial16 = Seq(16, 'A');
  struct Case {
    const char* what;
    Bytes frame;
    Bytes reply;
    // drop counts leading bytes discarded before the reply. whole is the reply's size counted
    // after them, or 0 while incomplete. quietEnds says completion must instead wait for silence.
    size_t drop, whole;
    bool quietEnds;
  };
  // A few rows show how whole is worked out. With two stray bytes the 8-byte status head follows,
  // giving drop 2 and whole 8. The version length is read high byte first (0x00, 0x03 gives 6 + 3
  // = 9), and 256 is capped to 58 (64). Clean records cap 0x7FFF at 72 (77). A password length of
  // 100 takes only its six bytes (11), while a negative length ends at the five-byte head.
  const Case cases[] = {
      {"status frame", kStatus, Cat({0x1C, 0x41, 0x50, 0x00, 32, 0, 0, 0}, Bytes(32)), 0, 40, false},
      {"status frame cut", kStatus, Cat({0x1C, 0x41, 0x50, 0x00, 32, 0, 0, 0}, Bytes(31)), 0, 0, false},
      {"status after stray bytes", kStatus, Cat({0, 7, 0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0}, {}), 2, 8, false},
      {"busy", kStatus, {'E'}, 0, 1, false},
      {"model id n = -1", kModel, {0x1C, 0x72, 0x81, 0x00, 0xFF, 0xFF}, 0, 6, false},
      {"model id n = -300", kModel, {0x1C, 0x72, 0x81, 0x00, 0xD4, 0xFE}, 0, 6, false},
      {"model id n = 3", kModel, {0x1C, 0x72, 0x81, 0x00, 3, 0, 'V', '3', '5'}, 0, 9, false},
      {"block write: only a head promising 32", kWrite, {0x1C, 0x77, 0x43, 0x00, 32, 0, 0, 0}, 0, 0, true},
      {"block write: the head alone", kWrite, {0x1C, 0x77, 0x43, 0x00, 0, 0, 0, 0}, 0, 8, false},
      {"block write: three bytes", kWrite, {0x1C, 0x77, 0x43}, 0, 0, true},
      {"mode 0: one byte", kMode0, {0x1D}, 0, 1, false},
      {"mode 0: three bytes", kMode0, {0x1D, 0x1A, 0x1B}, 0, 1, false},
      {"mode 0 busy", kMode0, {'E'}, 0, 1, false},
      {"ESC I", kEscI, {0x1B}, 0, 1, false},
      {"restore", kRestore, {0x00}, 0, 1, false},
      {"interface write", kInterfaceWrite, {0x1D, 0x57}, 0, 1, false},
      {"version", kVersion, {0x1D, 0x03, 0x07, 0x00, 0x00, 0x03, 'V', '1', ';'}, 0, 9, false},
      {"version payload over 58", kVersion, Cat({0x1D, 0x03, 0x07, 0x00, 0x01, 0x00}, Bytes(58)), 0, 64, false},
      {"interface: other bytes 4-7", kInterface, Cat({0x1D, 0x52, 0x01, 9, 9, 9, 9, 9}, Bytes(32)), 0, 40, false},
      {"interface cut", kInterface, Cat({0x1D, 0x52, 0x01, 0, 32, 0, 0, 0}, Bytes(31)), 0, 0, false},
      {"head serial without a length", kSerial, Cat({0x1D, 0x52, 0x09, 0x05, 0, 0}, serial16), 0, 22, false},
      {"head serial of 6", kSerial, Cat({0x1D, 0x52, 0x09, 0x05, 6, 0}, Seq(6)), 0, 0, true},
      {"serial busy: 'E' alone", kSerial, {'E'}, 0, 0, true},
      {"performance", kPerformance, Cat({0x1D, 0x52, 0x85, 0, 0}, Seq(6)), 0, 11, false},
      {"customer text: no length", kCustomer, Cat({0x1D, 0x52, 0x74, 0, 0}, Bytes(28)), 0, 33, false},
      {"device config n = 2", kConfig, {0x1D, 0x52, 0x83, 2, 0, 1, 2}, 0, 7, false},
      {"device config n < 0", kConfig, {0x1D, 0x52, 0x83, 0xF0, 0xFF, 1}, 0, 5, false},
      {"clean records over 72", kClean, Cat({0x1D, 0x52, 0x88, 0xFF, 0x7F}, Bytes(72)), 0, 77, false},
      {"password, other bytes 0-2", kPassword, {0, 0, 0, 6, 0, '1', '2', '3', '4', '5', '6'}, 0, 11, false},
      {"password n = -1", kPassword, {0x1D, 0x52, 0x82, 0xFF, 0xFF}, 0, 5, false},
      {"password n = 100", kPassword, {0x1D, 0x52, 0x82, 100, 0, '1', '2', '3', '4', '5', '6'}, 0, 11, false},
      {"password longer than came", kPassword, {0x1D, 0x52, 0x82, 6, 0, '1', '2', '3'}, 0, 0, true},
      {"password starting with E", kPassword, {'E', 0x52, 0x82, 1, 0, '7'}, 0, 6, false},
      {"password busy: 'E' alone", kPassword, {'E'}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReplyRule rule = ReplyRuleOf(c.frame.data(), int32_t(c.frame.size()));
    const ReplyCheck check = CheckReply(rule, c.reply.data(), c.reply.size());
    EXPECT_EQ(check.drop, c.drop);
    EXPECT_EQ(check.whole, c.whole);
    EXPECT_EQ(check.quietEnds, c.quietEnds);
  }
  // Only the replies judged by their first byte drop what follows them.
  for (const Bytes& f : {kMode0, kEscI, kRestore, kInterfaceWrite})
    EXPECT_TRUE(ReplyRuleOf(f.data(), int32_t(f.size())).drainAfter);
  for (const Bytes& f : {kStatus, kWrite, kSerial, kPassword, kInterface})
    EXPECT_FALSE(ReplyRuleOf(f.data(), int32_t(f.size())).drainAfter);
}

// 0xFF + 0xFF + 0x80 = 0x27E: the bytes are added as unsigned values and the total is kept past
// eight bits.
TEST(CommandBuilder, Sum16AddsUnsignedBytes) {
  const BYTE bytes[] = {0xFF, 0xFF, 0x80};
  EXPECT_EQ(Sum16(bytes, 3), 0x027E);
}

}  // namespace
