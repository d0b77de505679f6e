/*
 * Runs Win32-style thread routines on detached POSIX threads, and wraps std::thread for threads
 * their owner starts and joins. CreateThread builds a ThreadObject shared by the handle table and
 * a heap StartBlock, and passes the block to ThreadMain. ThreadMain records the kernel id, runs
 * the routine and stores its result. Each change to the object is made under WaitLock and followed
 * by NotifyWaiters, so waiters on the handle see it signalled once done is set. CreateThread
 * returns only after the new thread has marked itself started, so the id it hands back is already
 * filled in.
 */
#include "platform/threads.h"

#include "platform/clock.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <thread>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/handle_table.h"

using plat::detail::KernelObject;

namespace {

// The kernel object behind a CreateThread handle; it stays signalled from the moment the routine
// returns.
class ThreadObject : public KernelObject {
 public:
  bool Waitable() const override { return true; }
  bool Signaled() override { return done; }
  // Guarded by WaitLock().
  bool started = false;
  bool done = false;
  DWORD tid = 0;
  DWORD exitCode = STILL_ACTIVE;
};

// Handed to the new thread, which owns and deletes it. Its shared_ptr keeps the ThreadObject alive
// even if the handle is closed while the routine still runs.
struct StartBlock {
  std::shared_ptr<ThreadObject> thread;
  LPTHREAD_START_ROUTINE start;
  void* parameter;
};

// Routines counted from just before pthread_create until the routine returns.
std::atomic<int> g_runningRoutines{0};
// Set on threads running a routine, so OtherRunningThreadRoutines can leave the caller out of the
// count.
thread_local bool t_runsRoutine = false;

void* ThreadMain(void* arg) {
  // Freed when ThreadMain returns, which drops this thread's share of the ThreadObject.
  std::unique_ptr<StartBlock> block(static_cast<StartBlock*>(arg));
  t_runsRoutine = true;
  {
    std::lock_guard lock(plat::detail::WaitLock());
    block->thread->tid = GetCurrentThreadId();
    block->thread->started = true;
    plat::detail::NotifyWaiters();
  }
  // The routine runs without WaitLock held, so it may itself wait on handles.
  DWORD result = block->start(block->parameter);
  t_runsRoutine = false;
  // The count drops before done is set, so a waiter woken by the handle already sees the lower
  // count.
  g_runningRoutines.fetch_sub(1);
  std::lock_guard lock(plat::detail::WaitLock());
  block->thread->exitCode = result;
  block->thread->done = true;
  plat::detail::NotifyWaiters();
  return nullptr;
}

}  // namespace

HANDLE CreateThread(void*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD flags,
                    DWORD* threadId) {
  // Flags such as CREATE_SUSPENDED are refused, since the thread always starts at once.
  if (!start || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ThreadObject> thread;
  StartBlock* block = nullptr;
  try {
    thread = std::make_shared<ThreadObject>();
    block = new StartBlock{thread, start, parameter};
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The handle takes its own share of the object. On failure only the block needs freeing, because
  // the shared_ptr frees the object.
  HANDLE h = plat::detail::AddHandle(thread);
  if (!h) {
    delete block;
    return nullptr;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Zero keeps the default stack; a small request such as 1 is raised to PTHREAD_STACK_MIN.
  if (stackSize) pthread_attr_setstacksize(&attr, std::max<SIZE_T>(stackSize, PTHREAD_STACK_MIN));
  pthread_t id;
  // The count rises before the thread exists, so it never misses a routine that has started. A
  // failed create takes it back.
  g_runningRoutines.fetch_add(1);
  int rc = pthread_create(&id, &attr, ThreadMain, block);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    g_runningRoutines.fetch_sub(1);
    delete block;
    CloseHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Blocks until ThreadMain has stored tid and set started under the same lock.
  std::unique_lock lock(plat::detail::WaitLock());
  while (!thread->started) plat::detail::WaitChange(lock);
  if (threadId) *threadId = thread->tid;
  return h;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exitCode) {
  // A handle that yields no ThreadObject gives ERROR_INVALID_HANDLE; a null out-pointer with a
  // valid handle gives ERROR_INVALID_PARAMETER.
  auto thread = plat::detail::FindHandleAs<ThreadObject>(handle);
  if (!thread || !exitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::detail::WaitLock());
  *exitCode = thread->exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() { return DWORD(::syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

void Sleep(DWORD milliseconds) { plat::ClockSleep(milliseconds); }

namespace plat {

// For example, two routines running and the caller being one of them gives 1.
int OtherRunningThreadRoutines() { return g_runningRoutines.load() - (t_runsRoutine ? 1 : 0); }

bool Thread::Start(std::function<void()> body, std::error_code* why) {
  if (!body) return Failed(why, std::errc::invalid_argument);
  // A thread that ended but was never joined still counts as joinable, so Join must come before
  // another Start.
  if (thread_.joinable()) return Failed(why, std::errc::device_or_resource_busy);
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    if (why) *why = e.code();
    return false;
  } catch (const std::bad_alloc&) {
    return Failed(why, std::errc::not_enough_memory);
  }
  return true;
}

void Thread::Join() {
  // Skipped when called on the thread itself, since std::thread::join would throw there.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

}  // namespace plat
