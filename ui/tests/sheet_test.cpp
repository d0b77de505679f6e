// The document and device sheets as the printing core opens them, run as
// modal sheets over the pages the plug-in adds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "drivercommon/privatedevmode.h"
#include "platform/devcaps.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/actctx.h"
#include "platform/ui/htmlhelp.h"
#include "platform/ui/prsht.h"
#include "platform/windowtitles.h"
#include "platform/unidrv/corehelper.h"
#include "platform/unidrv/sheethost.h"
#include "testing/corehooks.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "testing/uitestkit.h"
#include "ui/module.h"
#include "ui/sharedpages.h"

namespace {

using plat::unidrv::SheetHost;
using vtest::MonitorPipeServer;

// A queue name longer than dmDeviceName holds.
constexpr char16_t kLongName[] = u"Card Printer Of The Front Office Desk 2";

// Each test opens a queue with Open before calling Info, because Info points the sheet at param_,
// which Open fills in. TearDown closes the printer handle before releasing the plug-in.
class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.Load());
    core_.SetHooks(&hooks_);
  }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    if (ui_) ui_->Release();
  }
  // Opens the queue with its default settings, as the core does before a sheet.
  void Open(const std::u16string& name, bool connection = false) {
    vtest::UiMachine::Queue queue;
    queue.connection = connection;
    ASSERT_TRUE(machine_.AddPrinter(name, queue));
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer_, nullptr));
    ui_ = machine_.Create(ui::CLSID_CardUI);
    ASSERT_NE(ui_, nullptr);
    ASSERT_EQ(ui_->PublishDriverInterface(core_.Unknown()), S_OK);
    publicDM_.dmSize = sizeof publicDM_;
    // dmDriverExtra gives the private block's size, the same size passed as cbBufSize.
    publicDM_.dmDriverExtra = WORD(dc::kPrivateDevModeSize);
    publicDM_.dmSpecVersion = DM_SPECVERSION;
    plat::CopyBounded(publicDM_.dmDeviceName, name);
    publicDM_.dmOrientation = DMORIENT_LANDSCAPE;
    publicDM_.dmDuplex = DMDUP_SIMPLEX;
    publicDM_.dmColor = DMCOLOR_COLOR;
    publicDM_.dmCopies = 1;
    publicDM_.dmScale = 100;
    private_ = std::make_unique<dc::PrivateDevMode>();
    OEMDMPARAM dm{};
    dm.cbSize = sizeof dm;
    dm.hPrinter = printer_;
    dm.pPublicDMIn = dm.pPublicDMOut = &publicDM_;
    dm.pOEMDMOut = private_.get();
    dm.cbBufSize = dc::kPrivateDevModeSize;
    // The defaults overwrite the zeroed record, so tests take their "before" bytes only after
    // Open.
    ASSERT_EQ(ui_->DevMode(OEMDM_DEFAULT, &dm), S_OK);
    param_.cbSize = sizeof param_;
    param_.hPrinter = printer_;
    param_.pPrinterName = const_cast<WCHAR*>(name.c_str());
    param_.pPublicDM = &publicDM_;
    param_.pOEMDM = private_.get();
    param_.hOEMHeap = reinterpret_cast<HANDLE>(uintptr_t(0x100));
  }
  // Routes sheet callbacks through SheetHost::Callback on host_'s handle, with lParamInit pointing
  // at param_. When a test replaces host_, it must do so before calling Info.
  PROPSHEETUI_INFO Info(WORD reason) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = reason;
    info.hComPropSheet = host_->Handle();
    info.pfnComPropSheet = SheetHost::Callback;
    info.lParamInit = reinterpret_cast<LPARAM>(&param_);
    return info;
  }
  // Copies the whole private block so that tests can compare it byte by byte.
  std::vector<BYTE> PrivateBytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(private_.get());
    return std::vector<BYTE>(p, p + dc::kPrivateDevModeSize);
  }

  // Opens the document sheet of a new queue, without the ribbon check.
  void BeginDocumentSheet(const std::u16string& name, DWORD flags = 0) {
    Open(name);
    // Clearing AutoRbCheck after the defaults are set keeps INIT from asking a printer for its
    // ribbon. `flags` reaches the plug-in through param_.dwFlags, for example DM_NOPERMISSION.
    private_->AutoRbCheck = 0;
    param_.dwFlags = flags;
    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
    ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  }
  // Plays the script, cancels the sheet and lets the plug-in free it.
  void RunAndCancel(vtest::UiScript& script) {
    // A monitor pipe server is up while the sheet runs and while the plug-in is destroyed. Cancel
    // is queued after the script's other steps.
    MonitorPipeServer monitor;
    script.SheetButton(PSBTN_CANCEL);
    EXPECT_EQ(host_->Run(), CPSUI_CANCEL);
    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_DESTROY);
    ui_->DocumentPropertySheets(&info, 0);
  }

  std::vector<PROPSHEETPAGEW> Pages() const {
    std::vector<PROPSHEETPAGEW> pages;
    for (const auto& p : host_->Pages()) pages.push_back(p.Header());
    return pages;
  }
  vtest::CoreHooks::Pairs SetPairs() const {
    vtest::CoreHooks::Pairs all;
    for (const auto& p : hooks_.setOptions) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  vtest::UiMachine machine_;
  plat::unidrv::PrintCore core_;
  vtest::CoreHooks hooks_;
  IPrintOemUI2* ui_ = nullptr;
  HANDLE printer_ = nullptr;
  DEVMODEW publicDM_{};
  std::unique_ptr<dc::PrivateDevMode> private_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<SheetHost> host_ = std::make_unique<SheetHost>(u"Sheet");
};

