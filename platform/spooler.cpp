// The spooler: printers and their handles. Jobs, forms, ports and monitors,
// and the set-up calls live beside it in spooler_*.cpp.
#include "platform/spooler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;
using plat::SpoolPort;
using plat::SpoolPrinter;

namespace plat::spool {

// ---- Names -----------------------------------------------------------------

bool ValidName(std::u16string_view name, size_t max) {
  // A name must be non-empty, at most max units, and free of control characters, commas and
  // backslashes. Commas separate the fields of the level-1 description in FillPrinter, and they
  // open the ",XcvPort " and ",XcvMonitor " names in OpenPrinterW.
  if (name.empty() || name.size() > max) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u',' || c == u'\\') return false;
  return true;
}

// A null pointer gives an empty string, which OpenPrinterW takes as the local server; otherwise
// the text is read with a bound of 32768 passed to ViewOf.
std::u16string TextOf(const WCHAR* text) { return text ? std::u16string(plat::ViewOf(text, 32768)) : std::u16string(); }

// Only the local machine is served: null or "" passes, and any other server name fails with
// ERROR_INVALID_PARAMETER.
bool LocalName(const WCHAR* pName) {
  if (pName && *pName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// ---- Printers --------------------------------------------------------------

namespace {

// The printer of a checked record; its settings already decoded.
plat::SpoolPrinter PrinterFromRecord(const Record& r, std::vector<BYTE> devMode) {
  plat::SpoolPrinter p;
  // Only fields that CheckPrinterRecord did not demand are optional here; a missing one keeps the
  // SpoolPrinter default.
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
  p.devMode = std::move(devMode);
  if (GetNumber(r, "driverversion", n, UINT64_MAX)) p.driverVersion = n;
  // ParseResolutions assigns its output only on success, so bad text keeps the default {600, 600}.
  if (const std::string* text = r.Find("resolutions")) plat::ParseResolutions(*text, p.resolutions);
  return p;
}

// Stored settings hold at least the sizes and as many bytes as they declare;
// readers take dmSize + dmDriverExtra bytes from them.
bool WholeDevMode(const std::vector<BYTE>& bytes) {
  if (bytes.empty()) return true;
  // The record must reach at least dmFields, which guarantees that the adjacent WORDs dmSize and
  // dmDriverExtra can be read; for example, dmSize 220 with dmDriverExtra 8 needs 228 bytes.
  if (bytes.size() < offsetof(DEVMODEW, dmFields)) return false;
  WORD sizes[2];
  std::memcpy(sizes, bytes.data() + offsetof(DEVMODEW, dmSize), sizeof sizes);
  return size_t(sizes[0]) + sizes[1] <= bytes.size();
}

// Checks the record's required fields; `bytes` gets its settings.
bool CheckPrinterRecord(const fs::path& path, const Record& r, std::vector<BYTE>& bytes) {
  uint64_t n;
  const char* missing = nullptr;
  // Fields are checked in order, and only the first failure is reported. The devmode field is
  // optional, but when present it must decode as hex and be whole.
  if (!r.Find("name")) missing = "name";
  else if (!r.Find("port")) missing = "port";
  else if (!GetNumber(r, "attributes", n)) missing = "attributes";
  else if (!GetNumber(r, "status", n)) missing = "status";
  else if (!GetNumber(r, "manage", n, 1)) missing = "manage";
  else if (r.Find("devmode") && (!GetHex(r, "devmode", bytes) || !WholeDevMode(bytes))) missing = "devmode";
  if (missing) {
    Problem(path, std::string("missing or bad field ") + missing);
    return false;
  }
  return true;
}

}  // namespace

// This is the inverse of PrinterFromRecord. The settings are omitted when empty, and the
// resolutions are joined as "600x600 1200x1200", the text that ParseResolutions reads back.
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
  r.Set("driverversion", p.driverVersion);
  std::string resolutions;
  for (const auto& [x, y] : p.resolutions) {
    if (!resolutions.empty()) resolutions += ' ';
    resolutions += std::to_string(x);
    resolutions += 'x';
    resolutions += std::to_string(y);
  }
  r.Set("resolutions", resolutions);
  return r;
}

Load LoadPrinterFile(const fs::path& path, plat::SpoolPrinter& out) {
  Record r;
  Load l = ReadRecord(path, "printer", r);
  // A read failure (missing or damaged) is passed up unchanged; a readable record with bad fields
  // counts as damaged.
  if (l != Load::kOk) return l;
  std::vector<BYTE> devMode;
  if (!CheckPrinterRecord(path, r, devMode)) return Load::kDamaged;
  out = PrinterFromRecord(r, std::move(devMode));
  return Load::kOk;
}

bool ListPrinters(std::vector<plat::SpoolPrinter>& out) {
  out.clear();
  std::error_code ec;
  fs::directory_iterator it(PrintersFolder(), ec), end;
  // A printers folder that cannot be opened means no printers, not a failure; an error later in
  // the walk stops it and keeps the folders found so far.
  if (ec) return true;
  std::vector<fs::path> folders;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    folders.push_back(it->path());
  }
  for (const auto& f : folders) {
    plat::SpoolPrinter p;
    Load l = LoadPrinterFile(f / "printer", p);
    // One damaged printer fails the whole list, while a folder without a printer file is skipped.
    if (l == Load::kDamaged) return false;
    if (l == Load::kOk) out.push_back(std::move(p));
  }
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return plat::CompareNoCase(a.name, b.name) < 0; });
  return true;
}

