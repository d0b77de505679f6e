/*
 * Checks DebugLog and DebugLogW, which format a message, send it to the debug output and append it
 * to log.txt in the public VARNEL Config folder, and checks DeleteDebugLog. Contents are compared
 * byte for byte: the text, CR LF line ends and a trailing NUL. Logging creates no missing folder
 * and leaves a linked log file's target alone. A few small helpers are checked at the end.
 */
#include <fstream>
#include <iterator>

#include "fmfixture.h"
#include "formatter/debuglog.h"
#include "platform/debug.h"

using namespace fmtest;
using namespace fm;

namespace {

class DebugLogTest : public FmTest {
 protected:
  void SetUp() override {
    // SetUp creates the folder because logging writes only when it already exists.
    folder_ = plat::PublicFolder() / "VARNEL" / "Config";
    fs::create_directories(folder_);
  }
  std::string LogBytes() {
    std::ifstream in(folder_ / "log.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path folder_;
};

TEST_F(DebugLogTest, EntriesByteForByte) {
  plat::DebugCapture capture;
  EXPECT_EQ(DebugLog("%s", std::string(10, 'a').c_str()), 1);
  // A short entry gets two CR LF in the file and then a NUL, but only one CR LF in the debug
  // output.
  EXPECT_EQ(LogBytes(), std::string(10, 'a') + "\r\n\r\n" + std::string(1, '\0'));
  EXPECT_EQ(capture.Text(), std::string(10, 'a') + "\r\n");

  // 2000 characters: the buffer grows; one line end in the file.
  ASSERT_EQ(DeleteDebugLog(), 1);
  std::string big(2000, 'b');
  EXPECT_EQ(DebugLog("%s", big.c_str()), 1);
  EXPECT_EQ(LogBytes(), big + "\r\n" + std::string(1, '\0'));
  EXPECT_EQ(DeleteDebugLog(), 1);
  // A second delete returns 0 because the file is gone.
  EXPECT_EQ(DeleteDebugLog(), 0);
}

TEST_F(DebugLogTest, SecondLineEndBoundary) {
  // 1020 characters and its first line end: 1022; the second line end goes
  // in as far as it fits, a lone CR.
  std::string t1020(1020, 'x');
  DebugLog("%s", t1020.c_str());
  // Both cases fill 1024 bytes: 1020 + CR LF CR + NUL, and 1019 + CR LF CR LF + NUL.
  EXPECT_EQ(LogBytes(), t1020 + "\r\n\r" + std::string(1, '\0'));
  DeleteDebugLog();
  std::string t1019(1019, 'x');
  DebugLog("%s", t1019.c_str());
  EXPECT_EQ(LogBytes(), t1019 + "\r\n\r\n" + std::string(1, '\0'));
  // A null format returns 0.
  EXPECT_EQ(DebugLog(nullptr), 0);
}

TEST_F(DebugLogTest, WideEntries) {
  plat::DebugCapture capture;
  // %s takes a wide string, %hs a narrow one and %c a wide character; é is written to the file as
  // two UTF-8 bytes.
  EXPECT_EQ(DebugLogW(u"%s=%d %hs %c", u"K\u00e9y", 42, "n", u'z'), 1);
  EXPECT_EQ(LogBytes(), std::string("K\xc3\xa9y=42 n z\r\n\r\n") + std::string(1, '\0'));
  EXPECT_EQ(capture.Text(), "K\xc3\xa9y=42 n z\r\n");
  DeleteDebugLog();
  // More than 260 units: cut, result 0, still logged.
  std::u16string longText(300, u'w');
  EXPECT_EQ(DebugLogW(u"%s", longText.c_str()), 0);
  // The cut text keeps 260 units and gets only one line end.
  EXPECT_EQ(LogBytes(), std::string(260, 'w') + "\r\n" + std::string(1, '\0'));
  EXPECT_EQ(DebugLogW(nullptr), 0);
}

TEST_F(DebugLogTest, MissingFolderWritesNothing) {
  fs::remove_all(folder_);
  EXPECT_EQ(DebugLog("%s", "x"), 1);
  EXPECT_FALSE(fs::exists(folder_));
  EXPECT_FALSE(fs::exists(folder_ / "log.txt"));
}

TEST_F(DebugLogTest, LinkedLogIsLeftAlone) {
  // The link points at a file outside the log folder, which must keep its text.
  fs::path target = env_.Base() / "target.txt";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, folder_ / "log.txt");
  EXPECT_EQ(DebugLog("%s", "x"), 1);
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "keep");
  EXPECT_TRUE(fs::is_symlink(folder_ / "log.txt"));
}

TEST(DebugLogHelpers, SmallPieces) {
  EXPECT_EQ(GetWindowsVersionClass(), 3);
  EXPECT_STREQ(FileNameOf("C:\\a\\b.txt"), "b.txt");
  EXPECT_STREQ(FileNameOf("plain"), "plain");
  char out[8];
  // The count includes the two trailing zero bytes after the UTF-8 text: 2 + 2 + 2 = 6. "abc"
  // needs 5, so a 4-byte buffer gives 0.
  EXPECT_EQ(ToOemText(out, sizeof out, u"ab\u00e9"), 6u);
  EXPECT_EQ(std::string(out, 6), std::string("ab\xc3\xa9\0\0", 6));
  EXPECT_EQ(ToOemText(out, 4, u"abc"), 0u);
}

}  // namespace
