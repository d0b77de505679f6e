// The maker's HID printers: listing, opening by VID and PID, and command
// bytes carried in output reports, replies in input reports.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/types.h"

namespace printerlink {

class CHidPrinterList {
 public:
  CHidPrinterList() = default;
  ~CHidPrinterList();
  CHidPrinterList(const CHidPrinterList&) = delete;
  CHidPrinterList& operator=(const CHidPrinterList&) = delete;

  // Number of listed interfaces of the configured vendor IDs.
  int EnumerateHidPrinters();
  // Handle of the opened device, or -1.
  int64_t OpenHidPrinter(uint32_t vid, uint32_t pid);
  void CloseHidPrinter(int64_t handle);
  // length, or -1 (a write failure closes the device).
  int32_t WriteHidReport(int64_t handle, const BYTE* data, int32_t length);
  // Payload bytes, -1 for a length field beyond maximum or the report, -2
  // for a failed or timed-out read (which closes the device).
  int32_t ReadHidReport(int64_t handle, BYTE* buffer, int32_t maximum);

  int64_t OpenHandle() const { return handle_; }
  const plat::HidCaps& Caps() const { return caps_; }

 private:
  void CloseRecord();

  std::vector<std::string> paths_;
  int64_t handle_ = -1;
  std::string path_;
  plat::HidCaps caps_{};
  std::vector<BYTE> input_, output_, feature_;
};

}  // namespace printerlink
