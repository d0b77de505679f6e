// The tests under Xvfb: one server and the real windows for the whole test
// program, and a machine of its own for each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/ui/uimode.h"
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
