// The spooler's jobs: their records, a handle's open document and the job
// calls.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;
using plat::SpoolPrinter;

namespace plat::spool {

namespace {

const char* StateName(JobState s) {
  switch (s) {
    case JobState::kSpooling: return "spooling";
    case JobState::kComplete: return "complete";
    case JobState::kDeleting: return "deleting";
  }
  return "complete";
}

// True when a live handle is still writing the job (it holds the data
// file's lock).
bool WriterAlive(const Job& j) {
  int fd = ::open(j.data.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool alive = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return alive;
}

void RemoveJobFiles(const fs::path& data, const fs::path& meta) {
  ::unlink(data.c_str());
  ::unlink(meta.c_str());
}

void RemoveJobFiles(const Job& j) { RemoveJobFiles(j.data, j.meta); }

}  // namespace

fs::path JobsFolder(std::u16string_view printer) { return PrinterFolder(printer) / "jobs"; }
fs::path JobMeta(std::u16string_view printer, DWORD id) { return JobsFolder(printer) / (std::to_string(id) + ".job"); }
fs::path JobData(std::u16string_view printer, DWORD id) { return JobsFolder(printer) / (std::to_string(id) + ".data"); }

Record JobRecord(const Job& j, const std::string* devModeHex) {
  Record r;
  r.kind = "job";
  r.Set("id", uint64_t(j.id));
  r.Set("printer", j.printer);
  r.Set("document", j.document);
  r.Set("datatype", j.datatype);
  r.Set("user", j.user);
  r.Set("machine", j.machine);
  r.Set("submitted", j.submittedMs);
  r.Set("status", uint64_t(j.status));
  r.Set("state", std::string(StateName(j.state)));
  r.Set("pages", FixedWidth(j.pages));  // counted in place by the job's writer
  if (j.printed) r.Set("printed", uint64_t(j.printed));
  if (!j.devMode.empty()) r.Set("devmode", devModeHex ? *devModeHex : Hex(j.devMode.data(), j.devMode.size()));
  return r;
}

namespace {

// The fields of a job record that decide whether it counts.
struct JobFields {
  uint64_t id = 0, status = 0, pages = 0, printed = 0;
  JobState state = JobState::kSpooling;
};

// Settings absent, or in hex (decoded into `devMode` when given).
bool CheckDevMode(const Record& r, std::vector<BYTE>* devMode) {
  const std::string* hex = r.Find("devmode");
  if (!hex) return true;
  return devMode ? Unhex(*hex, *devMode) : IsHex(*hex);
}

// Checks a job record as read from `path`: every field there and well
// formed, the file named after the id. Problem() when it is not. With
// `devMode`, it gets the job's settings; without, they are only checked.
bool CheckJobRecord(const fs::path& path, const Record& r, JobFields& f, std::vector<BYTE>* devMode) {
  const std::string* state = r.Find("state");
  uint64_t submitted = 0;
  bool ok = GetNumber(r, "id", f.id) && r.Find("printer") && r.Find("document") && r.Find("datatype") &&
            r.Find("user") && r.Find("machine") && GetNumber(r, "submitted", submitted, UINT64_MAX) &&
            GetNumber(r, "status", f.status) && GetNumber(r, "pages", f.pages) && state &&
            CheckDevMode(r, devMode);
  if (ok && *state == "spooling") f.state = JobState::kSpooling;
  else if (ok && *state == "complete") f.state = JobState::kComplete;
  else if (ok && *state == "deleting") f.state = JobState::kDeleting;
  else ok = false;
  if (!ok || path.stem().string() != std::to_string(f.id)) {
    Problem(path, "missing or bad job field");
    return false;
  }
  if (r.Find("printed") && !GetNumber(r, "printed", f.printed)) {
    Problem(path, "bad printed field");
    return false;
  }
  return true;
}

// The job's data file beside its record.
fs::path DataBeside(const fs::path& meta) {
  fs::path data = meta;
  data.replace_extension(".data");
  return data;
}

// True when a job not complete has lost its writer: it goes.
bool Abandoned(JobState state, const fs::path& data) {
  if (state == JobState::kComplete) return false;
  Job j;
  j.data = data;
  return !WriterAlive(j);
}

}  // namespace

Load LoadJobFile(const fs::path& path, Job& j) {
  Record r;
  Load l = ReadRecord(path, "job", r);
  if (l != Load::kOk) return l;
  JobFields f;
  if (!CheckJobRecord(path, r, f, &j.devMode)) return Load::kDamaged;
  GetText(r, "printer", j.printer);
  GetText(r, "document", j.document);
  GetText(r, "datatype", j.datatype);
  GetText(r, "user", j.user);
  GetText(r, "machine", j.machine);
  GetNumber(r, "submitted", j.submittedMs, UINT64_MAX);
  j.id = DWORD(f.id);
  j.status = DWORD(f.status);
  j.pages = DWORD(f.pages);
  j.printed = DWORD(f.printed);
  j.state = f.state;
  j.meta = path;
  j.data = DataBeside(path);
  struct stat st{};
  j.size = ::stat(j.data.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  return Load::kOk;
}

// The printer's jobs in submission order; under the state lock. A job
// whose writer let go without ending it (the process died) is a part of a
// job and goes, as does a deleted one.
bool ListJobs(std::u16string_view printer, std::vector<Job>& out) {
  std::vector<Job> jobs;
  if (!ListFolder(JobsFolder(printer), ".job", jobs, LoadJobFile)) return false;
  out.clear();
  for (auto& j : jobs) {
    if (j.state != JobState::kComplete && !WriterAlive(j)) {
      RemoveJobFiles(j);
      continue;
    }
    out.push_back(std::move(j));
  }
  std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return true;
}

namespace {

// Goes through the queue's jobs but `skip` as ListJobs does, checking each
// record without building it: a damaged one fails, a dead writer's job goes.
// live(id) is called for each job kept.
template <typename Live>
bool CheckJobs(const fs::path& folder, const std::vector<std::string>& names, const std::string* skip, Live live) {
  for (const auto& name : names) {
    if (skip && name == *skip) continue;
    const fs::path meta = folder / name;
    Record r;
    Load l = ReadRecord(meta, "job", r);
    if (l == Load::kDamaged) return false;
    if (l == Load::kMissing) continue;
    JobFields f;
    if (!CheckJobRecord(meta, r, f, nullptr)) return false;
    const fs::path data = DataBeside(meta);
    if (Abandoned(f.state, data)) {
      RemoveJobFiles(data, meta);
      continue;
    }
    live(f.id);
  }
  return true;
}

}  // namespace

bool CountJobs(std::u16string_view printer, DWORD& count) {
  count = 0;
  const fs::path folder = JobsFolder(printer);
  std::vector<std::string> names;
  ListNames(folder, ".job", names);
  return CheckJobs(folder, names, nullptr, [&](uint64_t) { ++count; });
}

Load FindJob(std::u16string_view printer, DWORD id, Job& out, DWORD& position) {
  const fs::path folder = JobsFolder(printer);
  std::vector<std::string> names;
  ListNames(folder, ".job", names);
  const std::string own = std::to_string(id) + ".job";
  position = 1;
  if (!CheckJobs(folder, names, &own, [&](uint64_t other) { position += other < id; })) return Load::kDamaged;
  if (std::find(names.begin(), names.end(), own) == names.end()) return Load::kMissing;
  Load l = LoadJobFile(folder / own, out);
  if (l != Load::kOk) return l;
  if (Abandoned(out.state, out.data)) {
    RemoveJobFiles(out);
    return Load::kMissing;
  }
  return Load::kOk;
}

const DEVMODEW* PackDevMode(const std::vector<BYTE>& devMode, Packer& p) {
  if (devMode.empty()) return nullptr;
  return static_cast<const DEVMODEW*>(p.Block(devMode.data(), devMode.size(), 8));
}

namespace {

DWORD ReportedStatus(const Job& j) {
  DWORD s = j.status;
  if (j.state == JobState::kSpooling) s |= JOB_STATUS_SPOOLING;
  if (j.state == JobState::kDeleting) s |= JOB_STATUS_DELETING;
  return s;
}

SYSTEMTIME ToSystemTime(uint64_t ms) {
  time_t seconds = time_t(ms / 1000);
  struct tm tm{};
  gmtime_r(&seconds, &tm);
  SYSTEMTIME st{};
  st.wYear = WORD(tm.tm_year + 1900);
  st.wMonth = WORD(tm.tm_mon + 1);
  st.wDayOfWeek = WORD(tm.tm_wday);
  st.wDay = WORD(tm.tm_mday);
  st.wHour = WORD(tm.tm_hour);
  st.wMinute = WORD(tm.tm_min);
  st.wSecond = WORD(tm.tm_sec);
  st.wMilliseconds = WORD(ms % 1000);
  return st;
}

std::u16string UserName() {
  struct passwd pw{};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
    return plat::Utf8ToUtf16(found->pw_name);
  return plat::Utf8ToUtf16(std::to_string(::geteuid()));
}

std::u16string MachineName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  return u"\\\\" + plat::Utf8ToUtf16(host);
}

void FillJob(DWORD level, const Job& j, DWORD position, const plat::SpoolPrinter& printer, void* record, Packer& p) {
  if (level == 1) {
    JOB_INFO_1W r{};
    r.JobId = j.id;
    r.pPrinterName = p.Str(j.printer);
    r.pMachineName = p.Str(j.machine);
    r.pUserName = p.Str(j.user);
    r.pDocument = p.Str(j.document);
    r.pDatatype = p.Str(j.datatype);
    r.Status = ReportedStatus(j);
    r.Priority = 1;
    r.Position = position;
    r.TotalPages = j.pages;
    r.PagesPrinted = j.printed;
    r.Submitted = ToSystemTime(j.submittedMs);
    if (record) std::memcpy(record, &r, sizeof r);
    return;
  }
  JOB_INFO_2W r{};
  r.JobId = j.id;
  r.pPrinterName = p.Str(j.printer);
  r.pMachineName = p.Str(j.machine);
  r.pUserName = p.Str(j.user);
  r.pDocument = p.Str(j.document);
  r.pNotifyName = p.Str(j.user);
  r.pDatatype = p.Str(j.datatype);
  r.pPrintProcessor = p.Str(u"winprint");
  r.pParameters = p.Str(u"");
  r.pDriverName = p.Str(printer.driver);
  r.pDevMode = const_cast<DEVMODEW*>(PackDevMode(j.devMode, p));
  r.Status = ReportedStatus(j);
  r.Priority = 1;
  r.Position = position;
  r.TotalPages = j.pages;
  r.PagesPrinted = j.printed;
  r.Size = j.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(j.size);
  r.Submitted = ToSystemTime(j.submittedMs);
  if (record) std::memcpy(record, &r, sizeof r);
}

size_t JobRecordSize(DWORD level) { return level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W); }

// False with the errno value in `error` (ENOSPC for a write of nothing).
bool WriteAll(int fd, const BYTE* data, size_t size, int& error) {
  if ((error = plat::InjectedWriteFault(fd)) != 0) return false;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

namespace {

// Keeps the job's record open: a rewrite (rename) or removal by another
// process leaves the open file without links.
void WatchMeta(OpenJob& oj) {
  if (oj.metaFd >= 0) ::close(oj.metaFd);
  oj.metaFd = ::open(oj.metaPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

// Where the fields the writer changes in place are in the record it wrote.
void NoteLayout(OpenJob& oj, const Record& written) {
  const size_t pages = ValueOffset(written, "pages"), state = ValueOffset(written, "state");
  oj.pagesAt = pages == std::string::npos ? -1 : off_t(pages);
  oj.stateAt = state == std::string::npos ? -1 : off_t(state);
}

// The record written whole for the open job (its file replaced) and watched;
// the record is not `known` when that fails. Under the state lock.
bool WriteOpenJob(OpenJob& oj, Write how = Write::kReplace) {
  const Record r = JobRecord(oj.record, &oj.devModeHex);
  oj.known = WriteRecord(oj.metaPath, r, how);
  if (!oj.known) return false;
  NoteLayout(oj, r);
  WatchMeta(oj);
  return true;
}

// Rewrites `text` over the same number of bytes at `at` of the open job's
// record; the caller has checked that the file is the one it wrote.
bool WriteInPlace(const OpenJob& oj, off_t at, std::string_view text) {
  return at >= 0 && ::pwrite(oj.metaFd, text.data(), text.size(), at) == ssize_t(text.size());
}

// True when the job's file is still the record this handle wrote last:
// nobody rewrote or removed it since. Under the state lock.
bool RecordIsOurs(const OpenJob& oj) {
  struct stat st{};
  return oj.known && oj.metaFd >= 0 && ::fstat(oj.metaFd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

// Ends the handle's open job: complete, or gone when it was deleted or its
// data could not all be written. False when the job was kept but its record
// could not say it is complete: the job is gone then too (error set).
bool FinishJob(Handle& h, bool abort) {
  OpenJob& oj = *h.job;
  abort = abort || oj.writeError != 0;
  bool ended = true;
  {
    StateLock lock;
    Job j;
    // The writer marks its job complete before it lets go: readers remove a
    // job still spooling without a writer. In place where it knows the
    // layout of the record it holds; else the record written whole, as this
    // handle or another process left it.
    if (RecordIsOurs(oj)) {
      const std::string_view from = StateName(JobState::kSpooling), to = StateName(JobState::kComplete);
      if (abort) {
        RemoveJobFiles(oj.dataPath, oj.metaPath);
      } else if (oj.record.state == JobState::kSpooling &&
                 !(from.size() == to.size() && WriteInPlace(oj, oj.stateAt, to))) {
        oj.record.state = JobState::kComplete;
        ended = WriteRecord(oj.metaPath, JobRecord(oj.record, &oj.devModeHex));
      }
    } else if (LoadJobFile(oj.metaPath, j) == Load::kOk) {
      if (abort || j.state == JobState::kDeleting) {
        RemoveJobFiles(j);
      } else if (j.state == JobState::kSpooling) {
        j.state = JobState::kComplete;
        ended = WriteRecord(j.meta, JobRecord(j));
      }
    }
    if (!ended) RemoveJobFiles(oj.dataPath, oj.metaPath);
    ::close(oj.fd);  // releases the writer's lock
    if (oj.metaFd >= 0) ::close(oj.metaFd);
  }
  h.job.reset();
  return ended;
}

namespace {

// Takes the open job's record as another process left it; false
// (ERROR_PRINT_CANCELLED) once the job is being deleted or gone. Under the
// state lock.
bool ReloadOpenJob(OpenJob& oj) {
  Job j;
  if (LoadJobFile(oj.metaPath, j) != Load::kOk || j.state == JobState::kDeleting) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  if (j.devMode != oj.record.devMode) oj.devModeHex = Hex(j.devMode.data(), j.devMode.size());
  oj.record = std::move(j);
  oj.known = true;
  oj.pagesAt = oj.stateAt = -1;  // laid out by another writer
  WatchMeta(oj);
  return true;
}

// Re-reads the open job's record after another process rewrote it; false
// (ERROR_PRINT_CANCELLED) once the job is being deleted or gone.
bool JobStillWanted(OpenJob& oj) {
  struct stat st{};
  if (oj.metaFd >= 0 && ::fstat(oj.metaFd, &st) == 0 && st.st_nlink > 0) return true;
  StateLock lock;
  return ReloadOpenJob(oj);
}

// One more page on the open job's record. While the file is the one this
// handle wrote, only the count's digits are rewritten, in place: readers
// hold the state lock too, so they see the record before or after, whole.
// Otherwise the record is read back and written whole.
bool CountPage(OpenJob& oj) {
  StateLock lock;
  if (!lock.ok()) return false;
  const bool ours = RecordIsOurs(oj);
  if (!ours && !ReloadOpenJob(oj)) return false;
  if (ours && WriteInPlace(oj, oj.pagesAt, FixedWidth(DWORD(oj.record.pages + 1)))) {
    ++oj.record.pages;
    return true;
  }
  ++oj.record.pages;
  if (WriteOpenJob(oj)) return true;
  --oj.record.pages;
  return false;
}

}  // namespace

}  // namespace plat::spool

// ---- Jobs ------------------------------------------------------------------

namespace {
// WithPrinter with the printer's jobs in submission order.
template <typename Body>
BOOL WithJobs(HANDLE hPrinter, DWORD level, std::initializer_list<DWORD> offered, Body body) {
  return WithPrinter(hPrinter, level, offered, [&](const SpoolPrinter& printer) -> BOOL {
    std::vector<Job> jobs;
    if (!ListJobs(printer.name, jobs)) return FALSE;
    return body(printer, jobs);
  });
}
}  // namespace

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pDocInfo) {
  return Guarded([&]() -> DWORD {
    auto h = FindPrinterHandle(hPrinter);
    if (!h || !LevelIn(Level, {1})) return 0;
    if (!pDocInfo) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    DOC_INFO_1W doc;
    std::memcpy(&doc, pDocInfo, sizeof doc);
    if (doc.pOutputFile && *doc.pOutputFile) {
      SetLastError(ERROR_NOT_SUPPORTED);  // printing to a file is not offered
      return 0;
    }
    std::lock_guard<std::mutex> guard(h->mutex);
    if (h->job) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string datatype = doc.pDatatype ? TextOf(doc.pDatatype) : h->datatype.empty() ? u"RAW" : h->datatype;
    if (!plat::EqualNoCase(datatype, u"RAW")) {
      SetLastError(ERROR_INVALID_DATATYPE);
      return 0;
    }
    StateLock lock;
    if (!lock.ok()) return 0;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return 0;
    uint64_t id = 0;
    if (!NextCounter("job", id)) return 0;
    Job j;
    j.id = DWORD(id);
    j.printer = printer.name;
    j.document = TextOf(doc.pDocName);
    j.datatype = u"RAW";
    j.user = UserName();
    j.machine = MachineName();
    j.submittedMs = uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
    j.state = JobState::kSpooling;
    j.devMode = h->devMode.empty() ? printer.devMode : h->devMode;
    fs::path folder = JobsFolder(printer.name);
    errno = 0;
    if (!plat::MakePrivateFolder(folder)) {
      NoteSystemFault(folder, errno ? errno : EACCES, FaultError(errno));
      return 0;
    }
    OpenJob oj;
    oj.id = j.id;
    oj.metaPath = JobMeta(printer.name, j.id);
    oj.dataPath = JobData(printer.name, j.id);
    ::unlink(oj.dataPath.c_str());  // leftovers of an id used before
    ::unlink(oj.metaPath.c_str());
    oj.fd = OpenPrivate(oj.dataPath, O_WRONLY | O_CREAT | O_EXCL);
    if (oj.fd < 0 || ::flock(oj.fd, LOCK_EX) != 0) {
      const int error = errno;
      if (oj.fd >= 0) ::close(oj.fd);
      NoteSystemFault(oj.dataPath, error, FaultError(error));
      return 0;
    }
    oj.devModeHex = Hex(j.devMode.data(), j.devMode.size());
    oj.record = std::move(j);
    if (!WriteOpenJob(oj, Write::kCreate)) {
      ::close(oj.fd);
      ::unlink(oj.dataPath.c_str());
      return 0;
    }
    h->job = std::move(oj);
    return h->job->id;
  });
}

namespace {
// A call on a handle's open document: body(job) runs under the handle's
// lock; ERROR_SPL_NO_STARTDOC when no document is open.
template <typename Body>
BOOL WithOpenJob(const std::shared_ptr<Handle>& h, Body body) {
  if (!h) return FALSE;
  std::lock_guard<std::mutex> guard(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  return Guarded([&]() -> BOOL { return body(*h); });
}
}  // namespace

BOOL StartPagePrinter(HANDLE hPrinter) {
  return WithOpenJob(FindPrinterHandle(hPrinter), [](Handle& h) -> BOOL {
    if (!CountPage(*h.job)) return FALSE;
    h.job->inPage = true;
    return TRUE;
  });
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  return WithOpenJob(FindPrinterHandle(hPrinter), [](Handle& h) -> BOOL {
    h.job->inPage = false;
    return TRUE;
  });
}

namespace {
std::mutex g_writeFaultMutex;
DWORD g_writeFailAt = 0;
DWORD g_writeMax = 0;
bool g_countOnly = false;
ULONGLONG g_countedBytes = 0;
}  // namespace

void plat::SetWritePrinterCountOnly(bool on) {
  std::lock_guard<std::mutex> lock(g_writeFaultMutex);
  g_countOnly = on;
}

ULONGLONG plat::WritePrinterCountedBytes() {
  std::lock_guard<std::mutex> lock(g_writeFaultMutex);
  return g_countedBytes;
}

void plat::SetWritePrinterFaults(DWORD failAtCall, DWORD maxBytesPerCall) {
  std::lock_guard<std::mutex> lock(g_writeFaultMutex);
  g_writeFailAt = failAtCall;
  g_writeMax = maxBytesPerCall;
}

BOOL WritePrinter(HANDLE hPrinter, const void* pBuf, DWORD cbBuf, DWORD* pcWritten) {
  auto h = FindPrinterHandle(hPrinter);
  if (!h) return FALSE;
  if (!pcWritten || (!pBuf && cbBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcWritten = 0;
  return WithOpenJob(h, [&](Handle& handle) -> BOOL {
    if (!JobStillWanted(*handle.job)) return FALSE;
    {
      std::lock_guard<std::mutex> lock(g_writeFaultMutex);
      if (g_writeFailAt && --g_writeFailAt == 0) {
        SetLastError(ERROR_WRITE_FAULT);
        return FALSE;
      }
      if (g_writeMax) cbBuf = std::min(cbBuf, g_writeMax);
      if (g_countOnly) {
        g_countedBytes += cbBuf;
        *pcWritten = cbBuf;
        return TRUE;
      }
    }
    OpenJob& job = *handle.job;
    if (job.writeError) {
      // Each refused write says why, not only the first: a caller may have
      // cleared its file problem since.
      plat::SetLastErrorAt(job.writeError, job.dataPath, job.writeErrno);
      plat::SetFileProblem("cannot write", job.dataPath, std::error_code(job.writeErrno, std::generic_category()));
      return FALSE;
    }
    if (!WriteAll(job.fd, static_cast<const BYTE*>(pBuf), cbBuf, job.writeErrno)) {
      job.writeError = FaultError(job.writeErrno) == ERROR_DISK_FULL ? ERROR_DISK_FULL : ERROR_CAN_NOT_COMPLETE;
      plat::SetLastErrorAt(job.writeError, job.dataPath, job.writeErrno);
      // Also for callers that learn only that a page failed.
      plat::SetFileProblem("cannot write", job.dataPath, std::error_code(job.writeErrno, std::generic_category()));
      return FALSE;
    }
    *pcWritten = cbBuf;
    return TRUE;
  });
}

namespace {
// Ends the handle's job: kept (EndDocPrinter) or thrown away (AbortPrinter).
BOOL EndJob(HANDLE hPrinter, bool abort) {
  return WithOpenJob(FindPrinterHandle(hPrinter), [&](Handle& h) -> BOOL {
    const DWORD writeError = h.job->writeError;
    const int writeErrno = h.job->writeErrno;
    const fs::path data = h.job->dataPath;
    if (!FinishJob(h, abort)) return FALSE;  // the job is gone
    if (abort || !writeError) return TRUE;
    plat::SetLastErrorAt(writeError, data, writeErrno);  // the job was incomplete and is gone
    return FALSE;
  });
}
}  // namespace

BOOL EndDocPrinter(HANDLE hPrinter) { return EndJob(hPrinter, false); }

BOOL AbortPrinter(HANDLE hPrinter) { return EndJob(hPrinter, true); }

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded,
               DWORD* pcReturned) {
  if (pcReturned) *pcReturned = 0;
  return WithJobs(hPrinter, Level, {1, 2}, [&](const SpoolPrinter& printer, std::vector<Job>& jobs) -> BOOL {
    size_t first = std::min<size_t>(FirstJob, jobs.size());
    size_t count = std::min<size_t>(NoJobs, jobs.size() - first);
    return PackList(pJob, cbBuf, pcbNeeded, pcReturned, JobRecordSize(Level), count,
                    [&](size_t i, void* rec, Packer& p) {
                      FillJob(Level, jobs[first + i], DWORD(first + i + 1), printer, rec, p);
                    });
  });
}

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded) {
  return WithPrinter(hPrinter, Level, {1, 2}, [&](const SpoolPrinter& printer) -> BOOL {
    Job job;
    DWORD position = 0;
    switch (FindJob(printer.name, JobId, job, position)) {
      case Load::kOk: break;
      case Load::kMissing: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
      case Load::kDamaged: return FALSE;
    }
    return PackRecords(pJob, cbBuf, pcbNeeded, JobRecordSize(Level), 1, [&](size_t, void* rec, Packer& p) {
      FillJob(Level, job, position, printer, rec, p);
    });
  });
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command) {
  (void)pJob;
  return WithJobs(hPrinter, Level, {0}, [&](const SpoolPrinter&, std::vector<Job>& jobs) -> BOOL {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job& j) { return j.id == JobId; });
    if (it == jobs.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Job& j = *it;
    switch (Command) {
      case JOB_CONTROL_PAUSE: j.status |= JOB_STATUS_PAUSED; break;
      case JOB_CONTROL_RESUME: j.status &= ~JOB_STATUS_PAUSED; break;
      case JOB_CONTROL_RESTART: j.status |= JOB_STATUS_RESTART; break;
      case JOB_CONTROL_CANCEL:
      case JOB_CONTROL_DELETE:
        if (j.state == JobState::kComplete || !WriterAlive(j)) {
          RemoveJobFiles(j);
          return TRUE;
        }
        j.state = JobState::kDeleting;  // its writer removes it at the end of the document
        break;
      default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    return WriteRecord(j.meta, JobRecord(j));
  });
}
