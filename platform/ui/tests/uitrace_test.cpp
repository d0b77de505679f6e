/*
 * Tests the UI trace log. A dialog's controls are created, typed into, disabled, hidden,
 * recoloured and destroyed, and the test checks the event lines this writes to the file named by
 * V350_UI_LOG. The lines appear only when V350_UI_TRACE is set or SetUiTrace(1) is called, and a
 * password edit's text shows as (hidden). The fixture points V350_ROOT and the log into a
 * temporary folder, and TearDown passes -1 to SetUiTrace and clears the variables so the next test
 * starts untraced.
 */
#include "platform/ui/uitrace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

const ControlTemplate kControls[] = {
    {100, u"Edit", u"visible text", 10, 10, 80, 12, WS_CHILD | WS_VISIBLE, 0},
    {101, u"Edit", u"", 10, 26, 80, 12, WS_CHILD | WS_VISIBLE | ES_PASSWORD, 0},
    {102, u"Static", u"label", 10, 42, 80, 12, WS_CHILD | WS_VISIBLE, 0},
};
const DialogTemplate kDialog = {1, u"Trace \"Test\"", nullptr, 8, 0, 0, 200, 100, WS_POPUP | WS_CAPTION, 0, kControls,
                                std::size(kControls)};

// Hands control 102 a red brush on WM_CTLCOLORSTATIC, which the trace reports as bk=#FF0000. The
// brush is static, so both Exercise calls in one test share it. Only WM_INITDIALOG returns TRUE.
INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_CTLCOLORSTATIC && GetDlgCtrlID(reinterpret_cast<HWND>(lp)) == 102) {
    static HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    return INT_PTR(reinterpret_cast<intptr_t>(red));
  }
  return msg == WM_INITDIALOG;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    setenv("V350_UI_LOG", (root_.path() / "ui.log").c_str(), 1);
  }
  void TearDown() override {
    SetUiTrace(-1);
    unsetenv("V350_UI_TRACE");
    unsetenv("V350_UI_LOG");
    unsetenv("V350_ROOT");
  }
  // Each step is meant to yield a trace event. The final pump delivers messages still queued from
  // the destroy before the log is read.
  void Exercise() {
    HWND dlg = CreateDialogFromTemplate(&kDialog, nullptr, Proc, nullptr, 0, false);
    ASSERT_NE(dlg, nullptr);
    TypeText(GetDlgItem(dlg, 100), u"typed");
    TypeText(GetDlgItem(dlg, 101), u"hunter2");
    SetWindowTextW(GetDlgItem(dlg, 101), u"set-secret");
    EnableWindow(GetDlgItem(dlg, 100), FALSE);
    ShowWindow(GetDlgItem(dlg, 100), SW_HIDE);
    InvalidateRect(GetDlgItem(dlg, 102), nullptr, TRUE);
    DestroyWindow(dlg);
    PumpPendingMessages();
  }
  std::string Log() {
    std::ifstream in(root_.path() / "ui.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  plat::TempFolderGuard root_{"v350-trace-"};
};

}  // namespace

TEST_F(TraceTest, OneLinePerChangeWithoutPasswords) {
  setenv("V350_UI_TRACE", "1", 1);
  Exercise();
  const std::string log = Log();
  for (const char* want : {"event=create hwnd=", "class=\"#32770\" title=\"Trace \\\"Test\\\"\"",
                           "id=100 class=\"Edit\" text=\"typed\"", "id=101 class=\"Edit\" text=(hidden)",
                           "id=100 class=\"Edit\" value=0", "event=visible", "event=colours",
                           "id=102 class=\"Static\" text=#000000 bk=#FF0000 mode=2", "event=destroy"})
    EXPECT_NE(log.find(want), std::string::npos) << want << "\n" << log;
  // Neither the typed text nor the text set directly on the password edit may reach the log.
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
  EXPECT_EQ(log.find("set-secret"), std::string::npos);
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_GE(lines, 7u);
}

TEST_F(TraceTest, SilentWithoutTheSetting) {
  Exercise();
  EXPECT_EQ(Log().find("event="), std::string::npos);
  // Tracing switched on in code rather than through the environment also writes events.
  SetUiTrace(1);
  Exercise();
  EXPECT_NE(Log().find("event=create"), std::string::npos);
}
