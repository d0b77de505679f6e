#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "platform/ending.h"
#include "platform/filehandle.h"
#include "platform/threads.h"

namespace plat {

namespace {

// Everything here is trivially destructible, so it outlives the statics
// that the program's end is about.
std::atomic<bool> g_watched{false};
std::atomic<bool> g_ending{false};
std::atomic<bool> g_endRan{false};
std::atomic<int> g_inCallback{0};
std::atomic<pid_t> g_callbackThread{0};
constexpr int kMaxEndRoutines = 16;
std::atomic<void (*)()> g_endRoutines[kMaxEndRoutines];
std::atomic<int> g_endRoutineCount{0};
// How long the end waits for CreateThread routines that are just finishing.
constexpr auto kThreadGrace = std::chrono::milliseconds(200);

struct Watch {
  sigset_t set;
  std::function<void(int)> onSignal;
};

void* WatchMain(void* arg) {
  std::unique_ptr<Watch> watch(static_cast<Watch*>(arg));
  int signal = 0;
  if (::sigwait(&watch->set, &signal) != 0) return nullptr;
  RequestEnd();  // what the operations see, before the program's own answer
  // Either the end sees this callback running and waits for it, or this
  // thread sees the end and does nothing (both sides sequentially consistent).
  g_inCallback.fetch_add(1);
  if (!g_ending.load()) {
    g_callbackThread.store(::gettid());
    watch->onSignal(signal);
  }
  g_inCallback.fetch_sub(1);
  return nullptr;
}

void ShutSignalWatch() {
  g_ending.store(true);
  while (g_inCallback.load() != 0 && g_callbackThread.load() != ::gettid())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Runs once, whichever way the program ends first.
void RunEnd(bool waitForThreads, bool statusKnown, int status) {
  if (g_endRan.exchange(true)) return;
  RequestEnd();
  ShutSignalWatch();
  for (int i = std::min(g_endRoutineCount.load(), kMaxEndRoutines); i-- > 0;)
    if (auto routine = g_endRoutines[i].load()) routine();
  if (!waitForThreads || !statusKnown) return;
  const auto until = std::chrono::steady_clock::now() + kThreadGrace;
  while (OtherRunningThreadRoutines() > 0) {
    if (std::chrono::steady_clock::now() >= until) {
      std::fflush(nullptr);
      ::_exit(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void EndWithStatus(int status, void*) { RunEnd(true, true, status); }

// Destroyed first of all when main returns or the main thread calls exit:
// the main thread's thread-locals go before any atexit handler or static
// destructor. A handler registered here runs before those, and learns the
// exit status.
struct EndOnMainThreadExit {
  bool armed = false;
  ~EndOnMainThreadExit() {
    if (armed && ::on_exit(EndWithStatus, nullptr) != 0) RunEnd(true, false, 0);
  }
};
thread_local EndOnMainThreadExit t_endOnExit;

bool Arm() {
  if (::gettid() == ::getpid()) t_endOnExit.armed = true;
  // Exit on another thread: after the statics built since this library
  // loaded are gone, but before this library's own.
  ::on_exit(EndWithStatus, nullptr);
  return true;
}
const bool g_armed = Arm();

}  // namespace

bool WatchTerminationSignals(std::function<void(int)> onSignal, std::error_code* why) {
  if (!onSignal) return Failed(why, std::errc::invalid_argument);
  Watch* watch = new (std::nothrow) Watch;
  if (!watch) return Failed(why, std::errc::not_enough_memory);
  watch->onSignal = std::move(onSignal);
  ::sigemptyset(&watch->set);
  ::sigaddset(&watch->set, SIGTERM);
  ::sigaddset(&watch->set, SIGINT);
  int error = ::pthread_sigmask(SIG_BLOCK, &watch->set, nullptr);
  pthread_t waiter;
  if (error == 0) error = ::pthread_create(&waiter, nullptr, WatchMain, watch);
  if (error != 0) {
    delete watch;
    return Failed(why, error);
  }
  ::pthread_detach(waiter);
  g_watched = true;
  return true;
}

bool TerminationSignalsWatched() { return g_watched.load(); }

bool AtProgramEnd(void (*routine)()) {
  const int slot = g_endRoutineCount.fetch_add(1);
  if (slot >= kMaxEndRoutines) return false;
  g_endRoutines[slot].store(routine);
  return true;
}

bool ProgramEnding() { return g_ending.load(); }

void ExitNow(int status) {
  RunEnd(false, true, status);
  ::_exit(status);
}

}  // namespace plat
