#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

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

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(TempFiles, ReplacingAFileIsWholeOrNothing) {
  TempFolderGuard guard("v350-test-");
  const fs::path file = guard.path() / "settings.bin";
  ASSERT_TRUE(ReplaceFileContents(file, "first", 0640));
  EXPECT_EQ(Contents(file), "first");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A write cut short (a full disk, here a file-size limit) keeps the old
  // file and leaves nothing beside it.
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool replaced = ReplaceFileContents(file, std::string(100000, 'x'), 0600, true);
  const int why = errno;
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(replaced);
  EXPECT_EQ(why, EFBIG);
  EXPECT_EQ(Contents(file), "first");

  // A link in the file's place is replaced itself; its target is untouched.
  const fs::path target = guard.path() / "target";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, guard.path() / "link");
  ASSERT_TRUE(ReplaceFileContents(guard.path() / "link", "new"));
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_FALSE(fs::is_symlink(guard.path() / "link"));
  // A folder in its place is not replaced; a missing folder fails too.
  fs::create_directory(guard.path() / "folder");
  EXPECT_FALSE(ReplaceFileContents(guard.path() / "folder", "x"));
  EXPECT_FALSE(ReplaceFileContents(guard.path() / "missing" / "a", "x"));

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(guard.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "link", "settings.bin", "target"}));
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
