// What the status monitor reads of the spooler.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "statusmon/statusdialoglogic.h"

namespace statusmon {

// Reads the printer information (level 2) and its jobs (level 2) into two
// zero-filled blocks the caller releases with ReleasePrinterJobs. 1 on
// success; 0 with both outputs cleared.
int QueryPrinterJobs(HANDLE printer, PRINTER_INFO_2W** info, JOB_INFO_2W** jobs, DWORD* count);
void ReleasePrinterJobs(PRINTER_INFO_2W* info, JOB_INFO_2W* jobs);

// TRUE when the printer has no job, or one job that is being deleted.
BOOL IsPrinterIdle(const std::u16string& printer);
// The printer's jobs; nothing when it cannot be opened or read.
std::optional<std::vector<SpoolJob>> ReadPrinterJobs(const std::u16string& printer);
// The queue's port name, empty when it cannot be read.
std::u16string PrinterPortName(const std::u16string& printer);
// Deletes a job; FALSE when the printer cannot be opened or refuses.
BOOL DeletePrintJob(const std::u16string& printer, DWORD jobId);

}  // namespace statusmon
