// USB printer-class devices: the present interfaces with their "Port
// Number", and a handle with bounded write, read and the vendor status
// request. Linux backend: usblp (/dev/usb/lpN has Port Number N+1; the
// vendor status request fails). Tests add socket-pair stand-ins instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

struct UsbPrinterInterface {
  std::string devicePath;
  bool hasPortNumber = false;
  DWORD portNumber = 0;
};

// False when the interface class cannot be listed.
bool EnumerateUsbPrinterInterfaces(std::vector<UsbPrinterInterface>& out);

// Opens a device path for reading and writing; -1 on failure.
int64_t OpenUsbPrinter(const std::string& devicePath);
void CloseUsbPrinter(int64_t handle);
// Writes all bytes within timeoutMs: length, or -1.
int32_t UsbPrinterWrite(int64_t handle, const BYTE* data, size_t length, int timeoutMs);
// Reads one message of at most capacity bytes within timeoutMs (a longer
// one is cut): bytes read, -1 on failure, -2 on time-out.
int32_t UsbPrinterRead(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs);
// The vendor status request: bytes of the block, or -1 (failure, time-out).
int32_t UsbPrinterVendorStatus(int64_t handle, BYTE* buffer, size_t capacity, int timeoutMs);

// Test stand-ins: while any is added, they replace the real devices.
struct UsbStandIn {
  std::string devicePath;
  bool hasPortNumber = true;
  DWORD portNumber = 1;
  std::function<std::vector<BYTE>()> vendorStatus;  // the block the device reports
  bool vendorFails = false;
  int vendorDelayMs = 0;
};
// Returns the far end of the device's SOCK_SEQPACKET pair (caller closes
// it), or -1.
int AddUsbStandIn(const UsbStandIn& device);
void SetUsbEnumerationFails(bool fails);
// Removes every stand-in (closing their near ends) and goes back to usblp.
void ClearUsbStandIns();

}  // namespace plat
