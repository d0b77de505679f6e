// The printer status query behind the automatic ribbon check, and the kind
// of port a queue is reached over.
#pragma once
#include <cstdint>

#include "drivercommon/privatedevmode.h"
#include "platform/devmode.h"
#include "platform/types.h"

namespace dc {

// PortKind of the queue's port: 1 USB, 2 LPT, 3 COM, 4 TCP/IP port
// monitor, 5 HID port monitor; 0 when the spooler does not list the port;
// -1 for a null name, a queue that cannot be opened or read, or a port
// that matches no kind. printer: an open handle of the queue, or
// INVALID_HANDLE_VALUE to open it by name.
INT GetPortKind(const WCHAR* queueName, HANDLE printer);

// Takes ribbon (with AutoRbCheck), duplex unit, supported ribbons and
// laminators from a status block of length bytes into the record: 1 taken,
// 0 for a block under 40 bytes (the record then stays as it was).
INT ApplyStatusBlock(PrivateDevMode* record, DEVMODEW* publicDevMode, const BYTE* block, int32_t length);

// Reads the printer's status block and takes ribbon (with AutoRbCheck),
// duplex unit, supported ribbons and laminators into the record. 1 taken;
// otherwise the status read's result (0, or -1 when the network module
// answered neither way); 0 for an unknown port kind or a block under 40
// bytes (the record then stays as it was). The queue is named by
// dmDeviceName (at most 32 characters).
INT QueryPrinterStatus(PrivateDevMode* record, DEVMODEW* publicDevMode, HANDLE printer);
// The same for a queue named explicitly (names longer than dmDeviceName).
INT QueryPrinterStatus(PrivateDevMode* record, DEVMODEW* publicDevMode, HANDLE printer, const WCHAR* queueName);

}  // namespace dc
