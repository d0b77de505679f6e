#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/debug.h"
#include "platform/tempfiles.h"

namespace fs = std::filesystem;
using namespace plat;

TEST(TempFiles, PrivateFolderAndExclusiveFiles) {
  fs::path folder;
  {
    TempFolderGuard guard("v350-test-");
    ASSERT_TRUE(guard.ok());
    folder = guard.path();
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    int fd = CreateExclusiveFile(folder / "a.tmp");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::close(fd);
    EXPECT_EQ(CreateExclusiveFile(folder / "a.tmp"), -1);  // exists

    // A planted link is refused and its target untouched.
    fs::path target = folder / "target";
    { std::ofstream(target) << "keep"; }
    fs::create_symlink(target, folder / "planted");
    EXPECT_EQ(CreateExclusiveFile(folder / "planted"), -1);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(TempFiles, RemoveTreeDoesNotFollowLinks) {
  TempFolderGuard outside("v350-outside-");
  { std::ofstream(outside.path() / "precious") << "x"; }
  fs::path victim = MakePrivateTempFolder("v350-victim-");
  fs::create_directory_symlink(outside.path(), victim / "link");
  EXPECT_TRUE(RemoveTree(victim));
  EXPECT_TRUE(fs::exists(outside.path() / "precious"));
  // Nothing there counts as removed; a file goes like a folder.
  EXPECT_TRUE(RemoveTree(victim));
  EXPECT_TRUE(RemoveTree(outside.path() / "precious"));
  EXPECT_FALSE(fs::exists(outside.path() / "precious"));
}

TEST(Debug, SilentByDefaultAndCapturable) {
  const char* mode = std::getenv("V350_DEBUG");
  const std::optional<std::string> saved = mode ? std::optional<std::string>(mode) : std::nullopt;
  unsetenv("V350_DEBUG");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  OutputDebugStringA("unheard");
  {
    DebugCapture capture;
    OutputDebugStringW(u"ribbon \u00e9");
    OutputDebugStringA("second");
    EXPECT_EQ(capture.Text(), "ribbon \xC3\xA9second");
  }
  OutputDebugStringA("unheard after the capture");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  if (saved) setenv("V350_DEBUG", saved->c_str(), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}
