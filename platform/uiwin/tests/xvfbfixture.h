// The tests under Xvfb: one server and the real windows for the whole test
// program, and a machine of its own for each test.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <string>

#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/tempfiles.h"
#include "platform/ui/uimode.h"
#include "statusmon/printstatus.h"
#include "statusmon/statusmonitorapp.h"
#include "testing/uifixture.h"
#include "testing/xvfb.h"

class Xvfb : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (server_) return;  // the windows start once per process
    server_ = new vtest::XvfbServer;
    if (!server_->Start(&why_)) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    plat::ui::SetUiMode(plat::ui::UiMode::Windows);
    if (!plat::ui::StartUi()) why_ = "the windows did not start on " + server_->display();
  }
  void SetUp() override {
    if (!why_.empty()) {
      if (vtest::XvfbRequired()) FAIL() << why_;
      GTEST_SKIP() << why_;
    }
    // A machine of its own: window titles and pipes stay in this test.
    setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
  }
  void TearDown() override { unsetenv("V350_ROOT"); }
  plat::TempFolderGuard root_{"v350-uiwin-"};
  static inline vtest::XvfbServer* server_ = nullptr;
  static inline std::string why_;
};

// Where failed comparisons keep their pictures.
inline const std::string kKeep = std::string(V350_TEST_DIR) + "/uiwin-pictures";

// Runs a program of the build with extra environment, its standard output
// to a file when one is named; its process id, or -1.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& output = "") {
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> all(env);
  for (char** e = environ; *e; ++e) all.push_back(*e);
  for (const auto& e : all) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  if (!output.empty()) posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

// Waits for the process up to the bound; its exit status, or -1.
inline int WaitExit(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// A printer on USB001 with one job, and its status dialog started as a
// status message starts it (an idle printer's does not open).
inline bool StartStatusDialog(const std::u16string& name, const std::u16string& serial = u"", DWORD deviceId = 0) {
  plat::AddSpoolPort(plat::UsbPort(u"USB001"));  // the first printer's
  plat::SpoolPrinter printer;
  printer.name = name;
  printer.port = u"USB001";
  printer.driver = u"V350";
  HANDLE h = nullptr;
  if (!plat::AddSpoolPrinter(printer) || !OpenPrinterW(name.c_str(), &h, nullptr)) return false;
  DOC_INFO_1W info{const_cast<WCHAR*>(u"card.bmp"), nullptr, const_cast<WCHAR*>(u"RAW")};
  const DWORD job = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
  EndDocPrinter(h);
  ClosePrinter(h);
  statusmon::_PRINT_STAUTS r;
  std::memset(&r, 0, sizeof r);
  plat::CopyBounded(r.szPrinterName, name);
  plat::CopyBounded(r.szDeviceSN, serial);
  plat::CopyBounded(r.szPortName, u"USB001");
  r.dwDeviceID = deviceId;
  r.dwJobID = job;
  r.dwErrCode = statusmon::kNoErrorCode;
  r.bShow = 1;
  statusmon::CStatusMonitorApp::StartDialogThread(r);
  return job != 0;
}

// The windows module's test entry: an event on the display thread (see
// V350WindowsTestInput); "<no answer>" when it gives none.
inline std::string Input(HWND control, const char* what, const std::string& text = "") {
  static auto fn = reinterpret_cast<int (*)(HWND, const char*, const char*, char*, size_t)>(plat::ModuleSymbol(
      plat::LoadModule(std::string(V350_TEST_BIN_DIR) + "/libv350uiwin.so"), "V350WindowsTestInput"));
  char out[1024] = {0};
  if (!fn || !fn(control, what, text.c_str(), out, sizeof out)) return "<no answer>";
  return out;
}

// Waits until the condition holds, bounded for a loaded machine's display.
inline bool Eventually(const std::function<bool()>& cond, int seconds = 60) {
  return vtest::WaitUntil(cond, std::chrono::seconds(seconds));
}
