/*
 * Lists and drives USB printer-class devices through the usblp device nodes, or through the
 * devices registered in g_standIns while any are present. Enumeration asks g_standIns.List first,
 * which decides whether to fail, return the registered devices, or fall through to probing
 * /dev/usb/lp0 to lp15. Open also tries g_standIns first and otherwise opens the node. Write and
 * read pass the handle on as an int descriptor to the bounded device helpers. The vendor status
 * request answers only for an opened registered device.
 */
#include "platform/usbprint.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/deviceio.h"
#include "platform/ending.h"

namespace plat {
namespace {

// One registry shared by every function below; the member pointer tells it which field holds a
// device's path.
DeviceStandIns<UsbStandIn> g_standIns(&UsbStandIn::devicePath);

}  // namespace

bool EnumerateUsbPrinterInterfaces(std::vector<UsbPrinterInterface>& out) {
  out.clear();
  std::vector<UsbStandIn> standIns;
  // kFails makes enumeration report failure, kStandIns returns only the registered devices with
  // their port numbers, and kReal falls through to the usblp probe.
  switch (g_standIns.List(standIns)) {
    case DeviceStandIns<UsbStandIn>::Listing::kFails: return false;
    case DeviceStandIns<UsbStandIn>::Listing::kStandIns:
      for (const UsbStandIn& s : standIns) out.push_back({s.devicePath, s.hasPortNumber, s.portNumber});
      return true;
    case DeviceStandIns<UsbStandIn>::Listing::kReal: break;
  }
  // Nodes are tested only for existence, and Port Number is n+1 (for example, /dev/usb/lp3 gives
  // port 4); nodes past lp15 are never listed.
  for (int n = 0; n < 16; ++n) {
    const std::string path = "/dev/usb/lp" + std::to_string(n);
    if (access(path.c_str(), F_OK) == 0) out.push_back({path, true, DWORD(n + 1)});
  }
  return true;
}

int64_t OpenUsbPrinter(const std::string& devicePath) {
  UsbStandIn device;
  // A registered device for this path takes priority over the real node, and the value it returns
  // becomes the handle.
  if (const auto standIn = g_standIns.Open(devicePath, device)) return *standIn;
  const int fd = open(devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // Every open error collapses to -1, so callers only test the sign.
  return fd < 0 ? -1 : fd;
}

void CloseUsbPrinter(int64_t handle) {
  // Negative handles are ignored; every other handle, real ones included, is closed through
  // g_standIns.
  if (handle >= 0) g_standIns.Close(int(handle));
}

int32_t UsbPrinterWrite(int64_t handle, const BYTE* data, size_t length, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceWriteWithin(int(handle), data, length, timeoutMs);
}

int32_t UsbPrinterRead(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs) {
  if (handle < 0) return -1;
  return DeviceReadWithin(int(handle), buffer, capacity, timeoutMs);
}

int32_t UsbPrinterVendorStatus(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs) {
  if (handle < 0 || !buffer) return -1;
  UsbStandIn device;
  if (!g_standIns.Opened(int(handle), device)) return -1;  // usblp has no vendor request
  if (device.vendorDelayMs > 0) {
    // The wait is capped at timeoutMs, and a delay longer than the time-out still fails. For
    // example, delay 500 and timeout 200 sleeps 200 and then returns -1; an interrupted sleep also
    // returns -1.
    const int wait = device.vendorDelayMs < timeoutMs ? device.vendorDelayMs : timeoutMs;
    if (!SleepUnlessEnding(wait) || device.vendorDelayMs > timeoutMs) return -1;
  }
  if (device.vendorFails || !device.vendorStatus) return -1;
  const std::vector<BYTE> block = device.vendorStatus();
  // A longer block is cut to capacity, and the result is the count copied: a 10-byte block into
  // capacity 4 returns 4.
  const size_t n = block.size() < capacity ? block.size() : capacity;
  for (size_t i = 0; i < n; ++i) buffer[i] = block[i];
  return int32_t(n);
}

int AddUsbStandIn(const UsbStandIn& device) { return g_standIns.Add(device); }

void SetUsbEnumerationFails(bool fails) { g_standIns.SetEnumerationFails(fails); }

void ClearUsbStandIns() { g_standIns.Clear(); }

}  // namespace plat
