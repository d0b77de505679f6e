#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/tempfiles.h"

namespace fs = std::filesystem;
using plat::FileHandle;

TEST(FileHandle, ZeroStateIsClosedAndDescriptorZeroIsValid) {
  FileHandle none;
  EXPECT_FALSE(none.IsOpen());
  EXPECT_FALSE(none.WriteAll("x", 1));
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
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(FileHandle::CreateNew(p));  // exists

  ASSERT_TRUE(f.WriteAll("abcdef", 6));
  EXPECT_EQ(f.Size(), 6);
  ASSERT_TRUE(f.Seek(2));
  char buf[8] = {};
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
  EXPECT_FALSE(FileHandle::OpenExisting(dir.path() / "link", true));
  EXPECT_FALSE(FileHandle::CreateNew(dir.path() / "link"));
  EXPECT_FALSE(FileHandle::OpenExisting(dir.path(), false));
  FileHandle app = FileHandle::OpenExisting(p, true, true);
  ASSERT_TRUE(app);
  EXPECT_TRUE(app.WriteAll("g", 1));
  EXPECT_EQ(app.Size(), 7);

  EXPECT_TRUE(plat::DeleteFileAt(dir.path() / "link"));
  EXPECT_TRUE(fs::exists(p));
  EXPECT_FALSE(plat::DeleteFileAt(dir.path() / "link"));
}

TEST(Module, BaseAddressOfTheProgram) {
  static const int anchor = 0;
  void* base = plat::ModuleBaseOf(&anchor);
  ASSERT_NE(base, nullptr);
  EXPECT_LE(reinterpret_cast<uintptr_t>(base), reinterpret_cast<uintptr_t>(&anchor));
  EXPECT_EQ(plat::ModuleBaseOf(nullptr), nullptr);
}
