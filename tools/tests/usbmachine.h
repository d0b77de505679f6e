// A fresh stand-in machine for a test, in a private folder that is also the
// test's TMPDIR, with the queue "V350 Card Printer" on a USB port.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/folders.h"
#include "platform/tempfiles.h"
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

}  // namespace toolstest
