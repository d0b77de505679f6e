#include "utility/PrinterGate.h"

#include "platform/handles.h"

namespace utility {

PrinterGate::PrinterGate(CRITICAL_SECTION& ioLock, std::function<void(bool)> enable)
    : ioLock_(ioLock), enable_(std::move(enable)), jobEnded_(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

PrinterGate::~PrinterGate() { CloseHandle(jobEnded_); }

void PrinterGate::Apply() {
  const bool enable = !reserved_ && operations_ == 0;
  if (enable == enabled_) return;
  enabled_ = enable;
  if (enable_) enable_(enable);
}

void PrinterGate::Reserve() {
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
    if (WaitForSingleObject(jobEnded_, stepMs) == WAIT_OBJECT_0 && !Reserved()) return true;
  }
}

}  // namespace utility
