// The driver version dialog on a queue of the stand-in machine.
#include <gtest/gtest.h>

#include <memory>

#include "platform/errors.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/winuser.h"
#include "testing/uifixture.h"
#include "testing/uitestkit.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace {

// Reads a control's text into a zeroed 300-unit buffer, so a missing or empty control gives an
// empty string and longer text is cut to 299 characters.
std::u16string Text(HWND dialog, int id) {
  WCHAR text[300] = {};
  GetDlgItemTextW(dialog, id, text, 300);
  return text;
}

TEST(DriverVersionDialog, ShowsThePrinterTheDriverAndItsVersion) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.ok());
  HMODULE resources = plat::LoadModule(machine.DriverFolder() / "libTavrolinRC.so");
  ASSERT_NE(resources, nullptr);
  HMODULE saved = ui::Module().resources;
  ui::Module().resources = resources;

  struct Case {
    uint64_t version;
    bool open;
    std::u16string shown;
  } cases[] = {{uint64_t(1) << 48 | uint64_t(2) << 32 | 3 << 16 | 4, true, u"Version: 1.2.3.4\n"},
               {plat::kDefaultDriverVersion, true, u"Version: 2.120.0.0\n"},
               {0, false, u"Version: "}};
  const std::u16string name = u"A card printer with a queue name of 44 chars";
  ASSERT_TRUE(machine.AddPrinter(name));
  for (const Case& c : cases) {
    plat::SpoolPrinter p;
    ASSERT_TRUE(plat::ReadSpoolPrinter(name, p));
    // The version goes into the spooler's record of the queue, which is where the dialog reads it
    // back through the printer handle.
    p.driverVersion = c.version;
    ASSERT_TRUE(plat::UpdateSpoolPrinter(p));
    auto ctx = std::make_unique<ui::PageContext>();
    plat::CopyBounded(ctx->printerName, name);
    plat::CopyBounded(ctx->driverName, u"V350 Card Driver");
    if (c.open) {
      ASSERT_TRUE(OpenPrinterW(name.c_str(), &ctx->hPrinter, nullptr));
    }

    std::u16string title, driver, version, ok;
    // The steps run once the dialog is up: the Do step copies the texts out, then the click on OK
    // closes the dialog so that DialogBoxIndirectParamW returns.
    vtest::UiScript script;
    script.Do([&](HWND d) {
      title = plat::Utf8ToUtf16(vtest::TitleOf(d));
      driver = Text(d, 1265);
      version = Text(d, 1266);
      ok = Text(d, IDOK);
    });
    script.Click(IDOK);
    HRSRC found = FindResourceW(resources, MAKEINTRESOURCEW(1151), RT_DIALOG);
    ASSERT_NE(found, nullptr);
    const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(resources, found)));
    // Closing with OK still makes this dialog end with 0.
    EXPECT_EQ(DialogBoxIndirectParamW(static_cast<HINSTANCE>(resources), dialog, nullptr, ui::DriverVersionDialog,
                                      reinterpret_cast<LPARAM>(ctx.get())),
              0);
    EXPECT_EQ(title, name + u" Driver Version");
    EXPECT_EQ(driver, u"V350 Card Driver Printer Driver");
    EXPECT_EQ(version, c.shown);
    EXPECT_EQ(ok, u"OK");
    if (ctx->hPrinter) ClosePrinter(ctx->hPrinter);
  }
  ui::Module().resources = saved;
  plat::FreeModule(resources);
}

TEST(PrinterDriver, LevelSixCarriesTheQueuesVersion) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card"));
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Card", &printer, nullptr));
  DWORD needed = 0;
  // Asking with no buffer fails and reports the size needed in needed.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 6, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // The size is rounded up to whole 8-byte elements so the 64-bit dwlDriverVersion stays aligned;
  // for example, 13 bytes needed gives 2 elements, which is 16 bytes.
  std::vector<uint64_t> buffer((needed + 7) / 8);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 6, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
  const auto* info = reinterpret_cast<const DRIVER_INFO_6W*>(buffer.data());
  EXPECT_EQ(info->dwlDriverVersion, plat::kDefaultDriverVersion);
  EXPECT_EQ(std::u16string(info->pName), u"V350 Card Driver");
  // This machine refuses level 2, and also refuses any named environment even at level 6.
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 2, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
  EXPECT_FALSE(GetPrinterDriverW(printer, u"Windows x64", 6, reinterpret_cast<BYTE*>(buffer.data()), needed, &needed));
  ClosePrinter(printer);
}

}  // namespace
