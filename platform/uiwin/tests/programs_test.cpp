// The programs with real windows under Xvfb: the utility tool and the
// encoding tool started as built against the simulated printer, and the
// document sheet through the UI host, each screenshot against the model's
// picture of the same state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/threads.h"
#include "platform/tests/started_program.h"
#include "platform/ui/display.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/unidrv/sheethost.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/toolmachine.h"
#include "testing/uifixture.h"
#include "tools/uihost/uihost.h"

namespace {

// A tool of the build with real windows on the test's display, its pairs
// written to folder; the tool's queue is on the simulated printer.
class StartedTool {
 public:
  StartedTool(sim::ToolMachine& machine, const std::string& program, const std::filesystem::path& folder) {
    std::filesystem::create_directories(plat::SystemFolder());
    std::ofstream(plat::SystemFolder() / "PrinterLink.ini")
        << "[PrinterLink]\nTcpPort=" << machine.printer().TcpPort() << "\nUdpPort=" << machine.printer().UdpPort()
        << "\nTcpPollMs=20\n";
    const char* mode = getenv("V350_UI");
    const std::string saved = mode ? mode : "";
    setenv("V350_UI", "windows", 1);
    process_ = testsupport::StartWithSnapshots(program, {"Card", "P"}, folder, &pid_);
    if (mode) setenv("V350_UI", saved.c_str(), 1); else unsetenv("V350_UI");
  }
  ~StartedTool() {
    if (process_) testsupport::Reaper reaper{process_};
  }
  bool started() const { return process_ != nullptr; }
  int End() { return testsupport::TerminateAndWait(process_, pid_, 60000); }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

// The tool on the machine's queue "Card P": its pair when first shown, and
// its end on SIGTERM with the pair of its window closing, written before the
// process ended.
void ExpectToolShowsAsItsPicture(sim::ToolMachine& machine, const std::string& program, const std::u16string& title,
                                 const std::string& name) {
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  const std::filesystem::path pictures = std::filesystem::path(getenv("V350_ROOT")) / "pictures";
  StartedTool tool(machine, program, pictures);
  ASSERT_TRUE(tool.started());
  ASSERT_TRUE(testsupport::WaitForTitle(title, 60).has_value());
  const std::string base = (pictures / (plat::ui::SnapshotFileName(title) + "-1-")).string();
  EXPECT_EQ(vtest::ComparePair(base + "shown", 60, kKeep, name).failures, "") << "pictures kept in " << kKeep;
  EXPECT_EQ(tool.End(), 0);
  EXPECT_EQ(vtest::ComparePair(base + "closed", 0, kKeep, name + "-closed").failures, "") << "pictures kept in " << kKeep;
}

TEST_F(Xvfb, TheUtilityToolsMainDialogShowsAsItsPicture) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  machine.printer().SetState(sim::UtilityPrinterState());
  std::filesystem::create_directories(plat::SystemFolder());
  std::ofstream(plat::SystemFolder() / "UtilityTool.ini") << "[UtilityTool]\nPollMs=600000\n";  // no poll meanwhile
  ExpectToolShowsAsItsPicture(machine, "Tavrolin UtilityTool", u"Card P_UtilityTool", "utility-tool");
}

TEST_F(Xvfb, TheEncodingToolsDialogShowsAsItsPicture) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  ExpectToolShowsAsItsPicture(machine, "TavrolinEncodingTool", u"Card P Encoding Tool", "encoding-tool");
}

// Compares the sheet at the host's idle moments: after it shows and after
// each page switch of the script, before the script's next step, so the
// model holds still while the display catches up.
class SheetShots {
 public:
  SheetShots(std::u16string caption, std::vector<std::string> names)
      : caption_(std::move(caption)), names_(std::move(names)) {
    token_ = plat::ui::AddObserver([this](HWND hwnd, const char* what) { OnChange(hwnd, what); });
  }
  ~SheetShots() {
    plat::ui::RemoveObserver(token_);
    // Armed as the sheet closed: the host popped this hook in place of its
    // own, which goes now.
    if (pushed_) plat::ui::PopIdleHook();
  }
  const std::vector<std::string>& results() const { return results_; }

 private:
  // A page shown or hidden on the host's thread arms one comparison at
  // the next idle moment, ahead of the script.
  void OnChange(HWND hwnd, const char* what) {
    if (GetCurrentThreadId() != thread_ || pushed_ || next_ >= names_.size() || std::string(what) != "visible") return;
    HWND top = plat::ui::TopLevelOf(hwnd);
    if (!top || plat::ui::FindProcessWindow(caption_) != top) return;
    pushed_ = true;
    plat::ui::PushIdleHook([this] {
      plat::ui::PopIdleHook();
      pushed_ = false;
      HWND sheet = plat::ui::FindProcessWindow(caption_);
      if (!sheet || !IsWindowVisible(sheet)) return true;
      const std::string& name = names_[next_++];
      results_.push_back(name + ": " + vtest::CompareWithModel(sheet, kKeep, name).failures);
      return true;
    });
  }
  const DWORD thread_ = GetCurrentThreadId();
  const std::u16string caption_;
  const std::vector<std::string> names_;
  size_t next_ = 0;
  bool pushed_ = false;
  std::vector<std::string> results_;
  int token_ = -1;
};

TEST_F(Xvfb, TheDocumentSheetsPagesShowAsTheirPictures) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.ok());
  ASSERT_TRUE(machine.AddPrinter(u"V350 Card Printer"));
  // The ribbon check finds no printer on the port; its box is answered.
  auto boxes = plat::ui::SetMessageBoxProvider([](const plat::ui::MessageBoxRequest&) { return IDOK; });
  plat::unidrv::UiHostOptions o;
  o.printer = u"V350 Card Printer";
  o.plugin = machine.PluginPath();
  std::string error;
  ASSERT_TRUE(plat::unidrv::ParseUiScript("page 1\npage 4\ncancel\n", &o.script, &error)) << error;
  std::vector<std::string> results;
  {
    SheetShots shots(plat::unidrv::SheetCaption(o.printer, true), {"sheet-card-and-ribbon", "sheet-graphics", "sheet-maintenance"});
    const plat::unidrv::UiHostResult r = plat::unidrv::RunUiHost(o);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    results = shots.results();
  }
  plat::ui::SetMessageBoxProvider(boxes);
  const std::vector<std::string> want = {"sheet-card-and-ribbon: ", "sheet-graphics: ", "sheet-maintenance: "};
  EXPECT_EQ(results, want) << "pictures kept in " << kKeep;
}

}  // namespace
