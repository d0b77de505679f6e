/*
 * Tests the file handle and folder functions of the platform layer. FileHandle is a move-only
 * owner of a descriptor whose closed state is distinct from descriptor 0; it creates, opens,
 * reads, writes and seeks, and refuses links and folders where a file is wanted. Failures report a
 * std::error_code, and a test hook can fail writes beneath one folder as a full disk would.
 * Folder-relative functions open, list, append to and delete entries beneath a root without
 * following links or leaving it. The last test checks the address returned for the program's own
 * module.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/filehandle.h"
#include "platform/foldertree.h"
#include "platform/module.h"
#include "platform/tempfiles.h"

namespace fs = std::filesystem;
using plat::FileHandle;

TEST(FileHandle, ZeroStateIsClosedAndDescriptorZeroIsValid) {
  FileHandle none;
  EXPECT_FALSE(none.IsOpen());
  EXPECT_FALSE(none.WriteAll("x", 1));
  // A closed handle fails every operation instead of acting on some descriptor.
  EXPECT_EQ(none.Read(nullptr, 0), -1);
  EXPECT_FALSE(none.Close());

  plat::TempFolderGuard dir;
  // Descriptor 0 free: the next file gets it and still counts as open.
  int saved = ::dup(0);
  ::close(0);
  FileHandle f = FileHandle::CreateNew(dir.path() / "a");
  ASSERT_TRUE(f.IsOpen());
  EXPECT_EQ(f.Descriptor(), 0);
  EXPECT_TRUE(f.Close());
  ::dup2(saved, 0);
  ::close(saved);
}

TEST(FileHandle, CreateReadWriteSeekAndRefusals) {
  plat::TempFolderGuard dir;
  fs::path p = dir.path() / "plane.tmp";
  FileHandle f = FileHandle::CreateNew(p);
  ASSERT_TRUE(f);
  struct stat st{};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  // CreateNew makes the file with mode 0600 whatever the caller's wishes, and refuses a name that
  // exists.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(FileHandle::CreateNew(p));  // exists

  ASSERT_TRUE(f.WriteAll("abcdef", 6));
  EXPECT_EQ(f.Size(), 6);
  ASSERT_TRUE(f.Seek(2));
  char buf[8] = {};
  // Reading 8 from position 2 of six bytes gives the 4 left, and leaves the position at 6, so
  // SeekBy(-1) gives 5.
  EXPECT_EQ(f.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_TRUE(f.SeekBy(-1));
  EXPECT_EQ(f.Position(), 5);

  // Moving hands the descriptor on.
  FileHandle g = std::move(f);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(g.IsOpen());

  // Links and folders are not opened as files.
  fs::create_symlink(p, dir.path() / "link");
  // The link points at a regular file, yet both calls refuse it because the final name is a link.
  EXPECT_FALSE(FileHandle::OpenExisting(dir.path() / "link", true));
  EXPECT_FALSE(FileHandle::CreateNew(dir.path() / "link"));
  EXPECT_FALSE(FileHandle::OpenExisting(dir.path(), false));
  FileHandle app = FileHandle::OpenExisting(p, true, true);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app.WriteAll("g", 1));
  // The third argument makes writes go to the end: a new handle at position 0 still grows the file
  // from 6 to 7 bytes.
  EXPECT_EQ(app.Size(), 7);

  // Deleting the link removes only the link; the second call fails because nothing is left at that
  // name.
  EXPECT_TRUE(plat::DeleteFileAt(dir.path() / "link"));
  EXPECT_TRUE(fs::exists(p));
  EXPECT_FALSE(plat::DeleteFileAt(dir.path() / "link"));
}

// A sparse read gives what a plain read gives, and leaves the position
// where it would: from holes, data and the ends of the file, in part or
// past the end.
// A refused write or create tells why, and the thread's file problem puts
// the path and the reason together. The test hook refuses writes beneath
// one folder only, as a full disk there would.
TEST(FileHandle, RefusalsTellTheSystemsReason) {
  std::error_code why;
  // Writes to /dev/full fail with ENOSPC, a real system reason to check against.
  FileHandle full = FileHandle::Adopt(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_FALSE(full.WriteAll("x", 1, &why));
  EXPECT_EQ(why, std::errc::no_space_on_device);

  plat::TempFolderGuard dir;
  const fs::path inside = dir.path() / "full", outside = dir.path() / "free";
  ASSERT_TRUE(fs::create_directory(inside));
  EXPECT_FALSE(FileHandle::CreateNew(dir.path() / "none" / "a", &why));
  EXPECT_EQ(why, std::errc::no_such_file_or_directory);
  plat::SetWriteFaultBeneath(inside, ENOSPC);
  // a is beneath the faulted folder and b is not, so only a's writes fail.
  FileHandle a = FileHandle::CreateNew(inside / "a"), b = FileHandle::CreateNew(outside);
  ASSERT_TRUE(a && b);
  why.clear();
  EXPECT_FALSE(a.WriteAll("x", 1, &why));
  EXPECT_EQ(why, std::errc::no_space_on_device);
  EXPECT_TRUE(b.WriteAll("x", 1));
  // Limited to names with a prefix: the others beneath take writes.
  FileHandle c = FileHandle::CreateNew(inside / "copy.tmp");
  // With the prefix "copy", only c's name matches, so a, which failed before, now takes writes.
  plat::SetWriteFaultBeneath(inside, ENOSPC, "copy");
  EXPECT_FALSE(c.WriteAll("x", 1));
  EXPECT_TRUE(a.WriteAll("x", 1));
  // An empty path and 0 turn the hook off.
  plat::SetWriteFaultBeneath({}, 0);
  EXPECT_TRUE(a.WriteAll("x", 1) && c.WriteAll("x", 1));

  plat::SetFileProblem("cannot write", inside / "a", std::make_error_code(std::errc::no_space_on_device));
  // The problem reads as the action, the path, then the error's message after a colon.
  EXPECT_EQ(plat::FileProblem(), "cannot write " + (inside / "a").string() + ": No space left on device");
  plat::ClearFileProblem();
  EXPECT_EQ(plat::FileProblem(), "");
}

TEST(FileHandle, SparseReadMatchesAPlainRead) {
  plat::TempFolderGuard dir;
  FileHandle f = FileHandle::CreateNew(dir.path() / "sparse.tmp");
  ASSERT_TRUE(f);
  // A hole, data, a hole, data, a hole the last byte closes.
  const int64_t kBlock = 1 << 16;
  std::string data(size_t(kBlock), 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char('a' + i % 26);
  ASSERT_TRUE(f.Seek(3 * kBlock));
  ASSERT_TRUE(f.WriteAll(data.data(), data.size()));
  ASSERT_TRUE(f.Seek(6 * kBlock + 100));
  ASSERT_TRUE(f.WriteAll(data.data(), 5000));
  ASSERT_TRUE(f.Seek(9 * kBlock));
  ASSERT_TRUE(f.WriteAll("\0", 1));
  const int64_t size = f.Size();
  struct Case {
    int64_t at;
    size_t length;
  };
  // Cases start in holes, in data and in the tail, run past the end (size + 77 returns size bytes,
  // size + 5 returns 0) or ask for nothing.
  for (const Case c : {Case{0, size_t(size)}, Case{0, size_t(size) + 77}, Case{3 * kBlock + 10, 20},
                       Case{2 * kBlock, size_t(2 * kBlock)}, Case{6 * kBlock + 4000, size_t(3 * kBlock)},
                       Case{size - 3, 10}, Case{size + 5, 10}, Case{kBlock, 0}}) {
    // Both buffers start as '?', so bytes past a short read must stay untouched for the strings to
    // match.
    std::string plain(c.length, '?'), sparse(c.length, '?');
    ASSERT_TRUE(f.Seek(c.at));
    const int64_t n = f.Read(plain.data(), plain.size());
    const int64_t after = f.Position();
    ASSERT_TRUE(f.Seek(c.at));
    EXPECT_EQ(f.ReadSparse(sparse.data(), sparse.size()), n) << c.at;
    EXPECT_EQ(f.Position(), after) << c.at;
    EXPECT_EQ(sparse, plain) << c.at;
    std::string positioned(c.length, '?');
    // The positioned form is checked for its count and bytes only, not the position.
    EXPECT_EQ(f.ReadSparseAt(uint64_t(c.at), positioned.data(), positioned.size()), n) << c.at;
    EXPECT_EQ(positioned, plain) << c.at;
  }
}

TEST(FileHandle, BoundedReadTakesOnlyRegularFilesWithinTheCap) {
  plat::TempFolderGuard dir;
  const fs::path file = dir.path() / "ten";
  { std::ofstream(file) << "0123456789"; }
  fs::create_symlink(file, dir.path() / "link");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);  // no writer: an open that waits would hang
  const auto ok = std::error_code();
  auto err = [](std::errc e) { return std::make_error_code(e); };
  struct Case {
    const char* what;
    fs::path path;
    size_t cap;
    plat::Links links;
    std::error_code why;
  } cases[] = {
      {"within the cap", file, 64, plat::Links::kRefuse, ok},
      {"exactly the cap", file, 10, plat::Links::kRefuse, ok},
      {"one byte over", file, 9, plat::Links::kRefuse, err(std::errc::file_too_large)},
      {"a link followed", dir.path() / "link", 10, plat::Links::kFollow, ok},
      {"a link refused", dir.path() / "link", 10, plat::Links::kRefuse, err(std::errc::too_many_symbolic_link_levels)},
      {"a folder", dir.path(), 10, plat::Links::kFollow, err(std::errc::invalid_argument)},
      {"a FIFO", dir.path() / "fifo", 10, plat::Links::kFollow, err(std::errc::invalid_argument)},
      {"missing", dir.path() / "none", 10, plat::Links::kFollow, err(std::errc::no_such_file_or_directory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code why;
    const auto bytes = plat::ReadFileBytes(c.path, c.cap, c.links, &why);
    EXPECT_EQ(why, c.why);
    // A value comes back exactly when there is no error.
    EXPECT_EQ(bytes.has_value(), !c.why);
    if (bytes) {
      EXPECT_EQ(*bytes, "0123456789");
    }
  }
  // Reads at an offset leave the position alone and refuse a short read.
  FileHandle f = FileHandle::OpenForRead(file, plat::Links::kRefuse);
  char four[4];
  ASSERT_TRUE(f.ReadAt(6, four, 4));
  EXPECT_EQ(std::string(four, 4), "6789");
  std::error_code why;
  // Only three bytes remain from offset 7, so a four-byte read fails with EIO instead of returning
  // a short count.
  EXPECT_FALSE(f.ReadAt(7, four, 4, &why));
  EXPECT_EQ(why, std::errc::io_error);
  // The whole file still comes back, showing the ReadAt calls left the position at 0.
  EXPECT_EQ(f.ReadToEnd(10).value_or(""), "0123456789");
}

TEST(FileHandle, FoldersBeneathARootAreWalkedWithoutLinks) {
  plat::TempFolderGuard dir, outside;
  fs::create_directories(dir.path() / "a" / "b");
  fs::create_directory_symlink(outside.path(), dir.path() / "a" / "via");
  fs::create_directory_symlink(dir.path(), outside.path() / "root");

  std::error_code why;
  // Refused in turn: a link on the way, a "..", a "." and an absolute path, even where each would
  // reach a folder inside.
  for (const char* refused : {"a/via", "a/../a/b", "./a", "/a"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(plat::OpenFolderBeneath(dir.path(), refused));
  }
  // The root itself may be reached through a link.
  FileHandle b = plat::OpenFolderBeneath(outside.path() / "root", "a/b", &why);
  ASSERT_TRUE(b) << why.message();

  // Appending creates the file with its mode and never goes through a link.
  FileHandle log = FileHandle::OpenForAppendIn(b, "log.txt", 0644);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log.WriteAll("ab", 2));
  // No permission bits beyond 0644 are set; the umask may clear some of them.
  EXPECT_EQ(log.Permissions() & ~0644, 0);
  // The planted link points at a name outside that does not exist, so following it would create a
  // file there.
  fs::create_symlink(outside.path() / "planted", dir.path() / "a" / "b" / "planted");
  EXPECT_FALSE(FileHandle::OpenForAppendIn(b, "planted", 0644));
  EXPECT_FALSE(fs::exists(outside.path() / "planted"));
  EXPECT_FALSE(FileHandle::OpenForAppendIn(b, "../escape", 0644, &why));
  EXPECT_EQ(why, std::errc::invalid_argument);

  EXPECT_TRUE(plat::DeleteFileIn(b, "log.txt"));
  EXPECT_FALSE(plat::DeleteFileIn(b, "log.txt", &why));
  EXPECT_EQ(why, std::errc::no_such_file_or_directory);
}

TEST(FileHandle, FolderEntriesAndRemovingAnEmptyFolder) {
  plat::TempFolderGuard dir, outside;
  fs::create_directories(dir.path() / "a" / "full");
  fs::create_directories(dir.path() / "a" / "empty");
  std::ofstream(dir.path() / "a" / "full" / "x") << "x";
  fs::create_directory_symlink(outside.path(), dir.path() / "a" / "link");
  FileHandle a = plat::OpenFolderBeneath(dir.path(), "a");
  ASSERT_TRUE(a);
  std::vector<std::string> names = plat::FolderEntryNames(a);
  std::sort(names.begin(), names.end());
  // The list leaves out "." and "..", and includes the link.
  EXPECT_EQ(names, (std::vector<std::string>{"empty", "full", "link"}));
  // A closed handle lists nothing.
  EXPECT_TRUE(plat::FolderEntryNames(FileHandle()).empty());

  std::error_code why;
  EXPECT_FALSE(plat::RemoveEmptyFolderIn(a, "full", &why));
  EXPECT_EQ(why, std::errc::directory_not_empty);
  // The link to a folder is refused and its target left in place.
  EXPECT_FALSE(plat::RemoveEmptyFolderIn(a, "link"));
  EXPECT_TRUE(fs::exists(outside.path()));
  EXPECT_FALSE(plat::RemoveEmptyFolderIn(a, "../a", &why));
  EXPECT_EQ(why, std::errc::invalid_argument);
  EXPECT_TRUE(plat::RemoveEmptyFolderIn(a, "empty"));
  EXPECT_FALSE(fs::exists(dir.path() / "a" / "empty"));
}

TEST(Module, BaseAddressOfTheProgram) {
  static const int anchor = 0;
  void* base = plat::ModuleBaseOf(&anchor);
  ASSERT_NE(base, nullptr);
  // The base is at or below the address of a static in the same program.
  EXPECT_LE(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(&anchor));
  EXPECT_EQ(plat::ModuleBaseOf(nullptr), nullptr);
}
