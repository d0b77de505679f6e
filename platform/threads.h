// Threads. Thread ids are the kernel's (gettid): no live thread shares one.
#pragma once
#include <functional>
#include <system_error>
#include <thread>

#include "platform/handles.h"
#include "platform/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
constexpr DWORD CREATE_SUSPENDED = 0x4;

// Starts the routine on a new thread; its handle is signalled when the
// routine returns. Closing the handle does not end the thread. Flags other
// than 0 are refused (ERROR_INVALID_PARAMETER).
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId);
// STILL_ACTIVE while the thread runs, then the routine's result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);

namespace plat {

// Threads started by CreateThread whose routine has not returned, the
// calling thread not counted.
int OtherRunningThreadRoutines();

// A thread the owner starts and joins. Failures are reported as
// filehandle.h describes; nothing throws.
class Thread {
 public:
  Thread() = default;
  ~Thread() { Join(); }
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Runs body on a new thread; false when it could not start or a thread
  // started here has not been joined (errc::device_or_resource_busy).
  bool Start(std::function<void()> body, std::error_code* why = nullptr);
  bool Running() const { return thread_.joinable(); }
  // Waits for the thread to end; nothing when none runs.
  void Join();

 private:
  std::thread thread_;
};

}  // namespace plat
