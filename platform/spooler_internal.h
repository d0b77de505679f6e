// Inside the spooler: the state files, their lock, printer handles and the
// packing of records into callers' buffers. Not for use outside platform/.
#pragma once
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "platform/errors.h"
#include "platform/spooler.h"

namespace plat::spool {

namespace fs = std::filesystem;

// ---- State files -----------------------------------------------------------

// A metadata file: "v350-spool <version> <kind>" then "key=value" lines;
// values escape '\\', newline, carriage return and tab.
struct Record {
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;

  void Set(std::string key, std::string value) { fields.emplace_back(std::move(key), std::move(value)); }
  void Set(std::string key, std::u16string_view value);
  void Set(std::string key, uint64_t value) { Set(std::move(key), std::to_string(value)); }
  const std::string* Find(std::string_view key) const;
};

enum class Load { kOk, kMissing, kDamaged };

Load ReadRecord(const fs::path& path, std::string_view kind, Record& out);
// The parse behind ReadRecord; false with the reason for a damaged text.
bool ParseRecord(std::string_view text, std::string_view kind, Record& out, std::string& reason);
// kReplace: written whole to a temporary name and renamed over the file;
// kCreate: a new file (fails when it exists); kInPlace: rewritten in place
// (for records whose size stays, such as the counters).
enum class Write { kReplace, kCreate, kInPlace };
bool WriteRecord(const fs::path& path, const Record& record, Write how = Write::kReplace);
// Where the value of `key` starts in the text WriteRecord writes; npos
// without the key.
size_t ValueOffset(const Record& record, std::string_view key);
// A number in ten digits or more, zeros in front: values of up to 32 bits
// rewritten in place keep the record's length.
std::string FixedWidth(uint64_t value);

// Typed field access; each reports a damaged record through Problem().
bool GetText(const Record& r, std::string_view key, std::u16string& out);
bool GetNumber(const Record& r, std::string_view key, uint64_t& out, uint64_t max = 0xFFFFFFFFu);
bool GetHex(const Record& r, std::string_view key, std::vector<BYTE>& out);
std::string Hex(const BYTE* data, size_t size);
bool Unhex(std::string_view text, std::vector<BYTE>& out);
// True when Unhex would take the text.
bool IsHex(std::string_view text);
std::string Escape(std::string_view text);
// Escape's text appended to out.
void AppendEscaped(std::string& out, std::string_view text);
bool Unescape(std::string_view text, std::string& out);

// Records what is damaged for plat::SpoolerProblem(), writes it to the
// debugger output and sets ERROR_FILE_CORRUPT.
void Problem(const fs::path& path, std::string_view reason);
// The state file last found damaged by ReadRecord (for its caller's report).
void NoteDamaged(const fs::path& path, std::string_view reason);
// A state file or folder the system refused (errno `error`), for
// plat::SpoolerProblem(); sets the last error with it.
void NoteSystemFault(const fs::path& path, int error, DWORD windowsError);
// The Windows error for a file the system refused: ERROR_DISK_FULL when full,
// else ERROR_ACCESS_DENIED.
DWORD FaultError(int error);

// A file name for a name compared without case.
std::string FileKey(std::u16string_view name);

// Folders (created on demand, 0700). False with the last error set when the
// spool folder carries a format this build cannot read.
bool EnsureSpool();
fs::path PrintersFolder();
fs::path PrinterFolder(std::u16string_view name);
fs::path PortsFolder();
fs::path FormsFolder();
fs::path MonitorsFolder();

// Creates or opens a file for writing without following links (0600).
int OpenPrivate(const fs::path& path, int flags);

// The machine-wide lock of the spool state (flock, so it also excludes
// other handles of this process).
class StateLock {
 public:
  StateLock();
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A counter kept in the spool folder (job ids, form order); under the lock.
bool NextCounter(std::string_view name, uint64_t& out);

// ---- Names ---------------------------------------------------------------

// A printer, port, form or monitor name: not empty, at most max units, no
// control characters, commas or backslashes.
bool ValidName(std::u16string_view name, size_t max);
// A caller's string (null is empty).
std::u16string TextOf(const WCHAR* text);
// Only the local machine is served: a server name fails with
// ERROR_INVALID_PARAMETER.
bool LocalName(const WCHAR* pName);

// The names of a folder's entries that end in suffix (longer than it); a
// missing folder has none.
void ListNames(const fs::path& folder, std::string_view suffix, std::vector<std::string>& out);

// Loads each file of a folder whose name ends in suffix; a missing folder
// is empty. False when one is damaged.
template <typename T, typename LoadOne>
bool ListFolder(const fs::path& folder, std::string_view suffix, std::vector<T>& out, LoadOne loadOne) {
  out.clear();
  std::vector<std::string> names;
  ListNames(folder, suffix, names);
  for (const auto& name : names) {
    T item;
    Load l = loadOne(folder / name, item);
    if (l == Load::kDamaged) return false;
    if (l == Load::kOk) out.push_back(std::move(item));
  }
  return true;
}

// ---- Printers ------------------------------------------------------------

Record PrinterRecord(const SpoolPrinter& p);
Load LoadPrinterFile(const fs::path& path, SpoolPrinter& out);
// Every printer, sorted by name; under the state lock.
bool ListPrinters(std::vector<SpoolPrinter>& out);
// Reads a printer by name. kMissing when there is none.
Load LoadPrinter(std::u16string_view name, SpoolPrinter& out);

// ---- Ports and monitors --------------------------------------------------

Record PortRecord(const SpoolPort& p);
// Reads a port by name. kMissing when there is none.
Load LoadPort(std::u16string_view name, SpoolPort& out);
// Every port, sorted by name; under the state lock.
bool ListPorts(std::vector<SpoolPort>& out);
// True when the monitor is installed or serves a port; false with the last
// error set.
bool LoadMonitor(std::u16string_view name);

// ---- Jobs ----------------------------------------------------------------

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

fs::path JobsFolder(std::u16string_view printer);
fs::path JobMeta(std::u16string_view printer, DWORD id);
fs::path JobData(std::u16string_view printer, DWORD id);
// With `devModeHex`, the settings as already encoded.
Record JobRecord(const Job& j, const std::string* devModeHex = nullptr);
Load LoadJobFile(const fs::path& path, Job& j);
// The printer's jobs in submission order; under the state lock. A job not
// complete whose writer died (a part of a job, or a deleted one) goes.
bool ListJobs(std::u16string_view printer, std::vector<Job>& out);
// What ListJobs would count, without the jobs' whole records; under the
// state lock. Removes the same jobs.
bool CountJobs(std::u16string_view printer, DWORD& count);
// The job `id` as ListJobs would show it, with its place in the queue (from
// one); only its own record is built, the others are checked and settled
// as ListJobs does. kMissing when the queue has no such job. Under the state
// lock.
Load FindJob(std::u16string_view printer, DWORD id, Job& out, DWORD& position);

// ---- Forms ---------------------------------------------------------------

struct Form {
  std::u16string name;
  DWORD flags = FORM_USER;
  SIZEL size{};
  RECTL area{};
  uint64_t seq = 0;
};

Record FormRecord(const Form& f);
fs::path FormPath(std::u16string_view name);
// The built-in forms, then the machine's own in the order they were added.
bool ListForms(std::vector<Form>& out);
const Form* FindForm(const std::vector<Form>& forms, std::u16string_view name);

// ---- Handles -------------------------------------------------------------

enum class HandleKind { kPrinter, kServer, kXcvPort, kXcvMonitor };

struct OpenJob {
  DWORD id = 0;
  int fd = -1;             // the data file, locked while the job is written
  fs::path metaPath;
  fs::path dataPath;
  int metaFd = -1;         // the record as opened; unlinked once rewritten elsewhere
  off_t pagesAt = -1;      // where its page count's digits are, when known
  off_t stateAt = -1;      // where its state is, when known
  // The record as this handle last wrote it, and its settings encoded once
  // for the job; not `known` after a write that failed.
  Job record;
  std::string devModeHex;
  bool known = false;
  bool inPage = false;
  DWORD writeError = 0;    // set once the data file refused bytes: the job has a gap
  int writeErrno = 0;      // the system's reason for it
};

struct Handle {
  std::mutex mutex;
  HandleKind kind = HandleKind::kPrinter;
  std::u16string name;  // printer, port or monitor name
  DWORD access = 0;
  std::u16string datatype;
  std::vector<BYTE> devMode;
  std::optional<OpenJob> job;
};

HANDLE AddHandle(std::shared_ptr<Handle> handle);
std::shared_ptr<Handle> RemoveHandle(HANDLE h);
std::shared_ptr<Handle> FindHandle(HANDLE h);
// FindHandle for a printer handle; null with ERROR_INVALID_HANDLE otherwise.
std::shared_ptr<Handle> FindPrinterHandle(HANDLE h);
// Loads the handle's printer; false with the last error set.
bool HandlePrinter(const Handle& h, SpoolPrinter& out);
// Ends the handle's open job: complete, or gone when it was deleted. False
// (the job gone, error set) when its record could not be marked complete.
bool FinishJob(Handle& h, bool abort);

// ---- Packing records into a caller's buffer ------------------------------

// Fixed records first, then strings and blocks after them. Without a buffer
// it only measures.
class Packer {
 public:
  Packer(BYTE* buffer, size_t fixed) : buffer_(buffer), used_(fixed) {}
  void* Block(const void* data, size_t size, size_t align);
  WCHAR* Str(std::u16string_view text);
  size_t used() const { return used_; }
  bool measuring() const { return buffer_ == nullptr; }

