// The Maintenance page's tiles with real windows: the hand over a tile and a
// click on it reaching the page's own handler, which opens its dialog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/uifixture.h"
#include "ui/maintenance.h"
#include "ui/module.h"
#include "ui/settings.h"

namespace {

// The page shown on its own, on a thread with a message loop, for a queue
// of the machine.
class PageThread {
 public:
  // Copies a dialog template from the module's resources and shows it as a page on a thread of its
  // own; if the resource is not found, no thread starts, page() stays null and the destructor
  // returns at once.
  PageThread(HMODULE resources, ui::PageContext* ctx) {
    HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(1133), RT_DIALOG);
    if (!found) return;
    tpl_ = *static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(resources, found)));
    // Dropping WS_CHILD for WS_POPUP | WS_VISIBLE lets the page stand as a top-level window
    // without a sheet to hold it.
    tpl_.style = (tpl_.style & ~WS_CHILD) | WS_POPUP | WS_VISIBLE;
    thread_ = std::thread([this, resources, ctx] {
      thread_id_ = GetCurrentThreadId();
      PROPSHEETPAGEW sheetPage{};
      sheetPage.dwSize = sizeof sheetPage;
      // The page procedure gets this PROPSHEETPAGEW with the context in lParam, as a property
      // sheet would hand it over.
      sheetPage.lParam = LPARAM(ctx);
      HWND page = CreateDialogIndirectParamW(static_cast<HINSTANCE>(resources), &tpl_, nullptr, ui::MaintenancePage,
                                             LPARAM(&sheetPage));
      if (page) ShowWindow(page, SW_SHOW);
      page_ = page;
      // Set after page_, and even when creation failed, so the constructor's wait ends and page()
      // then reads null.
      made_ = true;
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      if (IsWindow(page)) DestroyWindow(page);
    });
    Eventually([this] { return made_.load(); });
  }
  ~PageThread() {
    if (!thread_.joinable()) return;
    // thread_id_ is stored before made_, so once made_ is true the WM_QUIT below reaches the right
    // thread.
    Eventually([this] { return made_.load(); });
    // WM_QUIT makes GetMessageW return zero, which ends the loop, so the thread destroys the page
    // and can be joined.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND page() const { return page_; }

 private:
  plat::ui::DialogTemplate tpl_{};
  std::thread thread_;
  std::atomic<DWORD> thread_id_{0};
  std::atomic<HWND> page_{nullptr};
  std::atomic<bool> made_{false};
};

TEST_F(Xvfb, AMaintenanceTileShowsTheHandAndItsClickReachesThePage) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.ok());
  ASSERT_TRUE(machine.AddPrinter(u"Card"));
  HMODULE rc = plat::LoadModule(machine.DriverFolder() / "libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  ui::ModuleState& module = ui::Module();
  const HMODULE savedResources = module.resources;
  const auto savedFolder = module.folder;
  // The module's resources and folder point at the machine's for the page, and are put back after
  // the block.
  module.resources = rc;
  module.folder = machine.DriverFolder();
  auto record = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW publicDM{};
  dc::DefaultPrivateDevMode(nullptr, record.get());
  dc::DefaultPublicDevMode(nullptr, &publicDM);
  auto ctx = std::make_unique<ui::PageContext>();
  ctx->privateDM = record.get();
  ctx->publicDM = &publicDM;
  std::memcpy(ctx->fieldTable, ui::kDevModeFields, sizeof ctx->fieldTable);
  plat::CopyBounded(ctx->printerName, u"Card");
  {
    PageThread thread(rc, ctx.get());
    HWND page = thread.page();
    ASSERT_NE(page, nullptr);
    HWND tile = GetDlgItem(page, 1295);  // the print test's
    RECT r{};
    GetWindowRect(tile, &r);
    // The centre in the tile's own coordinates, e.g. a 90 by 40 rectangle gives "45 20".
    const std::string centre = std::to_string((r.right - r.left) / 2) + " " + std::to_string((r.bottom - r.top) / 2);
    ASSERT_TRUE(Eventually([&] { return Input(tile, "focus") == "0"; }));  // shown
    EXPECT_EQ(Input(tile, "move", centre), "ok");
    EXPECT_TRUE(Eventually([&] { return Input(page, "cursor") == "hand"; }));
    // Point 1,1 of the page lies off the tile, so the cursor returns to the arrow.
    EXPECT_EQ(Input(page, "move", "1 1"), "ok");
    EXPECT_TRUE(Eventually([&] { return Input(page, "cursor") == "arrow"; }));
    EXPECT_EQ(Input(tile, "clickat", centre), "ok");
    HWND dialog = nullptr;
    EXPECT_TRUE(Eventually([&] { return (dialog = FindWindowW(nullptr, u"Print Test")) != nullptr; }));
    if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(dialog); }));
  }
  module.resources = savedResources;
  module.folder = savedFolder;
  plat::FreeModule(rc);
}

}  // namespace
