// Status codes' texts: the status-text file and the dialog's catalog.
#pragma once
#include <map>
#include <string>

#include "platform/types.h"

namespace statusmon {

// TRUE and the text when "TavrolinStatusStr.ini" in the system folder
// holds a non-empty value for the code (section "English", key the code in
// upper-case hexadecimal); FALSE with text unchanged otherwise.
BOOL LookupStatusText(DWORD code, std::u16string& text);

// The status dialog's texts by id.
using MonitorTextCatalog = std::map<DWORD, std::u16string>;
MonitorTextCatalog BuildMonitorTextCatalog();

}  // namespace statusmon