TEST_F(SheetTest, DocumentSheetGoesThroughItsPagesAndAppliesWithTheFullQueueName) {
  Open(kLongName);
  private_->IsSmEnable = 0;
  private_->AutoRbCheck = 0;  // no printer to ask
  std::vector<BYTE> before = PrivateBytes();
  // The Card page stores the one-sided setting as Duplex 0, and the
  // number of the printer's paper names.
  std::memset(&before[16], 0, 2);
  // With a null output buffer, DC_PAPERNAMES returns the number of names. The expected bytes store
  // that count at offset 22084.
  const INT names = DeviceCapabilitiesW(kLongName, nullptr, DC_PAPERNAMES, nullptr, nullptr);
  ASSERT_GT(names, 0);
  std::memcpy(&before[22084], &names, sizeof names);

  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 1u);
  const std::vector<PROPSHEETPAGEW> pages = Pages();
  // A "&&" in a title stands for one shown ampersand. All five pages share one lParam.
  ASSERT_EQ(pages.size(), 5u);
  const struct {
    WORD id;
    std::u16string title;
  } rows[] = {{1107, u"Card && Ribbon"},
              {1108, u"Graphics"},
              {1142, u"Graphics(Back)"},
              {1255, u"Encoding"},
              {1133, u"Maintenance"}};
  for (size_t i = 0; i < 5; ++i) {
    const PROPSHEETPAGEW& page = pages[i];
    // PSP_USEFUSIONCONTEXT is masked out here and checked on its own in the activation-context
    // test.
    EXPECT_EQ(page.dwFlags & ~PSP_USEFUSIONCONTEXT, PSP_USETITLE | PSP_USEICONID);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.pszTemplate), rows[i].id);
    EXPECT_EQ(host_->Pages()[i].title, rows[i].title);
    EXPECT_NE(page.hInstance, nullptr);
    EXPECT_EQ(page.lParam, pages[0].lParam);
  }

  MonitorPipeServer monitor;
  vtest::UiScript script;
  // Visiting every page creates all five, so all five apply on OK. That gives five monitor
  // messages and five CPSUI_OK results.
  script.SwitchPage(1).SwitchPage(2).SwitchPage(3).SwitchPage(4).SheetButton(PSBTN_OK);
  EXPECT_EQ(host_->Run(), CPSUI_OK);
  ASSERT_TRUE(monitor.WaitForMessages(5));
  // With IsSmEnable 0, each apply sends UnshowSM with the full 39-character queue name, not the
  // shorter dmDeviceName copy.
  const std::u16string expected = u"UnshowSM/" + std::u16string(kLongName) + u"/";
  for (const std::u16string& message : monitor.Messages()) EXPECT_EQ(message, expected);
  EXPECT_EQ(host_->Results(), std::vector<LRESULT>(5, CPSUI_OK));
  EXPECT_EQ(PrivateBytes(), before);

  // The Card page's apply synced the three options; the pages applied
  // after it skip the sync.
  const vtest::CoreHooks::Pairs pairs = SetPairs();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"Duplex", "NONE"}));
  EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"Orientation", "LANDSCAPE_CC90"}));
  EXPECT_EQ(pairs[2].first, "ColorMode");

  // SET_RESULT passes its SETRESULT_INFO through the lParam argument.
  SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, nullptr, CPSUI_OK};
  info = Info(PROPSHEETUI_REASON_SET_RESULT);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), S_OK);
  EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));
  info = Info(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 1u);
}

