// The tool launcher with real processes: a test program placed under the
// tools' names records its arguments and registers its title; the firmware
// updater's stand-in runs as delivered.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "platform/ui/uimode.h"
#include "platform/ui/winuser.h"
#include "platform/windowtitles.h"
#include "testing/uifixture.h"
#include "ui/module.h"
#include "ui/sharedpages.h"

namespace {

namespace fs = std::filesystem;
using vtest::WaitUntil;
using ui::ToolLauncher;
using ui::ToolProgram;

// Reads the whole file into one string with no trailing newline added, so the checks below compare
// exact contents; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a fresh machine whose driver folder holds the same test program under both tool
// names, with the module folder pointed there, and leaves every tool it started ended and the
// folder restored.
class ToolLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    fs::create_directories(records_);
    // The copied program writes its records under V350_TOOL_RECORDS and registers a window title
    // built from V350_TOOL_TITLE, so "Card A" shows as "Card A_UtilityTool"; the ignore flag is
    // cleared so one test's setting never reaches the next.
    for (const char* name : {"Tavrolin UtilityTool", "TavrolinEncodingTool"})
      fs::copy_file(fs::path(V350_TEST_DIR) / "tooltestprogram", machine_.DriverFolder() / name);
    ::setenv("V350_TOOL_RECORDS", records_.c_str(), 1);
    ::setenv("V350_TOOL_TITLE", "%s_UtilityTool", 1);
    ::unsetenv("V350_TOOL_IGNORE_END");
    // The previous module folder is kept so TearDown can put it back for later tests in the same
    // process.
    savedFolder_ = ui::Module().folder;
    ui::Module().folder = machine_.DriverFolder();
    // A long wait for a tool to end on request; only the test of a tool that ignores the request
    // shortens it.
    ToolLauncher::SetEndWait(5000);
  }
  // Ends the tools of all three programs started on this thread, since each test launches from the
  // test thread and a process left running would hold tracking and windows into the next test.
  void TearDown() override {
    ::unsetenv("V350_TOOL_IGNORE_END");
    ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool);
    ToolLauncher::TerminateForThisThread(ToolProgram::EncodingTool);
    ToolLauncher::TerminateForThisThread(ToolProgram::FirmwareUpdater);
    ui::Module().folder = savedFolder_;
  }
  // Builds "<program>-<printer in UTF-8>.txt" under the records folder, for example "Tavrolin
  // UtilityTool-Card A.txt"; Started waits for that file, Untracked for the launcher to drop its
  // entry.
  fs::path Record(const std::u16string& printer, const char* program = "Tavrolin UtilityTool") const {
    return records_ / (std::string(program) + "-" + plat::Utf16ToUtf8(printer) + ".txt");
  }
  bool Started(const std::u16string& printer) {
    return WaitUntil([&] { return fs::exists(Record(printer)); });
  }
  bool Untracked(ToolProgram program, const std::u16string& printer) {
    return WaitUntil([&] { return !ToolLauncher::IsTracked(program, printer.c_str()); });
  }

  // Declared before records_, whose initializer calls machine_.Scratch(); members are built in
  // declaration order.
  vtest::UiMachine machine_;
  fs::path records_ = machine_.Scratch() / "records";
  fs::path savedFolder_;
};

// Longer than dmDeviceName holds, with quotes and shell syntax.
const std::u16string kOddName = u"Front \"Desk\" $(touch pwned); `id` & the long name";

// The record holds exactly the full name and a newline, so the name arrived as one argument, uncut
// and with its quotes and shell syntax left as text; no "pwned" file appears in the driver folder
// or the working folder.
TEST_F(ToolLauncherTest, StartsByArgvWithTheFullNameAndRaisesTheRunningOne) {
  const std::u16string title = kOddName + u"_UtilityTool";
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, kOddName.c_str()));
  ASSERT_TRUE(Started(kOddName));
  EXPECT_EQ(ReadText(Record(kOddName)), plat::Utf16ToUtf8(kOddName) + "\n");
  EXPECT_FALSE(fs::exists(machine_.DriverFolder() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));

  // A second click for the printer brings its window forward.
  ASSERT_TRUE(WaitUntil([&] { return plat::FindWindowByTitle(title).has_value(); }));
  // A launch for a printer whose tool already runs returns false and brings that tool's window to
  // the foreground instead of starting another.
  EXPECT_FALSE(ToolLauncher::Launch(ToolProgram::UtilityTool, kOddName.c_str()));
  EXPECT_NE(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetForegroundWindow(), FindWindowW(nullptr, title.c_str()));

  // The page that started it asks it to end before anything harder.
  ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool);
  // The "asked to end" line is already there when the call returns, so the tool got the polite
  // request before any harder step; dropping the entry can come later, hence the wait.
  EXPECT_EQ(ReadText(Record(kOddName)), plat::Utf16ToUtf8(kOddName) + "\nasked to end\n");
  EXPECT_TRUE(Untracked(ToolProgram::UtilityTool, kOddName));
}

