/*
 * Provides Windows-style events, critical sections and named mutexes on top of POSIX primitives.
 * Events and mutexes are objects added to the handle table. An event's signaled flag is changed
 * under the shared wait lock, so that waiters are woken. A critical section is a recursive pthread
 * mutex. A named mutex wraps a SingleInstanceLock: its constructor builds a lock-file path in the
 * runtime folder and calls Acquire, which opens the file, flocks it and verifies it. The holder
 * unlinks the file before closing it when the lock object is destroyed.
 */
#include "platform/sync.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/handle_table.h"

using plat::detail::KernelObject;

namespace {

class EventObject : public KernelObject {
 public:
  EventObject(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  bool Waitable() const override { return true; }
  bool Signaled() override { return signaled_; }
  // An auto-reset event returns to unsignaled once a wait has taken its signal; a manual-reset one
  // stays signaled until ResetEvent.
  void Consume() override {
    if (!manual_) signaled_ = false;
  }
  // Changes the flag under the lock the waiters use, and wakes them only on a set, since a reset
  // satisfies no wait.
  void Set(bool on) {
    std::lock_guard lock(plat::detail::WaitLock());
    signaled_ = on;
    if (on) plat::detail::NotifyWaiters();
  }

 private:
  const bool manual_;
  bool signaled_;  // guarded by WaitLock()
};

class MutexObject : public KernelObject {
 public:
  explicit MutexObject(std::u16string_view name) : lock_(name) {}
  bool Held() const { return lock_.Acquired(); }
  bool Busy() const { return lock_.Busy(); }
  const plat::SingleInstanceLock& Lock() const { return lock_; }

 private:
  plat::SingleInstanceLock lock_;
};

}  // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, const WCHAR*) {
  try {
    return plat::detail::AddHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

static BOOL SetEventState(HANDLE event, bool on) {
  auto e = plat::detail::FindHandleAs<EventObject>(event);
  if (!e) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  e->Set(on);
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}
void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
  return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}
void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }
void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

HANDLE CreateMutexW(void*, BOOL, const WCHAR* name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  try {
    auto mutex = std::make_shared<MutexObject>(name);
    const bool held = mutex->Held();
    // Neither held nor busy means no descriptor was obtained and no other holder was met, so the
    // cause lies in the file or folder the lock recorded.
    if (!held && !mutex->Busy()) {
      // Its lock file could not be made.
      const int fault = mutex->Lock().Fault();
      // ENOSPC and EDQUOT become a full disk; every other errno is reported as access denied, with
      // the path and errno passed along.
      plat::SetLastErrorAt(fault == ENOSPC || fault == EDQUOT ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED,
                           mutex->Lock().FaultPath(), fault);
      return nullptr;
    }
    HANDLE h = plat::detail::AddHandle(std::move(mutex));
    // A busy name still yields a usable handle; only the last error tells the caller that another
    // holder exists.
    if (h) SetLastError(held ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL ReleaseMutex(HANDLE mutex) {
  // Only checks that the handle names a mutex; the flock lasts until the handle's object is
  // destroyed.
  if (!plat::detail::FindHandleAs<MutexObject>(mutex)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

namespace plat {

SingleInstanceLock::SingleInstanceLock(std::u16string_view name) {
  try {
    const std::filesystem::path folder = RuntimeFolder();
    path_ = folder / ("lock-" + detail::EscapedFileStem(name) + ".lock");
    Acquire();
    // A runtime folder that could not be made is the cause.
    errno = 0;
    // errno is cleared first, so a failure that sets no errno still records ENOENT. The folder
    // replaces the file as the fault only when the folder could not be made.
    if (fd_ < 0 && !busy_ && !MakePrivateFolder(folder)) faultPath_ = folder, fault_ = errno ? errno : ENOENT;
  } catch (...) {
  }
}

std::unique_ptr<SingleInstanceLock> SingleInstanceLock::AtPath(const std::filesystem::path& path) {
  std::unique_ptr<SingleInstanceLock> lock(new SingleInstanceLock);
  lock->path_ = path;
  lock->Acquire();
  return lock;
}

void SingleInstanceLock::Acquire() {
  // A holder that let go meanwhile removed the file this one locked: take
  // the new file at the path.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // O_NOFOLLOW refuses a link planted at the lock path; O_CLOEXEC keeps the descriptor, and so
    // the flock, out of started programs.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      faultPath_ = path_;
      fault_ = errno;
      return;
    }
    // Non-blocking: any failure to lock is taken as another holder, without waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      busy_ = true;
      return;
    }
    struct stat held{}, named{};
    // If the previous holder unlinked the file after this open, the inodes differ, and the path is
    // tried again, up to 100 times.
    if (::fstat(fd, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

SingleInstanceLock::~SingleInstanceLock() {
  // The file is removed while still locked, so a taker that opened it sees a different inode at
  // the path and retries.
  if (fd_ < 0) return;
  ::unlink(path_.c_str());  // still ours while the lock is held
  ::close(fd_);
}

}  // namespace plat
