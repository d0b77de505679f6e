// The printing core's property-sheet host: the sheet callback a UI plug-in
// adds its pages through (CPSFUNC_ADD_PROPSHEETPAGEW) and tells its result
// to (CPSFUNC_SET_RESULT), and the modal sheet of the pages added, run by
// the dialog model's property sheet: pages are created when first shown,
// OK and Apply send PSN_APPLY to the created pages in order, Help and F1
// PSN_HELP to the current page.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/unidrv/printoemui.h"

namespace plat::unidrv {

class SheetHost {
 public:
  // caption: the sheet's title bar.
  explicit SheetHost(std::u16string caption);
  ~SheetHost();
  SheetHost(const SheetHost&) = delete;
  SheetHost& operator=(const SheetHost&) = delete;

  // What the plug-in's PROPSHEETUI_INFO carries.
  HANDLE Handle() const { return handle_; }
  static LONG_PTR Callback(HANDLE sheet, UINT function, LPARAM lParam1, LPARAM lParam2);

  struct Page {
    std::vector<BYTE> record;  // the caller's dwSize bytes
    std::u16string title;      // empty for a resource-id title
    const PROPSHEETPAGEW& Header() const { return *reinterpret_cast<const PROPSHEETPAGEW*>(record.data()); }
  };
  const std::vector<Page>& Pages() const { return pages_; }
  // Every function the callback was asked for, in order.
  const std::vector<UINT>& Calls() const { return calls_; }
  // The results told with CPSFUNC_SET_RESULT, in order.
  const std::vector<LRESULT>& Results() const { return results_; }

  // Runs the sheet of the pages added, modal on this thread: CPSUI_OK when
  // it was applied (OK, or Apply before Cancel), else CPSUI_CANCEL; -1 when
  // it could not be shown (no page, a missing template).
  LRESULT Run(HWND owner = nullptr);
  // The sheet's window while it runs, else nullptr.
  HWND Window() const { return window_; }

 private:
  LONG_PTR Handle(UINT function, LPARAM lParam1, LPARAM lParam2);

  HANDLE handle_;
  std::u16string caption_;
  std::vector<Page> pages_;
  std::vector<UINT> calls_;
  std::vector<LRESULT> results_;
  HWND window_ = nullptr;
};

// The sheet's title for a printer: "<printer> Printing Preferences" (the
// document sheet) or "<printer> Properties" (the device sheet).
std::u16string SheetCaption(std::u16string_view printer, bool documentSheet);

// While one lives, "COMPSTUI.DLL" is a module of the process (found by
// GetModuleHandleW) with the common property-sheet UI's string table.
class CommonUiModule {
 public:
  CommonUiModule();
  ~CommonUiModule();
  CommonUiModule(const CommonUiModule&) = delete;
  CommonUiModule& operator=(const CommonUiModule&) = delete;
  HMODULE Module() const;
};

}  // namespace plat::unidrv
