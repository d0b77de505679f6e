// The UI plug-in object: IPrintOemUI2 for the printing core.
#pragma once
#include "platform/comobject.h"
#include "platform/unidrv/printoemui.h"
#include "ui/features.h"
#include "ui/module.h"
#include "ui/settings.h"

namespace ui {

// What the sheets of one object share.
struct SheetState {
  // A counted reference taken in PublishDriverInterface and released by the CCardUI destructor; it
  // stays null until then.
  IPrintCoreHelper* coreHelper = nullptr;
  // Cleared by the CCardUI destructor before the sheet context is freed.
  FeatureCollection features;
  OEMUIPSPARAM* psParam = nullptr;  // of the open sheet
  PageContext* context = nullptr;
};

// Frees the sheet's context (at DESTROY, or with the object).
void FreeSheetContext(SheetState& state);
// Both sheet entry points work on the object's single SheetState, so a document sheet and a device
// sheet share its helper, features and context.
HRESULT DocumentSheet(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam);
HRESULT DeviceSheet(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam);

// The free functions behind the object's methods of the same names. They receive only the
// arguments those methods pass on; the rest are dropped.
HRESULT DeviceCapabilities(WORD capability, void* output, DWORD coreResult, DWORD* result);
HRESULT DriverEvent(DWORD event);
HRESULT PrinterEvent(INT event);

class CCardUI final : public plat::ComObject<IPrintOemUI2, IID_IPrintOemUI2> {
 public:
  CCardUI();
  ~CCardUI() override;

  HRESULT GetInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed) override;
  HRESULT DevMode(DWORD mode, OEMDMPARAM* param) override;
  HRESULT PublishDriverInterface(IUnknown* core) override;
  // Answers S_OK without touching its parameters, as HideStandardUI does. DocumentEvent answers
  // S_FALSE and the other unused methods answer E_NOTIMPL.
  HRESULT CommonUIProp(DWORD, OEMCUIPPARAM*) override { return S_OK; }
  HRESULT DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) override;
  HRESULT DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) override;
  HRESULT DevQueryPrintEx(OEMUIOBJ*, DEVQUERYPRINT_INFO*, DEVMODEW*, void*) override { return E_NOTIMPL; }
  HRESULT DeviceCapabilities(OEMUIOBJ* poemuiobj, HANDLE hPrinter, WCHAR* deviceName, WORD capability, void* output,
                             DEVMODEW* publicDM, void* oemDM, DWORD coreResult, DWORD* result) override;
  HRESULT UpgradePrinter(DWORD, BYTE*) override { return E_NOTIMPL; }
  HRESULT PrinterEvent(WCHAR* printerName, INT event, DWORD flags, LPARAM lParam) override;
  HRESULT DriverEvent(DWORD event, DWORD level, BYTE* driverInfo, LPARAM lParam) override;
  HRESULT QueryColorProfile(HANDLE, OEMUIOBJ*, DEVMODEW*, void*, ULONG, void*, ULONG*, ULONG*) override {
    return E_NOTIMPL;
  }
  HRESULT FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT UpdateExternalFonts(HANDLE, HANDLE, WCHAR*) override { return E_NOTIMPL; }
  HRESULT QueryJobAttributes(HANDLE, DEVMODEW*, DWORD, BYTE*) override { return E_NOTIMPL; }
  HRESULT HideStandardUI(DWORD) override { return S_OK; }
  HRESULT DocumentEvent(HANDLE, HDC, INT, ULONG, void*, ULONG, void*, INT*) override { return S_FALSE; }

 private:
  // Declared first, so it is constructed before the other members and destroyed after them.
  plat::ComModule::Presence presence_{Module().com};
  // Queried at most once, in PublishDriverInterface, and released in the destructor.
  IPrintOemDriverUI* driverUI_ = nullptr;
  SheetState sheets_;
};

}  // namespace ui
