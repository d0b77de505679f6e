#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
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

  // A missing folder fails with the system's reason.
  EXPECT_FALSE(ReplaceFileContents(guard.path() / "missing" / "a", "x"));
  EXPECT_EQ(ReplaceFailure(guard.path() / "missing" / "a", errno), "No such file or directory");
}

// Only a regular file or a new name is replaced: a link, a folder, a FIFO, a
// socket or a device in its place stays as it is, and the reason says what
// it is (a link that it is a link).
TEST(TempFiles, OnlyARegularFileOrANewNameIsReplaced) {
  TempFolderGuard guard("v350-test-");
  const fs::path target = guard.path() / "target";
  { std::ofstream(target) << "keep"; }
  fs::create_symlink(target, guard.path() / "link");
  fs::create_directory(guard.path() / "folder");
  ASSERT_EQ(::mkfifo((guard.path() / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (guard.path() / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A device node can be made by root only (as /dev/full was replaced).
  const bool device = ::mknod((guard.path() / "device").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  struct Case {
    const char* name;
    fs::file_type type;
    int error;
    const char* reason;
  };
  const Case cases[] = {
      {"link", fs::file_type::symlink, ELOOP,
       "it is a symbolic link (not followed): name the file itself, or remove the link"},
      {"folder", fs::file_type::directory, EISDIR, "it is a folder, not a file"},
      {"fifo", fs::file_type::fifo, EINVAL, "it is a FIFO (named pipe), not a regular file"},
      {"socket", fs::file_type::socket, EINVAL, "it is a socket, not a regular file"},
      {"device", fs::file_type::character, EINVAL, "it is a device, not a regular file"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "device" && !device) continue;
    SCOPED_TRACE(c.name);
    const fs::path path = guard.path() / c.name;
    errno = 0;
    EXPECT_FALSE(ReplaceFileContents(path, "new"));
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(ReplaceFailure(path, errno), c.reason);
    EXPECT_EQ(fs::symlink_status(path).type(), c.type);
  }
  ::close(sock);
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_EQ(ReplaceRefusal(target), "");
  EXPECT_EQ(ReplaceRefusal(guard.path() / "new"), "");
  EXPECT_TRUE(ReplaceFileContents(guard.path() / "new", "new"));
  // A file the program names itself: a link planted there is replaced, its
  // target untouched; a FIFO is still refused.
  fs::create_symlink(target, guard.path() / "own");
  EXPECT_TRUE(ReplaceFileContents(guard.path() / "own", "own", 0600, false, true));
  EXPECT_FALSE(fs::is_symlink(guard.path() / "own"));
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_FALSE(ReplaceFileContents(guard.path() / "fifo", "own", 0600, false, true));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(guard.path() / "fifo")));
  // Nothing was left beside them.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(guard.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected{"fifo", "folder", "link", "new", "own", "socket", "target"};
  if (device) expected.insert(expected.begin(), "device");
  EXPECT_EQ(names, expected);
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
