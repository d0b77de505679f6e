// What the graphics page hands the dialogs it opens, for their tests: the
// resource library loaded as the plug-in loads it, a sheet's context over a
// private record of its own (simplex, the "Graphics" page, printer "Card
// Printer") with its dialog record, and a 2112 x 1324 monochrome card bitmap
// such as a user browses.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/uiquery.h"
#include "testing/bmpwriter.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace vtest {

inline constexpr char16_t kSideDialogPrinter[] = u"Card Printer";

inline std::vector<uint32_t> Filled(int w, int h, uint32_t v) {
  return std::vector<uint32_t>(size_t(w) * size_t(h), v);
}

class SideDialogTest : public ::testing::Test {
 protected:
  explicit SideDialogTest(const char* tempPrefix) : temp_(tempPrefix) {}
  void SetUp() override {
    ui::ModuleState& m = ui::Module();
    if (!m.resources) {
      m.folder = V350_TEST_BIN_DIR;
      m.resources = plat::LoadModule(m.folder / plat::ModuleFileName("TavrolinRC.dll"));
    }
    ASSERT_NE(m.resources, nullptr);
    ASSERT_TRUE(temp_.ok());
    std::memcpy(ctx_->fieldTable, ui::kDevModeFields, sizeof ctx_->fieldTable);
    ctx_->privateDM = record_.get();
    ctx_->publicDM = &dm_;
    ctx_->pageNumber = 2;
    plat::CopyBounded(ctx_->printerName, kSideDialogPrinter);
    dm_.dmDuplex = DMDUP_SIMPLEX;
    dialog_.ctx = ctx_.get();
    mono_ = temp_.path() / "mono.bmp";
    BmpOptions mono;
    mono.Bits = 1;
    mono.Palette = {0x000000, 0xFFFFFF};
    ASSERT_TRUE(WriteBmp(mono_, 2112, 1324, Filled(2112, 1324, 0), mono));
  }
  std::vector<BYTE> Bytes() const {
    const auto* p = reinterpret_cast<const BYTE*>(record_.get());
    return std::vector<BYTE>(p, p + sizeof *record_);
  }
  static std::u16string Text(HWND dialog, int id) {
    WCHAR text[300] = {};
    GetWindowTextW(plat::ui::FindControl(dialog, id), text, 300);
    return text;
  }

  plat::TempFolderGuard temp_;
  std::filesystem::path mono_;
  std::unique_ptr<dc::PrivateDevMode> record_ = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW dm_{};
  std::unique_ptr<ui::PageContext> ctx_ = std::make_unique<ui::PageContext>();
  ui::PageDialogRecord dialog_{};
};

}  // namespace vtest