// Tools for two printers are tracked side by side, and a terminate call made on another thread
// leaves both tracked.
TEST_F(ToolLauncherTest, ToolsOfTwoPrintersRunAtOnceAndOnlyTheStartingThreadEndsThem) {
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card B"));
  ASSERT_TRUE(Started(u"Card A"));
  ASSERT_TRUE(Started(u"Card B"));
  // A page destroyed on another thread leaves them running.
  std::thread([] { ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool); }).join();
  EXPECT_TRUE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_TRUE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, u"Card B"));
  // No "asked to end" line follows the name, so the other thread's call sent no request.
  EXPECT_EQ(ReadText(Record(u"Card A")), "Card A\n");
  ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool);
  EXPECT_TRUE(Untracked(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_TRUE(Untracked(ToolProgram::UtilityTool, u"Card B"));
}

// SIGTERM goes to the process owning the tool's window; the entry is dropped without any terminate
// call, and the old record is removed so Started waits for the new start rather than the stale
// file.
TEST_F(ToolLauncherTest, TheWatcherDropsAToolThatEndedByItself) {
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card A"));
  ASSERT_TRUE(Started(u"Card A"));
  std::optional<plat::WindowOwner> owner;
  ASSERT_TRUE(WaitUntil([&] { return (owner = plat::FindWindowByTitle(u"Card A_UtilityTool")).has_value(); }));
  ASSERT_EQ(::kill(pid_t(owner->processId), SIGTERM), 0);
  EXPECT_TRUE(Untracked(ToolProgram::UtilityTool, u"Card A"));
  // Another click starts it again.
  fs::remove(Record(u"Card A"));
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_TRUE(Started(u"Card A"));
}

// With the ignore flag set the tool does not end on request; the wait is cut to 200 so the
// launcher's harder ending comes quickly, and the record keeps only the name.
TEST_F(ToolLauncherTest, AToolThatIgnoresTheRequestIsEndedAfterTheWait) {
  ::setenv("V350_TOOL_IGNORE_END", "1", 1);
  ToolLauncher::SetEndWait(200);
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::EncodingTool, u"Card A"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Record(u"Card A", "TavrolinEncodingTool")); }));
  ToolLauncher::TerminateForThisThread(ToolProgram::EncodingTool);
  EXPECT_TRUE(Untracked(ToolProgram::EncodingTool, u"Card A"));
  EXPECT_EQ(ReadText(Record(u"Card A", "TavrolinEncodingTool")), "Card A\n");
}

// A started tool takes this program's UI choice, whatever its own
// environment says: an override here, else the setting.
TEST_F(ToolLauncherTest, ToolsInheritTheUiChoice) {
  // The caller's V350_UI is saved and restored at the end, since setenv changes the whole process.
  const char* old = std::getenv("V350_UI");
  const std::string saved = old ? old : "";
  ::setenv("V350_UI", "windows", 1);
  // The headless override wins over V350_UI saying "windows"; later the variable is unset and
  // Windows mode set, and SetUiMode(std::nullopt) clears the override; each tool writes the mode
  // it got into its ".ui" record.
  plat::ui::SetUiMode(plat::ui::UiMode::Headless);
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card A"));
  ::unsetenv("V350_UI");
  plat::ui::SetUiMode(plat::ui::UiMode::Windows);
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::EncodingTool, u"Card A"));
  plat::ui::SetUiMode(std::nullopt);
  ASSERT_TRUE(Started(u"Card A"));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(Record(u"Card A", "TavrolinEncodingTool")); }));
  EXPECT_EQ(ReadText(records_ / "Tavrolin UtilityTool-Card A.ui"), "headless");
  EXPECT_EQ(ReadText(records_ / "TavrolinEncodingTool-Card A.ui"), "windows");
  if (old)
    ::setenv("V350_UI", saved.c_str(), 1);
  else
    ::unsetenv("V350_UI");
}

// A missing program file starts and tracks nothing; an empty or null printer name starts nothing
// even though the encoding tool's program is present.
TEST_F(ToolLauncherTest, AMissingProgramStartsNothing) {
  fs::remove(machine_.DriverFolder() / "Tavrolin UtilityTool");
  EXPECT_FALSE(ToolLauncher::Launch(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_FALSE(ToolLauncher::IsTracked(ToolProgram::UtilityTool, u"Card A"));
  EXPECT_FALSE(ToolLauncher::Launch(ToolProgram::EncodingTool, u""));
  EXPECT_FALSE(ToolLauncher::Launch(ToolProgram::EncodingTool, nullptr));
}

// The delivered firmware updater is copied from the build output; it shows a window titled
// "<printer>_FW Update" and logs the printer name to V350_UI_LOG, and once ended its window is
// gone.
TEST_F(ToolLauncherTest, TheFirmwareUpdaterCompanionRunsUntilAskedToEnd) {
  fs::copy_file(fs::path(V350_TEST_BIN_DIR) / "Tavrolin FWUpdate", machine_.DriverFolder() / "Tavrolin FWUpdate");
  const fs::path log = machine_.Scratch() / "ui.log";
  ::setenv("V350_UI_LOG", log.c_str(), 1);
  EXPECT_TRUE(ToolLauncher::Launch(ToolProgram::FirmwareUpdater, kOddName.c_str()));
  // It registers its title before it writes its line: wait for both.
  EXPECT_TRUE(WaitUntil([&] {
    return plat::FindWindowByTitle(kOddName + u"_FW Update").has_value() &&
           ReadText(log).find(plat::Utf16ToUtf8(kOddName)) != std::string::npos;
  }));
  ToolLauncher::TerminateForThisThread(ToolProgram::FirmwareUpdater);
  EXPECT_TRUE(Untracked(ToolProgram::FirmwareUpdater, kOddName));
  EXPECT_FALSE(plat::FindWindowByTitle(kOddName + u"_FW Update").has_value());
  ::unsetenv("V350_UI_LOG");
}

}  // namespace
