// The plug-in as the printing core reaches it: a copy of libTavrolinUI.so
// loaded by full path on a fresh machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "drivercommon/devmodecallback.h"
#include "drivercommon/privatedevmode.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/sysinfo.h"
#include "ui/module.h"
#include "platform/unidrv/corehelper.h"
#include "testing/corehooks.h"
#include "testing/exports.h"
#include "testing/uifixture.h"

namespace {

using vtest::UiMachine;

// A class id the plug-in's factory refuses.
constexpr GUID kRenderClsid = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

// Each test loads the plug-in on a fresh machine; Create asks the loaded module for the card UI
// object.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.Load());
  }
  IPrintOemUI2* Create() { return machine_.Create(ui::CLSID_CardUI); }
  UiMachine machine_{true};
};

TEST_F(PluginTest, ExportsExactlyTheTwoEntries) {
  EXPECT_EQ(vtest::DynamicExports(machine_.PluginPath()),
            (std::set<std::string>{"DllGetClassObject", "DllCanUnloadNow"}));
}

// Covers the factory's answers to null out-pointers, unknown classes, unsupported interfaces and
// aggregation. The module may unload only with no lock and no live object.
TEST_F(PluginTest, ClassFactoryAndUnloading) {
  // Out-pointers start non-null so the test can see the plug-in clear them.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(machine_.getClass(ui::CLSID_CardUI, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(machine_.getClass(kRenderClsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);

  IClassFactory* f = nullptr;
  ASSERT_EQ(machine_.getClass(ui::CLSID_CardUI, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f), IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(machine_.canUnload(), S_OK);
  f->LockServer(TRUE);
  EXPECT_EQ(machine_.canUnload(), S_FALSE);
  f->LockServer(FALSE);

  IUnknown* object = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  f->Release();
  // The object outlives the released factory and still blocks unloading.
  EXPECT_EQ(machine_.canUnload(), S_FALSE);
  IPrintOemUI2* ui = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IPrintOemUI2, reinterpret_cast<void**>(&ui)), S_OK);
  EXPECT_EQ(object->QueryInterface(IID_IPrintCoreHelper, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // The object still holds a reference, so releasing the UI interface leaves 1.
  EXPECT_EQ(ui->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(machine_.canUnload(), S_OK);
}

// Whether a file of the driver folder is mapped into the process.
bool Mapped(const std::filesystem::path& file) {
  // Reads the process's memory map line by line; a substring match means a longer path that
  // contains this one also counts.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(file.string()) != std::string::npos) return true;
  return false;
}

TEST_F(PluginTest, LibrariesLoadAtTheFirstCallAndGoWithTheModule) {
  const auto rc = machine_.DriverFolder() / "libTavrolinRC.so";
  const auto cl = machine_.DriverFolder() / "libTavrolinCL.so";
  // Load alone does not map the resource library; the first call into the module, canUnload here,
  // maps both libraries.
  EXPECT_FALSE(Mapped(rc));
  EXPECT_EQ(machine_.canUnload(), S_OK);
  EXPECT_TRUE(Mapped(rc));
  EXPECT_TRUE(Mapped(cl));
  machine_.Unload();
  EXPECT_FALSE(Mapped(machine_.PluginPath()));
  EXPECT_FALSE(Mapped(rc));
  EXPECT_FALSE(Mapped(cl));
}

TEST_F(PluginTest, GetInfo) {
  IPrintOemUI2* ui = Create();
  ASSERT_NE(ui, nullptr);
  struct Case {
    DWORD mode;
    DWORD value;
  };
  // Each mode answers a DWORD of 4 bytes.
  for (Case c : {Case{OEMGI_GETSIGNATURE, 0x51564350}, Case{OEMGI_GETVERSION, 21200},
                 Case{OEMGI_GETREQUESTEDHELPERINTERFACES, OEMPUBLISH_IPRINTCOREHELPER}}) {
    DWORD value = 0, needed = 0;
    EXPECT_EQ(ui->GetInfo(c.mode, &value, sizeof value, &needed), S_OK);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(needed, 4u);
  }
  DWORD value = 0, needed = 0;
  SetLastError(0);
  // Unsupported modes and a null size pointer fail with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(ui->GetInfo(OEMGI_GETPUBLISHERINFO, &value, sizeof value, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ui->GetInfo(OEMGI_GETVERSION, &value, sizeof value, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // The mode and the size pointer are checked before the buffer.
  EXPECT_EQ(ui->GetInfo(OEMGI_GETPUBLISHERINFO, nullptr, 0, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // needed is reset so the test can see it written again.
  needed = 0;
  // A 2-byte buffer fails but still reports the 4 bytes needed; so does a null buffer.
  EXPECT_EQ(ui->GetInfo(OEMGI_GETSIGNATURE, &value, 2, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(ui->GetInfo(OEMGI_GETSIGNATURE, nullptr, 4, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ui->Release();
}

TEST_F(PluginTest, PublishDriverInterfaceKeepsBothAndReleasesThem) {
  plat::unidrv::PrintCore core;
  IPrintOemUI2* ui = Create();
  ASSERT_NE(ui, nullptr);
  // The first publish holds two references on the core, and the second queries nothing more.
  EXPECT_EQ(ui->PublishDriverInterface(core.Unknown()), S_OK);
  EXPECT_EQ(core.References(), 2u);
  EXPECT_EQ(ui->PublishDriverInterface(core.Unknown()), S_OK);  // nothing more to query
  EXPECT_EQ(core.References(), 2u);
  ui->Release();
  // Releasing the plug-in drops both references.
  EXPECT_EQ(core.References(), 0u);

  // A core without IPrintCoreHelper: the driver interface is kept, the
  // first step's failure reported once it is held.
  plat::unidrv::PrintCore bare;
  vtest::CoreHooks hooks;
  // The hook makes QueryInterface for the helper fail with E_NOINTERFACE.
  hooks.failures["QueryInterface:IPrintCoreHelper"] = E_NOINTERFACE;
  bare.SetHooks(&hooks);
  ui = Create();
  EXPECT_EQ(ui->PublishDriverInterface(bare.Unknown()), S_OK);
  // The first call keeps the driver interface and returns S_OK; the helper's failure shows on the
  // next call.
  EXPECT_EQ(ui->PublishDriverInterface(bare.Unknown()), E_FAIL);
  ui->Release();
  EXPECT_EQ(bare.References(), 0u);
}

// The operations the table of the interface answers without work: each
// answer as its row gives it, with real records that stay untouched; and
// DevMode, whose answer is the driver common library's for every mode.
TEST_F(PluginTest, OperationsWithoutWorkAnswerAsTheirRowsAndTouchNothing) {
  // The records and the output buffer are filled with byte patterns. Every row must return its
  // listed answer and leave all three byte for byte unchanged.
  IPrintOemUI2* ui = Create();
  ASSERT_NE(ui, nullptr);
  DEVMODEW publicDM{};
  dc::PrivateDevMode privateDM{};
  OEMCUIPPARAM cuip{};
  cuip.cbSize = sizeof cuip;
  cuip.pPublicDM = &publicDM;
  cuip.pOEMDM = &privateDM;
  BYTE out[64];
  std::memset(&publicDM, 0xA5, sizeof publicDM);
  std::memset(&privateDM, 0x5A, sizeof privateDM);
  std::memset(out, 0x3C, sizeof out);
  const DEVMODEW publicBefore = publicDM;
  const std::vector<BYTE> privateBefore(reinterpret_cast<BYTE*>(&privateDM),
                                        reinterpret_cast<BYTE*>(&privateDM) + sizeof privateDM);
  struct Row {
    const char* name;
    std::function<HRESULT()> call;
    HRESULT answer;
  };
  const Row rows[] = {
      {"CommonUIProp", [&] { return ui->CommonUIProp(1, &cuip); }, S_OK},
      {"CommonUIProp (printer)", [&] { return ui->CommonUIProp(2, &cuip); }, S_OK},
      {"DevQueryPrintEx", [&] { return ui->DevQueryPrintEx(nullptr, nullptr, nullptr, nullptr); }, E_NOTIMPL},
      {"UpgradePrinter", [&] { return ui->UpgradePrinter(1, out); }, E_NOTIMPL},
      {"QueryColorProfile",
       [&] { return ui->QueryColorProfile(nullptr, nullptr, &publicDM, &privateDM, 0, out, nullptr, nullptr); },
       E_NOTIMPL},
      {"FontInstallerDlgProc", [&] { return ui->FontInstallerDlgProc(nullptr, WM_INITDIALOG, 0, 0); }, E_NOTIMPL},
      {"UpdateExternalFonts", [&] { return ui->UpdateExternalFonts(nullptr, nullptr, nullptr); }, E_NOTIMPL},
      {"QueryJobAttributes", [&] { return ui->QueryJobAttributes(nullptr, &publicDM, 1, out); }, E_NOTIMPL},
      {"HideStandardUI", [&] { return ui->HideStandardUI(1); }, S_OK},
      {"HideStandardUI (printer)", [&] { return ui->HideStandardUI(2); }, S_OK},
      {"DocumentEvent", [&] { return ui->DocumentEvent(nullptr, nullptr, 1, 0, nullptr, sizeof out, out, nullptr); },
       S_FALSE},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(), row.answer);
    EXPECT_EQ(std::memcmp(&publicDM, &publicBefore, sizeof publicDM), 0);
    EXPECT_EQ(std::memcmp(&privateDM, privateBefore.data(), sizeof privateDM), 0);
    EXPECT_EQ(std::count(out, out + sizeof out, BYTE(0x3C)), ptrdiff_t(sizeof out));
  }

  // DevMode: the library's answer, result and record, mode by mode.
  for (DWORD mode : {DWORD(0), DWORD(OEMDM_SIZE), DWORD(OEMDM_DEFAULT), DWORD(5)}) {
    SCOPED_TRACE(mode);
    auto plugin = std::make_unique<dc::PrivateDevMode>();
    auto library = std::make_unique<dc::PrivateDevMode>();
    OEMDMPARAM a{}, b{};
    a.cbSize = b.cbSize = sizeof a;
    a.cbBufSize = b.cbBufSize = dc::kPrivateDevModeSize;
    a.pOEMDMOut = plugin.get();
    b.pOEMDMOut = library.get();
    // The plug-in's result, buffer size and record must equal the common library's dispatch for
    // each mode, both starting from zeroed records.
    EXPECT_EQ(ui->DevMode(mode, &a), dc::OemDevModeDispatch(mode, &b));
    EXPECT_EQ(a.cbBufSize, b.cbBufSize);
    EXPECT_EQ(std::memcmp(plugin.get(), library.get(), sizeof *plugin), 0);
  }
  // A null parameter fails.
  EXPECT_EQ(ui->DevMode(OEMDM_SIZE, nullptr), E_FAIL);
  ui->Release();
}

TEST_F(PluginTest, DeviceCapabilities) {
  IPrintOemUI2* ui = Create();
  ASSERT_NE(ui, nullptr);
  // none stands for a DWORD of all ones, passed as the core's result or expected back.
  const DWORD none = DWORD(-1);
  struct Case {
    WORD capability;
    DWORD core;
    DWORD answer;
  };
  // The core column is passed as the core's own result and the answer column is what must be
  // written to result. Some rows pass the core's value through, some replace it, and extents pack
  // width in the low word and height in the high word.
  const Case cases[] = {
      {DC_FIELDS, 7, 0x0281BD03},
      {DC_PAPERS, none, 0},
      {DC_PAPERS, 5, 5},
      {DC_PAPERSIZE, none, 0},
      {DC_MINEXTENT, 0, 500 | (800u << 16)},
      {DC_MAXEXTENT, 0, 600 | (950u << 16)},
      {DC_BINS, 3, none},
      {DC_MANUFACTURER, 3, none},
      {DC_DUPLEX, 1, 1},
      {DC_ENUMRESOLUTIONS, 4, 4},
      {DC_SIZE, 0, 220},
      {DC_EXTRA, 0, 29440},
      {DC_VERSION, 0, 0x401},
      {DC_DRIVER, 0, 21200},
      {DC_TRUETYPE, 0, 1},
      {DC_COLORDEVICE, 0, 1},
      {DC_ORIENTATION, 0, 90},
      {DC_COPIES, 0, 250},
      {DC_COLLATE, 1, 0},
      {DC_STAPLE, 1, 0},
      {DC_MEDIATYPES, 9, 1},
      {99, 9, 0},
  };
  for (const Case& c : cases) {
    // result starts at 12345 so a row that writes nothing would be seen.
    DWORD result = 12345;
    EXPECT_EQ(
        ui->DeviceCapabilities(nullptr, nullptr, nullptr, c.capability, nullptr, nullptr, nullptr, c.core, &result),
        S_OK)
        << c.capability;
    EXPECT_EQ(result, c.answer) << c.capability;
  }
  // Output buffers: DC_MEDIATYPES writes 0, DC_NUP 1; the names with the
  // resource library beside the plug-in.
  DWORD out[2] = {77, 77}, result = 0;
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_MEDIATYPES, out, nullptr, nullptr, 0, &result), S_OK);
  EXPECT_EQ(out[0], 0u);
  // DC_NUP succeeds with its own code from Windows version 6.
  plat::SetWindowsVersion(6, 1);
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_NUP, out, nullptr, nullptr, 0, &result),
            S_DEVCAPS_NUP);
  EXPECT_EQ(out[0], 1u);
  EXPECT_EQ(result, 1u);
  plat::SetWindowsVersion(5, 1);
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_NUP, nullptr, nullptr, nullptr, 0, &result), S_OK);
  plat::SetWindowsVersion(0, 0);
  result = 0;
  // With the resource library beside the plug-in, a names query reports the core's count of 3.
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_PAPERNAMES, out, nullptr, nullptr, 3, &result), S_OK);
  EXPECT_EQ(result, 3u);
  // A null result pointer is accepted.
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_FIELDS, nullptr, nullptr, nullptr, 0, nullptr), S_OK);
  ui->Release();
}

TEST(PluginWithoutResources, NamesWriteNoResult) {
  UiMachine machine;
  // With the resource library removed, the names query still succeeds but leaves result as it was.
  std::filesystem::remove(machine.DriverFolder() / "libTavrolinRC.so");
  ASSERT_TRUE(machine.Load());
  IPrintOemUI2* ui = machine.Create(ui::CLSID_CardUI);
  ASSERT_NE(ui, nullptr);
  DWORD out[64] = {}, result = 12345;
  EXPECT_EQ(ui->DeviceCapabilities(nullptr, nullptr, nullptr, DC_BINNAMES, out, nullptr, nullptr, 3, &result), S_OK);
  EXPECT_EQ(result, 12345u);
  ui->Release();
}

}  // namespace
