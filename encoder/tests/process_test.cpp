// The built program as a process: its title shows in the window-title
// registry, and SIGTERM closes its dialog as "Close" does.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/spooler.h"
#include "platform/sync.h"
#include "platform/tempfiles.h"
#include "platform/tests/started_program.h"
#include "platform/windowtitles.h"

namespace {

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
  DWORD pid = 0;
  HANDLE program = testsupport::StartWithSnapshots("TavrolinEncodingTool", {"Card", "P"}, pictures, &pid);
  ASSERT_NE(program, nullptr);
  testsupport::Reaper reaper{program};
  const auto owner = testsupport::WaitForTitle(u"Card P Encoding Tool", 20);
  ASSERT_TRUE(owner.has_value());
  EXPECT_EQ(owner->processId, pid);

  // 0, not 128 + SIGTERM: the dialog closed and the program returned.
  EXPECT_EQ(testsupport::TerminateAndWait(program, pid, 20000), 0);
  EXPECT_FALSE(plat::FindWindowByTitle(u"Card P Encoding Tool").has_value());
  EXPECT_TRUE(std::filesystem::exists(pictures / "Card P Encoding Tool-1-closed.png"));
  unsetenv("V350_ROOT");
}

}  // namespace
