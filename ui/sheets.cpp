/*
 * Builds the two property sheets the printing core asks for: the document sheet with five pages
 * and the device sheet with its Utility page. Each call brings a PROPSHEETUI_INFO and a reason.
 * BeginReason answers the header, destroy, set-result and unknown reasons the same way for both
 * sheets. Only INIT goes on to fill the one PageContext the SheetState owns and to add the pages,
 * each with that context as its lParam. The context is made once, refilled on every INIT, and
 * freed with its lock on DESTROY.
 */
#include "ui/sheets.h"

#include <cstring>

#include "drivercommon/debuglog.h"
#include "drivercommon/publicsettings.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "ui/cardpage.h"
#include "ui/cardui.h"
#include "ui/encodingpage.h"
#include "ui/graphicspage.h"
#include "ui/maintenance.h"

namespace ui {

namespace {

constexpr WCHAR kInfoHeaderTitle[] = u"OEM UI Page";

// Fills the parts both sheets share: DEVMODEs, printer, the flags and names.
void FillContext(PageContext* ctx, OEMUIPSPARAM* param) {
  // Each context gets its own copy of the field table, which is what the field lookups read.
  std::memcpy(ctx->fieldTable, kDevModeFields, sizeof ctx->fieldTable);
  ctx->psParam = param;
  ctx->publicDM = param->pPublicDM;
  ctx->privateDM = static_cast<dc::PrivateDevMode*>(param->pOEMDM);
  ctx->hPrinter = param->hPrinter;
  // Until a page is activated, the side rule treats page 0 like page 2.
  ctx->pageNumber = 0;

  DWORD needed = 0;
  // The first call only asks for the size; the second runs only when the block can hold the fixed
  // structure.
  GetPrinterW(param->hPrinter, 4, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_4W)) {
    std::vector<BYTE> block(needed);
    if (GetPrinterW(param->hPrinter, 4, block.data(), needed, &needed)) {
      PRINTER_INFO_4W info;
      // Only the fixed part is copied out, and its strings still point into `block`, which is
      // freed at scope end; only Attributes is used.
      std::memcpy(&info, block.data(), sizeof info);
      // When the query fails, isConnection keeps its earlier value, zero in a new context.
      ctx->isConnection = (info.Attributes & PRINTER_ATTRIBUTE_NETWORK) != 0;
    }
  }
  ctx->noPermission = (param->dwFlags & DM_NOPERMISSION) != 0;

  // Names are read to at most 259 characters. Without printer info the printer name stays as it
  // was, empty on a first fill, and ApplySettings then falls back to dmDeviceName.
  if (dc::PrinterInfo2Ptr info = dc::GetPrinterInfo2(param->hPrinter)) {
    plat::CopyBounded(ctx->driverName, plat::ViewOf(info->pDriverName, 259));
    plat::CopyBounded(ctx->printerName, plat::ViewOf(info->pPrinterName, 259));
  } else {
    plat::CopyBounded(ctx->driverName, kDefaultDriverName);
  }
}

bool AddPage(PageContext* ctx, const PropertyPageRow& row, DWORD flags, HANDLE sheet, PFNCOMPROPSHEET callback) {
  PROPSHEETPAGEW page{};
  page.dwSize = sizeof page;
  page.dwFlags = flags;
  page.hInstance = Module().resources;
  // Without the resource library no page can be made: the caller learns why.
  if (!page.hInstance)
    plat::SetFileProblem("cannot load", Module().folder / plat::ModuleFileName("TavrolinRC.dll"),
                         Module().resourcesFault);
  // The page is still built and handed to the callback when the resource library is missing.
  page.pszTemplate = MAKEINTRESOURCEW(row.templateId);
  page.pszTitle = row.title;
  page.pfnDlgProc = row.dialogProc;
  page.lParam = reinterpret_cast<LPARAM>(ctx);
  const HANDLE context = GetPageActivationContext();
  // When a page activation context exists, the page runs under it.
  if (context != INVALID_HANDLE_VALUE) {
    page.dwFlags |= PSP_USEFUSIONCONTEXT;
    page.hActCtx = context;
  }
  // True when the callback returns a positive value; neither sheet looks at the result.
  return callback(sheet, CPSFUNC_ADD_PROPSHEETPAGEW, reinterpret_cast<LPARAM>(&page), 0) > 0;
}

HRESULT CheckInfo(const PROPSHEETUI_INFO* info) {
  // Only the exact structure version is accepted.
  if (info && info->Version == PROPSHEETUI_INFO_VERSION) return S_OK;
  SetLastError(ERROR_INVALID_PARAMETER);
  return E_FAIL;
}

// The reasons both sheets answer alike; false for INIT.
bool OtherReason(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam) {
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: return false;
    case PROPSHEETUI_REASON_DESTROY:
      FreeSheetContext(state);
      info->Result = 1;
      return true;
    case PROPSHEETUI_REASON_SET_RESULT: {
      const auto* result = reinterpret_cast<const SETRESULT_INFO*>(lParam);
      // A missing SETRESULT_INFO answers 0.
      info->Result = result ? ULONG_PTR(result->Result) : 0;
      return true;
    }
    default: info->Result = 0; return true;
  }
}

}  // namespace

