// HID transfer reports: report id 0x80, 16-bit big-endian payload length,
// payload, zero fill.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

constexpr BYTE kHidReportId = 0x80;
constexpr size_t kHidReportHeader = 3;

// Fills one output report of reportLength bytes with the next chunk of
// data; returns the chunk size (0 when the report cannot carry any).
size_t FillHidOutputReport(BYTE* report, size_t reportLength, const BYTE* data, size_t left);

// Reads one input report: copies the payload into buffer and returns its
// length; -1 when the length field exceeds maximum or the report.
int32_t ParseHidInputReport(const BYTE* report, size_t reportLength, BYTE* buffer, size_t maximum);

// VID and PID from a device path ("VID_xxxx", "PID_xxxx", any case).
// Returns 1 and assigns both, or 0 when either is missing or not hex.
int ParseVidPid(const char* path, uint32_t& pid, uint32_t& vid);

}  // namespace printerlink
