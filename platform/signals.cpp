#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <new>
#include <utility>

#include "platform/filehandle.h"

namespace plat {

namespace {

std::atomic<bool> g_watched{false};
std::atomic<void (*)()> g_exitNowHook{nullptr};

struct Watch {
  sigset_t set;
  std::function<void(int)> onSignal;
};

void* WatchMain(void* arg) {
  std::unique_ptr<Watch> watch(static_cast<Watch*>(arg));
  int signal = 0;
  if (::sigwait(&watch->set, &signal) == 0) watch->onSignal(signal);
  return nullptr;
}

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

void SetExitNowHook(void (*hook)()) { g_exitNowHook.store(hook); }

void ExitNow(int status) {
  if (auto hook = g_exitNowHook.exchange(nullptr)) hook();
  ::_exit(status);
}

}  // namespace plat
