/*
 * Tests the parameter codec: ShowParam turns stored block bytes into status and unit text, and
 * TakeParam reads typed text back into the same bytes or refuses it with a message, leaving the
 * store unchanged. Fill puts known values into the blocks the cases read, so each expected text
 * follows from a byte set there. Paired rows, MAC parsing, the head serial and the card-type
 * records, which take a record index, are checked on their own.
 */
#include "utility/paramcodec.h"

#include <gtest/gtest.h>

#include <cstring>

namespace utility {
namespace {

// A store with plausible values in the blocks the cases below read.
void Fill(ParamStore& s) {
  uint8_t* b5000 = s.Block(0x5000);
  b5000[1] = 1;    // buzzer on
  b5000[3] = 30;   // delay power down
  b5000[6] = 15;   // sleep mode
  // Stored as 0xFD; row 270 shows it as -3.
  b5000[10] = uint8_t(-3);
  uint8_t* b4500 = s.Block(0x4500);
  // Stored lowest part first: row 322 shows "192. 168. 1. 10".
  const uint8_t ip[4] = {10, 1, 168, 192};
  std::memcpy(b4500 + 5, ip, 4);
  // Row 320 shows this as Static; 1 would show Dynamic.
  b4500[3] = 0x80;
  uint8_t* b4501 = s.Block(0x4501);
  // Also reversed: row 328 shows 00-12-AB-53-00-5E.
  const uint8_t mac[6] = {0x5e, 0x00, 0x53, 0xab, 0x12, 0x00};
  std::memcpy(b4501 + 1, mac, 6);
  // -250 as two little-endian bytes, which row 296 shows in hundredths as -2.50.
  s.Block(0x4D02)[2] = uint8_t(-250 & 0xFF);
  s.Block(0x4D02)[3] = uint8_t((-250 >> 8) & 0xFF);
  // Row 244 shows 2 as Back Up, and row 240 shows 1 as Right(Manual).
  s.Block(0x4300)[26] = 2;
  s.Block(0x4300)[22] = 1;
  // Ribbon code 6, shown by row 211 as YMCFK.
  s.Block(0x5200)[2] = 6;
  uint8_t* b4900 = s.Block(0x4900);
  // Little-endian 0x2710, shown by row 105.
  b4900[1] = 0x10, b4900[2] = 0x27;  // 10000
  // Row 108 shows these four bytes in order as two-digit hex.
  b4900[12] = 0x01, b4900[13] = 0x0a, b4900[14] = 0x00, b4900[15] = 0xff;
  // Row 110 shows them in reverse order: 01.12.03.
  b4900[17] = 3, b4900[18] = 12, b4900[19] = 1;
  s.devicePerformance[2] = 1;
  // Row 107 shows the text between the semicolons.
  s.mainVersion = "V350;1.04.2;x";
  const char* serial = "HS12345678";
  std::memcpy(s.headSerial.data(), serial, std::strlen(serial));
  s.Block(0x4D01)[10] = 0x70, s.Block(0x4D01)[11] = 0x0C;  // 3184
  // Connects both 535 and 537.
  s.laminatorCode = 3;
}

// For each id, the status and units ShowParam gives from Fill's store; for 462 it returns false.
TEST(ParamCodec, ShowsEveryKindOfRow) {
  ParamStore s;
  Fill(s);
  const struct {
    uint32_t id;
    std::u16string status, units;
  } cases[] = {
      {105, u"10000", u"pic"},          {187, u"30", u"min"},
      {353, u"15", u"min"},             {294, u"3184", u"\u03A9"},
      {296, u"-2.50", u"mm"},           {298, u"0.00", u"mm"},
      {270, u"-3", u"dot"},             {462, u"", u""},
      {185, u"ON", u""},                {380, u"OFF", u""},
      {244, u"Back Up", u""},           {240, u"Right(Manual)", u""},
      {320, u"Static", u""},            {211, u"YMCFK", u""},
      {419, u"300x600", u"DPI"},        {322, u"192. 168. 1. 10", u""},
      {328, u"00-12-AB-53-00-5E", u""}, {108, u"01.0a.00.ff", u""},
      {110, u"01.12.03", u""},          {107, u"1.04.2", u""},
      {268, u"HS12345678", u""},        {423, u"**.***.****", u""},
      {535, u"Connect", u""},           {537, u"Connect", u""},
      {429, u"Disconnect", u""},        {376, u"Chinese", u""},
  };
  for (const auto& c : cases) {
    CellText t;
    const bool known = ShowParam(c.id, s, &t);
    if (c.id == 462) {
      EXPECT_FALSE(known);  // an id no table uses
      continue;
    }
    ASSERT_TRUE(known) << c.id;
    EXPECT_EQ(t.status, c.status) << c.id;
    EXPECT_EQ(t.units, c.units) << c.id;
  }
}

// Codes go one after another into one store: out-of-list ribbon 29 shows its number, 0xF0 shows
// signed as -16, and the codes set for 380 and 230 show empty text.
TEST(ParamCodec, UnusualStoredCodes) {
  ParamStore s;
  CellText t;
  const struct {
    uint16_t block;
    uint8_t byte, value;
    uint32_t id;
    std::u16string status;
  } cases[] = {
      {0x5200, 2, 29, 211, u"29"},       {0x5200, 2, 0xF0, 211, u"-16"}, {0x5200, 2, 20, 211, u"Unknow"},
      {0x5000, 1, 7, 185, u"OFF"},       {0x4D05, 6, 9, 539, u"OFF"},    {0x5002, 8, 2, 380, u""},
      {0x4500, 3, 1, 320, u"Dynamic"},   {0x4D04, 2, 5, 429, u"Disconnect"}, {0x4300, 2, 9, 230, u""},
  };
  for (const auto& c : cases) {
    s.Block(c.block)[c.byte] = c.value;
    ASSERT_TRUE(ShowParam(c.id, s, &t));
    EXPECT_EQ(t.status, c.status) << c.id << " " << int(c.value);
  }
  // Without semicolons row 107 shows nothing.
  s.mainVersion = "no separators";
  ShowParam(107, s, &t);
  EXPECT_EQ(t.status, u"");
  // Code 1 connects 535, code 2 connects 537, code 3 both, and 0 and 4 neither.
  for (uint8_t code : {0, 1, 2, 3, 4}) {
    s.laminatorCode = code;
    ShowParam(535, s, &t);
    const std::u16string left = t.status;
    ShowParam(537, s, &t);
    EXPECT_EQ(left, code == 1 || code == 3 ? u"Connect" : u"Disconnect") << int(code);
    EXPECT_EQ(t.status, code == 2 || code == 3 ? u"Connect" : u"Disconnect") << int(code);
  }
}

// One TakeParam case: the typed text, whether it is taken, and the count bytes at offset in block
// that must then hold it.
struct Take {
  uint32_t id;
  std::u16string text;
  bool accepted;
  uint16_t block;  // where to look
  uint8_t offset, count;
  std::vector<uint8_t> bytes;  // expected there when accepted
};

// TakeParam returns 1 when it takes the text; a refusal must set the range or format message with
// caption Error and leave every block as Fill made it.
TEST(ParamCodec, TakesTypedTextOrRefusesWithStoreUnchanged) {
  // For 187, text without digits reads as 0 and is taken while 4 and 121 are refused; 0x78 is hex
  // 120, 010 octal 8, and 5min is read up to its digits. 16777217 is 0x1000001, so row 256 stores
  // 01 00 00. Row 296 rounds to hundredths (1.239 to 124) and takes ±5.05, stored as 0x01F9 and
  // 0xFE07. Addresses are stored reversed; only the first four parts of 1.2.3.4.5 count, and
  // 010.0x10.0.1 reads as 8.16.0.1.
  const Take cases[] = {
      {187, u"abc", true, 0x5000, 3, 1, {0}},
      {187, u"4", false, 0x5000, 3, 1, {}},
      {187, u"121", false, 0x5000, 3, 1, {}},
      {187, u"0x78", true, 0x5000, 3, 1, {120}},
      {187, u"010", true, 0x5000, 3, 1, {8}},
      {187, u"5min", true, 0x5000, 3, 1, {5}},
      {187, u"4294967301", false, 0x5000, 3, 1, {}},  // saturates, never wraps to 5
      {353, u"30", true, 0x5000, 6, 2, {30, 0}},
      {378, u"256", false, 0x5002, 5, 1, {}},
      {389, u"-10", true, 0x5002, 20, 1, {0xF6}},
      {427, u"61", false, 0x4D04, 8, 2, {}},
      {232, u"5", true, 0x4300, 6, 2, {5, 0}},
      {318, u"16", false, 0x4500, 1, 1, {}},
      {330, u"240", true, 0x4501, 15, 4, {0xF0, 0, 0, 0}},
      {294, u"2727", false, 0x4D01, 10, 2, {}},
      {256, u"16777217", true, 0x4D01, 5, 3, {1, 0, 0}},
      {256, u"-1", false, 0x4D01, 5, 3, {}},
      {296, u"1.239", true, 0x4D02, 2, 2, {124, 0}},
      {296, u"0.29", true, 0x4D02, 2, 2, {29, 0}},
      {296, u"5.05", true, 0x4D02, 2, 2, {0xF9, 0x01}},
      {296, u"-5.05", true, 0x4D02, 2, 2, {0x07, 0xFE}},
      {296, u"-5.06", false, 0x4D02, 2, 2, {}},
      {298, u"5.01", false, 0x4D02, 6, 2, {}},
      {298, u"inf", false, 0x4D02, 6, 2, {}},
      {298, u"nan", false, 0x4D02, 6, 2, {}},
      {304, u"-10", true, 0x4D02, 18, 2, {0xF6, 0xFF}},
      {341, u"65", false, 0x4700, 18, 1, {}},
      {185, u"OFF", true, 0x5000, 1, 1, {0}},
      {185, u"on", true, 0x5000, 1, 1, {1}},  // no match: unchanged
      {240, u"Right(Auto)", true, 0x4300, 22, 1, {2}},
      {244, u"Front Up", true, 0x4300, 26, 1, {1}},
      {320, u"Dynamic", true, 0x4500, 3, 1, {0}},
      {429, u"Connect", true, 0x4D04, 2, 1, {1}},
      {211, u"YMCK", true, 0x5200, 2, 1, {6}},  // shown only
      {322, u"192.168.1.10", true, 0x4500, 5, 4, {10, 1, 168, 192}},
      {322, u"1.2.3.4.5", true, 0x4500, 5, 4, {4, 3, 2, 1}},
      {322, u"1.2.3", false, 0x4500, 5, 4, {}},
      {322, u"1.2.256.4", false, 0x4500, 5, 4, {}},
      {324, u"010.0x10.0.1", true, 0x4500, 10, 4, {1, 0, 16, 8}},
      {326, u"255..255.0", false, 0x4500, 15, 4, {}},
  };
  // Two identically filled stores let a refusal be checked byte for byte.
  for (const Take& c : cases) {
    ParamStore s, before;
    Fill(s);
    Fill(before);
    Refusal refusal;
    const int r = TakeParam(c.id, c.text, u"Item", s, &refusal);
    EXPECT_EQ(r == 1, c.accepted) << c.id << " " << std::string(c.text.begin(), c.text.end());
    if (c.accepted) {
      EXPECT_EQ(std::vector<uint8_t>(s.Block(c.block) + c.offset, s.Block(c.block) + c.offset + c.count), c.bytes)
          << c.id << " " << std::string(c.text.begin(), c.text.end());
    } else {
      // Address rows refuse with the format message, all others with the range message.
      const bool address = c.id == 322 || c.id == 324 || c.id == 326;
      EXPECT_EQ(refusal.text, address ? u"Param \"Item\" : invalid input value or wrong format. Input again please!"
                                      : u"Param \"Item\" out of the range. Input again please!");
      EXPECT_EQ(refusal.caption, u"Error");
      // Every block listed in kDataBlocks must be byte-for-byte unchanged.
      for (const auto& info : kDataBlocks)
        EXPECT_EQ(std::memcmp(s.Block(info.id), before.Block(info.id), info.size), 0) << c.id;
    }
  }
}

// One taken value lands in both bytes of a pair, e.g. row 270 in 0x5000 byte 10 and 0x5003 byte 2;
// some rows name the same byte twice, and ShowParam must read the value back.
TEST(ParamCodec, PairedRowsWriteBothCopies) {
  const struct {
    uint32_t id;
    int value;
    uint16_t showBlock;
    uint8_t showByte;
    uint16_t alsoBlock;
    uint8_t alsoByte;
  } cases[] = {
      {270, 100, 0x5000, 10, 0x5003, 2}, {276, -127, 0x5000, 13, 0x5003, 5}, {343, 7, 0x5000, 14, 0x5003, 22},
      {349, 1, 0x5000, 17, 0x5003, 25},  {278, 10, 0x5001, 2, 0x5004, 2},    {292, -10, 0x5001, 9, 0x5004, 25},
      {333, 64, 0x4700, 2, 0x4701, 2},   {339, -64, 0x4700, 14, 0x4701, 5},  {371, 5, 0x4700, 14, 0x4701, 5},
      {472, 3, 0x4701, 6, 0x4701, 6},    {477, 3, 0x4701, 11, 0x4701, 11},   {485, 9, 0x5003, 6, 0x5003, 6},
      {484, 9, 0x5003, 31, 0x5003, 31},  {497, 2, 0x5004, 6, 0x5004, 6},     {496, 2, 0x5004, 31, 0x5004, 31},
  };
  for (const auto& c : cases) {
    ParamStore s;
    Refusal r;
    ASSERT_EQ(TakeParam(c.id, Dec(c.value), u"x", s, &r), 1) << c.id;
    EXPECT_EQ(int8_t(s.Block(c.showBlock)[c.showByte]), c.value) << c.id;
    EXPECT_EQ(int8_t(s.Block(c.alsoBlock)[c.alsoByte]), c.value) << c.id;
    CellText t;
    ASSERT_TRUE(ShowParam(c.id, s, &t));
    EXPECT_EQ(t.status, Dec(c.value));
  }
  ParamStore s;
  Refusal r;
  // Limits differ by row: 270 refuses 128, 278 refuses 11 and 333 refuses -65, each past the
  // values taken above.
  EXPECT_EQ(TakeParam(270, u"128", u"x", s, &r), 0);
  EXPECT_EQ(TakeParam(278, u"11", u"x", s, &r), 0);
  EXPECT_EQ(TakeParam(333, u"-65", u"x", s, &r), 0);
}

// Six hyphen-separated hex parts: a zero last part, a three-digit first part, or a missing, empty
// or non-hex part is refused, while 5e9 as the last part reads as 0x5E.
TEST(ParamCodec, MacAddresses) {
  const struct {
    std::u16string text;
    bool ok;
    std::array<uint8_t, 6> parts;
  } cases[] = {
      {u"00-12-ab-53-00-5e", true, {0x00, 0x12, 0xAB, 0x53, 0x00, 0x5E}},
      {u"0-1-2-3-4-5e9", true, {0, 1, 2, 3, 4, 0x5E}},
      {u"00-12-ab-53-00-00", false, {}},
      {u"000-12-ab-53-00-5e", false, {}},
      {u"00-12-ab-53-00", false, {}},
      {u"00-12--53-00-5e", false, {}},
      {u"zz-12-ab-53-00-5e", false, {}},
      {u"00-12-ab-53-00-", false, {}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 6> out{};
    EXPECT_EQ(ParseMacAddress(c.text, out), c.ok) << std::string(c.text.begin(), c.text.end());
    if (c.ok) {
      EXPECT_EQ(out, c.parts);
    }
  }
}

// Row 268 copies the text into the 17-byte headSerial with zeros after it and sets
// headSerialChanged only when the value differs; 18 characters are refused.
TEST(ParamCodec, HeadSerial) {
  ParamStore s;
  std::memcpy(s.headSerial.data(), "ABCDEFGH", 8);
  Refusal r;
  ASSERT_EQ(TakeParam(268, u"WXYZ", u"Print Head S/N", s, &r), 1);
  std::array<uint8_t, 17> expected{'W', 'X', 'Y', 'Z'};
  EXPECT_EQ(s.headSerial, expected);
  EXPECT_TRUE(s.headSerialChanged);
  ASSERT_EQ(TakeParam(268, u"WXYZ", u"Print Head S/N", s, &r), 1);
  EXPECT_FALSE(s.headSerialChanged);
  EXPECT_EQ(TakeParam(268, u"123456789012345678", u"Print Head S/N", s, &r), 0);
  EXPECT_EQ(r.text, u"Param \"Print Head S/N\" out of the range. Input again please!");
  // Each character becomes one byte: é 0xE9, € 0x80, and 中 becomes '?'.
  ASSERT_EQ(TakeParam(268, u"\u00e9\u20AC\u4e2d", u"x", s, &r), 1);
  EXPECT_EQ(s.headSerial[0], 0xE9);
  EXPECT_EQ(s.headSerial[1], 0x80);
  EXPECT_EQ(s.headSerial[2], '?');
  EXPECT_EQ(s.headSerial[3], 0);
}

// Block 0x4800 holds four-byte records per card type, index 3 at offset 12.
TEST(ParamCodec, CardTypeRows) {
  ParamStore s;
  uint8_t* rec = s.Block(0x4800) + 4 * 3;  // "Card 1"
  rec[1] = 3, rec[2] = 30, rec[3] = 0xEC;
  s.Block(0x4800)[4 * 4 + 1] = 9;
  CellText t;
  // Row 251 shows 202 plus the signed byte: 0xEC is -20, giving 182; taking 152 later stores -50,
  // and 223 is refused.
  ASSERT_TRUE(ShowCardTypeParam(251, 3, s, &t));
  EXPECT_EQ(t.status, u"182");
  EXPECT_EQ(t.units, u"\u2103");
  // Row 247 names code 3 from the card list; code 9 has no name and shows as a number.
  ShowCardTypeParam(247, 3, s, &t);
  EXPECT_EQ(t.status, u"Card 1");
  ShowCardTypeParam(247, 4, s, &t);
  EXPECT_EQ(t.status, u"9");
  ShowCardTypeParam(249, 3, s, &t);
  EXPECT_EQ(t.status, u"30");
  EXPECT_EQ(t.units, u"mm/sec");
  Refusal r;
  EXPECT_EQ(TakeCardTypeParam(251, 3, u"223", u"Heater Temperature Offset", s, &r), 0);
  EXPECT_EQ(r.text, u"Param \"Heater Temperature Offset\" out of the range. Input again please!");
  EXPECT_EQ(rec[3], 0xEC);
  EXPECT_EQ(TakeCardTypeParam(251, 3, u"152", u"x", s, &r), 1);
  EXPECT_EQ(int8_t(rec[3]), -50);
  EXPECT_EQ(TakeCardTypeParam(249, 3, u"45", u"x", s, &r), 1);
  EXPECT_EQ(rec[2], 45);
}

}  // namespace
}  // namespace utility
