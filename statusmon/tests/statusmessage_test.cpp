/*
 * Checks the status message parser and number reader. Each case text is encoded to wire bytes,
 * parsed back, and compared for acceptance, command and slash-separated fields. Further tests
 * cover where the text ends (an inner NUL or the received length), and base-detecting number
 * conversion that saturates.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "statusmon/statusmessage.h"

using namespace statusmon;

namespace {
// Round-trips through EncodeStatusMessage, so parsing sees the same bytes a pipe client would
// send.
std::optional<StatusMessage> Parse(std::u16string_view text) {
  std::string bytes = EncodeStatusMessage(text);
  return ParseStatusMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

TEST(StatusMessage, CommandsAndFields) {
  // Rejected cases never have their command or fields compared, because the loop moves on once
  // acceptance matches.
  struct Case {
    const char16_t* text;
    bool accepted;
    StatusCommand command;
    std::vector<std::u16string> fields;
  } cases[] = {
      {u"ShowSM/P/", true, StatusCommand::ShowSM, {u"P"}},
      {u"UnshowSM/P/extra/", true, StatusCommand::UnshowSM, {u"P"}},
      {u"ShowSMxyz/Q/", true, StatusCommand::ShowSM, {u"Q"}},  // recognised by its first characters
      {u"ShowError/P/", true, StatusCommand::ShowError, {u"P"}},
      {u"EncodingFailed/P/1/", true, StatusCommand::EncodingFailed, {u"P", u"1"}},
      {u"ShowStatus/P/7/SN/3/", true, StatusCommand::ShowStatus, {u"P", u"7", u"SN", u"3"}},
      {u"UpdateStatus/P/7/0x45000000/0/0x57000000/0/", true, StatusCommand::UpdateStatus,
       {u"P", u"7", u"0x45000000", u"0", u"0x57000000", u"0"}},
      {u"UpdataBKBoxStatus/P/5//", true, StatusCommand::UpdataBKBoxStatus, {u"P", u"5", u""}},
      {u"ExitStatus", true, StatusCommand::ExitStatus, {}},
      {u"UpdateStatus/P/7/0x45000000", false, StatusCommand::ExitStatus, {}},  // last field unterminated
      {u"ShowSM", false, StatusCommand::ExitStatus, {}},                        // no slash
      {u"ShowSM//", false, StatusCommand::ExitStatus, {}},                      // empty printer
      {u"showsm/P/", false, StatusCommand::ExitStatus, {}},                     // case-sensitive
      {u"Hello/P/", false, StatusCommand::ExitStatus, {}},
      {u"", false, StatusCommand::ExitStatus, {}},
  };
  for (const auto& c : cases) {
    auto m = Parse(c.text);
    // ASSERT ends the test at the first acceptance mismatch, so a later line never dereferences an
    // empty optional. The UTF-8 text names the failing case.
    ASSERT_EQ(m.has_value(), c.accepted) << plat::Utf16ToUtf8(c.text);
    if (!m) continue;
    EXPECT_EQ(m->command, c.command) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(m->fields, c.fields) << plat::Utf16ToUtf8(c.text);
  }
}

TEST(StatusMessage, TextEndsAtNulOrLength) {
  // A NUL inside ends the text; bytes after it do not count.
  std::string bytes = EncodeStatusMessage(u"ShowSM/P");
  // The first encoding's terminating NUL now sits before the "/". The parser therefore sees
  // "ShowSM/P", whose last field is unterminated.
  bytes += EncodeStatusMessage(u"/");
  EXPECT_FALSE(ParseStatusMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  // Without a NUL the received length ends it; an odd last byte is ignored.
  std::string raw = EncodeStatusMessage(u"ShowSM/P/");
  // Dropping two bytes removes the terminating NUL unit and leaves "/" as the last unit. The 'x'
  // then makes the length odd.
  raw.resize(raw.size() - 2);
  raw += 'x';
  auto m = ParseStatusMessage(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->fields[0], u"P");
  // An unpaired surrogate stays a code unit.
  auto s = Parse(u"ShowSM/\xD800P/");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->fields[0], u"\xD800P");
  // A null buffer with length zero is rejected, not read.
  EXPECT_FALSE(ParseStatusMessage(nullptr, 0));
}

TEST(StatusMessage, NumbersLikeWcstolBaseZero) {
  EXPECT_EQ(StatusNumber(u"0x45000000"), 0x45000000);
  // A leading 0 selects octal, so "010" gives 8.
  EXPECT_EQ(StatusNumber(u"010"), 8);
  EXPECT_EQ(StatusNumber(u" -3"), -3);
  EXPECT_EQ(StatusNumber(u""), 0);
  EXPECT_EQ(StatusNumber(u"abc"), 0);
  // 0x8D000201 is above INT32_MAX, so the result clamps there instead of wrapping negative.
  EXPECT_EQ(StatusNumber(u"0x8D000201"), INT32_MAX);  // saturates
  EXPECT_EQ(StatusNumber(u"99999999999"), INT32_MAX);
}
