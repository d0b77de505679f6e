// SendMessageW from the benchmark thread to a window of a worker thread,
// next to a mutex + condition-variable ping-pong between the same two
// threads (the worker answers it from inside a message handler); prints both
// rates and the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "bench/meanreporter.h"
#include "platform/tempfiles.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"

namespace {

// Both messages are private IDs above WM_USER.
constexpr UINT kEcho = WM_USER + 1;
constexpr UINT kPingPong = WM_USER + 2;

// A request is pending while asked and answered differ. The worker answers by copying asked into
// answered.
struct PingPong {
  std::mutex mutex;
  std::condition_variable cv;
  uint64_t asked = 0, answered = 0;
  bool stop = false, serving = false;

  // The worker's side: answers each request until stopped.
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex);
    // Setting serving and notifying tells the asker that the worker has reached the answering
    // loop.
    serving = true;
    cv.notify_all();
    for (;;) {
      cv.wait(lock, [&] { return stop || asked != answered; });
      if (stop) break;
      answered = asked;
      cv.notify_all();
    }
    // Clearing serving on exit lets the stopper know the worker has left Serve.
    serving = false;
    cv.notify_all();
  }
  void Ask() {
    std::unique_lock<std::mutex> lock(mutex);
    ++asked;
    cv.notify_all();
    // Waits until the worker has caught up with this request.
    cv.wait(lock, [&] { return answered == asked; });
  }
};

struct Worker {
  // The thread creates the window, installs its handler and publishes hwnd under m, and the
  // constructor waits for that. m and cv are locals, so the thread touches them only before hwnd
  // is set.
  Worker() : root("v350-bench-") {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    std::mutex m;
    std::condition_variable cv;
    thread = std::thread([&] {
      HWND w = CreateWindowExW(0, u"BenchWindow", u"bench", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
      plat::ui::SetWindowHandler(w, [this](HWND, UINT msg, WPARAM wp, LPARAM, LRESULT* r) {
        if (msg == kEcho) {
          *r = LRESULT(wp + 1);
          return true;
        }
        if (msg == kPingPong) {
          // Serve blocks the worker's message loop until stop is set.
          pingPong.Serve();
          return true;
        }
        return false;
      });
      {
        std::lock_guard<std::mutex> lock(m);
        hwnd = w;
        cv.notify_all();
      }
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      DestroyWindow(w);
    });
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return hwnd != nullptr; });
  }
  ~Worker() {
    // WM_QUIT ends the worker's loop, and the join waits for it to destroy the window.
    PostMessageW(hwnd, WM_QUIT, 0, 0);
    thread.join();
  }
  plat::TempFolderGuard root;
  PingPong pingPong;
  // The default member initializer sets hwnd to null before the constructor body starts the
  // thread, so the wait there sees null until the window exists.
  HWND hwnd = nullptr;
  std::thread thread;
};

// One worker is shared by both benchmarks and is built on the first call.
Worker& TheWorker() {
  static Worker worker;
  return worker;
}

void BM_SendMessageRoundTrip(benchmark::State& state) {
  HWND hwnd = TheWorker().hwnd;
  WPARAM i = 0;
  for (auto _ : state) {
    LRESULT r = SendMessageW(hwnd, kEcho, i, 0);
    // A wrong reply marks the run as failed.
    if (r != LRESULT(i + 1)) state.SkipWithError("wrong reply");
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_CondVarPingPong(benchmark::State& state) {
  Worker& w = TheWorker();
  PingPong& p = w.pingPong;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    // stop is cleared because the previous repetition left it set.
    p.stop = false;
  }
  // The worker enters Serve from its message handler; this waits until it is answering.
  PostMessageW(w.hwnd, kPingPong, 0, 0);
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    p.cv.wait(lock, [&] { return p.serving; });
  }
  for (auto _ : state) p.Ask();
  std::unique_lock<std::mutex> lock(p.mutex);
  // Stops the worker and waits until it is back in its message loop, so the next repetition or the
  // SendMessageW benchmark finds it free.
  p.stop = true;
  p.cv.notify_all();
  p.cv.wait(lock, [&] { return !p.serving; });
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_CondVarPingPong)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_SendMessageRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto send = reporter.times.find("BM_SendMessageRoundTrip"), cv = reporter.times.find("BM_CondVarPingPong");
  if (send != reporter.times.end() && cv != reporter.times.end() && send->second > 0 && cv->second > 0) {
    // Each time is the mean per round trip in microseconds, so 1e6 divided by it gives round trips
    // per second.
    std::printf("SendMessageW round trips: %.0f per second\n", 1e6 / send->second);
    std::printf("condition-variable round trips: %.0f per second\n", 1e6 / cv->second);
    std::printf("SendMessageW / condition variable (time per round trip): %.2fx\n", send->second / cv->second);
  }
  benchmark::Shutdown();
  return 0;
}
