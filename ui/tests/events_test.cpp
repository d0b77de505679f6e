// DriverEvent and PrinterEvent on a fresh machine.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/spooler.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "ui/module.h"

namespace {

namespace fs = std::filesystem;

// RunValue reads the value QVV350 under this key in HKEY_LOCAL_MACHINE; initialisation is expected
// to write the status monitor's path there, and deletion to remove it.
constexpr WCHAR kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Creates or truncates the file and writes one byte into it; the file's folder must already exist,
// or the stream fails without any error reaching the test.
void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Each test starts from a fresh UiMachine with its own IPrintOemUI2 object; TearDown puts back the
// clock and AddMonitor fault switches that tests set, so they never carry into the next test.
class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.Load());
    ui_ = machine_.Create(ui::CLSID_CardUI);
    ASSERT_NE(ui_, nullptr);
    // Only the path is worked out here; each test creates the folder itself when it needs one.
    config_ = plat::PublicFolder() / "VARNEL" / "Config";
  }
  void TearDown() override {
    // ui_ stays null when an assertion in SetUp failed, and TearDown still runs in that case.
    if (ui_) ui_->Release();
    plat::UseVirtualClock(false);
    plat::SetAddMonitorFault(0);
  }
  std::u16string RunValue(DWORD* type, DWORD* size) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
    // size goes in as the buffer's capacity in bytes, 1200 for 600 WCHARs, and comes back as the
    // stored byte count with the terminator included.
    WCHAR text[600] = {};
    *size = sizeof text;
    const LSTATUS status = RegQueryValueExW(key, u"QVV350", nullptr, type, reinterpret_cast<BYTE*>(text), size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? std::u16string(text) : u"<none>";
  }
  // DRIVER_EVENT_DELETE on a thread of its own, on the virtual clock: the
  // system files stay until its 2 s have passed.
  void DeleteDriver() {
    // With the virtual clock on, the handler's two-second wait ends only as AdvanceClock moves
    // time forward.
    plat::UseVirtualClock(true);
    const bool hadMonitor = fs::exists(plat::SystemFolder() / "TavrolinSM");
    std::atomic<bool> done{false};
    // The call blocks until that wait ends, so it runs here while this thread drives the clock;
    // join keeps done and the captured references alive until it returns.
    std::thread event([&] {
      EXPECT_EQ(ui_->DriverEvent(DRIVER_EVENT_DELETE, 3, nullptr, 0), S_OK);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // One millisecond short of 2000, so the files must still be as they were.
    plat::AdvanceClock(1999);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fs::exists(plat::SystemFolder() / "TavrolinSM"), hadMonitor);
    // Advances the clock a second at a time until the handler returns, and stops after 30 real
    // seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < end) {
      plat::AdvanceClock(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    event.join();
  }

  vtest::UiMachine machine_;
  IPrintOemUI2* ui_ = nullptr;
  fs::path config_;
};

TEST_F(EventTest, InitializeRegistersTheStatusMonitorAndRecordsThePortMonitor) {
  EXPECT_EQ(ui_->DriverEvent(DRIVER_EVENT_INITIALIZE, 3, nullptr, 0), S_OK);
  DWORD type = 0, size = 0;
  const std::u16string expected = plat::Utf8ToUtf16((plat::SystemFolder() / "TavrolinSM").string());
  EXPECT_EQ(RunValue(&type, &size), expected);
  EXPECT_EQ(type, REG_SZ);
  // Size counts UTF-16 bytes with the terminator: a 30-character path gives 62.
  EXPECT_EQ(size, (expected.size() + 1) * 2);
  std::vector<plat::SpoolMonitor> monitors;
  ASSERT_TRUE(plat::ListSpoolMonitors(monitors));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, u"QUARVELIN V350 TCP/IP Port Monitor");
  EXPECT_EQ(monitors[0].dll, u"TavrolinTCPPORTMON.dll");
  // An event number that this test gives no name is still answered with S_OK.
  EXPECT_EQ(ui_->DriverEvent(7, 3, nullptr, 0), S_OK);
}

