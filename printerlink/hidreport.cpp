/*
 * Packs outgoing data into fixed-size HID output reports and unpacks input reports, both framed by
 * a three-byte header of report id and big-endian payload length. It also reads the VID and PID
 * from a device path.
 */
#include "printerlink/hidreport.h"

#include <cstring>
#include <string>

namespace printerlink {

// Example: a 65-byte report with 100 bytes left carries 62, with header 0x80 0x00 0x3E, and the
// caller advances by the return value. The whole report is zeroed first, so the space after a
// short last chunk is zero.
size_t FillHidOutputReport(BYTE* report, size_t reportLength, const BYTE* data, size_t left) {
  if (!report || reportLength <= kHidReportHeader) return 0;
  std::memset(report, 0, reportLength);
  size_t chunk = reportLength - kHidReportHeader;
  if (chunk > left) chunk = left;
  if (chunk > 0xFFFF) chunk = 0xFFFF;
  report[0] = kHidReportId;
  report[1] = BYTE(chunk >> 8);
  report[2] = BYTE(chunk);
  if (chunk) std::memcpy(report + kHidReportHeader, data, chunk);
  return chunk;
}

// The report id byte is not checked, and a length of 0 returns 0 without touching buffer.
int32_t ParseHidInputReport(const BYTE* report, size_t reportLength, BYTE* buffer, size_t maximum) {
  if (!report || reportLength < kHidReportHeader) return -1;
  const size_t length = (size_t(report[1]) << 8) | report[2];
  if (length > maximum || length > reportLength - kHidReportHeader) return -1;
  if (length) std::memcpy(buffer, report + kHidReportHeader, length);
  return int32_t(length);
}

namespace {
// Takes only 0-9 and A-F, because ParseVidPid uppercases the path first.
bool Hex4(const std::string& s, size_t at, uint32_t& out) {
  if (at + 4 > s.size()) return false;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = (v << 4) | uint32_t(d);
  }
  out = v;
  return true;
}
}  // namespace

int ParseVidPid(const char* path, uint32_t& pid, uint32_t& vid) {
  if (!path) return 0;
  std::string upper(path);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  // The first occurrence of each tag is used; "VID_1A2B&PID_3C4D" gives vid 0x1A2B and pid 0x3C4D.
  const size_t p = upper.find("PID_");
  const size_t v = upper.find("VID_");
  if (p == std::string::npos || v == std::string::npos) return 0;
  uint32_t pv, vv;
  if (!Hex4(upper, p + 4, pv) || !Hex4(upper, v + 4, vv)) return 0;
  pid = pv;
  vid = vv;
  return 1;
}

}  // namespace printerlink
