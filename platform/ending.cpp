#include "platform/ending.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/clock.h"

namespace plat {

namespace {

using Clock = std::chrono::steady_clock;

// Trivially destructible: the state outlives the statics the end is about.
std::atomic<bool> g_endRequested{false};
// Readable once the end is requested (never read, so it stays readable);
// made by the first wait or request, so a program that never waits holds
// no descriptor of it.
int EndFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}
// Without the descriptor, waits look at the state in slices this long.
constexpr int kSliceMs = 20;
// The most descriptors one wait watches beside the end's own.
constexpr nfds_t kMaxFds = 15;

// Rounded up: a wait never ends before its time.
int64_t LeftMs(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? left : 0;
}

}  // namespace

void RequestEnd() {
  if (g_endRequested.exchange(true)) return;
  if (const int fd = EndFd(); fd >= 0) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

bool EndRequested() { return g_endRequested.load(); }

int PollUnlessEnding(pollfd* fds, nfds_t count, int ms) {
  const int saved = errno;
  if (count > kMaxFds) {
    errno = EINVAL;
    return -1;
  }
  const int endFd = EndFd();
  pollfd all[kMaxFds + 1];
  for (nfds_t i = 0; i < count; ++i) all[i] = fds[i];
  all[count] = pollfd{endFd, POLLIN, 0};
  const nfds_t watched = endFd >= 0 ? count + 1 : count;
  const auto end = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
  for (;;) {
    if (EndRequested()) {
      errno = ECANCELED;
      return -1;
    }
    int wait = ms < 0 ? -1 : int(LeftMs(end));
    if (endFd < 0 && (wait < 0 || wait > kSliceMs)) wait = kSliceMs;
    const int r = ::poll(all, watched, wait);
    if (r < 0 && errno != EINTR) return r;
    if (r < 0) continue;
    if (EndRequested()) continue;  // the end's descriptor: said above
    if (r > 0 || (ms >= 0 && LeftMs(end) == 0)) {
      for (nfds_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
      errno = saved;
      return r;
    }
  }
}

bool PauseUnlessEnding(DWORD ms) {
  if (EndRequested()) return false;
  if (ClockIsVirtual()) {
    // Tests move this clock; the end is looked at once it has moved.
    ClockSleep(ms);
    return !EndRequested();
  }
  return SleepUnlessEnding(ms > DWORD(INT32_MAX) ? INT32_MAX : int(ms));
}

bool SleepUnlessEnding(int ms) {
  if (ms > 0) PollUnlessEnding(nullptr, 0, ms);
  return !EndRequested();
}

}  // namespace plat
