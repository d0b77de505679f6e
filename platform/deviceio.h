// Bounded I/O on a device descriptor (a device file or a socket-pair
// stand-in), shared by the USB and HID device layers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace plat {

// Writes all bytes within timeoutMs (sockets with MSG_NOSIGNAL, as one
// message): length, or -1.
int32_t DeviceWriteWithin(int fd, const void* data, size_t length, int timeoutMs);
// Reads one message of at most capacity bytes within timeoutMs: bytes, -1
// on failure or end of file, -2 on time-out.
int32_t DeviceReadWithin(int fd, void* buffer, size_t capacity, int timeoutMs);

}  // namespace plat
