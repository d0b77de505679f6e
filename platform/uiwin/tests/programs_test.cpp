// The programs with real windows under Xvfb: the utility tool and the
// encoding tool started as built against the simulated printer, and the
// document sheet through the UI host, each screenshot against the model's
// picture of the same state; real keys to the utility tool, and the
// Maintenance tile raising the running one.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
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
#include "testing/windowedprogram.h"
#include "tools/uihost/uihost.h"
#include "platform/ui/treeview.h"
#include "platform/ui/uiquery.h"
#include "utility/maindialogtemplate.h"
#include "utility/utilitytoolapp.h"
#include "utility/utilitytooldlg.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

// The tool on the machine's queue "Card P": its pair when first shown, and
// its end on SIGTERM with the pair of its window closing, written before the
// process ended.
void ExpectToolShowsAsItsPicture(sim::ToolMachine& machine, const std::string& program, const std::u16string& title,
                                 const std::string& name) {
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  const std::filesystem::path pictures = std::filesystem::path(getenv("V350_ROOT")) / "pictures";
  machine.WriteLinkFile(0, "TcpPollMs=20\n");
  vtest::WindowedProgram tool(program, {"Card", "P"}, pictures);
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

// The utility tool's own entry on a thread of this process, so the test
// reads its model while real X events reach its window.
class ToolOnThread {
 public:
  explicit ToolOnThread(const std::string& queue) : queue_(queue) {
    thread_ = std::thread([this] {
      std::string program = "Tavrolin UtilityTool", printer = queue_;
      char* argv[] = {program.data(), printer.data(), nullptr};
      code_ = utility::UtilityToolMain(2, argv);
    });
  }
  ~ToolOnThread() {
    for (HWND w : plat::ui::TopLevelWindows()) PostMessageW(w, WM_CLOSE, 0, 0);
    thread_.join();
  }
  int Wait() {
    thread_.join();
    thread_ = std::thread([] {});
    return code_;
  }

 private:
  const std::string queue_;
  std::atomic<int> code_{-1};
  std::thread thread_;
};

HTREEITEM SelectedGroup(HWND tree) {
  for (const auto& row : plat::ui::ReadTree(tree))
    if (row.selected) return row.item;
  return nullptr;
}

TEST_F(Xvfb, TheUtilityToolIgnoresEscapeEnterAndTheTreesArrowsFromRealKeys) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  machine.printer().SetState(sim::UtilityPrinterState());
  std::filesystem::create_directories(plat::SystemFolder());
  std::ofstream(plat::SystemFolder() / "UtilityTool.ini") << "[UtilityTool]\nPollMs=600000\n";
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  XClient x;
  ASSERT_TRUE(x.get());
  ToolOnThread tool("Card P");
  HWND dialog = nullptr;
  ASSERT_TRUE(vtest::WaitUntil([&] { return (dialog = plat::ui::FindProcessWindow(u"Card P_UtilityTool")) != nullptr; }));
  auto* dlg = dynamic_cast<utility::CV350UtilityToolDlg*>(CWnd::FromHandle(dialog));
  ASSERT_NE(dlg, nullptr);
  // The first status poll (then none for minutes) disables the tree while
  // it runs, as the tool's other printer operations do.
  ASSERT_TRUE(vtest::WaitUntil([&] {
    for (const auto& f : machine.printer().Frames())
      if (f.bytes.size() > 1 && f.bytes[0] == 0x1C && f.bytes[1] == 'A') return true;
    return false;
  }));
  ASSERT_TRUE(dlg->WaitOperationsDone(120000));
  const HWND tree = GetDlgItem(dialog, utility::IDC_GROUP_TREE);
  ASSERT_TRUE(vtest::WaitUntil([&] { return IsWindowEnabled(tree) != FALSE; }));
  const HTREEITEM group = SelectedGroup(tree);
  const Window window = XWindowOf(dialog);
  ASSERT_NE(window, 0u);
  // Each batch ends with Tab: once the focus has left the tree, the keys
  // before it were handled.
  const std::vector<std::vector<KeySym>> batches = {{XK_Escape, XK_Return, XK_Down, XK_Tab}, {XK_Up, XK_Tab}};
  for (const auto& keys : batches) {
    plat::ui::PostInput(tree, [tree] { SetFocus(tree); });
    ASSERT_TRUE(vtest::WaitUntil([&] { return GetFocus() == tree; }));
    for (KeySym key : keys) x.Key(window, key);
    EXPECT_TRUE(vtest::WaitUntil([&] { return GetFocus() != tree; }));
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(SelectedGroup(tree), group) << "after key " << std::hex << keys[keys.size() - 2];
  }
  // Its close button does end it.
  x.CloseButton(window);
  EXPECT_EQ(tool.Wait(), 0);
}

