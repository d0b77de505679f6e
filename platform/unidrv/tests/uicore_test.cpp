// The printing core's UI side: the sheet host and its callback, the core
// helper, the common property-sheet UI's strings and the module names.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <fstream>

#include "platform/actctx.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/htmlhelp.h"
#include "platform/ui/prsht.h"
#include "platform/unidrv/corehelper.h"
#include "platform/unidrv/sheethost.h"
#include "testing/corehooks.h"
#include "testing/uitestkit.h"

using namespace plat::unidrv;

namespace {

// One edit control with id 100. The Key step in the second test sends F1 to this same id, so the
// two must stay equal.
const plat::ui::ControlTemplate kControls[] = {
    {100, u"Edit", u"", 10, 10, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
};
// Every page shares this template. Its last field is the control count and must match the length
// of kControls.
const plat::ui::DialogTemplate kPage = {300, u"Page", nullptr, 8, 0, 0, 200, 120, WS_CHILD, 0, kControls, 1};

// Set only between the fixture's SetUp and TearDown. PageProc writes through it without a check,
// so pages may only receive messages inside a SheetHostTest.
std::vector<std::string>* g_events = nullptr;

// Logs each page's lifecycle as a word plus the index from Page, e.g. "create2" or "apply2". The
// index is saved in DWLP_USER at WM_INITDIALOG because later notifications carry only a header,
// not the page record.
INT_PTR PageProc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
    SetWindowLongPtrW(page, DWLP_USER, psp->lParam);
    g_events->push_back("create" + std::to_string(psp->lParam));
    return TRUE;
  }
  // Only the apply, help and set-active codes are logged. Any other notification is ignored but
  // still answered TRUE.
  if (msg == WM_NOTIFY) {
    const auto* n = reinterpret_cast<const PSHNOTIFY*>(lp);
    const std::string index = std::to_string(GetWindowLongPtrW(page, DWLP_USER));
    if (n->hdr.code == PSN_APPLY) g_events->push_back("apply" + index);
    if (n->hdr.code == PSN_HELP) g_events->push_back("help" + index);
    if (n->hdr.code == PSN_SETACTIVE) g_events->push_back("active" + index);
    return TRUE;
  }
  return FALSE;
}

// Builds a page from the in-memory template. The title is held as a pointer the page does not own,
// so it must outlive the add call; that is the case the title check in the first test exercises.
PROPSHEETPAGEW Page(LPARAM index, const char16_t* title) {
  PROPSHEETPAGEW p{};
  p.dwSize = sizeof p;
  p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
  p.pResource = &kPage;
  p.pszTitle = title;
  p.pfnDlgProc = PageProc;
  p.lParam = index;
  return p;
}

// Binds g_events to this test's own vector and unbinds it afterwards, so no pointer to a finished
// test's vector survives.
class SheetHostTest : public ::testing::Test {
 protected:
  void SetUp() override { g_events = &events; }
  void TearDown() override { g_events = nullptr; }
  std::vector<std::string> events;
};

// Checks what Callback returns for each request. Adding a page returns the new page count (1, then
// 2). A null page record returns 0 and adds nothing, so the count stays 2. Storing a result
// returns 1. A null handle or an arbitrary handle is refused with 0.
TEST_F(SheetHostTest, CallbackRecordsPagesAndResultsAndRefusesOtherHandles) {
  SheetHost host(SheetCaption(u"Card P", true));
  std::u16string title = u"First";
  PROPSHEETPAGEW first = Page(1, title.c_str());
  EXPECT_EQ(SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&first), 0), 1);
  title = u"changed";  // the host keeps its own copy of the title
  PROPSHEETPAGEW second = Page(2, u"Second");
  EXPECT_EQ(SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&second), 0), 2);
  EXPECT_EQ(SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, 0, 0), 0);
  EXPECT_EQ(SheetHost::Callback(host.Handle(), CPSFUNC_SET_RESULT, 0, CPSUI_OK), 1);
  EXPECT_EQ(SheetHost::Callback(host.Handle(), CPSFUNC_GET_PAGECOUNT, 0, 0), 2);
  // A second live host shows that results are routed by handle: the OK result lands only in host,
  // and other.Results() stays empty.
  SheetHost other(u"other");
  EXPECT_EQ(SheetHost::Callback(nullptr, CPSFUNC_SET_RESULT, 0, CPSUI_OK), 0);
  EXPECT_EQ(SheetHost::Callback(reinterpret_cast<HANDLE>(uintptr_t(0x1234)), CPSFUNC_GET_PAGECOUNT, 0, 0), 0);

  ASSERT_EQ(host.Pages().size(), 2u);
  EXPECT_EQ(host.Pages()[0].title, u"First");
  EXPECT_EQ(host.Pages()[1].Header().lParam, 2);
  EXPECT_EQ(host.Results(), std::vector<LRESULT>{CPSUI_OK});
  EXPECT_TRUE(other.Results().empty());
  // With the flag false the caption ends in " Properties". With true it ends in " Printing
  // Preferences", as the second test checks.
  EXPECT_EQ(SheetCaption(u"Card P", false), u"Card P Properties");
}

