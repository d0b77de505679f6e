// The printing core's own page of the document sheet, beside the plug-in's:
// "Advanced", with the print quality the queue offers (the resolutions the
// device reports), kept in dmPrintQuality and dmYResolution of the sheet's
// public DEVMODE.
#pragma once
#include <string>
#include <vector>

#include "platform/devmode.h"
#include "platform/ui/prsht.h"

namespace plat::unidrv {

inline constexpr int kPrintQualityList = 1001;
inline constexpr char16_t kQualityPageTitle[] = u"Advanced";

// "600 x 600 dots per inch".
std::u16string PrintQualityText(LONG x, LONG y);

// The page's record for the sheet host; the page edits `devmode` in place.
class QualityPage {
 public:
  QualityPage(std::u16string printer, DEVMODEW* devmode) : printer_(std::move(printer)), devmode_(devmode) {}
  PROPSHEETPAGEW Record();

 private:
  static INT_PTR Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
  void Fill(HWND page);
  void Choose(HWND page);

  std::u16string printer_;
  DEVMODEW* devmode_;
  std::vector<LONG> pairs_;  // horizontal, vertical dpi
};

}  // namespace plat::unidrv