 private:
  BYTE* buffer_;
  size_t used_;
};

// A copy of a DEVMODE among the strings; null for none.
const DEVMODEW* PackDevMode(const std::vector<BYTE>& devMode, Packer& p);

// Packs count records of recordSize bytes; fill(index, record or null, packer)
// writes one. Sets *pcbNeeded; ERROR_INSUFFICIENT_BUFFER when it does not fit.
template <typename Fill>
bool PackRecords(BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded, size_t recordSize, size_t count, Fill fill,
                 DWORD tooSmall = ERROR_INSUFFICIENT_BUFFER) {
  Packer measure(nullptr, recordSize * count);
  for (size_t i = 0; i < count; ++i) fill(i, nullptr, measure);
  size_t needed = measure.used();
  if (needed > 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (pcbNeeded) *pcbNeeded = DWORD(needed);
  if (needed > cbBuf || (needed > 0 && !buffer)) {
    SetLastError(tooSmall);
    return false;
  }
  if (needed) std::memset(buffer, 0, needed);
  Packer pack(buffer, recordSize * count);
  for (size_t i = 0; i < count; ++i) fill(i, buffer + i * recordSize, pack);
  return true;
}

// PackRecords for an enumeration: *pcReturned is the count once they fit.
template <typename Fill>
bool PackList(BYTE* buffer, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned, size_t recordSize, size_t count,
              Fill fill) {
  if (!PackRecords(buffer, cbBuf, pcbNeeded, recordSize, count, fill)) return false;
  if (pcReturned) *pcReturned = DWORD(count);
  return true;
}

// ---- The opening of a call -----------------------------------------------

// Runs a call's body; running out of memory fails it (with the body's zero
// result) and ERROR_NOT_ENOUGH_MEMORY.
template <typename Body>
auto Guarded(Body body) -> decltype(body()) {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
}

// False with ERROR_INVALID_LEVEL when the call does not offer the level.
inline bool LevelIn(DWORD level, std::initializer_list<DWORD> offered) {
  for (DWORD l : offered)
    if (l == level) return true;
  SetLastError(ERROR_INVALID_LEVEL);
  return false;
}

// A call on a printer handle's state: the handle, a level the call offers,
// the state lock and the handle's printer; body(printer) runs under the lock.
template <typename Body>
BOOL WithPrinter(HANDLE hPrinter, DWORD level, std::initializer_list<DWORD> offered, Body body) {
  return Guarded([&]() -> BOOL {
    auto h = FindPrinterHandle(hPrinter);
    if (!h || !LevelIn(level, offered)) return FALSE;
    StateLock lock;
    if (!lock.ok()) return FALSE;
    SpoolPrinter printer;
    if (!HandlePrinter(*h, printer)) return FALSE;
    return body(printer);
  });
}

}  // namespace plat::spool
