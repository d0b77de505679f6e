// Events, critical sections and named mutexes (single-instance locks).
#pragma once
#include <pthread.h>

#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/handles.h"
#include "platform/types.h"

// Unnamed events (a name is ignored). Waits: handles.h.
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, const WCHAR* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A recursive lock: the owning thread may enter it again.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

// A named mutex is a single-instance lock (see plat::SingleInstanceLock):
// the first handle for a name holds it; while it is held, in this process
// or another, a new handle is still returned but last error is
// ERROR_ALREADY_EXISTS. The lock ends with the holder's handle or process.
// A name is required (nullptr and ERROR_INVALID_NAME without one).
HANDLE CreateMutexW(void* security, BOOL initialOwner, const WCHAR* name);
BOOL ReleaseMutex(HANDLE mutex);

namespace plat {

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~CriticalSectionGuard() { LeaveCriticalSection(&section_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

// A lock file in the runtime folder (name compared without case), held
// with flock: released when the object goes or its process dies, never
// inherited by started programs. A second lock of the same name, in this
// process or another, is not acquired while the first is held. The holder
// removes the file when it lets go; a taker checks that the file it locked
// is still the one at the path.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(std::u16string_view name);
  // A lock file at a path of the caller's.
  static std::unique_ptr<SingleInstanceLock> AtPath(const std::filesystem::path& path);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;
  bool Acquired() const { return fd_ >= 0; }
  // Not acquired because another holder has it (else the file could not be made).
  bool Busy() const { return busy_; }
  // When the file could not be made: the file or its folder and the errno value.
  const std::filesystem::path& FaultPath() const { return faultPath_; }
  int Fault() const { return fault_; }

 private:
  SingleInstanceLock() = default;
  void Acquire();

  std::filesystem::path path_;
  int fd_ = -1;
  bool busy_ = false;
  std::filesystem::path faultPath_;
  int fault_ = 0;
};

}  // namespace plat