// Holds the sheet on the page that has the control until Release: an idle
// hook of the host's thread, pushed as the page shows, ahead of the
// script's next step.
class HoldOnPage {
 public:
  explicit HoldOnPage(int controlId) {
    token_ = plat::ui::AddObserver([this, controlId](HWND hwnd, const char* what) {
      if (page_ || std::string(what) != "visible" || !IsWindowVisible(hwnd) || !GetDlgItem(hwnd, controlId)) return;
      page_ = hwnd;
      plat::ui::PushIdleHook([this] {
        if (!released_) return false;
        plat::ui::PopIdleHook();
        return true;
      });
    });
  }
  ~HoldOnPage() {
    Release();
    plat::ui::RemoveObserver(token_);
  }
  HWND page() const { return page_; }
  void Release() {
    if (released_.exchange(true) || !page_) return;
    PostMessageW(page_, WM_NULL, 0, 0);  // wakes the host's loop
  }

 private:
  std::atomic<HWND> page_{nullptr};
  std::atomic<bool> released_{false};
  int token_ = -1;
};

// A click of the mouse at the middle of the control, sent by X to the
// window of the sheet: owner-drawn tiles take it through the page.
void ClickOnSheet(XClient& x, Window sheetWindow, HWND sheet, HWND page, int id) {
  RECT s{}, c{};
  GetWindowRect(sheet, &s);
  GetWindowRect(GetDlgItem(page, id), &c);
  x.Click(sheetWindow, (c.left + c.right) / 2 - s.left, (c.top + c.bottom) / 2 - s.top);
}

TEST_F(Xvfb, ASecondClickOnTheMaintenanceTileRaisesTheRunningUtilityTool) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.ok());
  ASSERT_TRUE(machine.AddPrinter(u"V350 Card Printer"));
  std::filesystem::copy_file(std::filesystem::path(V350_TEST_BIN_DIR) / "Tavrolin UtilityTool",
                             machine.DriverFolder() / "Tavrolin UtilityTool");
  auto boxes = plat::ui::SetMessageBoxProvider([](const plat::ui::MessageBoxRequest&) { return IDOK; });
  XClient x;
  ASSERT_TRUE(x.get());
  plat::unidrv::UiHostOptions o;
  o.printer = u"V350 Card Printer";
  o.plugin = machine.PluginPath();
  std::string error;
  ASSERT_TRUE(plat::unidrv::ParseUiScript("page 4\ncancel\n", &o.script, &error)) << error;
  constexpr int kSettingTile = 1298;
  HoldOnPage hold(kSettingTile);
  plat::unidrv::UiHostResult result;
  std::thread host([&] { result = plat::unidrv::RunUiHost(o); });
  const std::u16string title = u"V350 Card Printer_UtilityTool";
  [&] {
    ASSERT_TRUE(vtest::WaitUntil([&] { return hold.page() != nullptr; }));
    const HWND sheet = plat::ui::TopLevelOf(hold.page());
    const Window sheetWindow = XWindowOf(sheet);
    ASSERT_NE(sheetWindow, 0u);
    ClickOnSheet(x, sheetWindow, sheet, hold.page(), kSettingTile);
    std::optional<plat::WindowOwner> tool;
    ASSERT_TRUE(vtest::WaitUntil([&] { return (tool = plat::FindWindowByTitle(title)).has_value(); }));
    const Window toolWindow = XWindowOf(tool->processId, tool->windowId);
    ASSERT_NE(toolWindow, 0u);
    // The user brings the sheet up again; a second click raises the tool.
    x.Raise(sheetWindow);
    ASSERT_TRUE(vtest::WaitUntil([&] { return x.IsAbove(sheetWindow, toolWindow); }));
    ClickOnSheet(x, sheetWindow, sheet, hold.page(), kSettingTile);
    EXPECT_TRUE(vtest::WaitUntil([&] { return x.IsAbove(toolWindow, sheetWindow); }));
    EXPECT_EQ(plat::FindWindowByTitle(title)->processId, tool->processId) << "a second tool started";
  }();
  hold.Release();
  host.join();
  plat::ui::SetMessageBoxProvider(boxes);
  EXPECT_EQ(result.exitCode, 0) << result.message;
  // The page's end ends the tool.
  EXPECT_TRUE(vtest::WaitUntil([&] { return !plat::FindWindowByTitle(title).has_value(); }));
}

