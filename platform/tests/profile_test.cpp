/*
 * Checks the private-profile (INI) functions against files written byte for byte. The checks cover
 * lookup rules, section and key lists, buffer cutting, integer parsing, text encodings and writes
 * that keep the rest of a file. Before each test the fixture points V350_ROOT at a new temporary
 * folder, then calls EnsureMachineFolders. File writes raw bytes under that root and returns the
 * wide path the profile calls take. ReadAll returns a file's raw bytes so the tests can compare
 * exact output.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary folder must exist before V350_ROOT is pointed at it.
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
  }
  std::u16string File(const std::string& name, const std::string& bytes) {
    fs::path p = root_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return plat::Utf8ToUtf16(p.string());
  }
  static std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  plat::TempFolderGuard root_{"v350-profile-"};
};

TEST_F(ProfileTest, LookupSemantics) {
  // Line ends mix CRLF, LF and a lone CR. A second section differs from the first only in case,
  // and one header has blanks inside and around its brackets.
  auto file = File("a.ini",
                   "; comment\r\n[English]\r\n4D000201 = Ribbon low  \r\nquoted=\"  padded \"\n"
                   "Empty=\n[english]\nlater=never\r[Other]\nKey=other\n  [ Spaced ]  \nk=v\n");
  struct Case {
    const char16_t *section, *key, *def;
    DWORD size;
    std::u16string want;
    // ret is the count that GetPrivateProfileStringW returns, which excludes the terminating NUL.
    DWORD ret;
  } cases[] = {
      {u"ENGLISH", u"4d000201", u"x", 260, u"Ribbon low", 10},  // no case, trimmed
      {u"English", u"quoted", nullptr, 260, u"  padded ", 9},    // one pair of quotes removed
      {u"English", u"Empty", u"def", 260, u"", 0},               // present but empty: no default
      {u"English", u"later", u"def  ", 260, u"def", 3},          // second same-named section not searched
      {u"English", u"missing", nullptr, 260, u"", 0},
      {u"Other", u"key", nullptr, 260, u"other", 5},
      {u"Spaced", u"K", nullptr, 260, u"v", 1},
      {u"English", u"4D000201", nullptr, 5, u"Ribb", 4},  // cut to the buffer
      {u"Nope", u"4D000201", u"fallback", 4, u"fal", 3},
  };
  for (const auto& c : cases) {
    WCHAR buffer[261];
    // The '#' fill lets the check below see any write at buffer[size]. The array has 261 slots so
    // that index 260 exists for the cases with a size of 260.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    DWORD n = GetPrivateProfileStringW(c.section, c.key, c.def, buffer, c.size, file.c_str());
    EXPECT_EQ(n, c.ret) << plat::Utf16ToUtf8(c.key);
    EXPECT_EQ(std::u16string(buffer), c.want) << plat::Utf16ToUtf8(c.key);
    EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the buffer
  }
  // A null buffer returns 0 and writes nothing.
  EXPECT_EQ(GetPrivateProfileStringW(u"English", u"x", u"d", nullptr, 10, file.c_str()), 0u);

  // Lists: each name terminated, then one more NUL; cut lists give size - 2.
  WCHAR list[64];
  DWORD n = GetPrivateProfileStringW(nullptr, nullptr, nullptr, list, 64, file.c_str());
  // Names lists every section header, including the duplicate "english" that value lookups skip,
  // and trims "Spaced". The 29 characters plus the final extra NUL are 30, so n is 29 and n + 1
  // covers the final NUL.
  EXPECT_EQ(std::u16string(list, n + 1), std::u16string(u"English\0english\0Other\0Spaced\0", 30));
  n = GetPrivateProfileStringW(u"english", nullptr, nullptr, list, 64, file.c_str());
  // The keys come from the first section that matches without regard to case: 9 + 7 + 6 = 22
  // characters, plus the final NUL, gives 23.
  EXPECT_EQ(std::u16string(list, n + 1), std::u16string(u"4D000201\0quoted\0Empty\0", 23));
  n = GetPrivateProfileStringW(u"english", nullptr, nullptr, list, 12, file.c_str());
  // With 12 slots the list is cut to 12 - 2 = 10, and slots 10 and 11 both hold NUL, so the list
  // stays double-terminated.
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(list[10], 0);
  EXPECT_EQ(list[11], 0);

  // Missing file: the default.
  WCHAR buffer[16];
  // A missing file still yields the default, with a count of 4.
  EXPECT_EQ(GetPrivateProfileStringW(u"a", u"b", u"dflt", buffer, 16, u"/nonexistent/x.ini"), 4u);
  EXPECT_EQ(std::u16string(buffer), u"dflt");
}

TEST_F(ProfileTest, EncodingsAndSystemFolder) {
  // UTF-16LE with its mark; a name without folder is in the system folder.
  std::string bytes = "\xFF\xFE";
  for (char16_t c : std::u16string(u"[English]\r\n450001=Connect fail \u00B1\r\n")) {
    bytes += char(c & 0xFF);
    bytes += char(c >> 8);
  }
  // The bare file name in the call below is looked up in SystemFolder, so the file is placed
  // there.
  std::ofstream(plat::SystemFolder() / "TavrolinStatusStr.ini", std::ios::binary) << bytes;
  WCHAR buffer[260];
  // "Connect fail " is 13 units and the plus-minus sign makes 14. The CRLF is not part of the
  // value.
  EXPECT_EQ(GetPrivateProfileStringW(u"English", u"450001", nullptr, buffer, 260, u"TavrolinStatusStr.ini"), 14u);
  EXPECT_EQ(std::u16string(buffer), u"Connect fail \u00B1");

  // A UTF-8 mark followed by C3 A9 decodes to é, so the value has 3 characters.
  auto utf8 = File("b.ini", "\xEF\xBB\xBF[S]\nk=\xC3\xA9t\xC3\xA9\n");
  EXPECT_EQ(GetPrivateProfileStringW(u"s", u"K", nullptr, buffer, 260, utf8.c_str()), 3u);
  EXPECT_EQ(std::u16string(buffer), u"\u00E9t\u00E9");

  // Without a mark: UTF-8, else the ANSI code page (Windows-1252).
  auto plain = File("c.ini", "[S]\r\nk=\xC3\xA9t\xC3\xA9 \r\n");
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", nullptr, buffer, 260, plain.c_str()), 3u);
  EXPECT_EQ(std::u16string(buffer), u"\u00E9t\u00E9");
  // E9 cannot start valid UTF-8 here, so the file is read as Windows-1252, where 80 is the euro
  // sign. "été €" is 5 characters.
  auto ansi = File("d.ini", "[S]\r\nk=\xE9t\xE9 \x80\r\n");
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", nullptr, buffer, 260, ansi.c_str()), 5u);
  EXPECT_EQ(std::u16string(buffer), u"\u00E9t\u00E9 \u20AC");
  // A write keeps the file's other texts.
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"j", u"1", ansi.c_str()));
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"k", nullptr, buffer, 260, ansi.c_str()), 5u);
  EXPECT_EQ(std::u16string(buffer), u"\u00E9t\u00E9 \u20AC");
}

TEST_F(ProfileTest, Integers) {
  auto file = File("i.ini", "[N]\na=42\nb= -7 \nc=0x1F\nd=12abc\ne=abc\nf=\n");
  struct {
    const char16_t* key;
    UINT want;
  } cases[] = {{u"a", 42}, {u"b", UINT(-7)}, {u"c", 31}, {u"d", 12}, {u"e", 0}, {u"f", 99}, {u"g", 99}};
  for (auto c : cases) EXPECT_EQ(GetPrivateProfileIntW(u"n", c.key, 99, file.c_str()), c.want);
}

TEST_F(ProfileTest, WritesKeepTheRest) {
  auto file = File("w.ini", "; keep me\r\n[One]\r\nA=1\r\n\r\n[Two]\r\nB=2\r\n");
  EXPECT_TRUE(WritePrivateProfileStringW(u"one", u"a", u"10", file.c_str()));       // replace
  EXPECT_TRUE(WritePrivateProfileStringW(u"ONE", u"New", u"x y", file.c_str()));    // add to section
  EXPECT_TRUE(WritePrivateProfileStringW(u"Three", u"C", u"3", file.c_str()));      // new section
  EXPECT_TRUE(WritePrivateProfileStringW(u"Two", u"b", nullptr, file.c_str()));     // delete key
  EXPECT_TRUE(WritePrivateProfileStringW(u"Two", nullptr, nullptr, file.c_str()));  // delete section
  // A value holding a line break is refused, and the expected content below shows the file
  // unchanged by it.
  EXPECT_FALSE(WritePrivateProfileStringW(u"One", u"A", u"1\r\n[Evil]", file.c_str()));
  // The comment stays. New is added after A, before the blank line, and section Two is removed
  // along with its header. Three goes at the end.
  EXPECT_EQ(ReadAll(plat::PathFromWide(file)), "; keep me\r\n[One]\r\nA=10\r\nNew=x y\r\n\r\n[Three]\r\nC=3\r\n");

  // A new file is private; a UTF-16 file stays UTF-16.
  auto fresh = plat::Utf8ToUtf16((root_.path() / "new.ini").string());
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"V", fresh.c_str()));
  // A newly created profile file gets mode 0600, owner read and write only.
  EXPECT_EQ(fs::status(plat::PathFromWide(fresh)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::string utf16 = "\xFF\xFE[\0S\0]\0\r\0\n\0";
  auto wide = File("u.ini", std::string(utf16.data(), 12));
  // Writing into a file that begins with the FF FE mark keeps the mark, and é reads back as one
  // character.
  EXPECT_TRUE(WritePrivateProfileStringW(u"S", u"K", u"\u00E9", wide.c_str()));
  std::string back = ReadAll(plat::PathFromWide(wide));
  EXPECT_EQ(back.substr(0, 2), "\xFF\xFE");
  WCHAR buffer[8];
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", nullptr, buffer, 8, wide.c_str()), 1u);
  EXPECT_EQ(buffer[0], u'\u00E9');
  // The write fails when the folder does not exist, since it does not create folders.
  EXPECT_FALSE(WritePrivateProfileStringW(u"S", u"K", u"V", u"/nonexistent-folder/x.ini"));
}

}  // namespace
