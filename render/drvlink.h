// The driver common library's status query and DevMode answer as the
// plug-in calls them.
#pragma once
#include "drivercommon/privatedevmode.h"
#include "platform/com.h"

namespace render {

// 1 when the printer's values were taken into the copies, else 0 or -1.
// The printer is named whole by `printerName`.
INT QueryStatus(dc::PrivateDevMode* record, DEVMODEW* publicRecord, HANDLE printer, const WCHAR* printerName);
HRESULT DevModeDispatch(DWORD mode, OEMDMPARAM* param);

}  // namespace render

namespace render {
// Tests put a printer's answer in place of the status query.
using StatusQueryFn = INT (*)(dc::PrivateDevMode*, DEVMODEW*, HANDLE, const WCHAR*);
void SetStatusQuery(StatusQueryFn query);
}  // namespace render
