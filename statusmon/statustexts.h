// Status codes' texts: the status-text file and the dialog's catalog.
#pragma once
#include <map>
#include <string>

#include "drivercommon/statustext.h"
#include "platform/types.h"

namespace statusmon {

using dc::LookupStatusText;

// The status dialog's texts by id.
using MonitorTextCatalog = std::map<DWORD, std::u16string>;
MonitorTextCatalog BuildMonitorTextCatalog();

}  // namespace statusmon