Load LoadPrinter(std::u16string_view name, SpoolPrinter& out) {
  // An invalid or over-long name cannot name a stored printer, so it is reported as missing rather
  // than as an error.
  if (!ValidName(name, 220)) return Load::kMissing;
  Load l = LoadPrinterFile(PrinterFolder(name) / "printer", out);
  // A record whose stored name differs from the requested one (ignoring case) is treated as
  // absent.
  if (l == Load::kOk && !EqualNoCase(out.name, name)) return Load::kMissing;
  return l;
}

// Loads the handle's printer; false with the last error set.
bool HandlePrinter(const Handle& h, plat::SpoolPrinter& out) {
  switch (LoadPrinter(h.name, out)) {
    case Load::kOk: return true;
    case Load::kMissing: SetLastError(ERROR_PRINTER_DELETED); return false;
    // A damaged load keeps whatever last error the loader left.
    case Load::kDamaged: return false;
  }
  return false;
}

}  // namespace plat::spool

namespace {

// With a null record, only the strings are measured through the Packer. Any level other than 1 and
// 4 is filled as level 2, so callers check the level first.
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
  // This matches FillPrinter: every level except 1 and 4 gets the level-2 size.
  return level == 1 ? sizeof(PRINTER_INFO_1W) : level == 4 ? sizeof(PRINTER_INFO_4W) : sizeof(PRINTER_INFO_2W);
}

// Generic bits are replaced by specific rights, and a request without a specific right gets plain
// use. Example for a printer: 0 gives PRINTER_ACCESS_USE; PRINTER_ACCESS_ADMINISTER alone stays 4,
// because 4 & 0xC is non-zero; GENERIC_ALL gives 0xF000C; PRINTER_ACCESS_MANAGE_LIMITED alone also
// gains USE.
DWORD MapAccess(DWORD access, bool server) {
  DWORD all = server ? SERVER_ALL_ACCESS : PRINTER_ALL_ACCESS;
  DWORD use = server ? SERVER_ACCESS_ENUMERATE : PRINTER_ACCESS_USE;
  DWORD out = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if (access & GENERIC_ALL) out |= all;
  if (access & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) out |= use;
  if (!(out & (all & 0xFFFF))) out |= use;
  return out;
}

}  // namespace

// ---- Printers and handles ----------------------------------------------------

