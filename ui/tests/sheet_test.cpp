// The document and device sheets as the printing core opens them, run as
// modal sheets over the pages the plug-in adds.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "drivercommon/privatedevmode.h"
#include "platform/devcaps.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "testing/uitestkit.h"
#include "ui/tests/uifixture.h"

namespace {

using uitest::FakeCore;
using uitest::MonitorServer;
using uitest::SheetRecord;

// A queue name longer than dmDeviceName holds.
constexpr char16_t kLongName[] = u"Card Printer Of The Front Office Desk 2";

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.Load()); }
  void TearDown() override {
    if (printer_) ClosePrinter(printer_);
    if (ui_) ui_->Release();
  }
  // Opens the queue with its default settings, as the core does before a sheet.
  void Open(const std::u16string& name, DWORD attributes = 0) {
    ASSERT_TRUE(machine_.AddPrinter(name, attributes));
    ASSERT_TRUE(OpenPrinterW(name.c_str(), &printer_, nullptr));
    ui_ = machine_.Create();
    ASSERT_NE(ui_, nullptr);
    ASSERT_EQ(ui_->PublishDriverInterface(&core_), S_OK);
    publicDM_.dmSize = sizeof publicDM_;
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
    ASSERT_EQ(ui_->DevMode(OEMDM_DEFAULT, &dm), S_OK);
    param_.cbSize = sizeof param_;
    param_.hPrinter = printer_;
    param_.pPrinterName = const_cast<WCHAR*>(name.c_str());
    param_.pPublicDM = &publicDM_;
    param_.pOEMDM = private_.get();
    param_.hOEMHeap = reinterpret_cast<HANDLE>(uintptr_t(0x100));
  }
  PROPSHEETUI_INFO Info(WORD reason) {
    PROPSHEETUI_INFO info{};
    info.cbSize = sizeof info;
    info.Version = PROPSHEETUI_INFO_VERSION;
    info.Reason = reason;
    info.hComPropSheet = &record_;
    info.pfnComPropSheet = SheetRecord::Callback;
    info.lParamInit = reinterpret_cast<LPARAM>(&param_);
    return info;
  }
  std::vector<BYTE> PrivateBytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(private_.get());
    return std::vector<BYTE>(p, p + dc::kPrivateDevModeSize);
  }

  uitest::UiMachine machine_;
  FakeCore core_;
  IPrintOemUI2* ui_ = nullptr;
  HANDLE printer_ = nullptr;
  DEVMODEW publicDM_{};
  std::unique_ptr<dc::PrivateDevMode> private_;
  OEMUIPSPARAM param_{};
  SheetRecord record_;
};

TEST_F(SheetTest, DocumentSheetGoesThroughItsPagesAndAppliesWithTheFullQueueName) {
  Open(kLongName);
  private_->IsSmEnable = 0;
  private_->AutoRbCheck = 0;  // no printer to ask
  std::vector<BYTE> before = PrivateBytes();
  // The Card page stores the one-sided setting as Duplex 0, and the
  // number of the printer's paper names.
  std::memset(&before[16], 0, 2);
  const INT names = DeviceCapabilitiesW(kLongName, nullptr, DC_PAPERNAMES, nullptr, nullptr);
  ASSERT_GT(names, 0);
  std::memcpy(&before[22084], &names, sizeof names);

  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 1u);
  ASSERT_EQ(record_.pages.size(), 5u);
  const struct {
    WORD id;
    std::u16string title;
  } rows[] = {{1107, u"Card && Ribbon"},
              {1108, u"Graphics"},
              {1142, u"Graphics(Back)"},
              {1255, u"Encoding"},
              {1133, u"Maintenance"}};
  for (size_t i = 0; i < 5; ++i) {
    const PROPSHEETPAGEW& page = record_.pages[i];
    EXPECT_EQ(page.dwFlags & ~PSP_USEFUSIONCONTEXT, PSP_USETITLE | PSP_USEICONID);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.pszTemplate), rows[i].id);
    EXPECT_EQ(std::u16string(page.pszTitle), rows[i].title);
    EXPECT_NE(page.hInstance, nullptr);
    EXPECT_EQ(page.lParam, record_.pages[0].lParam);
  }

  MonitorServer monitor;
  vtest::UiScript script;
  script.SwitchPage(1).SwitchPage(2).SwitchPage(3).SwitchPage(4).SheetButton(PSBTN_OK);
  EXPECT_GE(record_.Run(u"Sheet"), 1);
  ASSERT_TRUE(monitor.WaitFor(5));
  const std::u16string expected = u"UnshowSM/" + std::u16string(kLongName) + u"/";
  for (const std::u16string& message : monitor.Messages()) EXPECT_EQ(message, expected);
  EXPECT_EQ(record_.results, std::vector<LPARAM>(5, CPSUI_OK));
  EXPECT_EQ(PrivateBytes(), before);

  // The Card page's apply synced the three options; the pages applied
  // after it skip the sync.
  ASSERT_EQ(core_.setPairs.size(), 3u);
  EXPECT_EQ(core_.setPairs[0], (std::pair<std::string, std::string>{"Duplex", "NONE"}));
  EXPECT_EQ(core_.setPairs[1], (std::pair<std::string, std::string>{"Orientation", "LANDSCAPE_CC90"}));
  EXPECT_EQ(core_.setPairs[2].first, "ColorMode");

  SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, nullptr, CPSUI_OK};
  info = Info(PROPSHEETUI_REASON_SET_RESULT);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&result)), S_OK);
  EXPECT_EQ(info.Result, ULONG_PTR(CPSUI_OK));
  info = Info(PROPSHEETUI_REASON_DESTROY);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 1u);
}

