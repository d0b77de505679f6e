// Threads. Thread ids are the kernel's (gettid): no live thread shares one.
#pragma once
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
