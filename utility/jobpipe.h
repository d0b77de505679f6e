// The tool's job pipe: the messages a print job's sender writes, the server
// that hands the printer over while a job runs, and the tool's own "Exit".
// Also the two start-up queries: a printing job and the port's kind.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace utility {

// Bytes read of one message; the reply to "StartPrintJob" is this buffer.
constexpr size_t kJobMessageMax = 2048;

enum class JobCommand { Other, UpdateStatus, EndPrintJob, StartPrintJob, Exit };

struct JobMessage {
  JobCommand command = JobCommand::Other;
  // "UpdateStatus": the fields present, in order (a message that ends early
  // stops at the missing field).
  size_t fieldCount = 0;
  std::array<int32_t, 7> fields{};
};

// One message as read from the pipe (UTF-16LE, possibly NUL-terminated).
JobMessage ParseJobMessage(const uint8_t* bytes, size_t length);

// A temperature in hundredths of a degree as the dialog shows it ("42.50").
std::u16string FormatTemperature(int32_t hundredths);

// "\\.\pipe\" + the printer name + "UTnamedpipe", in upper case.
std::u16string JobPipeName(std::u16string_view printerName);

// What the server asks of the dialog. Reserve and Release stand for the
// dialog's UWM_PRINTER_RESERVED and UWM_PRINTER_RELEASED.
class JobPipeHost {
 public:
  virtual ~JobPipeHost() = default;
  virtual bool Closing() = 0;
  // Waits until the tree is ready; false when the dialog closes first.
  virtual bool WaitTreeReady() = 0;
  virtual bool PrinterReserved() = 0;
  virtual void Reserve() = 0;
  virtual void Release() = 0;
  // "UpdateStatus": the texts its fields carry; null where a field is missing.
  virtual void ShowJobStatus(const std::u16string* mainText, const std::u16string* errorText,
                             const std::u16string* headTemperature, const std::u16string* rollerTemperature) = 0;
  // "EndPrintJob": the parameters are no longer known to be current.
  virtual void ClearFirstReadDone() = 0;
  // The server has ended: the job is over, the reservation cleared.
  virtual void ServerEnded() = 0;
  // A status code's text (empty when there is none).
  virtual std::u16string StatusText(uint32_t code) = 0;
};

class JobPipeServer {
 public:
  struct Timing {
    DWORD clientTimeoutMs = 10000;  // silence allowed to a connected client
    DWORD startJobStepMs = 200;     // "StartPrintJob" waits for the reservation in these steps
  };
  JobPipeServer(JobPipeHost& host, std::u16string printerName, Timing timing);
  ~JobPipeServer();
  JobPipeServer(const JobPipeServer&) = delete;
  JobPipeServer& operator=(const JobPipeServer&) = delete;

  // Creates the pipe; false when it cannot be made (no job coordination).
  bool Create();
  // Serves connections until "Exit" while closing, or Stop.
  void Run();
  // Wakes a server blocked on its pipe; Run then ends.
  void Stop();
  const std::u16string& PipeName() const { return pipeName_; }

 private:
  void Serve(uint8_t* buffer);
  JobPipeHost& host_;
  std::u16string printerName_;
  std::u16string pipeName_;
  Timing timing_;
  std::atomic<HANDLE> pipe_{nullptr};
  bool exit_ = false;
};

// Writes "Exit/" (no terminator) to the pipe; waits once for a busy pipe.
// 1 sent, 0 not.
int SendPipeExit(const std::u16string& pipeName, DWORD busyWaitMs = 20000);

// 1 when a job of the queue is printing, else 0.
int IsJobPrinting(const std::u16string& printerName);

// 1 USB, 2 LPT, 3 COM, 4 network port of the TCP/IP port monitor, 0 a port
// the spooler does not list, -1 no name, an unreadable queue, or any other
// port (HID too).
int ClassifyPrinterPort(const std::u16string& printerName);

}  // namespace utility
