/*
 * Reads printer and job information from the spooler in two calls each: a first call with no
 * buffer reports the size needed, and a second fills a zero-filled block of that size.
 * OpenedPrinter closes the handle whenever a query function returns. Blocks go back through free,
 * either directly or through ReleasePrinterJobs.
 */
#include "statusmon/spoolerqueries.h"

#include <cstdlib>

#include "platform/errors.h"
#include "platform/text.h"

namespace statusmon {

namespace {
// A printer handle closed on every path.
class OpenedPrinter {
 public:
  explicit OpenedPrinter(const std::u16string& name) {
    if (!OpenPrinterW(name.c_str(), &handle_, nullptr)) handle_ = nullptr;
  }
  ~OpenedPrinter() {
    if (handle_) ClosePrinter(handle_);
  }
  OpenedPrinter(const OpenedPrinter&) = delete;
  OpenedPrinter& operator=(const OpenedPrinter&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// A zero size asks for one byte, so a successful allocation never depends on calloc's handling of
// zero.
BYTE* ZeroBlock(DWORD size) { return static_cast<BYTE*>(std::calloc(size ? size : 1, 1)); }

// The printer's information (level 2) in a zero-filled block the caller
// frees, or nullptr.
PRINTER_INFO_2W* ReadPrinterInfo(HANDLE printer) {
  DWORD needed = 0;
  // The sizing call is expected to fail with ERROR_INSUFFICIENT_BUFFER; any other failure ends the
  // read.
  if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return nullptr;
  BYTE* info = ZeroBlock(needed);
  if (!info || !GetPrinterW(printer, 2, info, needed, &needed)) {
    std::free(info);
    return nullptr;
  }
  return reinterpret_cast<PRINTER_INFO_2W*>(info);
}
}  // namespace

void ReleasePrinterJobs(PRINTER_INFO_2W* info, JOB_INFO_2W* jobs) {
  std::free(info);
  std::free(jobs);
}

int QueryPrinterJobs(HANDLE printer, PRINTER_INFO_2W** infoOut, JOB_INFO_2W** jobsOut, DWORD* countOut) {
  *infoOut = nullptr;
  *jobsOut = nullptr;
  *countOut = 0;
  PRINTER_INFO_2W* info = ReadPrinterInfo(printer);
  if (!info) return 0;
  // The printer's job count bounds how many jobs EnumJobsW is asked for, starting at the first
  // job.
  const DWORD jobCount = info->cJobs;
  DWORD returned = 0;
  DWORD needed = 0;
  if (!EnumJobsW(printer, 0, jobCount, 2, nullptr, 0, &needed, &returned) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    std::free(info);
    return 0;
  }
  BYTE* jobs = ZeroBlock(needed);
  // On failure both blocks are freed here and the outputs stay cleared, so the caller has nothing
  // to release.
  if (!jobs || !EnumJobsW(printer, 0, jobCount, 2, jobs, needed, &needed, &returned)) {
    std::free(info);
    std::free(jobs);
    return 0;
  }
  *infoOut = info;
  *jobsOut = reinterpret_cast<JOB_INFO_2W*>(jobs);
  *countOut = returned;
  return 1;
}

BOOL IsPrinterIdle(const std::u16string& printer) {
  OpenedPrinter p(printer);
  // A printer that cannot be opened or read counts as not idle.
  if (!p.get()) return FALSE;
  PRINTER_INFO_2W* info;
  JOB_INFO_2W* jobs;
  DWORD count;
  if (!QueryPrinterJobs(p.get(), &info, &jobs, &count)) return FALSE;
  // A lone job that is being deleted counts as idle: a count of 1 with JOB_STATUS_DELETING set
  // gives TRUE, while a count of 2 never does.
  BOOL idle = count == 0 || (count == 1 && (jobs[0].Status & JOB_STATUS_DELETING));
  ReleasePrinterJobs(info, jobs);
  return idle;
}

std::optional<std::vector<SpoolJob>> ReadPrinterJobs(const std::u16string& printer) {
  OpenedPrinter p(printer);
  if (!p.get()) return std::nullopt;
  PRINTER_INFO_2W* info;
  JOB_INFO_2W* jobs;
  DWORD count;
  if (!QueryPrinterJobs(p.get(), &info, &jobs, &count)) return std::nullopt;
  std::vector<SpoolJob> out;
  for (DWORD i = 0; i < count; ++i) {
    SpoolJob job;
    job.id = jobs[i].JobId;
    job.status = jobs[i].Status;
    // The job strings point into the jobs block, so they are copied into the result before the
    // block is released.
    job.document = plat::ViewOf(jobs[i].pDocument, SIZE_MAX);
    job.user = plat::ViewOf(jobs[i].pUserName, SIZE_MAX);
    job.submitted = jobs[i].Submitted;
    job.pagesPrinted = jobs[i].PagesPrinted;
    out.push_back(std::move(job));
  }
  ReleasePrinterJobs(info, jobs);
  return out;
}

std::u16string PrinterPortName(const std::u16string& printer) {
  OpenedPrinter p(printer);
  if (!p.get()) return {};
  PRINTER_INFO_2W* info = ReadPrinterInfo(p.get());
  if (!info) return {};
  // The port name points into the information block and is copied before the block is freed.
  std::u16string port(plat::ViewOf(info->pPortName, SIZE_MAX));
  std::free(info);
  return port;
}

BOOL DeletePrintJob(const std::u16string& printer, DWORD jobId) {
  OpenedPrinter p(printer);
  if (!p.get()) return FALSE;
  // Level 0 with no data sends only the delete command for the job.
  return SetJobW(p.get(), jobId, 0, nullptr, JOB_CONTROL_DELETE);
}

}  // namespace statusmon
