/*
 * Checks that private folders are made with mode 0700 at every level, that an own private folder
 * is reused, and that an unsafe existing folder stops the program with exit code 1 and a message
 * while staying as it was. The temporary and runtime folders are found through V350_ROOT, which is
 * set just before the call and unset after it. Cases that need another user fork a child that
 * switches to kOtherUser, and they run only as root.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/tempfiles.h"

namespace fs = std::filesystem;

namespace {

// A user id other than the test's, used only through setgid and setuid in forked children;
// switching to it needs root.
constexpr uid_t kOtherUser = 65534;

// lstat describes a symbolic link itself, not its target; if the call fails, the zeroed struct is
// returned, so mode and uid read as 0.
struct stat StatOf(const fs::path& p) {
  struct stat st{};
  ::lstat(p.c_str(), &st);
  return st;
}

// Makes a folder as another user, in a child switched to that user.
bool MakeFolderAs(uid_t user, const fs::path& folder, mode_t mode) {
  // The child exits 2 if switching user fails and 3 if mkdir or chmod fails; chmod after mkdir
  // sets the exact mode, whatever the umask.
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group is switched first, because after setuid the child could no longer change it.
    if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
    ::_exit(::mkdir(folder.c_str(), 0700) == 0 && ::chmod(folder.c_str(), mode) == 0 ? 0 : 3);
  }
  int status = 0;
  // True only if the child exited normally with status 0.
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(PrivateFolders, NewFoldersArePrivateAndOwnFoldersAreReused) {
  plat::TempFolderGuard tmp("v350-folders-");
  const fs::path deep = tmp.path() / "a" / "b";
  ASSERT_TRUE(plat::MakePrivateFolder(deep));
  // The intermediate folder "a" is checked as well as the leaf.
  EXPECT_EQ(StatOf(tmp.path() / "a").st_mode & 07777, 0700u);
  EXPECT_EQ(StatOf(deep).st_mode & 07777, 0700u);
  // A second call on the existing own 0700 folder succeeds.
  EXPECT_TRUE(plat::MakePrivateFolder(deep));
  // A file in the folder's place is a plain failure.
  { FILE* f = std::fopen((tmp.path() / "file").c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(plat::MakePrivateFolder(tmp.path() / "file"));
}

struct UnsafeCase {
  const char* name;
  const char* message;
  bool otherUser;
  std::function<void(const fs::path& folder, const fs::path& scratch)> make;
};

TEST(PrivateFolders, TheTemporaryFolderIsPrivate) {
  plat::TempFolderGuard root("v350-temp-");
  ::setenv("V350_ROOT", root.path().c_str(), 1);
  WCHAR path[300] = {};
  WCHAR small[4] = {};
  const DWORD needed = GetTempPathW(0, nullptr);
  // GetTempPathW is asked three ways: a size query with no buffer, a large enough buffer, and one
  // too small.
  const DWORD length = GetTempPathW(300, path);
  const DWORD tooSmall = GetTempPathW(4, small);
  ::unsetenv("V350_ROOT");
  ASSERT_GT(length, 0u);
  // The needed size counts the terminator; the returned length does not.
  EXPECT_EQ(needed, length + 1);
  EXPECT_EQ(path[length - 1], u'/');
  // The trailing slash is dropped before the path is converted from UTF-16.
  const fs::path folder(plat::Utf16ToUtf8(std::u16string(path, length - 1)));
  // The folder lies two levels below the root.
  EXPECT_EQ(folder.parent_path().parent_path(), root.path());
  const struct stat st = StatOf(folder);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
  EXPECT_EQ(tooSmall, needed);
  // With too small a buffer, the call returns the needed size and writes an empty string.
  EXPECT_EQ(small[0], 0);
}

TEST(PrivateFoldersDeathTest, AnUnsafeFolderStopsTheProgramAndIsLeftAsItIs) {
  const UnsafeCase cases[] = {
      {"own, mode 0777", "open to other users", false, [](const fs::path& f, const fs::path&) {
         ::mkdir(f.c_str(), 0700);
         ::chmod(f.c_str(), 0777);
       }},
      {"own, group may enter", "open to other users", false, [](const fs::path& f, const fs::path&) {
         ::mkdir(f.c_str(), 0710);
       }},
      {"link to an own private folder", "is a link", false, [](const fs::path& f, const fs::path& scratch) {
         ::mkdir((scratch / "target").c_str(), 0700);
         fs::create_directory_symlink(scratch / "target", f);
       }},
      {"another user's, mode 0777", "belongs to another user", true,
       [](const fs::path& f, const fs::path&) { ASSERT_TRUE(MakeFolderAs(kOtherUser, f, 0777)); }},
      {"another user's, mode 0700", "belongs to another user", true,
       [](const fs::path& f, const fs::path&) { ASSERT_TRUE(MakeFolderAs(kOtherUser, f, 0700)); }},
  };
  for (const UnsafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root, only the other-user cases are skipped; the own-user cases still run.
    if (c.otherUser && ::geteuid() != 0) continue;  // needs root to act as another user
    plat::TempFolderGuard tmp("v350-unsafe-");
    // A shared parent, as /tmp is, so the other user can make the folder.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
    const fs::path folder = tmp.path() / "run";
    c.make(folder, tmp.path());
    const struct stat before = StatOf(folder);
    // The call runs in a child process, so the folder can be compared before and after. The
    // message is matched against its standard error.
    EXPECT_EXIT(plat::MakePrivateFolder(folder), ::testing::ExitedWithCode(1), c.message);
    const struct stat after = StatOf(folder);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    ::chmod(tmp.path().c_str(), 0700);
  }
}

TEST(PrivateFoldersDeathTest, ARuntimeFolderMadeByAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  plat::TempFolderGuard root("v350-root-");
  ASSERT_EQ(::chmod(root.path().c_str(), 01777), 0);
  ASSERT_TRUE(MakeFolderAs(kOtherUser, root.path() / "run", 0777));
  ::setenv("V350_ROOT", root.path().c_str(), 1);
  // RuntimeFolder resolves to "run" under the root, which the other user made with mode 0777.
  EXPECT_EXIT(plat::RuntimeFolder(), ::testing::ExitedWithCode(1), "run belongs to another user");
  ::unsetenv("V350_ROOT");
  // The refused folder keeps its mode 0777.
  EXPECT_EQ(StatOf(root.path() / "run").st_mode & 07777, 0777u);
  ::chmod(root.path().c_str(), 0700);
}

}  // namespace