// Pages are created only when first shown. Page 0 opens first and page 2 is switched to; page 1 is
// never created. So OK applies to pages 0 and 2 only, in page order. F1 in the edit control and
// the Help button each log one help event on page 2, giving "help2" twice.
TEST_F(SheetHostTest, PagesAreCreatedWhenShownAndOkAppliesTheCreatedOnesInOrder) {
  SheetHost host(SheetCaption(u"Card P", true));
  const char16_t* titles[] = {u"A", u"B", u"C"};
  for (LPARAM i = 0; i < 3; ++i) {
    PROPSHEETPAGEW p = Page(i, titles[i]);
    SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&p), 0);
  }
  std::string caption;
  // The queued steps run once Run shows the sheet. The Do step reads the caption from the live
  // sheet window.
  vtest::UiScript script;
  script.Do([&](HWND sheet) { caption = vtest::TitleOf(sheet); })
      .SwitchPage(2)
      .Key(100, VK_F1)
      .SheetButton(PSBTN_HELP)
      .SheetButton(PSBTN_OK);
  EXPECT_EQ(host.Run(), CPSUI_OK);
  EXPECT_EQ(caption, "Card P Printing Preferences");
  EXPECT_EQ(events, (std::vector<std::string>{"create0", "active0", "create2", "active2", "help2", "help2", "apply0",
                                               "apply2"}));
}

TEST_F(SheetHostTest, CancelGivesCancelAndNoPagesNoSheet) {
  SheetHost host(u"x");
  // With no pages, Run returns -1 without showing a sheet. That is why the script is built only
  // afterwards: its Cancel step must reach the second Run. Cancel logs no apply event.
  EXPECT_EQ(host.Run(), -1);
  PROPSHEETPAGEW p = Page(0, u"A");
  SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&p), 0);
  vtest::UiScript script;
  script.SheetButton(PSBTN_CANCEL);
  EXPECT_EQ(host.Run(), CPSUI_CANCEL);
  EXPECT_EQ(events, (std::vector<std::string>{"create0", "active0"}));
}