BOOL OpenPrinterW(const WCHAR* pPrinterName, HANDLE* phPrinter, PRINTER_DEFAULTSW* pDefault) {
  // *phPrinter is cleared before any other work, so every failure after this point leaves the
  // caller holding null.
  if (!phPrinter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *phPrinter = nullptr;
  return Guarded([&]() -> BOOL {
    auto h = std::make_shared<Handle>();
    std::u16string name = TextOf(pPrinterName);
    DWORD desired = pDefault ? pDefault->DesiredAccess : 0;
    StateLock lock;
    if (!lock.ok()) return FALSE;
    // The Xcv prefixes include the trailing space; the remainder names the port or monitor, and it
    // is checked to exist before a handle is made.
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
      // Administer rights are refused when the printer's record says its user may not manage it;
      // use-only handles are unaffected.
      if ((h->access & PRINTER_ACCESS_ADMINISTER) && !printer.userMayManage) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      // The handle keeps the stored spelling of the name, not the caller's.
      h->name = printer.name;
      if (pDefault && pDefault->pDatatype) h->datatype = TextOf(pDefault->pDatatype);
      if (pDefault && pDefault->pDevMode) {
        const DEVMODEW* dm = pDefault->pDevMode;
        size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
        // The caller's settings must cover at least dmFields; dmSize + dmDriverExtra bytes are
        // then copied into the handle.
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
  });
}

BOOL ClosePrinter(HANDLE hPrinter) {
  // The handle is removed first so no new call can find it. Its mutex then waits out a call
  // already running on it before the open document is finished.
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
  return WithPrinter(hPrinter, Level, {1, 2, 4}, [&](const SpoolPrinter& printer) -> BOOL {
    DWORD jobs = 0;
    if (Level == 2) {
      // The job count sizes nothing: a buffer that cannot take the record
      // is told so without listing the queue's jobs.
      Packer measure(nullptr, PrinterRecordSize(Level));
      FillPrinter(Level, printer, 0, nullptr, measure);
      // Jobs are counted only when the record will actually be written; otherwise cJobs stays 0
      // and PackRecords reports the size needed.
      if (pPrinter && measure.used() <= cbBuf && !CountJobs(printer.name, jobs)) return FALSE;
    }
    return PackRecords(pPrinter, cbBuf, pcbNeeded, PrinterRecordSize(Level), 1, [&](size_t, void* rec, Packer& p) {
      FillPrinter(Level, printer, jobs, rec, p);
    });
  });
}

BOOL GetPrinterDriverW(HANDLE hPrinter, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverInfo, DWORD cbBuf,
                       DWORD* pcbNeeded) {
  // Only the default environment is served; any non-null value is rejected.
  if (pEnvironment) {
    SetLastError(ERROR_INVALID_ENVIRONMENT);
    return FALSE;
  }
  return WithPrinter(hPrinter, Level, {1, 6}, [&](const SpoolPrinter& printer) -> BOOL {
    const size_t size = Level == 1 ? sizeof(DRIVER_INFO_1W) : sizeof(DRIVER_INFO_6W);
    return PackRecords(pDriverInfo, cbBuf, pcbNeeded, size, 1, [&](size_t, void* rec, Packer& p) {
      if (Level == 1) {
        DRIVER_INFO_1W r{p.Str(printer.driver)};
        if (rec) std::memcpy(rec, &r, sizeof r);
        return;
      }
      DRIVER_INFO_6W r{};
      // Level 6 reports fixed paths and types; only the driver name and version come from the
      // printer record.
      r.cVersion = 3;
      r.pName = p.Str(printer.driver);
      r.pEnvironment = p.Str(u"Windows x64");
      r.pDriverPath = p.Str(u"");
      r.pDataFile = p.Str(u"");
      r.pConfigFile = p.Str(u"");
      r.pHelpFile = p.Str(u"");
      r.pDependentFiles = p.Str(u"");
      r.pDefaultDataType = p.Str(u"RAW");
      r.dwlDriverVersion = printer.driverVersion;
      if (rec) std::memcpy(rec, &r, sizeof r);
    });
  });
}

BOOL EnumPrintersW(DWORD Flags, const WCHAR* pName, DWORD Level, BYTE* pPrinterEnum, DWORD cbBuf, DWORD* pcbNeeded,
                   DWORD* pcReturned) {
  (void)Flags;
  // *pcReturned is zeroed first, so a failed call reports no records.
  if (pcReturned) *pcReturned = 0;
  return Guarded([&]() -> BOOL {
    if (!LocalName(pName) || !LevelIn(Level, {1, 2, 4})) return FALSE;
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<plat::SpoolPrinter> printers;
    if (!ListPrinters(printers)) return FALSE;
    std::vector<DWORD> counts(printers.size(), 0);
    // Queue counts are needed only at level 2, and any count that fails fails the whole
    // enumeration.
    if (Level == 2) {
      for (size_t i = 0; i < printers.size(); ++i)
        if (!CountJobs(printers[i].name, counts[i])) return FALSE;
    }
    return PackList(pPrinterEnum, cbBuf, pcbNeeded, pcReturned, PrinterRecordSize(Level), printers.size(),
                    [&](size_t i, void* rec, Packer& p) { FillPrinter(Level, printers[i], counts[i], rec, p); });
  });
}

bool plat::ParseResolutions(std::string_view text, std::vector<std::pair<LONG, LONG>>& out) {
  std::vector<std::pair<LONG, LONG>> pairs;
  for (size_t at = 0;;) {
    // Items are split on single spaces, so a leading, trailing or doubled space yields an empty
    // item and fails, as does empty text.
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string item(text.substr(at, end - at));
    unsigned x = 0, y = 0;
    char rest = 0;
    // The digit test rejects a leading sign or space that %u would accept. A character after the
    // second number makes sscanf return 3, so "600x600dpi" fails. A seventeenth pair also fails.
    if (item.empty() || !std::isdigit(static_cast<unsigned char>(item[0])) ||
        std::sscanf(item.c_str(), "%ux%u%c", &x, &y, &rest) != 2 || x < 1 || y < 1 || x > 9600 || y > 9600 ||
        pairs.size() == 16)
      return false;
    pairs.emplace_back(LONG(x), LONG(y));
    if (end == text.size()) break;
    at = end + 1;
  }
  // out is replaced only after the whole text has parsed; for example, "600x600 1200x1200" gives
  // two pairs.
  out = std::move(pairs);
  return true;
}
