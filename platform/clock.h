// The platform clock: real by default, virtual in tests. Timers, the
// programs' pauses and timed waits run on it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/types.h"

namespace plat {

// Milliseconds since an arbitrary start.
uint64_t ClockNow();
// Pauses the calling thread for ms on the clock.
void ClockSleep(DWORD ms);
// GetTickCount as the programs read it.
inline DWORD TickCount() { return DWORD(ClockNow()); }

// Switches the process to a virtual clock that moves only by AdvanceClock
// (tests), or back to the real one.
void UseVirtualClock(bool on);
bool ClockIsVirtual();
void AdvanceClock(uint64_t ms);
// With the virtual clock, a ClockSleep moves the clock by its own length at
// once instead of waiting for AdvanceClock: for tests whose pauses all lie
// on the threads under test, so that a program's fixed waits cost no time.
void SetClockAutoAdvance(bool on);

// Waits on cv (with lock held) until pred holds or the clock reaches the
// deadline (ms on the clock; UINT64_MAX: none). True when pred holds.
// Waiters of every kind are woken when the virtual clock moves.
bool ClockWaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline,
                    const std::function<bool()>& pred);

// Called (without locks) after every AdvanceClock; returns a token for
// removal. Lets other waiters re-check their deadlines.
using ClockListener = std::function<void()>;
int AddClockListener(ClockListener listener);
void RemoveClockListener(int token);

}  // namespace plat
