// The spooler: printers, handles, jobs, ports, monitors and forms.
#include "platform/spooler.h"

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
#include "platform/folders.h"
#include "platform/spooler_internal.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;
using plat::SpoolPort;
using plat::SpoolPrinter;

namespace {

// ---- Names -----------------------------------------------------------------

bool ValidName(std::u16string_view name, size_t max) {
  if (name.empty() || name.size() > max) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u',' || c == u'\\') return false;
  return true;
}

std::u16string TextOf(const WCHAR* text) { return text ? std::u16string(plat::ViewOf(text, 32768)) : std::u16string(); }

// ---- Printers --------------------------------------------------------------

plat::SpoolPrinter PrinterFromRecord(const Record& r) {
  plat::SpoolPrinter p;
  GetText(r, "name", p.name);
  GetText(r, "port", p.port);
  GetText(r, "driver", p.driver);
  GetText(r, "comment", p.comment);
  GetText(r, "location", p.location);
  GetText(r, "share", p.shareName);
  uint64_t n = 0;
  if (GetNumber(r, "attributes", n)) p.attributes = DWORD(n);
  if (GetNumber(r, "status", n)) p.status = DWORD(n);
  if (GetNumber(r, "manage", n, 1)) p.userMayManage = n != 0;
  GetHex(r, "devmode", p.devMode);
  return p;
}

bool CheckPrinterRecord(const fs::path& path, const Record& r) {
  uint64_t n;
  std::vector<BYTE> bytes;
  const char* missing = nullptr;
  if (!r.Find("name")) missing = "name";
  else if (!r.Find("port")) missing = "port";
  else if (!GetNumber(r, "attributes", n)) missing = "attributes";
  else if (!GetNumber(r, "status", n)) missing = "status";
  else if (!GetNumber(r, "manage", n, 1)) missing = "manage";
  else if (r.Find("devmode") && !GetHex(r, "devmode", bytes)) missing = "devmode";
  if (missing) {
    Problem(path, std::string("missing or bad field ") + missing);
    return false;
  }
  return true;
}

Record PrinterRecord(const plat::SpoolPrinter& p) {
  Record r;
  r.kind = "printer";
  r.Set("name", p.name);
  r.Set("port", p.port);
  r.Set("driver", p.driver);
  r.Set("attributes", uint64_t(p.attributes));
  r.Set("status", uint64_t(p.status));
  r.Set("comment", p.comment);
  r.Set("location", p.location);
  r.Set("share", p.shareName);
  r.Set("manage", uint64_t(p.userMayManage ? 1 : 0));
  if (!p.devMode.empty()) r.Set("devmode", Hex(p.devMode.data(), p.devMode.size()));
  return r;
}

// ---- Ports -----------------------------------------------------------------

Record PortRecord(const plat::SpoolPort& p) {
  Record r;
  r.kind = "port";
  r.Set("name", p.name);
  r.Set("monitor", p.monitor);
  r.Set("description", p.description);
  r.Set("type", uint64_t(p.type));
  r.Set("config", Hex(p.config.data(), p.config.size()));
  return r;
}

Load LoadPortFile(const fs::path& path, plat::SpoolPort& out) {
  Record r;
  Load l = ReadRecord(path, "port", r);
  if (l != Load::kOk) return l;
  uint64_t type = 0;
  if (!GetText(r, "name", out.name) || !GetText(r, "monitor", out.monitor) ||
      !GetText(r, "description", out.description) || !GetNumber(r, "type", type) ||
      !GetHex(r, "config", out.config)) {
    Problem(path, "missing or bad port field");
    return Load::kDamaged;
  }
  out.type = DWORD(type);
  return Load::kOk;
}

Load LoadPort(std::u16string_view name, plat::SpoolPort& out) {
  Load l = LoadPortFile(PortsFolder() / (FileKey(name) + ".port"), out);
  if (l == Load::kOk && !plat::EqualNoCase(out.name, name)) return Load::kMissing;
  return l;
}

template <typename T, typename LoadOne>
bool ListFolder(const fs::path& folder, std::string_view suffix, std::vector<T>& out, LoadOne loadOne) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return true;  // no folder: nothing there
  std::vector<fs::path> paths;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::string file = p.filename().string();
    if (file.size() > suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0)
      paths.push_back(p);
  }
  for (const auto& p : paths) {
    T item;
    Load l = loadOne(p, item);
    if (l == Load::kDamaged) return false;
    if (l == Load::kOk) out.push_back(std::move(item));
  }
  return true;
}

bool ListPorts(std::vector<plat::SpoolPort>& out) {
  if (!ListFolder(PortsFolder(), ".port", out, LoadPortFile)) return false;
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return plat::CompareNoCase(a.name, b.name) < 0; });
  return true;
}

Load LoadPrinterFile(const fs::path& path, plat::SpoolPrinter& out) {
  Record r;
  Load l = ReadRecord(path, "printer", r);
  if (l != Load::kOk) return l;
  if (!CheckPrinterRecord(path, r)) return Load::kDamaged;
  out = PrinterFromRecord(r);
  return Load::kOk;
}

bool ListPrinters(std::vector<plat::SpoolPrinter>& out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(PrintersFolder(), ec), end;
  if (ec) return true;
  std::vector<fs::path> folders;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    folders.push_back(it->path());
  }
  for (const auto& f : folders) {
    plat::SpoolPrinter p;
    Load l = LoadPrinterFile(f / "printer", p);
    if (l == Load::kDamaged) return false;
    if (l == Load::kOk) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return plat::CompareNoCase(a.name, b.name) < 0; });
  return true;
}

