/*
 * Keeps the list of HID interface paths whose vendor id matches the settings, plus at most one
 * open device with its report buffers. EnumerateHidPrinters must run first, because OpenHidPrinter
 * searches only that list. OpenHidPrinter closes any earlier device and sizes the input, output
 * and feature buffers from the new device's capabilities. Write and read accept only the handle
 * currently open, and they close the record on any transfer failure, so a failed transfer leaves
 * no device open.
 */
#include "printerlink/hidlist.h"

#include <cstring>

#include "printerlink/hidreport.h"
#include "printerlink/settings.h"

namespace printerlink {

CHidPrinterList::~CHidPrinterList() { CloseRecord(); }

void CHidPrinterList::CloseRecord() {
  if (handle_ != -1) plat::CloseHidDevice(handle_);
  handle_ = -1;
  path_.clear();
  caps_ = {};
  input_.clear();
  output_.clear();
  feature_.clear();
}

int CHidPrinterList::EnumerateHidPrinters() {
  paths_.clear();
  std::vector<std::string> all;
  // A failed listing returns 0, the same as finding no match, and paths_ has already been emptied.
  if (!plat::EnumerateHidInterfaces(all)) return 0;
  const LinkSettings settings = CurrentLinkSettings();
  for (const std::string& path : all) {
    uint32_t vid = 0, pid = 0;
    if (!ParseVidPid(path.c_str(), pid, vid)) continue;
    // Only the two vendor ids from the settings are matched; the product id plays no part in
    // listing.
    if (vid == settings.hidVendorId[0] || vid == settings.hidVendorId[1]) paths_.push_back(path);
  }
  return int(paths_.size());
}

int64_t CHidPrinterList::OpenHidPrinter(uint32_t vid, uint32_t pid) {
  const std::string* found = nullptr;
  for (const std::string& path : paths_) {
    uint32_t v = 0, p = 0;
    if (ParseVidPid(path.c_str(), p, v) && v == vid && p == pid) {
      found = &path;
      break;
    }
  }
  if (!found) return -1;
  const std::string path = *found;
  // The earlier device is closed before the new open is tried, so even a failed open leaves no
  // device open.
  CloseRecord();
  plat::HidCaps caps;
  const int64_t handle = plat::OpenHidDevice(path, caps);
  if (handle == -1) return -1;
  // A report that cannot carry a byte of payload is refused.
  if (caps.inputReportLength <= kHidReportHeader || caps.outputReportLength <= kHidReportHeader) {
    plat::CloseHidDevice(handle);
    return -1;
  }
  handle_ = handle;
  path_ = path;
  caps_ = caps;
  input_.assign(caps.inputReportLength, 0);
  output_.assign(caps.outputReportLength, 0);
  feature_.assign(caps.featureReportLength, 0);
  return handle_;
}

void CHidPrinterList::CloseHidPrinter(int64_t handle) {
  if (handle != -1 && handle == handle_) CloseRecord();
}

int32_t CHidPrinterList::WriteHidReport(int64_t handle, const BYTE* data, int32_t length) {
  if (handle == -1 || handle != handle_ || !data || length < 0) return -1;
  const int timeout = CurrentLinkSettings().hidWriteMs;
  size_t sent = 0;
  while (sent < size_t(length)) {
    // chunk is the payload FillHidOutputReport fitted into one report. The whole report buffer is
    // sent every time, and any write shorter than its full size counts as failure.
    const size_t chunk = FillHidOutputReport(output_.data(), output_.size(), data + sent, size_t(length) - sent);
    if (plat::HidWriteReport(handle_, output_.data(), output_.size(), timeout) != int32_t(output_.size())) {
      CloseRecord();
      return -1;
    }
    sent += chunk;
  }
  return length;
}

int32_t CHidPrinterList::ReadHidReport(int64_t handle, BYTE* buffer, int32_t maximum) {
  if (handle == -1 || handle != handle_ || !buffer || maximum < 0) return -1;
  std::memset(input_.data(), 0, input_.size());
  const int32_t n = plat::HidReadReport(handle_, input_.data(), input_.size(), CurrentLinkSettings().hidReadMs);
  // A read of nothing or an error closes the device and returns -2, unlike the -1 used for a bad
  // argument.
  if (n <= 0) {
    CloseRecord();
    return -2;
  }
  // The caller's buffer receives at most maximum bytes; the result is what ParseHidInputReport
  // took from the report.
  const int32_t taken = ParseHidInputReport(input_.data(), input_.size(), buffer, size_t(maximum));
  explicit_bzero(input_.data(), input_.size());  // the report may carry the service password
  return taken;
}

}  // namespace printerlink
