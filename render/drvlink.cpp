/*
 * Sends the status query to the function installed with SetStatusQuery when one is set, otherwise
 * to the driver common library, and passes DevMode calls straight to that library.
 */
#include "render/drvlink.h"

#include "drivercommon/devmodecallback.h"
#include "drivercommon/printerstatus.h"

namespace render {
namespace {
StatusQueryFn g_query = nullptr;
}  // namespace

void SetStatusQuery(StatusQueryFn query) { g_query = query; }

INT QueryStatus(dc::PrivateDevMode* record, DEVMODEW* publicRecord, HANDLE printer, const WCHAR* printerName) {
  if (g_query) return g_query(record, publicRecord, printer, printerName);
  return dc::QueryPrinterStatus(record, publicRecord, printer, printerName);
}

HRESULT DevModeDispatch(DWORD mode, OEMDMPARAM* param) { return dc::OemDevModeDispatch(mode, param); }

}  // namespace render
