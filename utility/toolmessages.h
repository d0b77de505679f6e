// The tool's own message texts and the box every worker shows.
#pragma once
#include "platform/ending.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/winuser.h"

namespace utility {

inline constexpr char16_t kConnectionLost[] =
    u"The connection is interrupted. Check the cable and printer, then try again later. ";
inline constexpr char16_t kInterfaceBusy[] = u"The printer's interface is busy.";
inline constexpr char16_t kPrinterNotBack[] =
    u"The printer's interface config is changed or the printer is power down. Retry again after reconfigure the "
    u"interface or power on the printer.";

// An "Error" box with the error icon; none once the program is ending (an
// operation the end cut short fails quietly).
inline void ShowError(HWND owner, const char16_t* text) {
  if (!plat::EndRequested()) MessageBoxW(owner, text, u"Error", MB_OK | MB_ICONERROR);
}

}  // namespace utility
