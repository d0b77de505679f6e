// HID devices: interface paths carrying "VID_xxxx&PID_xxxx", a handle
// with the report lengths of its capabilities, and one report written or
// read under a time-out. Linux backend: hidraw (VID and PID from the
// device, report lengths from its report descriptor; byte 0 is the report
// id both ways). Tests add socket-pair stand-ins instead.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// Report lengths as Windows counts them: the longest report of the kind,
// plus the report id byte. 0 when the device has no report of the kind.
struct HidCaps {
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  uint16_t featureReportLength = 0;
};

// Reads the report lengths from a report descriptor. False when it is
// malformed (cut item, unbalanced push and pop).
bool ReadHidReportLengths(const BYTE* descriptor, size_t size, HidCaps& caps);

// False when the class cannot be listed.
bool EnumerateHidInterfaces(std::vector<std::string>& paths);
// Opens the device and reads its capabilities; -1 on any failure.
int64_t OpenHidDevice(const std::string& path, HidCaps& caps);
void CloseHidDevice(int64_t handle);
// One whole report within timeoutMs: its length, or -1.
int32_t HidWriteReport(int64_t handle, const BYTE* report, size_t length, int timeoutMs);
// One report into buffer within timeoutMs: bytes, -1 on failure, -2 on time-out.
int32_t HidReadReport(int64_t handle, BYTE* buffer, size_t length, int timeoutMs);

// Test stand-ins: while any is added, they replace the real devices.
struct HidStandIn {
  std::string path;  // must carry VID_xxxx&PID_xxxx to be listed usefully
  HidCaps caps{65, 65, 0};
  bool openFails = false;
};
// Returns the far end of the device's SOCK_SEQPACKET pair (caller closes
// it), or -1. Each message is one report.
int AddHidStandIn(const HidStandIn& device);
void SetHidEnumerationFails(bool fails);
void ClearHidStandIns();

}  // namespace plat