// ---- Jobs ------------------------------------------------------------------

enum class JobState { kSpooling, kComplete, kDeleting };

struct Job {
  DWORD id = 0;
  std::u16string printer, document, datatype, user, machine;
  uint64_t submittedMs = 0;
  DWORD status = 0;  // bits set by commands and by the printer's progress
  JobState state = JobState::kSpooling;
  DWORD pages = 0;
  DWORD printed = 0;  // pages printed, as a printer's progress reports it
  std::vector<BYTE> devMode;
  uint64_t size = 0;
  fs::path meta, data;
};

fs::path JobsFolder(std::u16string_view printer) { return PrinterFolder(printer) / "jobs"; }
fs::path JobMeta(std::u16string_view printer, DWORD id) { return JobsFolder(printer) / (std::to_string(id) + ".job"); }
fs::path JobData(std::u16string_view printer, DWORD id) { return JobsFolder(printer) / (std::to_string(id) + ".data"); }

const char* StateName(JobState s) {
  switch (s) {
    case JobState::kSpooling: return "spooling";
    case JobState::kComplete: return "complete";
    case JobState::kDeleting: return "deleting";
  }
  return "complete";
}

Record JobRecord(const Job& j) {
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
  r.Set("pages", uint64_t(j.pages));
  if (j.printed) r.Set("printed", uint64_t(j.printed));
  if (!j.devMode.empty()) r.Set("devmode", Hex(j.devMode.data(), j.devMode.size()));
  return r;
}

