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
