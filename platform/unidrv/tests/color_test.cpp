// The colour folder's standard profile.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/color.h"
#include "platform/tempfiles.h"

namespace {

// Made by several callers at once (as two programs on a fresh machine
// would), the profile is whole for every one of them.
TEST(StandardProfile, MadeWholeWhenManyAskAtOnce) {
  plat::TempFolderGuard root("v350-colour-");
  ASSERT_TRUE(root.ok());
  setenv("V350_ROOT", root.path().c_str(), 1);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsUInt32Number whole = 0;
  ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &whole));
  cmsCloseProfile(srgb);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> ready{0}, complete{0}, opened{0};
    constexpr int kCallers = 8;
    std::string path;
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
      callers.emplace_back([&, i] {
        ++ready;
        while (ready < kCallers) std::this_thread::yield();
        // Read at once, as a caller does.
        const std::string mine = plat::StandardProfilePath(LCS_sRGB);
        std::error_code ec;
        if (!mine.empty() && std::filesystem::file_size(mine, ec) == whole) ++complete;
        if (cmsHPROFILE p = mine.empty() ? nullptr : cmsOpenProfileFromFile(mine.c_str(), "r")) {
          ++opened;
          cmsCloseProfile(p);
        }
        if (i == 0) path = mine;
      });
    for (auto& t : callers) t.join();
    EXPECT_EQ(complete, kCallers);
    EXPECT_EQ(opened, kCallers);
    ASSERT_FALSE(path.empty());
    // Nothing is left beside it.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
      files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    std::filesystem::remove(path);
  }
  unsetenv("V350_ROOT");
}

}  // namespace