Load LoadJobFile(const fs::path& path, Job& j) {
  Record r;
  Load l = ReadRecord(path, "job", r);
  if (l != Load::kOk) return l;
  uint64_t id = 0, status = 0, pages = 0;
  const std::string* state = r.Find("state");
  bool ok = GetNumber(r, "id", id) && GetText(r, "printer", j.printer) && GetText(r, "document", j.document) &&
            GetText(r, "datatype", j.datatype) && GetText(r, "user", j.user) && GetText(r, "machine", j.machine) &&
            GetNumber(r, "submitted", j.submittedMs, UINT64_MAX) && GetNumber(r, "status", status) &&
            GetNumber(r, "pages", pages) && state && (!r.Find("devmode") || GetHex(r, "devmode", j.devMode));
  if (ok && *state == "spooling") j.state = JobState::kSpooling;
  else if (ok && *state == "complete") j.state = JobState::kComplete;
  else if (ok && *state == "deleting") j.state = JobState::kDeleting;
  else ok = false;
  if (!ok || path.stem().string() != std::to_string(id)) {
    Problem(path, "missing or bad job field");
    return Load::kDamaged;
  }
  j.id = DWORD(id);
  j.status = DWORD(status);
  j.pages = DWORD(pages);
  uint64_t printed = 0;
  if (r.Find("printed") && !GetNumber(r, "printed", printed)) {
    Problem(path, "bad printed field");
    return Load::kDamaged;
  }
  j.printed = DWORD(printed);
  j.meta = path;
  j.data = path;
  j.data.replace_extension(".data");
  struct stat st{};
  j.size = ::stat(j.data.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
  return Load::kOk;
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

void RemoveJobFiles(const Job& j) {
  ::unlink(j.data.c_str());
  ::unlink(j.meta.c_str());
}

// The printer's jobs in submission order; under the state lock. Jobs whose
// writer died are settled: a deleted one goes, a spooling one is complete.
bool ListJobs(std::u16string_view printer, std::vector<Job>& out) {
  std::vector<Job> jobs;
  if (!ListFolder(JobsFolder(printer), ".job", jobs, LoadJobFile)) return false;
  out.clear();
  for (auto& j : jobs) {
    if (j.state != JobState::kComplete && !WriterAlive(j)) {
      if (j.state == JobState::kDeleting) {
        RemoveJobFiles(j);
        continue;
      }
      j.state = JobState::kComplete;
      WriteRecord(j.meta, JobRecord(j));
    }
    out.push_back(std::move(j));
  }
  std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
  return true;
}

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

const DEVMODEW* PackDevMode(const std::vector<BYTE>& devMode, Packer& p) {
  if (devMode.empty()) return nullptr;
  return static_cast<const DEVMODEW*>(p.Block(devMode.data(), devMode.size(), 8));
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

// Loads the handle's printer; false with the last error set.
bool HandlePrinter(const Handle& h, plat::SpoolPrinter& out) {
  switch (LoadPrinter(h.name, out)) {
    case Load::kOk: return true;
    case Load::kMissing: SetLastError(ERROR_PRINTER_DELETED); return false;
    case Load::kDamaged: return false;
  }
  return false;
}

void FillPrinter(DWORD level, const plat::SpoolPrinter& pr, DWORD jobs, void* record, Packer& p) {
  if (level == 1) {
    PRINTER_INFO_1W r{};
    r.Flags = 0x00800000;  // PRINTER_ENUM_ICON8
    r.pDescription = p.Str(pr.name + u"," + pr.driver + u"," + pr.location);
    r.pName = p.Str(pr.name);
    r.pComment = p.Str(pr.comment);
    if (record) std::memcpy(record, &r, sizeof r);
  } else if (level == 4) {
    PRINTER_INFO_4W r{};
    r.pPrinterName = p.Str(pr.name);
    r.Attributes = pr.attributes;
    if (record) std::memcpy(record, &r, sizeof r);
  } else {
    PRINTER_INFO_2W r{};
    r.pPrinterName = p.Str(pr.name);
    r.pShareName = p.Str(pr.shareName);
    r.pPortName = p.Str(pr.port);
    r.pDriverName = p.Str(pr.driver);
    r.pComment = p.Str(pr.comment);
    r.pLocation = p.Str(pr.location);
    r.pDevMode = const_cast<DEVMODEW*>(PackDevMode(pr.devMode, p));
    r.pSepFile = p.Str(u"");
    r.pPrintProcessor = p.Str(u"winprint");
    r.pDatatype = p.Str(u"RAW");
    r.pParameters = p.Str(u"");
    r.Attributes = pr.attributes;
    r.Priority = 1;
    r.Status = pr.status;
    r.cJobs = jobs;
    if (record) std::memcpy(record, &r, sizeof r);
  }
}

size_t PrinterRecordSize(DWORD level) {
  return level == 1 ? sizeof(PRINTER_INFO_1W) : level == 4 ? sizeof(PRINTER_INFO_4W) : sizeof(PRINTER_INFO_2W);
}

bool WriteAll(int fd, const BYTE* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastError(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_CAN_NOT_COMPLETE);
      return false;
    }
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Ends the handle's open job: complete, or gone when it was deleted.
void FinishJob(Handle& h, bool abort) {
  OpenJob& oj = *h.job;
  {
    StateLock lock;
    Job j;
    // A job whose writer has let go counts as complete; readers settle it.
    if (LoadJobFile(oj.metaPath, j) == Load::kOk && (abort || j.state == JobState::kDeleting)) RemoveJobFiles(j);
    ::close(oj.fd);  // releases the writer's lock
    if (oj.metaFd >= 0) ::close(oj.metaFd);
  }
  h.job.reset();
}

// Keeps the job's record open: a rewrite (rename) or removal by another
// process leaves the open file without links.
void WatchMeta(OpenJob& oj) {
  if (oj.metaFd >= 0) ::close(oj.metaFd);
  oj.metaFd = ::open(oj.metaPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// Re-reads the open job's record after another process rewrote it; false
// (ERROR_PRINT_CANCELLED) once the job is being deleted or gone.
bool JobStillWanted(OpenJob& oj) {
  struct stat st{};
  if (oj.metaFd >= 0 && ::fstat(oj.metaFd, &st) == 0 && st.st_nlink > 0) return true;
  StateLock lock;
  Job j;
  if (LoadJobFile(oj.metaPath, j) != Load::kOk || j.state == JobState::kDeleting) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  WatchMeta(oj);
  return true;
}

// Rewrites the open job's record with a change; under the state lock.
template <typename Change>
bool UpdateOpenJob(OpenJob& oj, Change change) {
  StateLock lock;
  if (!lock.ok()) return false;
  Job j;
  if (LoadJobFile(oj.metaPath, j) != Load::kOk || j.state == JobState::kDeleting) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return false;
  }
  change(j);
  if (!WriteRecord(oj.metaPath, JobRecord(j))) return false;
  WatchMeta(oj);
  return true;
}

// ---- Forms -----------------------------------------------------------------

struct Form {
  std::u16string name;
  DWORD flags = FORM_USER;
  SIZEL size{};
  RECTL area{};
  uint64_t seq = 0;
};

const std::vector<Form>& BuiltinForms() {
  // In the order of their DMPAPER numbers (Letter = 1).
  static const std::vector<Form> forms = [] {
    struct Def {
      const char16_t* name;
      LONG cx, cy;
    };
    const Def defs[] = {{u"Letter", 215900, 279400},    {u"Letter Small", 215900, 279400},
                        {u"Tabloid", 279400, 431800},   {u"Ledger", 431800, 279400},
                        {u"Legal", 215900, 355600},     {u"Statement", 139700, 215900},
                        {u"Executive", 184150, 266700}, {u"A3", 297000, 420000},
                        {u"A4", 210000, 297000},        {u"A4 Small", 210000, 297000},
                        {u"A5", 148000, 210000}};
    std::vector<Form> out;
    for (const auto& d : defs) out.push_back({d.name, FORM_BUILTIN, {d.cx, d.cy}, {0, 0, d.cx, d.cy}, 0});
    return out;
  }();
  return forms;
}

Record FormRecord(const Form& f) {
  Record r;
  r.kind = "form";
  r.Set("name", f.name);
  r.Set("flags", uint64_t(f.flags));
  r.Set("cx", uint64_t(uint32_t(f.size.cx)));
  r.Set("cy", uint64_t(uint32_t(f.size.cy)));
  r.Set("left", uint64_t(uint32_t(f.area.left)));
  r.Set("top", uint64_t(uint32_t(f.area.top)));
  r.Set("right", uint64_t(uint32_t(f.area.right)));
  r.Set("bottom", uint64_t(uint32_t(f.area.bottom)));
  r.Set("seq", f.seq);
  return r;
}

Load LoadFormFile(const fs::path& path, Form& f) {
  Record r;
  Load l = ReadRecord(path, "form", r);
  if (l != Load::kOk) return l;
  uint64_t v[7];
  const char* keys[7] = {"flags", "cx", "cy", "left", "top", "right", "bottom"};
  bool ok = GetText(r, "name", f.name) && GetNumber(r, "seq", f.seq, UINT64_MAX);
  for (int i = 0; ok && i < 7; ++i) ok = GetNumber(r, keys[i], v[i]);
  if (!ok) {
    Problem(path, "missing or bad form field");
    return Load::kDamaged;
  }
  f.flags = DWORD(v[0]);
  f.size = {LONG(uint32_t(v[1])), LONG(uint32_t(v[2]))};
  f.area = {LONG(uint32_t(v[3])), LONG(uint32_t(v[4])), LONG(uint32_t(v[5])), LONG(uint32_t(v[6]))};
  return Load::kOk;
}

fs::path FormPath(std::u16string_view name) { return FormsFolder() / (FileKey(name) + ".form"); }

bool ListForms(std::vector<Form>& out) {
  std::vector<Form> user;
  if (!ListFolder(FormsFolder(), ".form", user, LoadFormFile)) return false;
  std::sort(user.begin(), user.end(), [](const Form& a, const Form& b) { return a.seq < b.seq; });
  out = BuiltinForms();
  out.insert(out.end(), user.begin(), user.end());
  return true;
}

const Form* FindForm(const std::vector<Form>& forms, std::u16string_view name) {
  for (const auto& f : forms)
    if (plat::EqualNoCase(f.name, name)) return &f;
  return nullptr;
}

bool FormFromInfo(const BYTE* pForm, Form& f) {
  if (!pForm) return false;
  FORM_INFO_1W info;
  std::memcpy(&info, pForm, sizeof info);
  f.name = TextOf(info.pName);
  f.flags = info.Flags;
  f.size = info.Size;
  f.area = info.ImageableArea;
  return f.size.cx > 0 && f.size.cy > 0 && f.area.left >= 0 && f.area.top >= 0 && f.area.left < f.area.right &&
         f.area.top < f.area.bottom && f.area.right <= f.size.cx && f.area.bottom <= f.size.cy &&
         !(f.flags & FORM_BUILTIN);
}

void FillForm(const Form& f, void* record, Packer& p) {
  FORM_INFO_1W r{};
  r.Flags = f.flags;
  r.pName = p.Str(f.name);
  r.Size = f.size;
  r.ImageableArea = f.area;
  if (record) std::memcpy(record, &r, sizeof r);
}

bool FormHandleOk(HANDLE hPrinter) {
  auto h = FindHandle(hPrinter);
  if (!h || (h->kind != HandleKind::kPrinter && h->kind != HandleKind::kServer)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

bool LocalName(const WCHAR* pName) {
  if (pName && *pName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

DWORD MapAccess(DWORD access, bool server) {
  DWORD all = server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  DWORD use = server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  DWORD out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_ALL) out |= all;
  if (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) out |= use;
  if (!(out & (all & 0xFFFF))) out |= use;
  return out;
}

bool LoadMonitor(std::u16string_view name) {
  Record r;
  fs::path path = MonitorsFolder() / (FileKey(name) + ".monitor");
  Load l = ReadRecord(path, "monitor", r);
  if (l == Load::kOk) {
    std::u16string stored;
    return GetText(r, "name", stored) && plat::EqualNoCase(stored, name);
  }
  if (l == Load::kDamaged) return false;
  std::vector<plat::SpoolPort> ports;
  if (!ListPorts(ports)) return false;
  for (const auto& p : ports)
    if (plat::EqualNoCase(p.monitor, name)) return true;
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return false;
}

}  // namespace

namespace plat::spool {

Load LoadPrinter(std::u16string_view name, SpoolPrinter& out) {
  if (!ValidName(name, 220)) return Load::kMissing;
  Load l = LoadPrinterFile(PrinterFolder(name) / "printer", out);
  if (l == Load::kOk && !EqualNoCase(out.name, name)) return Load::kMissing;
  return l;
}

}  // namespace plat::spool

// ---- Printers and handles ----------------------------------------------------

BOOL OpenPrinterW(const WCHAR* pPrinterName, HANDLE* phPrinter, PRINTER_DEFAULTSW* pDefault) {
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  try {
    auto h = std::make_shared<Handle>();
    std::u16string name = TextOf(pPrinterName);
    DWORD desired = pDefault ? pDefault->DesiredAccess : 0;
    StateLock lock;
    if (!lock.ok()) return FALSE;
    constexpr std::u16string_view kXcvPort = u",XcvPort ", kXcvMonitor = u",XcvMonitor ";
    if (name.empty()) {
      h->kind = HandleKind::kServer;
      h->access = MapAccess(desired, true);
    } else if (name.compare(0, kXcvPort.size(), kXcvPort) == 0) {
      h->kind = HandleKind::kXcvPort;
      h->name = name.substr(kXcvPort.size());
      h->access = MapAccess(desired, true);
      SpoolPort port;
      Load l = LoadPort(h->name, port);
      if (l == Load::kDamaged) return FALSE;
      if (l == Load::kMissing) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
    } else if (name.compare(0, kXcvMonitor.size(), kXcvMonitor) == 0) {
      h->kind = HandleKind::kXcvMonitor;
      h->name = name.substr(kXcvMonitor.size());
      h->access = MapAccess(desired, true);
      if (!LoadMonitor(h->name)) return FALSE;
    } else {
      h->kind = HandleKind::kPrinter;
      h->access = MapAccess(desired, false);
      SpoolPrinter printer;
      Load l = LoadPrinter(name, printer);
      if (l == Load::kDamaged) return FALSE;
      if (l == Load::kMissing) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return FALSE;
      }
      if ((h->access & PRINTER_ACCESS_ADMINISTER) && !printer.userMayManage) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      h->name = printer.name;
      if (pDefault && pDefault->pDatatype) h->datatype = TextOf(pDefault->pDatatype);
      if (pDefault && pDefault->pDevMode) {
        const DEVMODEW* dm = pDefault->pDevMode;
        size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
        if (dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        const BYTE* bytes = reinterpret_cast<const BYTE*>(dm);
        h->devMode.assign(bytes, bytes + size);
      }
    }
    *phPrinter = AddHandle(std::move(h));
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL ClosePrinter(HANDLE hPrinter) {
  auto h = RemoveHandle(hPrinter);
  if (!h) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(h->mutex);
  if (h->job) FinishJob(*h, false);  // an open document ends with the handle
  return TRUE;
}

BOOL GetPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pPrinter, DWORD cbBuf, DWORD* pcbNeeded) {
  try {
    auto h = FindPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 1 && Level != 2 && Level != 4) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return FALSE;
    std::vector<Job> jobs;
    if (Level == 2 && !ListJobs(printer.name, jobs)) return FALSE;
    return PackRecords(pPrinter, cbBuf, pcbNeeded, PrinterRecordSize(Level), 1, [&](size_t, void* rec, Packer& p) {
      FillPrinter(Level, printer, DWORD(jobs.size()), rec, p);
    });
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL EnumPrintersW(DWORD Flags, const WCHAR* pName, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf, DWORD* pcbNeeded,
                   DWORD* pcReturned) {
  (void)Flags;
  if (pcReturned) *pcReturned = 0;
  try {
    if (!LocalName(pName)) return FALSE;
    if (Level != 1 && Level != 2 && Level != 4) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<plat::SpoolPrinter> printers;
    if (!ListPrinters(printers)) return FALSE;
    std::vector<DWORD> counts(printers.size(), 0);
    if (Level == 2) {
      for (size_t i = 0; i < printers.size(); ++i) {
        std::vector<Job> jobs;
        if (!ListJobs(printers[i].name, jobs)) return FALSE;
        counts[i] = DWORD(jobs.size());
      }
    }
    if (!PackRecords(pPrinterEnum, cbBuf, pcbNeeded, PrinterRecordSize(Level), printers.size(),
                     [&](size_t i, void* rec, Packer& p) { FillPrinter(Level, printers[i], counts[i], rec, p); }))
      return FALSE;
    if (pcReturned) *pcReturned = DWORD(printers.size());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// ---- Jobs ------------------------------------------------------------------

DWORD StartDocPrinterW(HANDLE hPrinter, DWORD Level, BYTE* pDocInfo) {
  try {
    auto h = FindPrinterHandle(hPrinter);
    if (!h) return 0;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return 0;
    }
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
    if (!plat::MakePrivateFolder(folder)) {
      SetLastError(ERROR_ACCESS_DENIED);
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
      if (oj.fd >= 0) ::close(oj.fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    if (!WriteRecord(oj.metaPath, JobRecord(j), Write::kCreate)) {
      ::close(oj.fd);
      ::unlink(oj.dataPath.c_str());
      return 0;
    }
    WatchMeta(oj);
    h->job = std::move(oj);
    return j.id;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

BOOL StartPagePrinter(HANDLE hPrinter) {
  auto h = FindPrinterHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::mutex> guard(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  try {
    if (!UpdateOpenJob(*h->job, [](Job& j) { ++j.pages; })) return FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  h->job->inPage = true;
  return TRUE;
}

BOOL EndPagePrinter(HANDLE hPrinter) {
  auto h = FindPrinterHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::mutex> guard(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  h->job->inPage = false;
  return TRUE;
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
  std::lock_guard<std::mutex> guard(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  try {
    if (!JobStillWanted(*h->job)) return FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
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
  if (!WriteAll(h->job->fd, static_cast<const BYTE*>(pBuf), cbBuf)) return FALSE;
  *pcWritten = cbBuf;
  return TRUE;
}

namespace {
// Ends the handle's job: kept (EndDocPrinter) or thrown away (AbortPrinter).
BOOL EndJob(HANDLE hPrinter, bool abort) {
  auto h = FindPrinterHandle(hPrinter);
  if (!h) return FALSE;
  std::lock_guard<std::mutex> guard(h->mutex);
  if (!h->job) {
    SetLastError(ERROR_SPL_NO_STARTDOC);
    return FALSE;
  }
  try {
    FinishJob(*h, abort);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}
}  // namespace

BOOL EndDocPrinter(HANDLE hPrinter) { return EndJob(hPrinter, false); }

BOOL AbortPrinter(HANDLE hPrinter) { return EndJob(hPrinter, true); }

BOOL EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded,
               DWORD* pcReturned) {
  if (pcReturned) *pcReturned = 0;
  try {
    auto h = FindPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 1 && Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return FALSE;
    std::vector<Job> jobs;
    if (!ListJobs(printer.name, jobs)) return FALSE;
    size_t first = std::min<size_t>(FirstJob, jobs.size());
    size_t count = std::min<size_t>(NoJobs, jobs.size() - first);
    if (!PackRecords(pJob, cbBuf, pcbNeeded, JobRecordSize(Level), count, [&](size_t i, void* rec, Packer& p) {
          FillJob(Level, jobs[first + i], DWORD(first + i + 1), printer, rec, p);
        }))
      return FALSE;
    if (pcReturned) *pcReturned = DWORD(count);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD cbBuf, DWORD* pcbNeeded) {
  try {
    auto h = FindPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 1 && Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return FALSE;
    std::vector<Job> jobs;
    if (!ListJobs(printer.name, jobs)) return FALSE;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].id != JobId) continue;
      return PackRecords(pJob, cbBuf, pcbNeeded, JobRecordSize(Level), 1, [&](size_t, void* rec, Packer& p) {
        FillJob(Level, jobs[i], DWORD(i + 1), printer, rec, p);
      });
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, BYTE* pJob, DWORD Command) {
  (void)pJob;
  try {
    auto h = FindPrinterHandle(hPrinter);
    if (!h) return FALSE;
    if (Level != 0) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return FALSE;
    std::vector<Job> jobs;
    if (!ListJobs(printer.name, jobs)) return FALSE;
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
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// ---- Forms -----------------------------------------------------------------

BOOL AddFormW(HANDLE hPrinter, DWORD Level, BYTE* pForm) {
  try {
    if (!FormHandleOk(hPrinter)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    Form f;
    if (!FormFromInfo(pForm, f) || !ValidName(f.name, 259)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<Form> forms;
    if (!ListForms(forms)) return FALSE;
    if (FindForm(forms, f.name) || fs::exists(fs::symlink_status(FormPath(f.name)))) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (!NextCounter("form", f.seq)) return FALSE;
    return WriteRecord(FormPath(f.name), FormRecord(f));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL DeleteFormW(HANDLE hPrinter, const WCHAR* pFormName) {
  try {
    if (!FormHandleOk(hPrinter)) return FALSE;
    std::u16string name = TextOf(pFormName);
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<Form> forms;
    if (!ListForms(forms)) return FALSE;
    const Form* f = FindForm(forms, name);
    if (!f) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    if (f->flags & FORM_BUILTIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    ::unlink(FormPath(f->name).c_str());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL GetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded) {
  try {
    if (!FormHandleOk(hPrinter)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<Form> forms;
    if (!ListForms(forms)) return FALSE;
    const Form* f = FindForm(forms, TextOf(pFormName));
    if (!f) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    return PackRecords(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W), 1,
                       [&](size_t, void* rec, Packer& p) { FillForm(*f, rec, p); });
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL SetFormW(HANDLE hPrinter, const WCHAR* pFormName, DWORD Level, BYTE* pForm) {
  try {
    if (!FormHandleOk(hPrinter)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    Form changed;
    if (!FormFromInfo(pForm, changed)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<Form> forms;
    if (!ListForms(forms)) return FALSE;
    const Form* f = FindForm(forms, TextOf(pFormName));
    if (!f) {
      SetLastError(ERROR_INVALID_FORM_NAME);
      return FALSE;
    }
    if (f->flags & FORM_BUILTIN) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    Form updated = *f;
    updated.flags = changed.flags;
    updated.size = changed.size;
    updated.area = changed.area;
    return WriteRecord(FormPath(f->name), FormRecord(updated));
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL EnumFormsW(HANDLE hPrinter, DWORD Level, BYTE* pForm, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  if (pcReturned) *pcReturned = 0;
  try {
    if (!FormHandleOk(hPrinter)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<Form> forms;
    if (!ListForms(forms)) return FALSE;
    if (!PackRecords(pForm, cbBuf, pcbNeeded, sizeof(FORM_INFO_1W), forms.size(),
                     [&](size_t i, void* rec, Packer& p) { FillForm(forms[i], rec, p); }))
      return FALSE;
    if (pcReturned) *pcReturned = DWORD(forms.size());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// ---- Ports and monitors ------------------------------------------------------

BOOL EnumPortsW(const WCHAR* pName, DWORD Level, BYTE* pPort, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  if (pcReturned) *pcReturned = 0;
  try {
    if (!LocalName(pName)) return FALSE;
    if (Level != 1 && Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<plat::SpoolPort> ports;
    if (!ListPorts(ports)) return FALSE;
    size_t size = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    if (!PackRecords(pPort, cbBuf, pcbNeeded, size, ports.size(), [&](size_t i, void* rec, Packer& p) {
          if (Level == 1) {
            PORT_INFO_1W r{};
            r.pName = p.Str(ports[i].name);
            if (rec) std::memcpy(rec, &r, sizeof r);
          } else {
            PORT_INFO_2W r{};
            r.pPortName = p.Str(ports[i].name);
            r.pMonitorName = p.Str(ports[i].monitor);
            r.pDescription = p.Str(ports[i].description);
            r.fPortType = ports[i].type;
            if (rec) std::memcpy(rec, &r, sizeof r);
          }
        }))
      return FALSE;
    if (pcReturned) *pcReturned = DWORD(ports.size());
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL XcvDataW(HANDLE hXcv, const WCHAR* pszDataName, BYTE* pInputData, DWORD cbInputData, BYTE* pOutputData,
              DWORD cbOutputData, DWORD* pcbOutputNeeded, DWORD* pdwStatus) {
  (void)pInputData;
  (void)cbInputData;
  try {
    auto h = FindHandle(hXcv);
    if (!h || (h->kind != HandleKind::kXcvPort && h->kind != HandleKind::kXcvMonitor)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (!pszDataName || !pcbOutputNeeded || !pdwStatus) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *pcbOutputNeeded = 0;
    if (h->kind == HandleKind::kXcvMonitor || TextOf(pszDataName) != u"GetConfig") {
      *pdwStatus = ERROR_INVALID_PARAMETER;
      return TRUE;
    }
    plat::SpoolPort port;
    {
      StateLock lock;
      if (!lock.ok()) return FALSE;
      Load l = LoadPort(h->name, port);
      if (l == Load::kDamaged) return FALSE;
      if (l == Load::kMissing) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
      }
    }
    if (port.config.empty()) {
      *pdwStatus = ERROR_INVALID_PARAMETER;
      return TRUE;
    }
    *pcbOutputNeeded = DWORD(port.config.size());
    if (!pOutputData || cbOutputData < port.config.size()) {
      *pdwStatus = ERROR_INSUFFICIENT_BUFFER;
      return TRUE;
    }
    std::memcpy(pOutputData, port.config.data(), port.config.size());
    *pdwStatus = ERROR_SUCCESS;
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL AddMonitorW(const WCHAR* pName, DWORD Level, BYTE* pMonitors) {
  try {
    if (!LocalName(pName)) return FALSE;
    if (Level != 2) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    if (!pMonitors) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    MONITOR_INFO_2W info;
    std::memcpy(&info, pMonitors, sizeof info);
    std::u16string name = TextOf(info.pName), dll = TextOf(info.pDLLName);
    if (!ValidName(name, 259) || dll.empty()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    StateLock lock;
    if (!lock.ok()) return FALSE;
    fs::path path = MonitorsFolder() / (FileKey(name) + ".monitor");
    Record existing;
    Load l = ReadRecord(path, "monitor", existing);
    if (l == Load::kDamaged) return FALSE;
    if (l == Load::kOk) {
      SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
      return FALSE;
    }
    Record r;
    r.kind = "monitor";
    r.Set("name", name);
    r.Set("environment", TextOf(info.pEnvironment));
    r.Set("dll", dll);
    return WriteRecord(path, r);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

BOOL GetPrinterDriverDirectoryW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverDirectory,
                                DWORD cbBuf, DWORD* pcbNeeded) {
  try {
    if (!LocalName(pName)) return FALSE;
    if (Level != 1) {
      SetLastError(ERROR_INVALID_LEVEL);
      return FALSE;
    }
    std::u16string env = TextOf(pEnvironment);
    const char* sub = "x64";
    if (plat::EqualNoCase(env, u"Windows NT x86")) sub = "W32X86";
    else if (!env.empty() && !plat::EqualNoCase(env, u"Windows x64")) {
      SetLastError(ERROR_INVALID_PARAMETER);  // unknown environment
      return FALSE;
    }
    fs::path folder = plat::SystemFolder() / "spool" / "drivers" / sub;
    plat::MakePrivateFolder(folder);
    std::u16string text = plat::Utf8ToUtf16(folder.string());
    DWORD needed = DWORD((text.size() + 1) * sizeof(WCHAR));
    if (pcbNeeded) *pcbNeeded = needed;
    if (!pDriverDirectory || cbBuf < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(pDriverDirectory, text.c_str(), needed);
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}

// ---- Setting the machine up --------------------------------------------------

namespace plat {

namespace {

void PutText(std::vector<BYTE>& out, size_t offset, std::u16string_view text, size_t maxUnits) {
  size_t n = std::min(text.size(), maxUnits - 1);
  for (size_t i = 0; i < n; ++i) {
    out[offset + 2 * i] = BYTE(text[i] & 0xFF);
    out[offset + 2 * i + 1] = BYTE(text[i] >> 8);
  }
}

void PutDword(std::vector<BYTE>& out, size_t offset, DWORD v) {
  for (int i = 0; i < 4; ++i) out[offset + i] = BYTE(v >> (8 * i));
}

template <typename F>
bool Guarded(F f) {
  try {
    return f();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
}

}  // namespace

std::vector<BYTE> MakeTcpPortConfig(std::u16string_view portName, std::u16string_view hostAddress, DWORD rawPort) {
  std::vector<BYTE> out(kTcpPortConfigSize, 0);
  PutText(out, 0, portName, 64);
  PutDword(out, 128, 1);
  PutDword(out, 136, rawPort);
  PutText(out, kTcpHostAddressOffset, hostAddress, 64);
  return out;
}

std::vector<BYTE> MakeHidPortConfig(std::u16string_view portName, DWORD vendorId, DWORD productId) {
  std::vector<BYTE> out(kHidPortConfigSize, 0);
  PutText(out, 0, portName, 64);
  PutDword(out, 128, 1);
  PutDword(out, kHidVendorIdOffset, vendorId);
  PutDword(out, kHidProductIdOffset, productId);
  return out;
}

SpoolPort UsbPort(std::u16string_view name) {
  return SpoolPort{std::u16string(name), std::u16string(kUsbMonitorName), std::u16string(kUsbPortDescription),
                   PORT_TYPE_WRITE | PORT_TYPE_READ, {}};
}

SpoolPort TcpPort(std::u16string_view name, std::u16string_view hostAddress) {
  return SpoolPort{std::u16string(name), std::u16string(kTcpMonitorName), std::u16string(kTcpPortDescription),
                   PORT_TYPE_WRITE | PORT_TYPE_READ | PORT_TYPE_NET_ATTACHED, MakeTcpPortConfig(name, hostAddress)};
}

SpoolPort HidPort(std::u16string_view name, DWORD vendorId, DWORD productId) {
  return SpoolPort{std::u16string(name), std::u16string(kHidMonitorName), std::u16string(kHidPortDescription),
                   PORT_TYPE_WRITE | PORT_TYPE_READ, MakeHidPortConfig(name, vendorId, productId)};
}

bool AddSpoolPort(const SpoolPort& port) {
  return Guarded([&] {
    if (!ValidName(port.name, 259) || port.config.size() > (1u << 20)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    StateLock lock;
    if (!lock.ok()) return false;
    SpoolPort existing;
    Load l = LoadPort(port.name, existing);
    if (l == Load::kDamaged) return false;
    if (l == Load::kOk) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return false;
    }
    return WriteRecord(PortsFolder() / (FileKey(port.name) + ".port"), PortRecord(port));
  });
}

bool RemoveSpoolPort(std::u16string_view name) {
  return Guarded([&] {
    StateLock lock;
    if (!lock.ok()) return false;
    SpoolPort existing;
    Load l = LoadPort(name, existing);
    if (l == Load::kDamaged) return false;
    if (l == Load::kMissing) {
      SetLastError(ERROR_UNKNOWN_PORT);
      return false;
    }
    std::vector<SpoolPrinter> printers;
    if (!ListPrinters(printers)) return false;
    for (const auto& p : printers) {
      if (EqualNoCase(p.port, name)) {
        SetLastError(ERROR_BUSY);
        return false;
      }
    }
    ::unlink((PortsFolder() / (FileKey(name) + ".port")).c_str());
    return true;
  });
}

namespace {
// A new queue brings the printer's default card form into the machine's
// form list when it is missing (best effort; the caller holds the lock).
void AddCardForm() {
  Form f{u"CR80-Extra(56.0 x 89.4 mm)", FORM_PRINTER, {56000, 89400}, {0, 0, 56000, 89400}, 0};
  std::vector<Form> forms;
  if (!ListForms(forms) || FindForm(forms, f.name) || fs::exists(fs::symlink_status(FormPath(f.name)))) return;
  if (NextCounter("form", f.seq)) WriteRecord(FormPath(f.name), FormRecord(f));
}

bool WritePrinterRecord(const SpoolPrinter& printer, bool adding) {
  if (!ValidName(printer.name, 220) || printer.devMode.size() > (1u << 20)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  StateLock lock;
  if (!lock.ok()) return false;
  SpoolPrinter existing;
  Load l = LoadPrinter(printer.name, existing);
  if (l == Load::kDamaged) return false;
  if (adding && l == Load::kOk) {
    SetLastError(ERROR_PRINTER_ALREADY_EXISTS);
    return false;
  }
  if (!adding && l == Load::kMissing) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  SpoolPort port;
  Load pl = LoadPort(printer.port, port);
  if (pl == Load::kDamaged) return false;
  if (pl == Load::kMissing) {
    SetLastError(ERROR_UNKNOWN_PORT);
    return false;
  }
  fs::path folder = PrinterFolder(printer.name);
  if (adding && fs::exists(fs::symlink_status(folder / "printer"))) {
    SetLastError(ERROR_PRINTER_ALREADY_EXISTS);  // a name that shares its file key
    return false;
  }
  if (adding && fs::exists(fs::symlink_status(folder)) && !RemoveTree(folder)) {  // leftovers without a printer
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!MakePrivateFolder(folder)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  SpoolPrinter stored = printer;
  if (!adding) stored.name = existing.name;
  if (!WriteRecord(folder / "printer", PrinterRecord(stored))) return false;
  if (adding) AddCardForm();
  return true;
}
}  // namespace

bool AddSpoolPrinter(const SpoolPrinter& printer) { return Guarded([&] { return WritePrinterRecord(printer, true); }); }

bool UpdateSpoolPrinter(const SpoolPrinter& printer) {
  return Guarded([&] { return WritePrinterRecord(printer, false); });
}

bool RemoveSpoolPrinter(std::u16string_view name) {
  return Guarded([&] {
    StateLock lock;
    if (!lock.ok()) return false;
    SpoolPrinter existing;
    Load l = LoadPrinter(name, existing);
    if (l == Load::kMissing) {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    // A damaged printer can still be removed.
    if (!RemoveTree(PrinterFolder(name))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    return true;
  });
}

bool ReadSpoolPrinter(std::u16string_view name, SpoolPrinter& out) {
  return Guarded([&] {
    StateLock lock;
    if (!lock.ok()) return false;
    Load l = LoadPrinter(name, out);
    if (l == Load::kMissing) SetLastError(ERROR_INVALID_PRINTER_NAME);
    return l == Load::kOk;
  });
}

bool ListSpoolPrinters(std::vector<SpoolPrinter>& out) {
  return Guarded([&] {
    StateLock lock;
    return lock.ok() && ListPrinters(out);
  });
}

bool ListSpoolPorts(std::vector<SpoolPort>& out) {
  return Guarded([&] {
    StateLock lock;
    return lock.ok() && ListPorts(out);
  });
}

namespace {
// Loads a job of a printer, lets change() alter it and writes it back.
template <typename Change>
bool UpdateSpoolJob(std::u16string_view printer, DWORD jobId, Change change) {
  return Guarded([&] {
    StateLock lock;
    if (!lock.ok()) return false;
    SpoolPrinter p;
    Load l = LoadPrinter(printer, p);
    if (l != Load::kOk) {
      if (l == Load::kMissing) SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    Job j;
    l = LoadJobFile(JobMeta(p.name, jobId), j);
    if (l != Load::kOk) {
      if (l == Load::kMissing) SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    change(j);
    return WriteRecord(j.meta, JobRecord(j));
  });
}
}  // namespace

bool SetSpoolJobStatus(std::u16string_view printer, DWORD jobId, DWORD status) {
  return UpdateSpoolJob(printer, jobId, [&](Job& j) { j.status = status & ~(JOB_STATUS_SPOOLING | JOB_STATUS_DELETING); });
}

bool SetSpoolJobDetails(std::u16string_view printer, DWORD jobId, const std::u16string* user, const DWORD* printed) {
  return UpdateSpoolJob(printer, jobId, [&](Job& j) {
    if (user) j.user = *user;
    if (printed) j.printed = *printed;
  });
}

std::filesystem::path SpoolJobDataPath(std::u16string_view printer, DWORD jobId) { return JobData(printer, jobId); }

bool ReadSpoolJobData(std::u16string_view printer, DWORD jobId, std::vector<BYTE>& out) {
  return Guarded([&] {
    out.clear();
    int fd = ::open(JobData(printer, jobId).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    BYTE chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return n == 0;
      }
      out.insert(out.end(), chunk, chunk + n);
    }
  });
}

}  // namespace plat
