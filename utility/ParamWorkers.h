// The dialog's printer operations, each run on a worker thread: reading and
// writing the parameters, restoring the printer, clearing the clean
// records, and reading and writing the customer characters. Every exchange
// runs under the printer lock, never while a print job holds the printer,
// and no box is shown while the lock is held.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/ui/winuser.h"
#include "utility/BlockTransfer.h"

namespace utility {

// What the workers ask of the dialog.
class WorkerHost {
 public:
  virtual ~WorkerHost() = default;
  virtual bool Closing() = 0;
  virtual bool PrinterReserved() = 0;
  virtual void WaitJobEnded() = 0;
  // Controls off while any operation runs; back on when the last ends and
  // no job holds the printer.
  virtual void BeginOperation() = 0;
  virtual void EndOperation() = 0;
  virtual int Box(const char16_t* text, const char16_t* caption, UINT type) = 0;
  virtual uint64_t AllBlocksMask() = 0;
  // The OR of the current group's row masks; for a write only the rows
  // that are shown and can be edited.
  virtual uint64_t GroupReadMask() = 0;
  virtual uint64_t GroupWriteMask() = 0;
  virtual void FillList() = 0;
  // The edited list into the copy; false on a refused value (the host has
  // told the user).
  virtual bool CollectList() = 0;
  virtual void ClearImportedConfig() = 0;
  // The customer record read from the printer (zeroed after a failure).
  virtual void ShowCustomerText(const CustomerTextRecord& record) = 0;
};

class ParamWorkers {
 public:
  ParamWorkers(WorkerHost& host, PrinterExchange& exchange);
  ~ParamWorkers();
  ParamWorkers(const ParamWorkers&) = delete;
  ParamWorkers& operator=(const ParamWorkers&) = delete;

  void ReadParams();
  void WriteParams();
  void RestorePrinter();
  void ClearCleanInfo();
  void ReadCustomerText();
  // The text is at most 26 characters (the dialog refuses longer ones).
  // False when it could not be written (the user was told).
  bool WriteCustomerText(const CustomerTextRecord& record);

  std::atomic<bool> allBlocksRead{false};
  std::atomic<bool> reading{false};
  std::atomic<bool> writeDone{false};
  std::atomic<bool> serviceMode{false};
  std::atomic<bool> factoryMenuSelected{false};
  std::atomic<bool> writePresentOnly{false};
  HANDLE readDone;

 private:
  // Waits for a running job, then takes the printer lock; false when the
  // dialog closes first.
  bool AcquireIo();
  void ReleaseIo();
  void Maintenance(int32_t command);
  void Error(const char16_t* text);
  WorkerHost& host_;
  PrinterExchange& x_;
};

}  // namespace utility
