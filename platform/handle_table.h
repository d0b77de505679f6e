// Private to the platform library: the process-wide table of kernel
// objects behind HANDLE values.
#pragma once
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace plat::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waits. Called with WaitLock() held.
  virtual bool Waitable() const { return false; }
  virtual bool Signaled() { return false; }
  virtual void Consume() {}  // an auto-reset event resets here
  // True when the state changes without NotifyWaiters (a child process).
  virtual bool NeedsPolling() const { return false; }
  // I/O; the defaults fail with ERROR_INVALID_HANDLE.
  virtual bool Read(void* buffer, DWORD size, DWORD* done);
  virtual bool Write(const void* buffer, DWORD size, DWORD* done);
  virtual bool Flush();
  // CloseHandle: wakes calls blocked on the object in other threads.
  virtual void OnClose() {}
};

// Handle values are never 0, never INVALID_HANDLE_VALUE and never reused.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(FindHandle(handle));
}

// One lock and condition for all waitable state.
std::mutex& WaitLock();
// A name as a file name stem: upper case, [A-Z0-9._-] kept, other units
// as %XXXX; a long name keeps its start and a hash of the whole.
std::string EscapedFileStem(std::u16string_view name);
// Pipe clients behind CreateFileW (pipes.cpp).
HANDLE OpenPipeClient(std::u16string_view name);
void NotifyWaiters();  // call with WaitLock() held or not
// Blocks until the next NotifyWaiters (or a spurious wake-up).
void WaitChange(std::unique_lock<std::mutex>& lock);

}  // namespace plat::detail
