// Printer command frames: FS/ESC frames with a 32-bit body length, short GS
// commands and the printer-mode switch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"

namespace printerlink {

constexpr BYTE kLeadEsc = 0x1B;
constexpr BYTE kLeadFs = 0x1C;
constexpr BYTE kLeadGs = 0x1D;

// 16-bit sum of the bytes, each taken unsigned.
uint16_t Sum16(const BYTE* data, size_t length);

// Builds the frame of a command code and sub-code. With frame null the
// frame is allocated (new[], zero-filled) and its length stored in
// frameLength; otherwise frameLength is the caller's buffer size. Result:
// the frame length, 0 for an unknown code, -1 for bad arguments.
int BuildPrinterCommand(int32_t code, int32_t sub, const BYTE* data, int32_t dataLength, BYTE*& frame,
                        int32_t& frameLength);

}  // namespace printerlink
