// What the command exchanges and the job delivery share inside the printer
// link: pauses that the program's end cuts short, the queue's printer record
// and sending over a connection.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace printerlink {

using Clock = std::chrono::steady_clock;

// Pauses; the program's end cuts it short.
void SleepMs(int ms);
int64_t ElapsedMs(Clock::time_point since);

// The queue's PRINTER_INFO_2, kept in its own buffer.
bool ReadPrinterInfo(const WCHAR* printerName, std::vector<BYTE>& buffer);

// Reads and drops what the printer has sent: 1 something was read, 0
// nothing waits, -1 the printer closed, -2 the connection broke.
int DrainReplies(int fd);

// Sends all bytes; fails when the socket takes nothing for the send time.
// With drain set, what the printer sends meanwhile is read and dropped.
// 0 sent, -1 failed (reason in *why), -3 the handle is no longer a socket.
// *sent: the bytes the socket took.
int SendAll(int fd, const BYTE* data, size_t length, bool pauseOnWouldBlock, bool drain, size_t* sent = nullptr,
            std::string* why = nullptr);

}  // namespace printerlink