// QueryInterface grants the helper and the driver-UI interfaces and refuses the class factory. The
// helper lists four features and exposes options that can be read, set and read back.
TEST(PrintCoreTest, AnswersBothInterfacesAndListsTheStandInFeatures) {
  PrintCore core;
  void* p = nullptr;
  ASSERT_EQ(core.Unknown()->QueryInterface(IID_IPrintCoreHelper, &p), S_OK);
  auto* helper = static_cast<IPrintCoreHelper*>(p);
  ASSERT_EQ(core.Unknown()->QueryInterface(IID_IPrintOemDriverUI, &p), S_OK);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(core.Unknown()->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  // Each successful QueryInterface adds one reference and the refused one adds none, giving 2. The
  // two Release calls below bring the shared count back to 0.
  EXPECT_EQ(core.References(), 2u);

  const char** list = nullptr;
  DWORD count = 0;
  ASSERT_EQ(helper->EnumFeatures(&list, &count), S_OK);
  ASSERT_EQ(count, 4u);
  EXPECT_STREQ(list[0], "RESDLL");
  EXPECT_STREQ(list[3], "ColorMode");
  ASSERT_EQ(helper->EnumOptions("Duplex", &list, &count), S_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_STREQ(list[2], "HORIZONTAL");
  EXPECT_EQ(helper->EnumOptions("duplex", &list, &count), E_INVALIDARG);  // keywords are exact

  const char* option = nullptr;
  // With a null devmode and size 0, GetOption still succeeds and reports the core's current
  // choice.
  ASSERT_EQ(helper->GetOption(nullptr, 0, "Orientation", &option), S_OK);
  EXPECT_STREQ(option, "PORTRAIT");
  const PRINT_FEATURE_OPTION pairs[] = {{"Orientation", "LANDSCAPE_CC90"}, {"Duplex", "VERTICAL"}};
  DWORD written = 0;
  // Both pairs are written, reported through written == 2. The following GetOption sees the new
  // orientation.
  EXPECT_EQ(helper->SetOptions(nullptr, 0, FALSE, pairs, 2, &written, nullptr), S_OK);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(helper->GetOption(nullptr, 0, "Orientation", &option), S_OK);
  EXPECT_STREQ(option, "LANDSCAPE_CC90");
  helper->Release();
  core.Unknown()->Release();
  EXPECT_EQ(core.References(), 0u);
}

// A failure key naming a feature ("EnumOptions:Duplex") fails only that feature, so ColorMode
// still succeeds. A key naming only the method ("GetOption") fails it for any feature. Calls are
// logged whether or not they fail.
TEST(PrintCoreTest, HooksFailCallsRecordPairsAndChangeTheCurrentDevMode) {
  PrintCore core;
  vtest::CoreHooks hooks;
  core.SetHooks(&hooks);
  DEVMODEW current{};
  core.SetCurrentDevMode(&current);
  hooks.failures["EnumOptions:Duplex"] = E_OUTOFMEMORY;
  hooks.failures["GetOption"] = E_FAIL;
  // Runs on the devmode handed to SetCurrentDevMode during SetOptions. Paper size 9 shows up in
  // current afterwards.
  hooks.changeDevMode = [](DEVMODEW* dm) { dm->dmPaperSize = 9; };

  const char** list = nullptr;
  DWORD count = 0;
  const char* option = nullptr;
  EXPECT_EQ(core.EnumOptions("Duplex", &list, &count), E_OUTOFMEMORY);
  EXPECT_EQ(core.EnumOptions("ColorMode", &list, &count), S_OK);
  EXPECT_EQ(core.GetOption(nullptr, 0, "ColorMode", &option), E_FAIL);
  const PRINT_FEATURE_OPTION pairs[] = {{"ColorMode", "Mono"}};
  EXPECT_EQ(core.SetOptions(nullptr, 0, FALSE, pairs, 1, nullptr, nullptr), S_OK);

  EXPECT_EQ(hooks.calls, (std::vector<std::string>{"EnumOptions:Duplex", "EnumOptions:ColorMode",
                                                    "GetOption:ColorMode", "SetOptions"}));
  ASSERT_EQ(hooks.setOptions.size(), 1u);
  EXPECT_EQ(hooks.setOptions[0], (vtest::CoreHooks::Pairs{{"ColorMode", "Mono"}}));
  EXPECT_EQ(current.dmPaperSize, 9);
  // Feature 3 is ColorMode, the fourth name listed in the previous test. Current index 1 is the
  // position of "Mono" among its options, so SetOptions updated the core's state even with a null
  // written pointer.
  EXPECT_EQ(core.Features()[3].current, 1u);
}

// The common UI module can be found by name only while a CommonUiModule object lives. Name lookup
// ignores case: upper case misses before the object exists, and lower case hits while it lives.
TEST(ModuleNamesTest, CommonUiStringsAreFoundByNameWhileTheModuleLives) {
  EXPECT_EQ(GetModuleHandleW(u"COMPSTUI.DLL"), nullptr);
  // A failed lookup also sets the last error, not just a null return.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  {
    CommonUiModule common;
    HMODULE m = GetModuleHandleW(u"compstui.dll");
    ASSERT_NE(m, nullptr);
    WCHAR text[64];
    // Each id must load exactly its text into the 64-character buffer.
    struct {
      UINT id;
      std::u16string text;
    } cases[] = {{64738, u"Orientation"}, {64745, u"Duplex"}, {64755, u"Rotated Landscape"}, {64769, u"Vertical"},
                 {64726, u"False"}};
    for (const auto& c : cases) {
      ASSERT_GT(LoadStringW(m, c.id, text, 64), 0) << c.id;
      EXPECT_EQ(std::u16string(text), c.text);
    }
    // An id with no string loads nothing and returns 0.
    EXPECT_EQ(LoadStringW(m, 64800, text, 64), 0);
  }
  // Once common goes out of scope, the name no longer resolves.
  EXPECT_EQ(GetModuleHandleW(u"COMPSTUI.DLL"), nullptr);
}

TEST(ModuleNamesTest, ALoadedModuleIsFoundByItsSystemName) {
  // A shared library loaded by path is registered under a system name ending in .dll. Lookup of
  // that name ignores case. FreeModule removes the registration.
  HMODULE rc = plat::LoadModule(std::filesystem::path(V350_TEST_BIN_DIR) / "libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(GetModuleHandleW(u"TavrolinRC.dll"), rc);
  EXPECT_EQ(GetModuleHandleW(u"TAVROLINRC.DLL"), rc);
  EXPECT_EQ(GetModuleHandleW(u"TavrolinRC"), nullptr);  // the mapped name only
  plat::FreeModule(rc);
  EXPECT_EQ(GetModuleHandleW(u"TavrolinRC.dll"), nullptr);
}

TEST(AddMonitorTest, RecordsTheMonitorAndCanBeMadeToFail) {
  plat::TempFolderGuard root("v350-monitor-");
  // V350_ROOT points the machine folders at the temporary folder. It must be set before
  // EnsureMachineFolders so the monitor list starts empty.
  ASSERT_EQ(::setenv("V350_ROOT", root.path().c_str(), 1), 0);
  ASSERT_TRUE(plat::EnsureMachineFolders());
  std::u16string name = u"QUARVELIN V350 TCP/IP Port Monitor", dll = u"TavrolinTCPPORTMON.dll",
                 env = u"Windows x64";
  MONITOR_INFO_2W info{name.data(), env.data(), dll.data()};
  // While a fault is set, AddMonitorW fails with that error and records nothing, as the empty list
  // below shows.
  plat::SetAddMonitorFault(ERROR_ACCESS_DENIED);
  EXPECT_FALSE(AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // A fault of 0 clears it, so the next add succeeds and lists exactly one monitor with the same
  // three strings.
  plat::SetAddMonitorFault(0);
  std::vector<plat::SpoolMonitor> monitors;
  ASSERT_TRUE(plat::ListSpoolMonitors(monitors));
  EXPECT_TRUE(monitors.empty());
  EXPECT_TRUE(AddMonitorW(nullptr, 2, reinterpret_cast<BYTE*>(&info)));
  ASSERT_TRUE(plat::ListSpoolMonitors(monitors));
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, name);
  EXPECT_EQ(monitors[0].environment, env);
  EXPECT_EQ(monitors[0].dll, dll);
  ::unsetenv("V350_ROOT");
}

}  // namespace

namespace {

// Creation fails for a resource id with no manifest and for a missing file, and succeeds for id 2
// in an existing module. Activations nest and are undone by single-use cookies. Releasing the
// context drops the live count by one and makes the handle unusable.
TEST(ActivationContextTest, ExistsForAModuleWithTheManifestAndCountsItsDepth) {
  const std::u16string rc = plat::Utf8ToUtf16((std::filesystem::path(V350_TEST_BIN_DIR) / "libTavrolinRC.so").string());
  ACTCTXW request{};
  request.cbSize = sizeof request;
  request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  request.lpSource = rc.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(3);
  EXPECT_EQ(CreateActCtxW(&request), INVALID_HANDLE_VALUE);  // no manifest 3
  const std::u16string missing = u"/nonexistent/libTavrolinRC.so";
  request.lpSource = missing.c_str();
  request.lpResourceName = MAKEINTRESOURCEW(2);
  EXPECT_EQ(CreateActCtxW(&request), INVALID_HANDLE_VALUE);
  request.lpSource = rc.c_str();
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  ULONG_PTR outer = 0, inner = 0;
  // Activating the same context twice nests it: each call returns its own cookie and raises the
  // depth, so the depth reads 2.
  ASSERT_TRUE(ActivateActCtx(context, &outer));
  ASSERT_TRUE(ActivateActCtx(context, &inner));
  EXPECT_EQ(plat::ActCtxDepth(context), 2);
  // Cookies are undone innermost first. A cookie that was already used is refused.
  EXPECT_TRUE(DeactivateActCtx(0, inner));
  EXPECT_FALSE(DeactivateActCtx(0, inner));  // a cookie is used once
  EXPECT_TRUE(DeactivateActCtx(0, outer));
  EXPECT_EQ(plat::ActCtxDepth(context), 0);
  // The count is taken just before the release, so the check stays relative to any other contexts
  // alive in the process.
  const size_t live = plat::LiveActCtxCount();
  ReleaseActCtx(context);
  EXPECT_EQ(plat::LiveActCtxCount(), live - 1);
  EXPECT_FALSE(ActivateActCtx(context, &outer));
}

// With no viewer present, HtmlHelpW returns null. It still records the owner, file and command,
// and appends exactly one log line naming the call and the help file.
TEST(HtmlHelpTest, RecordsTheCallAndLogsOneLineWithoutAViewer) {
  plat::TempFolderGuard folder("v350-help-");
  const std::string log = (folder.path() / "ui.log").string();
  ASSERT_EQ(::setenv("V350_UI_LOG", log.c_str(), 1), 0);
  // Clears calls left by earlier tests so the size check sees only this call.
  plat::ui::ClearHtmlHelpCalls();
  // The owner is an arbitrary value; it is only recorded and compared back unchanged.
  HWND owner = reinterpret_cast<HWND>(uintptr_t(0x10010));
  EXPECT_EQ(HtmlHelpW(owner, u"/drivers/x64/3/hv470hhe.chm", HH_DISPLAY_TOPIC, 0), nullptr);
  ::unsetenv("V350_UI_LOG");
  auto calls = plat::ui::HtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].owner, owner);
  EXPECT_EQ(calls[0].file, u"/drivers/x64/3/hv470hhe.chm");
  EXPECT_EQ(calls[0].command, HH_DISPLAY_TOPIC);
  std::ifstream in(log);
  std::string line, more;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_NE(line.find("htmlhelp"), std::string::npos);
  EXPECT_NE(line.find("hv470hhe.chm"), std::string::npos);
  EXPECT_FALSE(std::getline(in, more));
}

}  // namespace
