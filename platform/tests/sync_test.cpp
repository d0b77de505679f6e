/*
 * Tests the Win32-style synchronization calls on POSIX: events and waits on several objects,
 * threads and recursive critical sections, named mutexes behind the single-instance lock seen from
 * helper processes, the reason given when a mutex's lock file cannot be made, plat::Thread's start
 * and join rule, and termination-signal watching in a forked child. The cross-process test starts
 * helpers with Peer and compares Finish's result with their exit codes, so each helper must be
 * finished before the test returns.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "ipc_test_support.h"
#include "platform/errors.h"
#include "platform/signals.h"
#include "platform/sync.h"
#include "platform/tests/readonlytree.h"
#include "platform/threads.h"

namespace {

using Sync = FreshMachine;

TEST_F(Sync, EventsAndWaits) {
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The manual event starts clear and the auto-reset one starts set, so the first wait on the
  // manual one times out and one wait on the other succeeds.
  HANDLE autoReset = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  ASSERT_TRUE(manual && autoReset);
  EXPECT_EQ(WaitForSingleObject(manual, 20), WAIT_TIMEOUT);
  // An auto-reset event ends one wait and resets.
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
  // A manual-reset event stays set until reset.
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual));

  HANDLE both[] = {manual, autoReset};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SetEvent(autoReset);
  });
  // Only the auto-reset event is set, so the wait for any returns index 1 and consumes that
  // signal.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  setter.join();
  SetEvent(manual);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_TIMEOUT);  // all: auto-reset one is clear
  SetEvent(autoReset);
  // With both set the wait for all succeeds and resets the auto-reset event, as the zero wait
  // after it checks.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 20), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);

  EXPECT_TRUE(CloseHandle(manual));
  // A second close of the same handle fails, and a wait on it then reports WAIT_FAILED with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(autoReset);
}

TEST_F(Sync, ThreadsAndCriticalSections) {
  // Static because the thread routine is a captureless lambda turned into a function pointer,
  // which can reach only statics.
  static CRITICAL_SECTION lock;
  InitializeCriticalSection(&lock);
  EnterCriticalSection(&lock);
  EnterCriticalSection(&lock);  // recursive
  // Starts at -1 so a thread that never ran is not mistaken for a failed try (FALSE).
  static std::atomic<int> tried{-1};
  static HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD tid = 0;
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        tried = TryEnterCriticalSection(&lock);
        WaitForSingleObject(go, INFINITE);
        *static_cast<DWORD*>(p) = GetCurrentThreadId();
        return 42;
      },
      &tid, 0, &tid);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(tid, 0u);
  EXPECT_NE(tid, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The thread is blocked on go, so it is still active and the short wait times out.
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(tried, FALSE);  // held by this thread
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
  LeaveCriticalSection(&lock);
  LeaveCriticalSection(&lock);
  // Two leaves match the two enters, so the lock is free again for this thread.
  EXPECT_TRUE(TryEnterCriticalSection(&lock));
  LeaveCriticalSection(&lock);
  DeleteCriticalSection(&lock);
  CloseHandle(go);

  // Live threads never share an id.
  std::set<DWORD> ids;
  std::vector<HANDLE> threads;
  static HANDLE hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < 8; ++i) {
    DWORD id = 0;
    // Each thread blocks on hold, so all eight are alive together while their ids are collected.
    threads.push_back(CreateThread(nullptr, 0, [](void*) -> DWORD { return WaitForSingleObject(hold, INFINITE); },
                                   nullptr, 0, &id));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 8u);
  SetEvent(hold);
  EXPECT_EQ(WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, 5000), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  CloseHandle(hold);
}

TEST_F(Sync, SingleInstanceLockReleasedWhenItsProcessDies) {
  DWORD pid = 0;
  HANDLE holder = Peer({"lock", "TavrolinSMMUTEX"}, &pid);
  bool held = false;
  // Polls up to 200 times 20 ms, about 4 s, until the peer's lock is seen as taken here.
  for (int i = 0; i < 200 && !held; ++i) {
    held = !plat::SingleInstanceLock(u"tavrolinsmmutex").Acquired();  // names compared without case
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!held) {
    // The holder is killed and reaped before failing so it does not outlive the test.
    TerminateProcess(holder, 1);
    Finish(holder);
    FAIL() << "the other process never took the lock";
  }
  // While the peer holds it, opening the same name here reports ERROR_ALREADY_EXISTS.
  HANDLE second = CreateMutexW(nullptr, FALSE, u"TavrolinSMMUTEX");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(second);
  EXPECT_EQ(Finish(Peer({"mutex", "TavrolinSMMUTEX"})), 0);

  TerminateProcess(holder, 1);
  EXPECT_EQ(Finish(holder), 1);
  HANDLE first = CreateMutexW(nullptr, FALSE, u"TavrolinSMMUTEX");
  ASSERT_NE(first, nullptr);
  // ERROR_SUCCESS shows the name was free once its holder was killed: death released the lock.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Held in this process: a second handle here sees it too, and another
  // process as well.
  HANDLE again = CreateMutexW(nullptr, FALSE, u"TavrolinSMMUTEX");
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(again);
  EXPECT_EQ(Finish(Peer({"mutex", "TavrolinSMMUTEX"})), 0);
  CloseHandle(first);
  // The file the killed holder left was taken over and went with its handle.
  EXPECT_EQ(SocketAndLockFiles(), std::vector<std::string>{});
  EXPECT_EQ(Finish(Peer({"mutex", "TavrolinSMMUTEX"})), 32);  // free again
}

// A lock file that cannot be made is a failure, not another holder, and
// the reason names the file or the runtime folder that could not be made.
TEST_F(Sync, MutexWhoseLockFileCannotBeMadeFailsWithTheReason) {
  // The cases run in order and each builds on the state the one before left: the second removes
  // the folder the first made, the third removes the second's file.
  const std::filesystem::path runtime = plat::RuntimeFolder(), lock = runtime / "lock-TAVROLINSMMUTEX.lock";
  struct Case {
    const char* what;
    std::function<bool()> make;  // false: the case cannot be made here
    std::filesystem::path named;
    const char* reason;
  };
  // Kept outside the lambda so the root stays read-only while the mutex is tried.
  std::unique_ptr<testsupport::ReadOnlyTree> readOnly;
  const Case cases[] = {
      {"a folder in the file's place", [&] { return std::filesystem::create_directory(lock); }, lock, "Is a directory"},
      {"a file in the runtime folder's place",
       [&] {
         std::filesystem::remove_all(runtime);
         return std::ofstream(runtime).good();
       },
       runtime, "Not a directory"},
      {"a read-only root",
       [&] {
         std::filesystem::remove(runtime);
         readOnly = std::make_unique<testsupport::ReadOnlyTree>(plat::RootFolder());
         return readOnly->ok();
       },
       runtime, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // GTEST_SKIP returns from the whole test, so the later cases are skipped as well.
    if (!c.make()) GTEST_SKIP() << "cannot be made here";
    // Cleared so the check sees only the error this call sets.
    SetLastError(ERROR_SUCCESS);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"TavrolinSMMUTEX");
    EXPECT_EQ(mutex, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // For the first case this expects "<runtime>/lock-TAVROLINSMMUTEX.lock: Is a directory (error
    // 5)".
    EXPECT_EQ(plat::LastErrorReason(), c.named.string() + ": " + c.reason + " (error 5)");
    if (mutex) CloseHandle(mutex);
  }
}

TEST(Thread, StartsOnceUntilJoined) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  int runs = 0;
  plat::Thread t;
  std::error_code why;
  // A null body is refused with invalid_argument.
  EXPECT_FALSE(t.Start(nullptr, &why));
  EXPECT_EQ(why, std::errc::invalid_argument);
  auto body = [&] {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ++runs;
  };
  ASSERT_TRUE(t.Start(body));
  EXPECT_TRUE(t.Running());
  // A second start before Join is refused as busy.
  EXPECT_FALSE(t.Start(body, &why));  // not joined yet
  EXPECT_EQ(why, std::errc::device_or_resource_busy);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  t.Join();
  EXPECT_FALSE(t.Running());
  EXPECT_EQ(runs, 1);
  ASSERT_TRUE(t.Start(body));  // joined threads make room; the destructor joins
}

// A child process watches the termination signals and ends with the number
// its callback saw; without the watch the signal would kill it.
TEST(TerminationSignals, CallBackOnceWithTheSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    int ready[2];
    // The child writes a byte once its watch is in place, so the signal is never sent before it
    // and cannot kill the child.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      std::mutex m;
      std::condition_variable cv;
      int seen = 0;
      if (!plat::WatchTerminationSignals([&](int s) {
            std::lock_guard lock(m);
            seen = s;
            cv.notify_all();
          }))
        ::_exit(90);
      if (::write(ready[1], "r", 1) != 1) ::_exit(91);
      std::unique_lock lock(m);
      // Bounded at 60 s, so a signal the callback never saw ends the child with status 0 rather
      // than hanging the test.
      cv.wait_for(lock, std::chrono::seconds(60), [&] { return seen != 0; });
      ::_exit(seen);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit shows the signal was caught rather than fatal, and the status carries the
    // number the callback saw.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), signal);
  }
}

}  // namespace
