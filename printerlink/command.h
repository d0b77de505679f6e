// Printer command frames: FS/ESC frames with a 32-bit body length, short GS
// commands and the printer-mode switch.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/types.h"
#include "printerlink/replyrule.h"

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

// How the printer's reply to a built frame ends, asking no more than the
// tools' readers take: the FS and ESC frames' replies repeat the frame's
// first three bytes and carry their body length (the FS 'w' reply is judged
// by those three bytes, ESC 'I' by its first byte); a GS reply is read as
// far as its reader takes it, by the length field it states or by the bytes
// taken, and the serial numbers and the password by what came. Quiet for a
// frame it does not know, or one the printer does not answer.
ReplyRule ReplyRuleOf(const BYTE* frame, int32_t frameLength);

}  // namespace printerlink
