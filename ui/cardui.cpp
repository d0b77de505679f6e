/*
 * Implements the plug-in object the printing core calls. Most entry points forward to free
 * functions that share the object's one SheetState, so the object itself keeps only the two core
 * interfaces and that state. PublishDriverInterface has to run before the sheets can use the core
 * helper. Each interface is queried once and held until the destructor releases it; the destructor
 * then clears the feature collection and frees the sheet context.
 */
#include "ui/cardui.h"

#include <cstring>

#include "drivercommon/devmodecallback.h"
#include "drivercommon/privatedevmode.h"
#include "platform/errors.h"
#include "platform/ui/commctrl.h"

namespace ui {

CCardUI::CCardUI() {
  PageActivation activation;
  // Registers common-control window classes when each object is built, before any of its pages can
  // be created.
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), 0xFF};
  InitCommonControlsEx(&init);
}

CCardUI::~CCardUI() {
  if (sheets_.coreHelper) sheets_.coreHelper->Release();
  if (driverUI_) driverUI_->Release();
  sheets_.features.Clear();
  FreeSheetContext(sheets_);
}

HRESULT CCardUI::GetInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed) {
  DWORD value = 0;
  switch (mode) {
    case OEMGI_GETSIGNATURE: value = dc::kPrivateDevModeSignature; break;
    case OEMGI_GETVERSION: value = dc::kPrivateDevModeVersion; break;
    case OEMGI_GETREQUESTEDHELPERINTERFACES: value = OEMPUBLISH_IPRINTCOREHELPER; break;
    // Unknown modes null `needed` so they share the invalid-parameter failure below with a
    // caller's null pointer.
    default: needed = nullptr; break;
  }
  if (!needed) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  *needed = sizeof value;
  // `*needed` is set before the size check, so a caller with a small or null buffer still learns
  // that 4 bytes are needed.
  if (!buffer || size < sizeof value) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  std::memcpy(buffer, &value, sizeof value);
  return S_OK;
}

HRESULT CCardUI::DevMode(DWORD mode, OEMDMPARAM* param) { return dc::OemDevModeDispatch(mode, param); }

HRESULT CCardUI::PublishDriverInterface(IUnknown* core) {
  if (!core) return E_FAIL;
  HRESULT first = S_OK;
  if (!sheets_.coreHelper) {
    void* helper = nullptr;
    // The helper is queried only while none is held; later calls keep the first one.
    if (SUCCEEDED(core->QueryInterface(IID_IPrintCoreHelper, &helper)) && helper) {
      sheets_.coreHelper = static_cast<IPrintCoreHelper*>(helper);
    } else {
      first = E_FAIL;
    }
  }
  // The result mixes both queries. When the driver UI is already held, a failed helper query gives
  // E_FAIL. When the driver UI is obtained now, its own result is returned, even after a failed
  // helper query.
  if (driverUI_) return first;
  void* driverUI = nullptr;
  const HRESULT hr = core->QueryInterface(IID_IPrintOemDriverUI, &driverUI);
  if (FAILED(hr) || !driverUI) return E_FAIL;
  driverUI_ = static_cast<IPrintOemDriverUI*>(driverUI);
  return hr;
}

HRESULT CCardUI::DocumentPropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  return DocumentSheet(sheets_, info, lParam);
}

HRESULT CCardUI::DevicePropertySheets(PROPSHEETUI_INFO* info, LPARAM lParam) {
  return DeviceSheet(sheets_, info, lParam);
}

HRESULT CCardUI::DeviceCapabilities(OEMUIOBJ*, HANDLE, WCHAR*, WORD capability, void* output, DEVMODEW*, void*,
                                    DWORD coreResult, DWORD* result) {
  return ui::DeviceCapabilities(capability, output, coreResult, result);
}

HRESULT CCardUI::PrinterEvent(WCHAR*, INT event, DWORD, LPARAM) { return ui::PrinterEvent(event); }

HRESULT CCardUI::DriverEvent(DWORD event, DWORD, BYTE*, LPARAM) { return ui::DriverEvent(event); }

}  // namespace ui
