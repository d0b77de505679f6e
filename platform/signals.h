// Termination signals (SIGTERM, SIGINT) and the end of the process.
// Failures are reported as filehandle.h describes.
#pragma once
#include <functional>
#include <system_error>

namespace plat {

// Blocks SIGTERM and SIGINT in the calling thread, and so in every thread
// it starts afterwards, and starts a thread that waits for them: the first
// one that arrives calls onSignal once with its number (set an event there
// to wake a waiting thread), unless the program's end has begun: a signal
// then finds nothing to act on. Call it early, before other threads start.
bool WatchTerminationSignals(std::function<void(int signal)> onSignal, std::error_code* why = nullptr);

// True once WatchTerminationSignals has started its watcher: a SIGTERM to
// the process then ends it the program's own way.
bool TerminationSignalsWatched();

// The program's end: when main returns or exit is called on the main thread,
// before any static destructor or atexit handler runs (exit on another
// thread: at the platform's own atexit point; ExitNow: before it ends the
// process). No thread the platform started touches program state after it:
// - the signal watch is shut: a callback already running is waited for, a
//   signal that comes later finds nothing to act on;
// - the routines given to AtProgramEnd run, the last given first (the
//   windows' display thread stops there);
// - a thread started by CreateThread whose routine still runs after a short
//   grace would meet destroyed statics: the process then ends at once with
//   the exit status, its standard streams flushed, no destructor run.
// False when too many are given.
bool AtProgramEnd(void (*routine)());
// True once the program's end has begun.
bool ProgramEnding();

// Ends the process with status at once: no static destructors run, so
// threads still running are not pulled from under their objects. The
// program's end above runs first (without the grace for threads).
[[noreturn]] void ExitNow(int status);

}  // namespace plat
