#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/module.h"

using namespace plat;

TEST(Module, NameMapping) {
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
  EXPECT_EQ(std::filesystem::equivalent(folder(), bin), true);
  EXPECT_EQ(ModuleSymbol(m, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  FreeModule(m);
}

TEST(Module, RefusesRelativeAndMissing) {
  EXPECT_EQ(LoadModule("libV350TestModule.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadModule("/nonexistent/libX.so"), nullptr);
  EXPECT_FALSE(V350_THIS_MODULE_FOLDER().empty());
}

TEST(Module, KeptModuleStaysMappedAfterFree) {
  const std::filesystem::path path = std::filesystem::path(V350_TEST_DIR) / ModuleFileName("V350TestModule.dll");
  EXPECT_FALSE(KeepModuleLoaded(nullptr));
  HMODULE m = LoadModule(path);
  ASSERT_NE(m, nullptr);
  auto calls = reinterpret_cast<int (*)()>(ModuleSymbol(m, "TestModuleCalls"));
  ASSERT_NE(calls, nullptr);
  const int first = calls();
  EXPECT_TRUE(KeepModuleLoaded(m));
  FreeModule(m);
  EXPECT_FALSE(IsLoadedModule(m));
  // Loaded again: the same mapping, its state kept.
  HMODULE again = LoadModule(path);
  ASSERT_EQ(again, m);
  EXPECT_EQ(reinterpret_cast<int (*)()>(ModuleSymbol(again, "TestModuleCalls"))(), first + 1);
  FreeModule(again);
}
