// The Encoding page end to end: scripts type the start text, the sentinels
// and the coercivity through the UI host, and the queue's stored record is
// compared byte for byte with the one before, at the fields' fixed offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/monitorpipeserver.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

// Offsets of the magnetic-stripe markers in the stored settings (the public
// record, then the private one); each text is 260 characters, each length 4
// bytes.
constexpr size_t kPublicSize = 220, kText = 520;
constexpr size_t kTrackPrefix = kPublicSize + 22652, kTrackPrefixLen = kPublicSize + 24212,
                 kTrackSuffix = kPublicSize + 24224, kTrackSuffixLen = kPublicSize + 25784,
                 kStartChars = kPublicSize + 25796, kStartSentinel = kPublicSize + 26316,
                 kEndSentinel = kPublicSize + 27876, kCoercivity = kPublicSize + 29436;

// A text field as the page stores it: the text, then zeros to its end.
void PutText(std::vector<BYTE>& bytes, size_t offset, const std::u16string& text) {
  ASSERT_LE(offset + kText, bytes.size());
  std::fill_n(bytes.begin() + long(offset), kText, BYTE(0));
  std::memcpy(bytes.data() + offset, text.data(), text.size() * sizeof(char16_t));
}
std::u16string GetText(const std::vector<BYTE>& bytes, size_t offset) {
  std::u16string text(260, u'\0');
  std::memcpy(text.data(), bytes.data() + offset, kText);
  return text.substr(0, text.find(u'\0'));
}
void PutPrefix(std::vector<BYTE>& bytes, int track, const std::u16string& text) {
  PutText(bytes, kTrackPrefix + size_t(track) * kText, text);
  Put(bytes, kTrackPrefixLen + size_t(track) * 4, INT(text.size()));
}
void PutSuffix(std::vector<BYTE>& bytes, int track, const std::u16string& text) {
  PutText(bytes, kTrackSuffix + size_t(track) * kText, text);
  Put(bytes, kTrackSuffixLen + size_t(track) * 4, INT(text.size()));
}

class EncodingPageTest : public UiHostTest {
 protected:
  vtest::MonitorPipeServer monitor;
};

TEST_F(EncodingPageTest, StartTextSentinelsAndCoercivityRebuildTheMarkers) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  ASSERT_EQ(GetText(expected, kStartChars), u"~");
  ASSERT_EQ(Get<INT>(expected, kCoercivity), 1);
  const std::vector<BYTE> after = RunAndRead(u"Card P",
                                             "page 3\n"
                                             "type 1535 ##\n"
                                             "type 1543 Start of two\n"
                                             "type 1551 #\n"  // equal to the track's start sentinel
                                             "select 1521 0\n"
                                             "ok\n");
  PutText(expected, kStartChars, u"##");
  PutText(expected, kStartSentinel + kText, u"Start of two");
  PutText(expected, kEndSentinel + 2 * kText, u"#");
  PutPrefix(expected, 0, u"##%");
  PutPrefix(expected, 1, u"##Start of two");
  PutPrefix(expected, 2, u"###");
  PutSuffix(expected, 2, u"#");
  Put(expected, kCoercivity, INT(0));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(EncodingPageTest, AShorterTextLeavesNothingOfTheLongerOne) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  RunAndRead(u"Card P", "page 3\ntype 1539 a long end sentinel\nok\n");
  const std::vector<BYTE> after = RunAndRead(u"Card P", "page 3\ntype 1539 ?!\nok\n");
  PutText(expected, kEndSentinel, u"?!");
  PutSuffix(expected, 0, u"?!");
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(EncodingPageTest, AStartTextOf259CharactersCutsTheSentinelsOff) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  const std::string longest(259, 'S');
  const std::vector<BYTE> after = RunAndRead(u"Card P", "page 3\ntype 1535 " + longest + "x\ntype 1549 $\nok\n");
  const std::u16string stored(259, u'S');
  PutText(expected, kStartChars, stored);
  PutText(expected, kStartSentinel + 2 * kText, u"$");
  for (int t = 0; t < 3; ++t) PutPrefix(expected, t, stored);
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(EncodingPageTest, RetypingTheStoredTextsChangesNothing) {
  const std::vector<BYTE> before = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  EXPECT_EQ(Differences(RunAndRead(u"Card P", "page 3\ntype 1535 ~\ntype 1537 %\ntype 1545 ?\nselect 1521 1\nok\n"),
                        before),
            std::vector<size_t>{});
}

}  // namespace
