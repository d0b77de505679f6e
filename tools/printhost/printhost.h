// The print host: drives a render plug-in as Unidrv would, from a page
// description into a print job of the stand-in spooler.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "printerlink/printerport.h"
#include "tools/printhost/pagedesc.h"

namespace plat::unidrv {

// A stop asked while the host runs. The asking thread sets `requested` and
// then reads `jobOpen`: while a job is being written the host deletes it at
// its next page and ends; otherwise the asker may end the process at once.
// While the driver starts the document (where it may wait without end for
// the status monitor's answer) `startingJob` holds the job's printer handle:
// an asker that takes it (exchange) deletes the job itself
// (`AbortStartingJob`) and ends the process; the host, finding it taken,
// goes no further.
// While a spooled job is delivered (DeliverJob with `delivery`),
// `deliveringJob` holds its id until the delivery's outcome is out: an asker
// then stops the delivery (printerlink::StopDelivery), says so and ends the
// process, the job kept; a delivery that had every byte acknowledged goes on
// as delivered.
struct HostInterrupt {
  std::atomic<bool> requested{false};
  std::atomic<bool> jobOpen{false};
  std::atomic<HANDLE> startingJob{nullptr};
  std::atomic<DWORD> deliveringJob{0};
  printerlink::DeliveryWatch delivery;
};

// For the asking thread: when the driver is starting the document, deletes
// the job and returns true (the caller then ends the process at once).
bool AbortStartingJob(HostInterrupt& interrupt);

struct HostOptions {
  std::u16string printer;
  PageDescription description;
  std::filesystem::path pictureFolder;  // where image files are looked up
  std::filesystem::path plugin;         // empty: "TavrolinUNI.dll" beside the host
  std::u16string documentName = u"Card";
  bool deliver = true;                  // send the job to a TCP/IP port's host
  HostInterrupt* interrupt = nullptr;   // a stop asked from another thread (Ctrl+C)
  // For tests: runs once the settings' bitmaps were checked, before the
  // format library reads them.
  std::function<void()> afterChecks;
};

struct HostResult {
  int exitCode = 0;  // 0 printed; 1 bad input; 2 refused or failed; 3 delivery failed
  std::string message;
  DWORD jobId = 0;
  std::vector<std::string> warnings;  // printed, but worth a look
  std::string destination;            // HOST:PORT the job was delivered to; empty when not sent
  size_t deliveredBytes = 0;
};

// Prints the description as one job. Only a complete job stays in the
// queue: any failure before that deletes it. Throws nothing.
HostResult RunPrintHost(const HostOptions& options);

// Sends the job's bytes to the printer of the queue's TCP/IP port (the
// printer communication library's raw TCP port: the port name's number, else
// TcpPort). Not a TCP/IP queue: true, nothing sent. Sent: *message holds the
// destination HOST:PORT and *bytes the job's size. False: the job was not
// delivered (the reason in *message).
// `watch`: the delivery another thread may stop.
bool DeliverJob(std::u16string_view printer, DWORD jobId, std::string* message, bool* sent, size_t* bytes = nullptr,
                printerlink::DeliveryWatch* watch = nullptr);

}  // namespace plat::unidrv