// Without page switches only the first page is created, so a single apply sends a single ShowSM.
TEST_F(SheetTest, OnlyCreatedPagesApplyAndTheMonitorIsShownWhenEnabled) {
  Open(u"Card");
  private_->IsSmEnable = 1;
  private_->AutoRbCheck = 0;
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  MonitorPipeServer monitor;
  vtest::UiScript script;
  script.SheetButton(PSBTN_OK);
  EXPECT_EQ(host_->Run(), CPSUI_OK);
  ASSERT_TRUE(monitor.WaitForMessages(1));
  EXPECT_EQ(monitor.Messages(), std::vector<std::u16string>{u"ShowSM/Card/"});
  info = Info(PROPSHEETUI_REASON_DESTROY);
  ui_->DocumentPropertySheets(&info, 0);
}

TEST_F(SheetTest, DeviceSheetOfAConnectionClearsTheRibbonCheck) {
  for (const bool connection : {true, false}) {
    SCOPED_TRACE(connection);
    host_ = std::make_unique<SheetHost>(u"Sheet");
    // The comma expressions release or close the object and then null it, so each iteration starts
    // from a fresh plug-in, printer handle and host.
    if (ui_) ui_->Release(), ui_ = nullptr;
    if (printer_) ClosePrinter(printer_), printer_ = nullptr;
    Open(connection ? u"Shared" : u"Local", connection);
    private_->AutoRbCheck = 1;
    std::vector<BYTE> expected = PrivateBytes();
    // Only a connection has its INT AutoRbCheck zeroed by INIT; a local queue's record stays byte
    // for byte the same.
    if (connection) std::memset(&expected[offsetof(dc::PrivateDevMode, AutoRbCheck)], 0, sizeof(INT));

    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
    ASSERT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK);
    EXPECT_EQ(PrivateBytes(), expected);
    ASSERT_EQ(host_->Pages().size(), 1u);
    const PROPSHEETPAGEW& page = host_->Pages()[0].Header();
    EXPECT_EQ(page.dwFlags & ~PSP_USEFUSIONCONTEXT, PSP_USETITLE | PSP_USEICONID | PSP_HASHELP);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.pszTemplate), 1140u);
    EXPECT_EQ(host_->Pages()[0].title, u"Utility");
    // The device sheet hands its page's lParam back as info.UserData.
    EXPECT_EQ(info.UserData, ULONG_PTR(page.lParam));
    info = Info(PROPSHEETUI_REASON_DESTROY);
    EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK);
  }
}

TEST_F(SheetTest, ReasonsAndBadBlocks) {
  Open(u"Card");
  SetLastError(0);
  // A null info returns E_FAIL and sets ERROR_INVALID_PARAMETER as the last error.
  EXPECT_EQ(ui_->DocumentPropertySheets(nullptr, 0), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  // An info with version 0x200 is refused in the same way, before any page is added.
  info.Version = 0x200;
  SetLastError(0);
  EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(host_->Pages().empty());

  PROPSHEETUI_INFO_HEADER header{};
  info = Info(PROPSHEETUI_REASON_GET_INFO_HEADER);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), S_OK);
  EXPECT_EQ(info.Result, 1u);
  ASSERT_NE(header.pTitle, nullptr);
  EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");
  info = Info(PROPSHEETUI_REASON_GET_ICON);
  // GET_ICON overwrites the preset 9 with 0.
  info.Result = 9;
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 0u);
}

// The running programs of that name that this process started.
size_t ChildrenNamed(const std::string& name) {
  // The kernel keeps a process name of at most 15 characters in the stat line, so the name is cut
  // to match.
  const std::string comm = name.substr(0, 15);  // as the kernel keeps it
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The name sits between the first '(' and the last ')', since the name itself may contain ')'.
    // The state and the parent pid follow ") ".
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
    char state = 0;
    long parent = 0;
    std::istringstream rest(line.substr(close + 2));
    rest >> state >> parent;
    // Zombies are excluded, so a child that has ended but has not been reaped is not counted.
    if (parent == long(::getpid()) && state != 'Z' && line.substr(open + 1, close - open - 1) == comm) ++count;
  }
  return count;
}

using vtest::WaitUntil;