TEST_F(EventTest, AFailingAddMonitorIsSkipped) {
  // Makes AddMonitor fail; initialisation must still succeed and must still write the Run value.
  plat::SetAddMonitorFault(ERROR_ACCESS_DENIED);
  EXPECT_EQ(ui_->DriverEvent(DRIVER_EVENT_INITIALIZE, 3, nullptr, 0), S_OK);
  std::vector<plat::SpoolMonitor> monitors;
  plat::ListSpoolMonitors(monitors);
  EXPECT_TRUE(monitors.empty());
  DWORD type = 0, size = 0;
  EXPECT_EQ(RunValue(&type, &size), plat::Utf8ToUtf16((plat::SystemFolder() / "TavrolinSM").string()));
}

TEST_F(EventTest, DeleteRemovesOnlyTheV350EntriesByName) {
  ui_->DriverEvent(DRIVER_EVENT_INITIALIZE, 3, nullptr, 0);
  Touch(plat::SystemFolder() / "TavrolinSM");
  Touch(plat::SystemFolder() / "TavrolinStatusStr.ini");
  fs::create_directories(config_ / "V350Folder");
  Touch(config_ / "V350Folder" / "kept.txt");
  Touch(config_ / "V350Status.dat");
  Touch(config_ / "log.txt");
  const fs::path outside = plat::RootFolder() / "outside.dat";
  Touch(outside);
  // The link has a matching name but points outside the folder, so deletion must remove the link
  // itself and leave its target in place.
  fs::create_symlink(outside, config_ / "V350Link");

  // Collects what the handler sends over the monitor pipe; the first message must be ExitStatus.
  vtest::MonitorPipeServer monitor;
  DeleteDriver();
  EXPECT_FALSE(fs::exists(config_ / "V350Status.dat"));
  EXPECT_FALSE(fs::is_symlink(config_ / "V350Link"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(config_ / "V350Folder" / "kept.txt"));
  EXPECT_TRUE(fs::exists(config_ / "log.txt"));
  EXPECT_FALSE(fs::exists(plat::SystemFolder() / "TavrolinSM"));
  EXPECT_FALSE(fs::exists(plat::SystemFolder() / "TavrolinStatusStr.ini"));
  DWORD type = 0, size = 0;
  EXPECT_EQ(RunValue(&type, &size), u"<none>");
  ASSERT_TRUE(monitor.WaitForMessages(1));
  EXPECT_EQ(monitor.Messages()[0], u"ExitStatus");
}

TEST_F(EventTest, DeleteRemovesAFolderLeftEmptyAndNeverFollowsALinkedFolder) {
  // No status monitor runs: the wait and the deletions happen all the same.
  Touch(plat::SystemFolder() / "TavrolinSM");
  Touch(plat::SystemFolder() / "TavrolinStatusStr.ini");
  fs::create_directories(config_);
  Touch(config_ / "V350a");
  // Both spellings are removed, so the name match ignores case.
  Touch(config_ / "v350b");
  DeleteDriver();
  EXPECT_FALSE(fs::exists(plat::SystemFolder() / "TavrolinSM"));
  EXPECT_FALSE(fs::exists(plat::SystemFolder() / "TavrolinStatusStr.ini"));
  EXPECT_FALSE(fs::exists(config_));
  EXPECT_TRUE(fs::exists(config_.parent_path()));

  // The configuration folder is a link to a folder elsewhere.
  const fs::path elsewhere = plat::RootFolder() / "elsewhere";
  fs::create_directories(elsewhere);
  Touch(elsewhere / "V350a");
  // The first deletion removed config_, so the link can be created at its path.
  fs::create_directory_symlink(elsewhere, config_);
  DeleteDriver();
  EXPECT_TRUE(fs::exists(elsewhere / "V350a"));
  EXPECT_TRUE(fs::is_symlink(config_));
}

TEST_F(EventTest, PrinterDeletionDeletesTheDebugLog) {
  fs::create_directories(config_);
  for (const INT event : {PRINTER_EVENT_INITIALIZE, PRINTER_EVENT_DELETE, PRINTER_EVENT_CACHE_DELETE}) {
    // Recreated each round so that every event starts with the file present; only
    // PRINTER_EVENT_INITIALIZE leaves it in place.
    Touch(config_ / "log.txt");
    EXPECT_EQ(ui_->PrinterEvent(nullptr, event, 0, 0), S_OK);
    EXPECT_EQ(fs::exists(config_ / "log.txt"), event == PRINTER_EVENT_INITIALIZE) << event;
  }
}

}  // namespace