// The window manager ended (its mark left on the root, its check window
// gone): the tool's window gets the keyboard, the password dialog it opens
// from there shows (an X error about the mark never ends the tool), and
// SIGTERM with a box open over that dialog (Enter on the empty password)
// closes each as its close button would and ends the tool.
TEST_F(Xvfb, TheUtilityToolOutlivesItsWindowManagerAndEndsOnSigtermWithNestedDialogs) {
  sim::ToolMachine machine;
  ASSERT_TRUE(machine.ok());
  machine.printer().SetState(sim::UtilityPrinterState());
  ASSERT_TRUE(machine.AddTcpQueue(u"Card P"));
  machine.WriteLinkFile(0, "TcpPollMs=20\n");
  std::ofstream(plat::SystemFolder() / "UtilityTool.ini") << "[UtilityTool]\nPollMs=600000\n";
  XClient x;
  ASSERT_TRUE(x.get());
  const Window gone = XCreateSimpleWindow(x.get(), x.root(), -10, -10, 1, 1, 0, 0, 0);
  x.SetCardinals(x.root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, {long(gone)});
  XDestroyWindow(x.get(), gone);
  XSync(x.get(), False);
  const std::filesystem::path pictures = std::filesystem::path(getenv("V350_ROOT")) / "pictures";
  vtest::WindowedProgram tool("Tavrolin UtilityTool", {"Card", "P"}, pictures);
  ASSERT_TRUE(tool.started());
  auto windowOf = [&](const std::u16string& title) -> Window {
    std::optional<plat::WindowOwner> owner;
    if (!vtest::WaitUntil([&] { return (owner = plat::FindWindowByTitle(title)).has_value(); })) return 0;
    return XWindowOf(owner->processId, owner->windowId);
  };
  auto focused = [&](Window w) {
    return vtest::WaitUntil([&] {
      Window f = 0;
      int revert = 0;
      XGetInputFocus(x.get(), &f, &revert);
      return f == w;
    });
  };
  [&] {
    const Window main = windowOf(u"Card P_UtilityTool");
    ASSERT_NE(main, 0u);
    EXPECT_TRUE(focused(main));
    // Where the radio button shows, once the list of the shown controls is written.
    const std::string controls = (pictures / "Card P_UtilityTool-1-shown-controls.txt").string();
    RECT service{};
    ASSERT_TRUE(vtest::WaitUntil([&] {
      const auto at = ShownControls(controls);
      if (at.count(utility::IDC_SERVICE_MODE)) service = at.at(utility::IDC_SERVICE_MODE);
      return service.right > service.left;
    }));
    x.Click(main, service.left + 6, (service.top + service.bottom) / 2);
    const Window verify = windowOf(u"Password Verify");
    ASSERT_NE(verify, 0u);
    EXPECT_TRUE(focused(verify));
    x.Key(verify, XK_Return);
    EXPECT_TRUE(vtest::WaitUntil([&] { return std::filesystem::exists(pictures / "Error-1-shown.png"); }));
  }();
  EXPECT_EQ(tool.End(), 0);
  EXPECT_TRUE(std::filesystem::exists(pictures / "Error-1-closed.png"));
  EXPECT_TRUE(std::filesystem::exists(pictures / "Password Verify-1-closed.png"));
  x.Delete("_NET_SUPPORTING_WM_CHECK");
}

}  // namespace
