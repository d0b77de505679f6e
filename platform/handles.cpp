/*
 * Keeps the process-wide map from HANDLE values to shared KernelObjects, and the single lock and
 * condition that all waits share. AddHandle registers an object under a fresh value, FindHandle
 * lends a shared reference, and CloseHandle takes the object out of the map before calling its
 * OnClose. WaitForMultipleObjects resolves every handle first, then checks Signaled under WaitLock
 * and sleeps on the condition between checks, woken by NotifyWaiters or when a time slice ends.
 */
#include "platform/handles.h"

#include <chrono>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/handle_table.h"
#include "platform/text.h"

namespace plat::detail {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Values start at 0x1000 and grow by 4, so 0 is never handed out and no value repeats.
  uintptr_t next = 0x1000;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static destructor
  return *table;
}

std::condition_variable& WaitCondition() {
  // Never destroyed, like the table, so it also exists during static destruction.
  static auto* cv = new std::condition_variable;
  return *cv;
}

// A long stem is cut to 63 characters, then '~' and 16 hex digits of the hash follow: 63 + 1 + 16
// = 80.
constexpr size_t kMaxEscaped = 80;

uint64_t Fnv1a(std::u16string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (char16_t c : text) {
    // Each UTF-16 unit is fed as two bytes, low then high, through the 64-bit FNV-1a step.
    h = (h ^ (c & 0xFF)) * 1099511628211ull;
    h = (h ^ (c >> 8)) * 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string EscapedFileStem(std::u16string_view name) {
  std::u16string upper = plat::ToUpper(name);
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (char16_t c : upper) {
    // A '.' is kept only after the first character, so a stem never begins with a dot: ".A"
    // becomes "%002EA".
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c == '.' && !out.empty()) || c == '_' || c == '-') {
      out += char(c);
    } else {
      out += '%';
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
  }
  if (out.size() > kMaxEscaped) {
    // The hash covers the whole upper-cased name, so long names that share their first 63 output
    // characters still get different stems unless their hashes collide.
    uint64_t h = Fnv1a(upper);
    out.resize(kMaxEscaped - 17);
    out += '~';
    for (int shift = 60; shift >= 0; shift -= 4) out += hex[(h >> shift) & 0xF];
  }
  return out;
}

bool KernelObject::Read(void*, DWORD, DWORD* done) {
  // done is zeroed so the caller sees no bytes moved.
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool KernelObject::Write(const void*, DWORD, DWORD* done) {
  if (done) *done = 0;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

bool KernelObject::Flush() {
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  if (!object) return nullptr;
  Table& t = TheTable();
  try {
    std::lock_guard lock(t.mutex);
    uintptr_t value = t.next;
    // next advances before emplace, so an insert that throws only skips a value.
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  Table& t = TheTable();
  std::lock_guard lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  // The returned copy keeps the object alive for the caller even if CloseHandle removes it
  // meanwhile.
  return it->second;
}

std::mutex& WaitLock() {
  static auto* m = new std::mutex;
  return *m;
}

void NotifyWaiters() { WaitCondition().notify_all(); }
void WaitChange(std::unique_lock<std::mutex>& lock) { WaitCondition().wait(lock); }

}  // namespace plat::detail

using namespace plat::detail;

BOOL CloseHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  {
    auto& t = TheTable();
    std::lock_guard lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it != t.objects.end()) {
      // The object leaves the map under the table lock and OnClose runs after that lock is
      // released; the object itself is destroyed when the last reference goes, here or in a thread
      // that found it earlier.
      object = std::move(it->second);
      t.objects.erase(it);
    }
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->OnClose();
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  try {
    objects.reserve(count);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
  bool polling = false;
  for (DWORD i = 0; i < count; ++i) {
    auto object = FindHandle(handles[i]);
    // Any unknown or non-waitable handle fails the whole call before anything is consumed.
    if (!object || !object->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    polling = polling || object->NeedsPolling();
    objects.push_back(std::move(object));
  }
  // Time-outs run on the platform clock, which tests may make virtual.
  const uint64_t deadline = milliseconds == INFINITE ? UINT64_MAX : plat::ClockNow() + milliseconds;
  std::unique_lock lock(WaitLock());
  for (;;) {
    if (waitAll) {
      bool all = true;
      // Signaled is called on every object, with no short cut; Consume runs on each of them only
      // when all are signaled.
      for (auto& o : objects) all = o->Signaled() && all;
      if (all) {
        for (auto& o : objects) o->Consume();
        return WAIT_OBJECT_0;
      }
    } else {
      // In any-mode the lowest signaled index wins and only that object is consumed.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->Signaled()) {
          objects[i]->Consume();
          return WAIT_OBJECT_0 + i;
        }
      }
    }
    const uint64_t now = plat::ClockNow();
    if (now >= deadline) return WAIT_TIMEOUT;
    // An infinite wait still wakes hourly to recheck. Polled objects and a virtual clock change
    // without notifying, so their sleep is capped at 5 ms. Example: a 20 ms wait starting at clock
    // 100 has deadline 120 and returns WAIT_TIMEOUT once ClockNow reaches 120.
    uint64_t slice = deadline == UINT64_MAX ? 3600000 : deadline - now;
    if (polling || plat::ClockIsVirtual()) slice = std::min<uint64_t>(slice, 5);
    WaitCondition().wait_for(lock, std::chrono::milliseconds(slice));
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // An any-wait on one handle, so success is WAIT_OBJECT_0.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
