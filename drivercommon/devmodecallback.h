// The plug-ins' DevMode callback: size, defaults, conversion and the merge
// of the public and private parts of a DEVMODE.
#pragma once
#include "drivercommon/privatedevmode.h"
#include "platform/devmode.h"
#include "platform/hresult.h"

namespace dc {

// Carries a stored record over into `target`: with both of this signature,
// the smaller of the stored sizes (at most 29440 and `limit`) is copied and
// the header rewritten; otherwise `target` gets the defaults. The source is
// only read, never beyond its stored size. 1, or 0 for a null record.
INT ConvertPrivateDevMode(HANDLE printer, const PrivateDevMode* source, PrivateDevMode* target,
                          DWORD limit = kPrivateDevModeSize);

// Modes OEMDM_SIZE to OEMDM_MERGE. S_OK; E_FAIL with ERROR_INVALID_PARAMETER
// for a null block or another mode, with ERROR_INSUFFICIENT_BUFFER (private
// out untouched) when modes 2 to 4 get a cbBufSize below 29440.
HRESULT OemDevModeDispatch(DWORD mode, OEMDMPARAM* param);

}  // namespace dc
