/*
 * Checks the plat text helpers against fixed inputs: UTF-8 and UTF-16 conversion, the Windows-1252
 * conversions, bounded copies into fixed arrays and fields, case-insensitive comparison, the
 * wcstol- and wcstod-style parsers and the small formatter. Each test feeds literal text and
 * compares exact output units and counts. The expected values therefore pin down how the helpers
 * replace bad input, cut text short and report what they consumed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/text.h"

using namespace plat;

TEST(Text, Utf16RoundTripAndMalformedInput) {
  std::u16string wide = u"Karte \u00e9\u4e2d\U0001F600";
  // The sample holds characters that take one, two, three and four UTF-8 bytes, the last stored as
  // a surrogate pair, so the round trip passes through every branch of the encoder.
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(wide)), wide);
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // lone surrogate
  // C0 is never accepted as a lead byte, and the continuation byte after it is then replaced on
  // its own, so each byte gives one U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\xFFFD\xFFFD");            // overlong
  // The three-byte sequence lacks its final byte, so the lead byte and the continuation byte are
  // each replaced separately.
  EXPECT_EQ(Utf8ToUtf16("\xE2\x82"), u"\xFFFD\xFFFD");            // cut short
}

TEST(Text, AnsiCodePage) {
  // U+20AC and U+00E9 have bytes in the code page; the CJK character has none and becomes '?'.
  EXPECT_EQ(Utf16ToAnsi(u"\u20AC\u00e9A\u4e2d"), "\x80\xE9" "A?");
  // A surrogate pair is one character, so it yields a single '?' and not two.
  EXPECT_EQ(Utf16ToAnsi(u"\U0001F600"), "?");
  EXPECT_EQ(AnsiToUtf16("\x80\xE9"), u"\u20AC\u00e9");
  // The five unassigned bytes are the C1 code points of their value, both ways;
  // the other C1 code points have no byte.
  const std::string unassigned = "\x81\x8D\x8F\x90\x9D";
  EXPECT_EQ(AnsiToUtf16(unassigned), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(Utf16ToAnsi(u"\u0081\u008D\u008F\u0090\u009D"), unassigned);
  // Bytes 0x80 and 0x9F are assigned to other characters, so these two C1 code points have no byte
  // of their own.
  EXPECT_EQ(Utf16ToAnsi(u"\u0080\u009F"), "??");
  // Every high byte must survive the trip through UTF-16 and back, assigned or not.
  for (int b = 0x80; b < 0x100; ++b) {
    const std::string one(1, char(b));
    EXPECT_EQ(Utf16ToAnsi(AnsiToUtf16(one)), one) << b;
  }
}

TEST(Text, AnsiIntoAFixedField) {
  char field[5];
  std::fill(std::begin(field), std::end(field), 'Z');
  // Cap 3 stops after 'a' and the '?' for each of the next two characters, so é is never reached.
  // Both '?' count as lacking, and the last two bytes keep their 'Z' because no terminator is
  // written.
  AnsiConversion r = Utf16ToAnsiBounded(u"a\u4e2d\U0001F600\u00e9", field, 3);
  EXPECT_EQ(r.written, 3u);
  EXPECT_EQ(r.lacking, 2u);
  EXPECT_EQ(std::string(field, 5), "a??ZZ");
  // The field is filled exactly: five bytes with no terminator, and the remaining digits are
  // dropped.
  r = Utf16ToAnsiBounded(u"\u20AC1234567", field, 5);
  EXPECT_EQ(r.written, 5u);
  EXPECT_EQ(r.lacking, 0u);
  EXPECT_EQ(std::string(field, 5), "\x80" "1234");
  // A zero cap or a null destination writes nothing.
  EXPECT_EQ(Utf16ToAnsiBounded(u"abc", field, 0).written, 0u);
  EXPECT_EQ(Utf16ToAnsiBounded(u"abc", nullptr, 3).written, 0u);
}

// The cases cover uint8_t and int64_t through %02d, and a negative int32 through %02x as 32 bits.
// They also cover printf-style rounding of -0.005 and each way a directive can stay as written.
TEST(Text, FormatTextFillsTheDirectives) {
  const struct {
    std::u16string got, want;
  } cases[] = {
      {FormatText(u"Param \"%s\" out", {u"Delay"}), u"Param \"Delay\" out"},
      {FormatText(u"No.%d's", {int32_t(-12)}), u"No.-12's"},
      {FormatText(u"%02d.%02d", {uint8_t(7), int64_t(123)}), u"07.123"},
      {FormatText(u"%02x-%02x-%02x", {uint8_t(0xA), uint8_t(0xFF), int32_t(-1)}), u"0a-ff-ffffffff"},
      {FormatText(u"%.2f|%.2f|%.2f", {5.05, -0.005, int32_t(3)}), u"5.05|-0.01|3.00"},
      {FormatText(u"100%% %s", {u"full"}), u"100% full"},
      {FormatText(u"%s and %d", {int32_t(1)}), u"%s and %d"},  // wrong kind: left as written
      {FormatText(u"%d %d", {int32_t(1)}), u"1 %d"},
      {FormatText(u"%5d %", {int32_t(1)}), u"%5d %"},
      {FormatText(u"%.2f", {1e300}).substr(0, 4), u"1000"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << Utf16ToUtf8(c.want);
}

TEST(Text, ParseDoubleReadsAsTheCLocale) {
  const struct {
    std::u16string text;
    double value;
    size_t consumed;
  } cases[] = {
      {u"1.239", 1.239, 5},   {u"  -5.06mm", -5.06, 7}, {u"+0.29", 0.29, 5}, {u"1e2", 100, 3},
      {u"1e", 1, 1},          {u"0x1p4", 16, 5},        {u"0x", 0, 1},       {u".5", 0.5, 2},
      {u"5,05", 5, 1},        {u"abc", 0, 0},           {u"", 0, 0},         {u"- 1", 0, 0},
      {u"1e-999", 0, 6},      {u"\u0661", 0, 0},
  };
  // consumed counts units from the very start, leading spaces and sign included. It stops where
  // C-locale parsing stops, so ',' ends "5,05" and a bare "e" or "0x" is left unread.
  for (const auto& c : cases) {
    ParsedDouble p = ParseDouble(c.text);
    EXPECT_EQ(p.value, c.value) << Utf16ToUtf8(c.text);
    EXPECT_EQ(p.consumed, c.consumed) << Utf16ToUtf8(c.text);
  }
  // NaN compares unequal to itself, so the special values are checked by class rather than by
  // equality.
  EXPECT_TRUE(std::isinf(ParseDouble(u"1e999").value));
  EXPECT_TRUE(std::isinf(ParseDouble(u"-inf").value));
  EXPECT_TRUE(std::isnan(ParseDouble(u"nan").value));
}

TEST(Text, BoundedCopyAlwaysTerminates) {
  WCHAR dst[4];
  // The 0x55 fill shows which units the copy overwrites.
  std::fill(std::begin(dst), std::end(dst), WCHAR(0x55));
  // Cap 4 leaves room for three units plus the terminator.
  EXPECT_EQ(CopyBounded(dst, u"abcdef"), 3u);
  EXPECT_EQ(ViewOf(dst), u"abc");
  EXPECT_EQ(dst[3], 0);
  EXPECT_EQ(CopyBounded(dst, u""), 0u);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(CopyBounded(dst, 0, u"x"), 0u);  // no room: nothing written
  WCHAR unterminated[3] = {u'x', u'y', u'z'};
  // Without a terminator, the view stops at the end of the array.
  EXPECT_EQ(ViewOf(unterminated), u"xyz");
}

TEST(Text, CaseInsensitiveCompare) {
  EXPECT_EQ(CompareNoCase(u"ZQ_Data\\Card", u"zq_data\\CARD"), 0);
  // Latin-1 letters fold as well as ASCII ones.
  EXPECT_EQ(CompareNoCase(u"\u00e9t\u00e9", u"\u00c9T\u00c9"), 0);
  EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
  // When one text is a prefix of the other, the shorter text sorts first.
  EXPECT_LT(CompareNoCase(u"ab", u"ABC"), 0);
  EXPECT_EQ(CompareNoCase(std::string_view("Port"), std::string_view("PORT")), 0);
}

TEST(Text, ParseLongLikeWcstol) {
  struct Case {
    const char16_t* text;
    int base;
    int32_t value;
    size_t consumed;
    bool overflow;
  } cases[] = {
      {u"  42xyz", 10, 42, 4, false},     {u"-17", 10, -17, 3, false},
      {u"0x1F", 0, 31, 4, false},         {u"0x1F", 16, 31, 4, false},
      {u"017", 0, 15, 3, false},          {u"0x", 0, 0, 1, false},
      {u"2147483647", 10, INT32_MAX, 10, false},
      {u"2147483648", 10, INT32_MAX, 10, true},
      {u"-2147483648", 10, INT32_MIN, 11, false},
      {u"-99999999999", 10, INT32_MIN, 12, true},
      {u"abc", 10, 0, 0, false},          {u"", 0, 0, 0, false},
      {u"+", 10, 0, 0, false},            {u"ff", 16, 255, 2, false},
  };
  // Spaces and sign count only when digits follow. On overflow every digit is still consumed while
  // the value saturates.
  for (const auto& c : cases) {
    auto r = ParseLong(std::u16string_view(c.text), c.base);
    EXPECT_EQ(r.value, c.value) << Utf16ToUtf8(c.text);
    EXPECT_EQ(r.consumed, c.consumed) << Utf16ToUtf8(c.text);
    EXPECT_EQ(r.overflow, c.overflow) << Utf16ToUtf8(c.text);
  }
  // The narrow overload runs the same template.
  EXPECT_EQ(ParseLong(std::string_view("123"), 10).value, 123);
}
