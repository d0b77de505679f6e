#include "platform/deviceio.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/ending.h"

namespace plat {
namespace {
using Clock = std::chrono::steady_clock;

int Remaining(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Clamped at zero so a passed end polls without waiting instead of passing a negative, unbounded
  // timeout to poll.
  return left > 0 ? int(left) : 0;
}

// False also once the program's end is requested.
bool WaitFor(int fd, short events, Clock::time_point end) {
  pollfd p{fd, events, 0};
  return PollUnlessEnding(&p, 1, Remaining(end)) > 0;
}
}  // namespace

int32_t DeviceWriteWithin(int fd, const void* data, size_t length, int timeoutMs) {
  if (fd < 0 || (!data && length)) return -1;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  bool socket = true;
  // A zero-length write still runs once: it waits for writability and sends one empty message.
  while (done < length || (length == 0 && done == 0)) {
    if (!WaitFor(fd, POLLOUT, end)) return -1;
    ssize_t n = -1;
    if (socket) {
      n = send(fd, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      // ENOTSOCK switches to write for the rest of the call and retries at once with nothing
      // counted.
      if (n < 0 && errno == ENOTSOCK) {
        socket = false;
        continue;
      }
    } else {
      n = write(fd, p + done, length - done);
    }
    if (n < 0) {
      // EINTR and EAGAIN retry after waiting for writability again, within the same end.
      if (errno == EINTR || errno == EAGAIN) continue;
      return -1;
    }
    done += size_t(n);
    if (length == 0) break;
  }
  // The requested length is returned only after every byte went out.
  return int32_t(length);
}

int32_t DeviceReadWithin(int fd, void* buffer, size_t capacity, int timeoutMs) {
  if (fd < 0 || !buffer) return -1;
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int r = PollUnlessEnding(&p, 1, Remaining(end));
    if (r == 0) return -2;
    if (r < 0) return -1;  // an error, or the program's end
    const ssize_t n = read(fd, buffer, capacity);
    if (n > 0) return int32_t(n);
    // Zero bytes means the far end closed, reported as failure rather than time-out.
    if (n == 0) return -1;
    if (errno == EINTR || errno == EAGAIN) continue;
    return -1;
  }
}

bool NewStandInPair(int& nearFd, int& farFd) {
  int fds[2];
  // SEQPACKET keeps message boundaries, so each read returns one whole written message.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
  nearFd = fds[0];
  farFd = fds[1];
  return true;
}

int DuplicateStandIn(int nearFd) { return fcntl(nearFd, F_DUPFD_CLOEXEC, 0); }

void CloseStandIn(int fd) { close(fd); }

}  // namespace plat
