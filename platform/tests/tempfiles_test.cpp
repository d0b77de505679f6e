#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

struct Written {
  bool ok = false;
  std::string reason;  // ReplaceFailure's, when refused
};

Written Replace(const fs::path& path, std::string_view bytes) {
  errno = 0;
  Written w;
  w.ok = ReplaceFileContents(path, bytes, kUserFileMode);
  if (!w.ok) w.reason = ReplaceFailure(path, errno);
  return w;
}

// Runs the write as the user `uid` in a child process; the calling user
// itself when that is who runs the tests.
Written ReplaceAs(uid_t uid, gid_t gid, const fs::path& path, std::string_view bytes) {
  if (uid == ::geteuid()) return Replace(path, bytes);
  int fds[2];
  if (::pipe(fds) != 0) return {false, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string out = "cannot become the user";
    if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0) {
      const Written w = Replace(path, bytes);
      out = (w.ok ? "1" : "0") + w.reason;
    }
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  if (out.empty()) return {false, "the child said nothing"};
  return {out[0] == '1', out.substr(1)};
}

// Another user for the ordinary-user rule when the tests run as root.
bool OrdinaryUser(uid_t& uid, gid_t& gid) {
  if (::geteuid() != 0) {
    uid = ::geteuid();
    gid = ::getegid();
    return true;
  }
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return false;
  uid = nobody->pw_uid;
  gid = nobody->pw_gid;
  return true;
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

}  // namespace

// A file the user may not write is refused and left as it was: for root
// one without any write bit (read-only for everyone, as on Windows), for
// another user one without write permission for them. A file written over
// keeps its mode, and its owner where the writer may set it.
TEST(TempFiles, AReadOnlyFileIsRefusedAndAReplacedFileKeepsItsModeAndOwner) {
  TempFolderGuard guard("v350-test-");
  uid_t user = 0;
  gid_t group = 0;
  const bool ordinary = OrdinaryUser(user, group);
  if (!ordinary) std::printf("no other user here: the ordinary-user rows are skipped\n");
  const bool root = ::geteuid() == 0;
  // The user's rows write in a folder of their own.
  ASSERT_EQ(::chmod(guard.path().c_str(), 0755), 0);
  const fs::path theirs = guard.path() / "theirs";
  fs::create_directory(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), user, group), 0);
  const char* const kRootReason = "it is read-only (no write permission for anyone)";
  const char* const kUserReason = "you have no permission to write it (it is read-only for you)";
  struct Case {
    const char* name;
    bool asRoot;         // else as the ordinary user
    bool ownedByWriter;  // else by the other one (root's file for the user, the user's for root)
    mode_t mode;
    const char* reason;  // nullptr: written
  };
  const Case cases[] = {
      {"root, 0444", true, true, 0444, kRootReason},
      {"root, the user's 0400", true, false, 0400, kRootReason},
      {"root, 0004", true, true, 0004, kRootReason},
      {"root, the user's 0200", true, false, 0200, nullptr},
      {"root, the user's 0640", true, false, 0640, nullptr},
      {"user, own 0444", false, true, 0444, kUserReason},
      {"user, root's 0644", false, false, 0644, kUserReason},
      {"user, root's 0666", false, false, 0666, nullptr},
      {"user, own 0604", false, true, 0604, nullptr},
  };
  for (const Case& c : cases) {
    if (c.asRoot ? !root : !ordinary || (!root && !c.ownedByWriter)) continue;
    SCOPED_TRACE(c.name);
    const fs::path file = theirs / (std::string(c.name).substr(0, 4) + std::to_string(&c - cases));
    { std::ofstream(file) << "old"; }
    const uid_t owner = c.ownedByWriter == c.asRoot ? 0 : user;
    const gid_t ownerGroup = owner == 0 ? 0 : group;
    if (root) {
      ASSERT_EQ(::chown(file.c_str(), owner, ownerGroup), 0);
    }
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    const Written w = c.asRoot ? Replace(file, "new") : ReplaceAs(user, group, file, "new");
    const struct stat st = StatOf(file);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    if (c.reason) {
      EXPECT_FALSE(w.ok);
      EXPECT_EQ(w.reason, c.reason);
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(Contents(file), "old");
      EXPECT_EQ(st.st_uid, owner);
    } else {
      EXPECT_TRUE(w.ok) << w.reason;
      ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
      EXPECT_EQ(Contents(file), "new");
      // Root sets any owner; the user cannot give the file to root.
      EXPECT_EQ(st.st_uid, c.asRoot ? owner : user);
      EXPECT_EQ(st.st_gid, c.asRoot ? ownerGroup : group);
    }
  }
  // A writable file in a folder the user may not write: the folder is the
  // cause.
  if (ordinary && root) {
    const fs::path fixed = guard.path() / "fixed";
    fs::create_directory(fixed);
    ASSERT_EQ(::chmod(fixed.c_str(), 0755), 0);
    const fs::path file = fixed / "theirs.txt";
    { std::ofstream(file) << "old"; }
    ASSERT_EQ(::chown(file.c_str(), user, group), 0);
    const Written w = ReplaceAs(user, group, file, "new");
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.reason, "its folder " + fixed.string() +
                            " is not writable for you (Permission denied): the file is replaced through a new file "
                            "beside it");
    EXPECT_EQ(Contents(file), "old");
  }
  // Nothing was left beside them.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(theirs)) entries += e.path().filename().string()[0] == '.';
  EXPECT_EQ(entries, 0u);
}

