// The program's end as operations see it. Once the end is requested (a
// termination signal arrived, or the program's end began), the pauses and
// waits below return at once, so an operation in the middle of an exchange
// or a retry loop stops, fails quietly and lets the program end.
#pragma once
#include <poll.h>

#include "platform/types.h"

namespace plat {

// Requests the end: every pause and wait below wakes. Any thread (not a
// signal handler); it cannot be undone.
void RequestEnd();
// True once the end is requested.
bool EndRequested();

// Sleeps ms on the platform clock, or less when the end is requested; false
// when it is (also at once, before sleeping).
bool PauseUnlessEnding(DWORD ms);
// The same in real time, whatever the platform clock (waits for a device).
bool SleepUnlessEnding(int ms);

// poll(2) over fds for up to ms (negative: no bound; EINTR is waited
// through) that also returns when the end is requested: -1 with errno
// ECANCELED then. Otherwise poll's own result.
int PollUnlessEnding(pollfd* fds, nfds_t count, int ms);

}  // namespace plat
