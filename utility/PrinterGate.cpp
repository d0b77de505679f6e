/*
 * Tracks whether a print job holds the printer and how many of the tool's own operations are
 * running, both under one mutex, and passes each visible change to the show callback. A
 * manual-reset event mirrors the reserved flag: it starts signalled (no job), Reserve resets it
 * and Release sets it, so waiters can block on it.
 */
#include "utility/PrinterGate.h"

#include "platform/handles.h"

namespace utility {

PrinterGate::PrinterGate(CRITICAL_SECTION& ioLock, std::function<void(bool, bool)> show)
    : ioLock_(ioLock), show_(std::move(show)), jobEnded_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

PrinterGate::~PrinterGate() { CloseHandle(jobEnded_); }

void PrinterGate::Apply(bool always) {
  const bool busy = operations_ > 0;
  // For example, a second BeginOperation moves the count from 1 to 2 but leaves busy true, so
  // nothing is shown. Refresh passes always to force the callback.
  if (!always && reserved_ == shownReserved_ && busy == shownBusy_) return;
  shownReserved_ = reserved_;
  shownBusy_ = busy;
  if (show_) show_(reserved_, busy);
}

void PrinterGate::Refresh() {
  std::lock_guard<std::mutex> lock(mutex_);
  Apply(true);
}

void PrinterGate::Reserve() {
  // The I/O lock is taken before the mutex, so a job reservation waits for any exchange that
  // currently holds the I/O lock.
  plat::CriticalSectionGuard io(ioLock_);
  std::lock_guard<std::mutex> lock(mutex_);
  ResetEvent(jobEnded_);
  reserved_ = true;
  Apply();
}

void PrinterGate::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  reserved_ = false;
  SetEvent(jobEnded_);
  Apply();
}

bool PrinterGate::Reserved() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reserved_;
}

void PrinterGate::BeginOperation() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++operations_;
  Apply();
}

void PrinterGate::EndOperation() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unmatched EndOperation leaves the count at zero instead of making it negative.
  if (operations_ > 0) --operations_;
  Apply();
}

int PrinterGate::Operations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return operations_;
}

bool PrinterGate::WaitJobEnded(const std::function<bool()>& stop, unsigned stepMs) {
  for (;;) {
    if (stop && stop()) return false;
    // Reserved() is checked again after the event fires, so a job that reserved the printer after
    // the wait returned makes the loop wait another step.
    if (WaitForSingleObject(jobEnded_, stepMs) == WAIT_OBJECT_0 && !Reserved()) return true;
  }
}

}  // namespace utility
