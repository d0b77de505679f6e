/*
 * Reads the printer's status block through the port layer and copies ribbon, duplex unit, printer
 * info mask and laminator code into the private record. QueryPrinterStatus first requires the
 * queue's port to have a kind, then reads up to 256 bytes, then hands them to ApplyStatusBlock,
 * which needs at least 40.
 */
#include "drivercommon/printerstatus.h"

#include <string>
#include <vector>

#include "platform/spooler.h"
#include "platform/text.h"
#include "printerlink/printerport.h"

namespace dc {

namespace {
constexpr int32_t kStatusBlockSize = 256;
constexpr int32_t kUsableBlock = 40;
}  // namespace

INT GetPortKind(const WCHAR* queueName, HANDLE printer) {
  if (!queueName) return -1;
  HANDLE opened = nullptr;
  // Only a handle opened here is closed at the end; a caller's handle stays open.
  if (printer == INVALID_HANDLE_VALUE) {
    if (!OpenPrinterW(queueName, &opened, nullptr)) return -1;
    printer = opened;
  }
  INT kind = -1;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed >= sizeof(PRINTER_INFO_2W)) {
    std::vector<BYTE> buffer(needed);
    if (GetPrinterW(printer, 2, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
      printerlink::CPrinterPort port;
      kind = port.ClassifyPort(plat::ViewOf(info->pPortName, SIZE_MAX));
    }
  }
  if (opened) ClosePrinter(opened);
  return kind;
}

INT ApplyStatusBlock(PrivateDevMode* record, DEVMODEW* publicDevMode, const BYTE* block, int32_t length) {
  if (!record || !publicDevMode || !block || length < kUsableBlock) return 0;
  const SHORT remembered = record->Ribbon;
  // Bytes 20 to 23, little-endian: 03 00 00 00 gives 3. It goes into the low half of
  // PrinterInfoWord with the high half 0; a zero mask leaves the word as it was.
  const uint32_t mask = uint32_t(block[20]) | uint32_t(block[21]) << 8 | uint32_t(block[22]) << 16 |
                        uint32_t(block[23]) << 24;
  if (mask != 0) record->PrinterInfoWord.Set(mask);
  // With byte 14 even and mask 3, DuplexUnit becomes 0 and dmDuplex 1; an odd byte 14 always means
  // a duplex unit.
  if (block[14] & 1) {
    record->DuplexUnit = 1;
  } else if (mask != 0) {
    record->DuplexUnit = 0;
    publicDevMode->dmDuplex = 1;
  } else {
    record->DuplexUnit = 1;  // no mask reported: taken to have the unit
  }
  record->LaminatorCode = SHORT(block[33]);
  // Byte 10 replaces the ribbon only while AutoRbCheck is 1.
  if (record->AutoRbCheck == 1 && SHORT(block[10]) != remembered) record->Ribbon = SHORT(block[10]);
  return 1;
}

INT QueryPrinterStatus(PrivateDevMode* record, DEVMODEW* publicDevMode, HANDLE printer, const WCHAR* queueName) {
  if (!record || !publicDevMode || !queueName) return 0;
  if (GetPortKind(queueName, printer) == -1) return 0;
  BYTE block[kStatusBlockSize] = {};
  int32_t length = 0;
  int result;
  {
    printerlink::CPrinterPort port;
    // The port lives only in this block and is destroyed before the record is changed.
    result = port.ReadStatusBlock(queueName, block, kStatusBlockSize, &length);
  }
  if (result != 1) return result;
  return ApplyStatusBlock(record, publicDevMode, block, length);
}

INT QueryPrinterStatus(PrivateDevMode* record, DEVMODEW* publicDevMode, HANDLE printer) {
  if (!publicDevMode) return 0;
  // Copied into a string so the name passed on ends in NUL even when it fills dmDeviceName.
  const std::u16string name(plat::ViewOf(publicDevMode->dmDeviceName));
  return QueryPrinterStatus(record, publicDevMode, printer, name.c_str());
}

}  // namespace dc