// A new file gets 0666 less the umask, as `>` gives; files the program
// keeps for itself stay 0600.
TEST(TempFiles, ANewUserFileFollowsTheUmask) {
  TempFolderGuard guard("v350-test-");
  const mode_t saved = ::umask(022);
  for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(0), mode_t(027)}) {
    ::umask(mask);
    const fs::path file = guard.path() / ("new" + std::to_string(mask));
    EXPECT_TRUE(ReplaceFileContents(file, "x", kUserFileMode));
    EXPECT_EQ(StatOf(file).st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
  }
  ::umask(022);
  EXPECT_TRUE(ReplaceFileContents(guard.path() / "own", "x"));
  EXPECT_EQ(StatOf(guard.path() / "own").st_mode & 07777, 0600u);
  ::umask(saved);
}

// A file of several names is written in place: every name sees the new
// bytes and it stays one file.
TEST(TempFiles, AHardLinkedFileStaysOneFile) {
  TempFolderGuard guard("v350-test-");
  const fs::path file = guard.path() / "a", other = guard.path() / "b";
  { std::ofstream(file) << "a longer old text"; }
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  fs::create_hard_link(file, other);
  EXPECT_TRUE(ReplaceFileContents(file, "new", kUserFileMode));
  EXPECT_EQ(Contents(other), "new");
  EXPECT_EQ(Contents(file), "new");
  EXPECT_EQ(StatOf(file).st_ino, StatOf(other).st_ino);
  EXPECT_EQ(StatOf(file).st_nlink, 2u);
  EXPECT_EQ(StatOf(file).st_mode & 07777, 0644u);
}

// Every name the file system takes can be written: the hidden file beside
// it is cut to fit.
TEST(TempFiles, TheLongestNamesCanBeWritten) {
  TempFolderGuard guard("v350-test-");
  for (const size_t length : {size_t(240), size_t(248), size_t(250), size_t(255)}) {
    const fs::path file = guard.path() / std::string(length, 'n');
    EXPECT_TRUE(ReplaceFileContents(file, "first", kUserFileMode)) << length << ": " << std::strerror(errno);
    EXPECT_TRUE(ReplaceFileContents(file, "second", kUserFileMode)) << length << ": " << std::strerror(errno);
    EXPECT_EQ(Contents(file), "second") << length;
  }
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(guard.path())) ++entries;
  EXPECT_EQ(entries, 4u);
}
