// The plug-in's messages to the status monitor: always sent with a wait
// for the reply (TRUE only for "IDOK").
#pragma once
#include <string>

#include "drivercommon/monitorpipe.h"

namespace render {

BOOL TellMonitor(const std::u16string& message);
// The pipe the messages go through; null restores the platform's pipes.
void SetMonitorTransport(dc::PipeTransport* transport);

}  // namespace render
