// Delivery of a spooled job to the printer of a TCP/IP queue.
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "printerlink/printerport.h"
#include "tools/printhost/printhost.h"

namespace plat::unidrv {

bool DeliverJob(std::u16string_view printerName, DWORD jobId, std::string* message, bool* sent, size_t* sentBytes,
                printerlink::DeliveryWatch* watch) {
  *sent = false;
  SpoolPrinter printer;
  if (!ReadSpoolPrinter(printerName, printer)) {
    *message = "cannot read the printer queue";
    return false;
  }
  printerlink::CPrinterPort link;
  if (link.ClassifyPort(printer.port) != printerlink::kPortNetwork) return true;
  std::vector<BYTE> bytes;
  if (!ReadSpoolJobData(printerName, jobId, bytes)) {
    *message = "cannot read the job's bytes; the job is kept";
    return false;
  }
  const std::u16string name(printerName);
  std::string reason;
  std::string destination;
  if (link.SendJob(name.c_str(), bytes.data(), bytes.size(), &reason, &destination, watch) !=
      printerlink::JobDelivery::Delivered) {
    *message = reason + "; the job is kept";
    return false;
  }
  *sent = true;
  *message = destination;
  if (sentBytes) *sentBytes = bytes.size();
  return true;
}

}  // namespace plat::unidrv
