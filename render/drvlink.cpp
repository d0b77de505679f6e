#include "render/drvlink.h"

namespace render {

// Until the status query lands the printer cannot be queried.
INT QueryStatus(dc::PrivateDevMode*, DEVMODEW*, HANDLE, const WCHAR*) { return 0; }

HRESULT DevModeDispatch(DWORD, OEMDMPARAM*) { return E_NOTIMPL; }

}  // namespace render