TEST_F(SheetTest, OnlyCreatedPagesApplyAndTheMonitorIsShownWhenEnabled) {
  Open(u"Card");
  private_->IsSmEnable = 1;
  private_->AutoRbCheck = 0;
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  ASSERT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  MonitorServer monitor;
  vtest::UiScript script;
  script.SheetButton(PSBTN_OK);
  EXPECT_GE(record_.Run(u"Sheet"), 1);
  ASSERT_TRUE(monitor.WaitFor(1));
  EXPECT_EQ(monitor.Messages(), std::vector<std::u16string>{u"ShowSM/Card/"});
  info = Info(PROPSHEETUI_REASON_DESTROY);
  ui_->DocumentPropertySheets(&info, 0);
}

TEST_F(SheetTest, DeviceSheetOfAConnectionClearsTheRibbonCheck) {
  for (const bool connection : {true, false}) {
    SCOPED_TRACE(connection);
    record_ = SheetRecord();
    if (ui_) ui_->Release(), ui_ = nullptr;
    if (printer_) ClosePrinter(printer_), printer_ = nullptr;
    Open(connection ? u"Shared" : u"Local", connection ? PRINTER_ATTRIBUTE_NETWORK : 0);
    private_->AutoRbCheck = 1;
    std::vector<BYTE> expected = PrivateBytes();
    if (connection) std::memset(&expected[offsetof(dc::PrivateDevMode, AutoRbCheck)], 0, sizeof(INT));

    PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
    ASSERT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK);
    EXPECT_EQ(PrivateBytes(), expected);
    ASSERT_EQ(record_.pages.size(), 1u);
    const PROPSHEETPAGEW& page = record_.pages[0];
    EXPECT_EQ(page.dwFlags & ~PSP_USEFUSIONCONTEXT, PSP_USETITLE | PSP_USEICONID | PSP_HASHELP);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page.pszTemplate), 1140u);
    EXPECT_EQ(std::u16string(page.pszTitle), u"Utility");
    EXPECT_EQ(info.UserData, ULONG_PTR(page.lParam));
    info = Info(PROPSHEETUI_REASON_DESTROY);
    EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), S_OK);
  }
}

TEST_F(SheetTest, ReasonsAndBadBlocks) {
  Open(u"Card");
  SetLastError(0);
  EXPECT_EQ(ui_->DocumentPropertySheets(nullptr, 0), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  PROPSHEETUI_INFO info = Info(PROPSHEETUI_REASON_INIT);
  info.Version = 0x200;
  SetLastError(0);
  EXPECT_EQ(ui_->DevicePropertySheets(&info, 0), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(record_.pages.empty());

  PROPSHEETUI_INFO_HEADER header{};
  info = Info(PROPSHEETUI_REASON_GET_INFO_HEADER);
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, reinterpret_cast<LPARAM>(&header)), S_OK);
  EXPECT_EQ(info.Result, 1u);
  ASSERT_NE(header.pTitle, nullptr);
  EXPECT_EQ(std::u16string(header.pTitle), u"OEM UI Page");
  info = Info(PROPSHEETUI_REASON_GET_ICON);
  info.Result = 9;
  EXPECT_EQ(ui_->DocumentPropertySheets(&info, 0), S_OK);
  EXPECT_EQ(info.Result, 0u);
}

}  // namespace
