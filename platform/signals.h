// Termination signals (SIGTERM, SIGINT) and the end of the process.
// Failures are reported as filehandle.h describes.
#pragma once
#include <functional>
#include <system_error>

namespace plat {

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread
// it starts afterwards, and starts a thread that waits for them: the first
// one that arrives calls onSignal once with its number (set an event there
// to wake a waiting thread). Call it early, before other threads start.
bool WatchTerminationSignals(std::function<void(int signal)> onSignal, std::error_code* why = nullptr);

// True once WatchTerminationSignals has started its watcher: a SIGTERM to
// the process then ends it the program's own way.
bool TerminationSignalsWatched();

// Ends the process with status at once: no static destructors run, so
// threads still running are not pulled from under their objects. The hook,
// when set, runs first (the windows' display finishes its screenshots).
[[noreturn]] void ExitNow(int status);
void SetExitNowHook(void (*hook)());

}  // namespace plat
