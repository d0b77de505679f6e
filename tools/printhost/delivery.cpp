// Delivery of a spooled job to the printer of a TCP/IP queue.
#include <filesystem>
#include <string>
#include <system_error>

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
  // Sent from the spool file as it is read: memory stays flat whatever the
  // job's size.
  std::error_code error;
  const auto size = std::filesystem::file_size(SpoolJobDataPath(printerName, jobId), error);
  if (error) {
    *message = "cannot read the job's bytes; the job is kept";
    return false;
  }
  const printerlink::JobReader read = [&](const printerlink::JobPieces& take) {
    return ReadSpoolJobData(printerName, jobId, take);
  };
  const std::u16string name(printerName);
  std::string reason;
  std::string destination;
  if (link.SendJob(name.c_str(), size_t(size), read, &reason, &destination, watch) !=
      printerlink::JobDelivery::Delivered) {
    *message = reason + "; the job is kept";
    return false;
  }
  *sent = true;
  *message = destination;
  if (sentBytes) *sentBytes = size_t(size);
  return true;
}

}  // namespace plat::unidrv
