/*
 * Checks how module names map to file names, loading a test module by full path and looking up its
 * symbols, and the error code and reason text left by failed loads. It also checks that a module
 * kept loaded keeps its mapping and state across free and reload. The test module is found through
 * V350_TEST_DIR.
 */
#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/module.h"

using namespace plat;

TEST(Module, NameMapping) {
  // A .dll becomes lib plus the name plus .so, an .exe ending is dropped in any case, other
  // endings stay, and a folder part is kept unchanged.
  EXPECT_EQ(ModuleFileName("TavrolinFM.dll"), "libTavrolinFM.so");
  EXPECT_EQ(ModuleFileName("TavrolinSM.EXE"), "TavrolinSM");
  EXPECT_EQ(ModuleFileName("Tavrolin UtilityTool.exe"), "Tavrolin UtilityTool");
  EXPECT_EQ(ModuleFileName("TavrolinCMS.dat"), "TavrolinCMS.dat");
  EXPECT_EQ(ModuleFileName(u"sub\\X.dll"), u"sub\\libX.so");
}

TEST(Module, LoadsByFullPathFromTestFolder) {
  std::filesystem::path bin = V350_TEST_DIR;
  HMODULE m = LoadModule(bin / ModuleFileName("V350TestModule.dll"));
  ASSERT_NE(m, nullptr);
  auto answer = reinterpret_cast<int (*)()>(ModuleSymbol(m, "TestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto folder = reinterpret_cast<const char* (*)()>(ModuleSymbol(m, "TestModuleFolder"));
  ASSERT_NE(folder, nullptr);
  // The module reports its own folder, which must be the test folder.
  EXPECT_EQ(std::filesystem::equivalent(folder(), bin), true);
  EXPECT_EQ(ModuleSymbol(m, "NoSuchSymbol"), nullptr);
  // A missing symbol sets ERROR_PROC_NOT_FOUND.
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeModule(m);
}

// Refused with the reason: the loader's own words where it tried.
TEST(Module, RefusesRelativeAndMissingWithTheReason) {
  // Each refusal sets ERROR_MOD_NOT_FOUND, and its reason ends with that code's number, 126.
  const struct {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {"libV350TestModule.so",
       "\"libV350TestModule.so\" is no full path (a module is loaded by its full path) (error 126)"},
      {"/nonexistent/libX.so",
       "/nonexistent/libX.so: cannot open shared object file: No such file or directory (error 126)"},
      {V350_TEST_DIR, std::string(V350_TEST_DIR) + ": cannot read file data: Is a directory (error 126)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadModule(c.path), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LastErrorReason(), c.reason);
  }
  EXPECT_FALSE(V350_THIS_MODULE_FOLDER().empty());
}

// The reason belongs to the error it came with; a later error has its own
// text, and a number without one is shown alone.
TEST(Module, AnErrorsReasonGoesWithTheNextError) {
  EXPECT_EQ(LoadModule("/nonexistent/libX.so"), nullptr);
  // SetLastError replaces the failed load's reason; the new text comes from the code itself.
  SetLastError(ERROR_DISK_FULL);
  EXPECT_EQ(LastErrorReason(), "No space left on device (error 112)");
  // A path and an errno give the path plus the errno text, with the separate code's number.
  SetLastErrorAt(ERROR_ACCESS_DENIED, "/r/spool/lock", EROFS);
  EXPECT_EQ(LastErrorReason(), "/r/spool/lock: Read-only file system (error 5)");
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(LastErrorReason(), "no such printer (error 1801)");
  SetLastError(4242);
  // A code with no known text is shown as its number alone.
  EXPECT_EQ(LastErrorReason(), "error 4242");
}

TEST(Module, KeptModuleStaysMappedAfterFree) {
  const std::filesystem::path path = std::filesystem::path(V350_TEST_DIR) / ModuleFileName("V350TestModule.dll");
  // A null module cannot be kept.
  EXPECT_FALSE(KeepModuleLoaded(nullptr));
  HMODULE m = LoadModule(path);
  ASSERT_NE(m, nullptr);
  auto calls = reinterpret_cast<int (*)()>(ModuleSymbol(m, "TestModuleCalls"));
  ASSERT_NE(calls, nullptr);
  const int first = calls();
  EXPECT_TRUE(KeepModuleLoaded(m));
  FreeModule(m);
  // After the free it no longer counts as loaded, though its mapping stays.
  EXPECT_FALSE(IsLoadedModule(m));
  // Loaded again: the same mapping, its state kept.
  HMODULE again = LoadModule(path);
  ASSERT_EQ(again, m);
  // The call counter goes on from before, so the module's state survived the free.
  EXPECT_EQ(reinterpret_cast<int (*)()>(ModuleSymbol(again, "TestModuleCalls"))(), first + 1);
  FreeModule(again);
}
