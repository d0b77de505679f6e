// The built program as a process: its title shows in the window-title
// registry, and SIGTERM closes its dialog as "Close" does.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/sync.h"
#include "platform/tempfiles.h"
#include "platform/windowtitles.h"

namespace {

// Ends a program that a failed check left running.
struct Reaper {
  HANDLE process;
  ~Reaper() {
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
  }
};

TEST(EncodingToolProcess, ShowsItsTitleAndEndsCleanlyOnSigterm) {
  plat::TempFolderGuard root{"v350-enc-process-"};
  ASSERT_TRUE(root.ok());
  setenv("V350_ROOT", root.path().c_str(), 1);
  ASSERT_TRUE(plat::EnsureMachineFolders());
  ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
  plat::SpoolPrinter p;
  p.name = u"Card P";
  p.port = u"USB001";
  p.driver = u"V350";
  ASSERT_TRUE(plat::AddSpoolPrinter(p));
  const std::filesystem::path pictures = root.path() / "pictures";
  std::filesystem::create_directories(pictures);
  setenv("V350_UI_SNAPSHOTS", pictures.c_str(), 1);

  DWORD pid = 0;
  HANDLE program =
      plat::StartProcess(std::filesystem::path(V350_TEST_BIN_DIR) / "TavrolinEncodingTool", {"Card", "P"}, &pid);
  unsetenv("V350_UI_SNAPSHOTS");
  ASSERT_NE(program, nullptr);
  Reaper reaper{program};
  std::optional<plat::WindowOwner> owner;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(owner = plat::FindWindowByTitle(u"Card P Encoding Tool")) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->processId, pid);

  ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
  ASSERT_EQ(WaitForSingleObject(program, 20000), WAIT_OBJECT_0);
  DWORD code = 99;
  GetExitCodeProcess(program, &code);
  EXPECT_EQ(code, 0u);  // not 128 + SIGTERM: the dialog closed and the program returned
  EXPECT_FALSE(plat::FindWindowByTitle(u"Card P Encoding Tool").has_value());
  EXPECT_TRUE(std::filesystem::exists(pictures / "Card P Encoding Tool-1-closed.png"));
  unsetenv("V350_ROOT");
}

}  // namespace
