#include "drivercommon/debuglog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "drivercommon/tests/machine.h"
#include "platform/debug.h"
#include "platform/folders.h"
#include "platform/sysinfo.h"

namespace dc {
namespace {

namespace fs = std::filesystem;

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::create_directories(Folder()));
  }
  fs::path Folder() const { return plat::PublicFolder() / "VARNEL" / "Config"; }
  fs::path File() const { return Folder() / "log.txt"; }
  std::string Contents() const {
    std::ifstream in(File(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test::FreshMachine machine_;
};

TEST_F(DebugLogTest, EntryBytesAtTheLineEndLimits) {
  struct Case {
    size_t length;       // formatted characters
    std::string ending;  // what follows them in the file, before the zero byte
  } cases[] = {
      {10, "\r\n\r\n"},
      {1019, "\r\n\r\n"},
      {1020, "\r\n\r"},  // 1022 after the first CR LF: a lone CR
      {1021, "\r\n"},    // 1023: none
      {1022, "\r\n"},
      {1023, "\r"},      // the formatting buffer holds 1024
      {1024, ""},
      {2000, "\r\n"},    // buffer grown to 2048
  };
  for (const auto& c : cases) {
    fs::remove(File());
    const std::string text(c.length, 'x');
    plat::DebugCapture capture;
    EXPECT_EQ(DebugLog("%s", text.c_str()), TRUE) << c.length;
    EXPECT_EQ(Contents(), text + c.ending + std::string(1, '\0')) << c.length;
    const std::string first = c.length <= 1022 ? "\r\n" : c.length == 1023 ? "\r" : c.length == 1024 ? "" : "\r\n";
    EXPECT_EQ(capture.Text(), text + first) << c.length;
  }
  // Entries append.
  fs::remove(File());
  DebugLog("a%d", 1);
  DebugLog("b%d", 2);
  EXPECT_EQ(Contents(), std::string("a1\r\n\r\n\0b2\r\n\r\n\0", 14));
  EXPECT_EQ(DebugLog(nullptr), FALSE);
}

TEST_F(DebugLogTest, TextCutAtTheLastBufferGivesFalseButIsLogged) {
  const std::string text(600000, 'y');
  EXPECT_EQ(DebugLog("%s", text.c_str()), FALSE);
  EXPECT_EQ(Contents(), std::string(524288, 'y') + std::string(1, '\0'));
}

TEST_F(DebugLogTest, NothingWrittenWithoutPublicFolderOrLogFolder) {
  plat::SetEnvironmentOverride(u"PUBLIC", std::nullopt);
  EXPECT_EQ(DebugLog("hello"), TRUE);
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_FALSE(DebugLogPath().has_value());
  EXPECT_EQ(DeleteDebugLog(), FALSE);

  // Before Windows 6 the common documents folder serves, PUBLIC or not.
  plat::SetWindowsVersion(5, 1);
  DebugLog("old");
  EXPECT_EQ(Contents(), std::string("old\r\n\r\n\0", 8));
  plat::SetWindowsVersion(0, 0);

  // Folders are never created.
  plat::ClearEnvironmentOverrides();
  fs::remove_all(plat::PublicFolder() / "VARNEL");
  DebugLog("hello");
  EXPECT_FALSE(fs::exists(plat::PublicFolder() / "VARNEL"));

  // A path that does not fit in 260 bytes is not cut.
  const fs::path deep = machine_.scratch() / std::string(240, 'd');
  fs::create_directories(deep / "VARNEL" / "Config");
  plat::SetEnvironmentOverride(u"PUBLIC", deep.u16string());
  DebugLog("deep");
  EXPECT_FALSE(fs::exists(deep / "VARNEL" / "Config" / "log.txt"));
}

TEST_F(DebugLogTest, LinksAreNotFollowed) {
  const fs::path target = machine_.scratch() / "target.txt";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, File());
  DebugLog("through the link");
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  // Deleting removes the link, not its target.
  EXPECT_EQ(DeleteDebugLog(), TRUE);
  EXPECT_FALSE(fs::is_symlink(File()));
  EXPECT_TRUE(fs::exists(target));
  // A FIFO in the log's place (no reader) is passed over at once.
  ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
  DebugLog("into a FIFO");
  EXPECT_EQ(DeleteDebugLog(), TRUE);

  // A linked folder below the public folder is refused as well.
  const fs::path elsewhere = machine_.scratch() / "elsewhere";
  fs::create_directories(elsewhere / "Config");
  fs::remove_all(plat::PublicFolder() / "VARNEL");
  fs::create_directory_symlink(elsewhere, plat::PublicFolder() / "VARNEL");
  DebugLog("through a folder link");
  EXPECT_FALSE(fs::exists(elsewhere / "Config" / "log.txt"));
}

TEST_F(DebugLogTest, DeleteAndFileMode) {
  DebugLog("x");
  ASSERT_TRUE(fs::exists(File()));
  EXPECT_EQ(fs::status(File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(DeleteDebugLog(), TRUE);
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_EQ(DeleteDebugLog(), FALSE);
}

}  // namespace
}  // namespace dc
