// A fresh stand-in machine for a test, in a private folder that is also the
// test's TMPDIR, with the queue "V350 Card Printer" on a USB port.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "testing/renderfixture.h"
#include "testing/usbprinter.h"

namespace toolstest {

class UsbMachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", (root_.path() / "machine").c_str(), 1);
    ::setenv("TMPDIR", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
    ASSERT_TRUE(vtest::AddUsbPrinter(u"V350 Card Printer"));
  }
  void TearDown() override {
    ::unsetenv("V350_ROOT");
    ::unsetenv("TMPDIR");
  }
  plat::TempFolderGuard root_{"v350-tools-"};
};

// Starts the program, sends it the signal once its job shows in the queue
// (within a minute), and waits for its end: the exit code (-1 when no job
// showed), its standard error in *err.
inline int SignalOnceTheJobShows(const std::vector<std::string>& argv, int signal, std::string* err) {
  testsupport::Child program(argv);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (program.started() && vtest::QueuedJobs(u"V350 Card Printer") != 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const bool shown = vtest::QueuedJobs(u"V350 Card Printer") == 1;
  if (shown) ::kill(program.Pid(), signal);
  const int code = program.Wait();
  *err = program.Err();
  return shown ? code : -1;
}

}  // namespace toolstest