void FreeSheetContext(SheetState& state) {
  // The lock is deleted only if it was initialized; deleting a null context does nothing.
  if (state.context && state.context->lockReady) DeleteCriticalSection(&state.context->lock);
  delete state.context;
  state.context = nullptr;
}

// GraphicsPage<2> and GraphicsPage<3> carry the page numbers the side rule expects. The doubled
// ampersand shows as a single "&" in the tab.
const PropertyPageRow kDocumentPages[kDocumentPageCount] = {
    {1107, 100, u"Card && Ribbon", CardRibbonPage}, {1108, 101, u"Graphics", GraphicsPage<2>},
    {1142, 102, u"Graphics(Back)", GraphicsPage<3>}, {1255, 0, u"Encoding", EncodingPage},
    {1133, 104, u"Maintenance", MaintenancePage},
};
const PropertyPageRow kDevicePage = {1140, 105, u"Utility", UtilityPage};

namespace {

// The reasons both sheets share: S_FALSE when handled, S_OK with the
// sheet's OEMUIPSPARAM for INIT, E_FAIL for a bad block.
HRESULT BeginReason(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam, const WCHAR* headerTitle,
                    OEMUIPSPARAM** param) {
  if (FAILED(CheckInfo(info))) return E_FAIL;
  if (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER) {
    auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
    // Only the document sheet gives a header title; the device sheet passes nullptr.
    if (header && headerTitle) header->pTitle = const_cast<WCHAR*>(headerTitle);
    info->Result = 1;
    return S_FALSE;
  }
  if (OtherReason(state, info, lParam)) return S_FALSE;
  *param = reinterpret_cast<OEMUIPSPARAM*>(info->lParamInit);
  if (!*param || !info->pfnComPropSheet) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  state.psParam = *param;
  return S_OK;
}

// The sheet's context, made once.
PageContext* ContextOf(SheetState& state) {
  // A failed allocation leaves the state without a context, and INIT answers E_OUTOFMEMORY.
  if (!state.context) state.context = new (std::nothrow) PageContext{};
  return state.context;
}

}  // namespace

HRESULT DocumentSheet(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam) {
  OEMUIPSPARAM* param = nullptr;
  const HRESULT begun = BeginReason(state, info, lParam, kInfoHeaderTitle, &param);
  // Reasons answered in BeginReason return S_OK to the core.
  if (begun != S_OK) return begun == S_FALSE ? S_OK : begun;
  dc::DeleteDebugLog();
  PageContext* ctx = ContextOf(state);
  if (!ctx) return E_OUTOFMEMORY;
  if (param->pPublicDM) dc::CheckFormAvailable(param->hPrinter, param->pPublicDM);
  ctx->poemuiobj = param->poemuiobj;
  ctx->coreHelper = state.coreHelper;
  ctx->oemHeap = param->hOEMHeap;
  FillContext(ctx, param);
  // The lock is initialized once per context; later INITs reuse it.
  if (!ctx->lockReady) {
    InitializeCriticalSection(&ctx->lock);
    ctx->lockReady = TRUE;
  }
  // The features are linked only when Acquire succeeded with a core helper.
  if (state.coreHelper && SUCCEEDED(state.features.Acquire(param->hOEMHeap, state.coreHelper)))
    ctx->features = &state.features;
  ctx->hComPropSheet = info->hComPropSheet;
  ctx->pfnComPropSheet = info->pfnComPropSheet;
  for (const PropertyPageRow& row : kDocumentPages)
    AddPage(ctx, row, PSP_USETITLE | PSP_USEICONID, info->hComPropSheet, info->pfnComPropSheet);
  info->Result = 1;
  return S_OK;
}

HRESULT DeviceSheet(SheetState& state, PROPSHEETUI_INFO* info, LPARAM lParam) {
  OEMUIPSPARAM* param = nullptr;
  const HRESULT begun = BeginReason(state, info, lParam, nullptr, &param);
  if (begun != S_OK) return begun == S_FALSE ? S_OK : begun;
  // The device sheet acquires the features, but the result is ignored and ctx->features is never
  // set.
  if (state.coreHelper) state.features.Acquire(param->hOEMHeap, state.coreHelper);
  PageContext* ctx = ContextOf(state);
  if (!ctx) return E_OUTOFMEMORY;
  FillContext(ctx, param);
  // For a connection to another computer's printer, AutoRbCheck is cleared in the private record.
  if (ctx->isConnection && ctx->privateDM) ctx->privateDM->AutoRbCheck = 0;
  ctx->hComPropSheet = info->hComPropSheet;
  ctx->pfnComPropSheet = info->pfnComPropSheet;
  info->UserData = reinterpret_cast<ULONG_PTR>(ctx);
  // Only the device page asks for a Help button.
  AddPage(ctx, kDevicePage, PSP_USETITLE | PSP_USEICONID | PSP_HASHELP, info->hComPropSheet, info->pfnComPropSheet);
  info->Result = 1;
  return S_OK;
}

}  // namespace ui
