/*
 * Sends each status-monitor message through the transport given to SetMonitorTransport, or through
 * the platform's pipe transport while none is set.
 */
#include "render/monitor.h"

namespace render {
namespace {
dc::PipeTransport* g_transport = nullptr;
}  // namespace

BOOL TellMonitor(const std::u16string& message) {
  dc::PipeTransport& t = g_transport ? *g_transport : dc::PlatformPipeTransport();
  return dc::SendMonitorMessage(t, message.c_str(), TRUE);
}

void SetMonitorTransport(dc::PipeTransport* transport) { g_transport = transport; }

}  // namespace render
