// Plays a program whose signal callback and worker thread use its statics:
//   exit_child signal MICROSECONDS   watches SIGTERM, works, returns 3
//   exit_child worker MICROSECONDS   also leaves a CreateThread worker
//                                    running over the statics, returns 3
// It prints "ending" just before main returns; its statics then take a
// while to go. Code 99: a thread used a static after its destructor ran.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/signals.h"
#include "platform/threads.h"

namespace {

std::atomic<bool> g_gone{false};

// Built before the state below, so destroyed after it: marks it gone and
// holds the exit there for a while.
struct Sentinel {
  ~Sentinel() {
    g_gone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
} g_sentinel;

std::string g_state(200, 'x');

size_t UseState() {
  if (g_gone) {
    std::fputs("exit_child: a thread used the program's state after its end\n", stderr);
    std::fflush(stderr);
    ::_exit(99);
  }
  return g_state.size() + size_t(g_state[100]);
}

std::atomic<size_t> g_sink{0};

void OnSignal(int) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
  while (std::chrono::steady_clock::now() < until) g_sink += UseState();
}

DWORD Worker(void*) {
  for (;;) {
    g_sink += UseState();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const bool worker = std::strcmp(argv[1], "worker") == 0;
  plat::WatchTerminationSignals(OnSignal);
  if (worker) CloseHandle(CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr));
  std::puts("ready");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(std::atol(argv[2]));
  while (std::chrono::steady_clock::now() < until) g_sink += UseState();
  std::puts("ending");
  std::fflush(stdout);
  return 3;
}