TEST_F(SheetTest, EncodingToolStartsOnceForTheFullQueueNameAndEndsWithThePage) {
  std::filesystem::copy_file(std::filesystem::path(V350_TEST_BIN_DIR) / "TavrolinEncodingTool",
                             machine_.DriverFolder() / "TavrolinEncodingTool");
  BeginDocumentSheet(kLongName);
  // Raises the end wait to 20000 for this test, and the last line puts back 5000.
  ui::ToolLauncher::SetEndWait(20000);
  // The tool's window title carries the full queue name.
  const std::u16string title = std::u16string(kLongName) + u" Encoding Tool";
  vtest::UiScript script;
  script.SwitchPage(3).Click(1552).Do([&](HWND) {
    EXPECT_TRUE(WaitUntil([&] { return plat::FindWindowByTitle(title).has_value(); }));
  });
  // Pressed again while it runs: its window comes forward, no second copy.
  script.Click(1552).Do([&](HWND) {
    EXPECT_EQ(ChildrenNamed("TavrolinEncodingTool"), 1u);
    EXPECT_NE(GetForegroundWindow(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), FindWindowW(nullptr, title.c_str()));
  });
  RunAndCancel(script);
  // The page asked it to end when it closed.
  EXPECT_FALSE(plat::FindWindowByTitle(title).has_value());
  EXPECT_EQ(ChildrenNamed("TavrolinEncodingTool"), 0u);
  // The tracking entry is cleared after the page closes, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return !ui::ToolLauncher::IsTracked(ui::ToolProgram::EncodingTool, kLongName); }));
  ui::ToolLauncher::SetEndWait(5000);
}

TEST_F(SheetTest, EncodingTextsMarkTheSheetChangedOnlyWhenTheyDiffer) {
  BeginDocumentSheet(u"Card");
  auto applyEnabled = [](HWND sheet) { return IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)) != FALSE; };
  vtest::UiScript script;
  // These three edits leave Apply disabled. Only the later "#" typed into 1551 enables it.
  script.SwitchPage(3).Type(1535, u"~").Type(1549, u"#").Select(1521, 1).Do([&](HWND sheet) {
    EXPECT_FALSE(applyEnabled(sheet));
  });
  script.Type(1551, u"#").Do([&](HWND sheet) { EXPECT_TRUE(applyEnabled(sheet)); });
  RunAndCancel(script);
}

TEST_F(SheetTest, WithoutPermissionTheCardPagesSettingsAreDisabledWhenShown) {
  BeginDocumentSheet(u"Card", DM_NOPERMISSION);
  vtest::UiScript script;
  script.Do([](HWND sheet) {
    auto enabled = [&](int id) {
      // The current page's window is fetched inside each check, because the controls belong to the
      // page, not to the sheet.
      HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
      return IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
    };
    // Copies, card list, orientation, sides, Unit, Reset, ribbon: off.
    for (int id : {1010, 1041, 107, 108, 109, 110, 105, 106, 1043, 1462}) EXPECT_FALSE(enabled(id)) << id;
    // Create, Edit, Delete, the lock boxes and the version: on.
    for (int id : {1504, 114, 115, 104}) EXPECT_TRUE(enabled(id)) << id;
  });
  RunAndCancel(script);
}

TEST_F(SheetTest, PagesRunInTheResourceLibrarysContextAndF1OpensTheHelpFile) {
  Open(u"Card");
  private_->AutoRbCheck = 0;  // no printer to ask for its ribbon
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  const std::vector<PROPSHEETPAGEW> pages = Pages();
  ASSERT_EQ(pages.size(), 5u);
  for (const PROPSHEETPAGEW& page : pages) {
    EXPECT_TRUE(page.dwFlags & PSP_USEFUSIONCONTEXT);
    // All five pages share one activation context.
    EXPECT_EQ(page.hActCtx, pages[0].hActCtx);
  }
  ASSERT_NE(pages[0].hActCtx, INVALID_HANDLE_VALUE);
  // A depth of 0 before and after the run shows that each activation was paired with a
  // deactivation.
  EXPECT_EQ(plat::ActCtxDepth(pages[0].hActCtx), 0);

  plat::ui::ClearHtmlHelpCalls();
  MonitorPipeServer monitor;
  vtest::UiScript script;
  script.SwitchPage(1).Key(0, VK_F1).SheetButton(PSBTN_CANCEL);
  EXPECT_EQ(host_->Run(), CPSUI_CANCEL);
  EXPECT_EQ(plat::ActCtxDepth(pages[0].hActCtx), 0);  // every activation was undone
  WCHAR folder[260] = {};
  DWORD needed = 0;
  // Level 1 fills `folder` with the driver directory, and the help file path is built under it.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  const auto calls = plat::ui::HtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, std::u16string(folder) + u"/3/hv470hhe.chm");
  EXPECT_EQ(calls[0].command, HH_DISPLAY_TOPIC);
  EXPECT_NE(calls[0].owner, nullptr);
  info = Info(PROPSHEETUI_REASON_DESTROY);
  ui_->DocumentPropertySheets(&info, 0);
  ui_->Release();
  ui_ = nullptr;
  // Unloading the module after the last release must leave no activation context alive.
  machine_.Unload();
  EXPECT_EQ(plat::LiveActCtxCount(), 0u);  // the context goes with the module
}

}  // namespace
