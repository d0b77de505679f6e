// Who holds the printer: a print job (announced on the job pipe, or found
// printing at start) and the tool's own operations, kept apart. Each
// turns its own set of the dialog's controls off.
#pragma once
#include <functional>
#include <mutex>

#include "platform/sync.h"

namespace utility {

class PrinterGate {
 public:
  // show(reserved, busy) sets the dialog's printer controls for a job
  // holding the printer and for the tool's own operations running; called
  // under the gate's lock on the thread that changes the state, whenever
  // it changes, so the last change always wins.
  PrinterGate(CRITICAL_SECTION& ioLock, std::function<void(bool reserved, bool busy)> show);
  ~PrinterGate();
  PrinterGate(const PrinterGate&) = delete;
  PrinterGate& operator=(const PrinterGate&) = delete;

  // A job takes the printer (UWM_PRINTER_RESERVED): waits for a running
  // exchange to end, then resets the job-ended event and turns the
  // controls off.
  void Reserve();
  // The job gave it back (UWM_PRINTER_RELEASED): the job-ended event is
  // set; the controls come back unless an operation still runs.
  void Release();
  bool Reserved() const;
  // Shows the present state again (a control that also depends on the
  // dialog's data changed).
  void Refresh();

  // The tool's own operations, counted.
  void BeginOperation();
  void EndOperation();
  int Operations() const;

  // Waits until no job holds the printer, or stop() holds (checked each
  // stepMs); true when free.
  bool WaitJobEnded(const std::function<bool()>& stop, unsigned stepMs = 100);
  HANDLE jobEnded() const { return jobEnded_; }

 private:
  void Apply(bool always = false);  // with mutex_ held
  CRITICAL_SECTION& ioLock_;
  std::function<void(bool, bool)> show_;
  mutable std::mutex mutex_;
  bool reserved_ = false;
  int operations_ = 0;
  bool shownReserved_ = false, shownBusy_ = false;
  HANDLE jobEnded_;
};

}  // namespace utility
