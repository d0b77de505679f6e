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
