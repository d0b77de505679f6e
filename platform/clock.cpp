/*
 * Keeps one process-wide millisecond clock that reads the steady real clock or, once switched, a
 * virtual counter moved only by AdvanceClock (or by ClockSleep under auto-advance). Every advance
 * wakes all waiters on the shared sleep condition variable, then calls a snapshot of the
 * registered listeners so other timed waits can recheck their deadlines. ClockWaitUntil polls in
 * bounded steps while the clock is virtual, so it notices advances and a switch back to real time.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

namespace plat {
namespace {
std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtualNow{0};
std::atomic<bool> g_autoAdvance{false};

struct Listeners {
  std::mutex mutex;
  std::map<int, ClockListener> map;
  int next = 1;
};
Listeners& TheListeners() {
  // Never deleted, so the registry stays usable by calls made while static objects are being
  // destroyed; the sleep mutex and condition variable below follow the same rule.
  static auto* l = new Listeners;
  return *l;
}

// Sleepers on the virtual clock.
std::mutex& SleepMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& SleepCv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

uint64_t RealNow() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint64_t ClockNow() { return g_virtual ? g_virtualNow.load() : RealNow(); }

void UseVirtualClock(bool on) {
  // The virtual clock starts at 1,000,000 ms when first switched on; switching it on again while
  // already virtual keeps the current value.
  if (on && !g_virtual) g_virtualNow = 1000000;
  g_virtual = on;
  // A zero advance wakes sleepers and listeners, so waits already running re-read the clock in its
  // new mode.
  AdvanceClock(0);
}

bool ClockIsVirtual() { return g_virtual; }

void SetClockAutoAdvance(bool on) { g_autoAdvance = on; }

void AdvanceClock(uint64_t ms) {
  g_virtualNow += ms;
  {
    // Taking and dropping the sleep mutex before notifying makes a ClockSleep that has read the
    // clock but not yet started waiting finish that step first, so its wake-up is not lost.
    std::lock_guard<std::mutex> lock(SleepMutex());
  }
  SleepCv().notify_all();
  std::map<int, ClockListener> copy;
  {
    std::lock_guard<std::mutex> lock(TheListeners().mutex);
    // Listeners run on a copy taken under the lock and are called without it, so a listener may
    // add or remove listeners without deadlock.
    copy = TheListeners().map;
  }
  for (auto& [token, listener] : copy) listener();
}

void ClockSleep(DWORD ms) {
  if (!g_virtual) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  if (g_autoAdvance) {
    AdvanceClock(ms);
    return;
  }
  std::unique_lock<std::mutex> lock(SleepMutex());
  const uint64_t deadline = ClockNow() + ms;
  // The predicate never holds, so the wait returns only when the clock reaches the deadline.
  ClockWaitUntil(SleepCv(), lock, deadline, [] { return false; });
}

bool ClockWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline,
                    const std::function<bool()>& pred) {
  while (!pred()) {
    const uint64_t now = ClockNow();
    // UINT64_MAX means no deadline; only pred can end such a wait.
    if (deadline != UINT64_MAX && now >= deadline) return false;
    if (g_virtual || deadline == UINT64_MAX) {
      // The virtual clock wakes every waiter when it moves; a bounded real
      // pause also covers a switch between the clocks.
      cv.wait_for(lock, std::chrono::milliseconds(50));
    } else {
      // With the real clock and a finite deadline the wait lasts exactly the remaining time, e.g.
      // deadline 5000 and now 4200 give 800 ms; a spurious wake just loops back.
      cv.wait_for(lock, std::chrono::milliseconds(deadline - now));
    }
  }
  return true;
}

int AddClockListener(ClockListener listener) {
  std::lock_guard<std::mutex> lock(TheListeners().mutex);
  // Tokens start at 1 and only grow, so a removed token is never handed out again.
  int token = TheListeners().next++;
  TheListeners().map[token] = std::move(listener);
  return token;
}

void RemoveClockListener(int token) {
  std::lock_guard<std::mutex> lock(TheListeners().mutex);
  TheListeners().map.erase(token);
}

}  // namespace plat
