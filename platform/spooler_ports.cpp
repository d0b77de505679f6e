// The spooler's ports and monitors: their records and the calls on them.
#include <algorithm>
#include <atomic>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;

namespace plat::spool {

// Serialises a port into a "port" record. The config bytes are stored as hex text, and the type is
// widened to 64 bits. LoadPortFile reads these same field names back.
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

namespace {

// Reads one port file into out. It returns the ReadRecord result unchanged unless that result is
// kOk. If any of the five fields is absent or fails to parse, it reports the problem against the
// path and returns kDamaged, so callers can tell a broken file from a missing one.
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
  // The number is read as 64 bits and narrowed to DWORD, which keeps only the low 32 bits.
  out.type = DWORD(type);
  return Load::kOk;
}

}  // namespace

// The file is found through FileKey of the name. The caller must hold the state lock, as every
// caller here does.
Load LoadPort(std::u16string_view name, plat::SpoolPort& out) {
  Load l = LoadPortFile(PortsFolder() / (FileKey(name) + ".port"), out);
  // Different names can share one file key. A file whose stored name differs other than by case
  // therefore counts as missing, not as this port.
  if (l == Load::kOk && !plat::EqualNoCase(out.name, name)) return Load::kMissing;
  return l;
}
// ListFolder loads every ".port" file through LoadPortFile. The result is then sorted by name,
// ignoring case, so enumeration order does not depend on the folder's order.
bool ListPorts(std::vector<plat::SpoolPort>& out) {
  if (!ListFolder(PortsFolder(), ".port", out, LoadPortFile)) return false;
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return plat::CompareNoCase(a.name, b.name) < 0; });
  return true;
}

// A monitor counts as present if its own record names it. When no record exists, it also counts if
// any port lists it as its monitor. A damaged monitor record or an unreadable port list yields
// false.
bool LoadMonitor(std::u16string_view name) {
  Record r;
  fs::path path = MonitorsFolder() / (FileKey(name) + ".monitor");
  Load l = ReadRecord(path, "monitor", r);
  if (l == Load::kOk) {
    std::u16string stored;
    // A record stored under the same file key but with a different name does not count.
    return GetText(r, "name", stored) && plat::EqualNoCase(stored, name);
  }
  if (l == Load::kDamaged) return false;
  // If no monitor file exists, a monitor that only ports refer to, such as one written by
  // AddSpoolPort, is still accepted.
  std::vector<plat::SpoolPort> ports;
  if (!ListPorts(ports)) return false;
  for (const auto& p : ports)
    if (plat::EqualNoCase(p.monitor, name)) return true;
  SetLastError(ERROR_INVALID_PRINTER_NAME);
  return false;
}

}  // namespace plat::spool

// ---- Ports and monitors ------------------------------------------------------

BOOL EnumPortsW(const WCHAR* pName, DWORD Level, BYTE* pPort, DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned) {
  // Cleared before any check, so the count is zero even when the call fails or throws.
  if (pcReturned) *pcReturned = 0;
  return Guarded([&]() -> BOOL {
    if (!LocalName(pName) || !LevelIn(Level, {1, 2})) return FALSE;
    StateLock lock;
    if (!lock.ok()) return FALSE;
    std::vector<plat::SpoolPort> ports;
    if (!ListPorts(ports)) return FALSE;
    // The fixed record size for the requested level. PackList uses it to lay out the records
    // before the strings.
    size_t size = Level == 1 ? sizeof(PORT_INFO_1W) : sizeof(PORT_INFO_2W);
    return PackList(pPort, cbBuf, pcbNeeded, pcReturned, size, ports.size(), [&](size_t i, void* rec, Packer& p) {
      if (Level == 1) {
        PORT_INFO_1W r{};
        r.pName = p.Str(ports[i].name);
        // Strings go through the packer first. The fixed record is copied only when rec is
        // non-null.
        if (rec) std::memcpy(rec, &r, sizeof r);
      } else {
        PORT_INFO_2W r{};
        r.pPortName = p.Str(ports[i].name);
        r.pMonitorName = p.Str(ports[i].monitor);
        r.pDescription = p.Str(ports[i].description);
        r.fPortType = ports[i].type;
        if (rec) std::memcpy(rec, &r, sizeof r);
      }
    });
  });
}

// Only port handles answering "GetConfig" (exact case) return data, namely the port's stored
// config bytes. A return of TRUE means the request was handled, and the outcome is in pdwStatus.
// FALSE is kept for bad handles, bad arguments, lock failure and unreadable ports.
BOOL XcvDataW(HANDLE hXcv, const WCHAR* pszDataName, BYTE* pInputData, DWORD cbInputData, BYTE* pOutputData,
              DWORD cbOutputData, DWORD* pcbOutputNeeded, DWORD* pdwStatus) {
  (void)pInputData;
  (void)cbInputData;
  return Guarded([&]() -> BOOL {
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
    // Monitor handles and any other data name are answered with TRUE and the status
    // ERROR_INVALID_PARAMETER, not with a call failure.
    if (h->kind == HandleKind::kXcvMonitor || TextOf(pszDataName) != u"GetConfig") {
      *pdwStatus = ERROR_INVALID_PARAMETER;
      return TRUE;
    }
    plat::SpoolPort port;
    {
      // The lock covers only the load. The copy into the caller's buffer happens after the lock is
      // released.
      StateLock lock;
      if (!lock.ok()) return FALSE;
      Load l = LoadPort(h->name, port);
      if (l == Load::kDamaged) return FALSE;
      if (l == Load::kMissing) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
      }
    }
    // A port with no config bytes, such as one made by UsbPort, reports ERROR_INVALID_PARAMETER in
    // the status.
    if (port.config.empty()) {
      *pdwStatus = ERROR_INVALID_PARAMETER;
      return TRUE;
    }
    *pcbOutputNeeded = DWORD(port.config.size());
    // The needed size is set beforehand, so a caller that gets ERROR_INSUFFICIENT_BUFFER can
    // allocate that many bytes and call again.
    if (!pOutputData || cbOutputData < port.config.size()) {
      *pdwStatus = ERROR_INSUFFICIENT_BUFFER;
      return TRUE;
    }
    std::memcpy(pOutputData, port.config.data(), port.config.size());
    *pdwStatus = ERROR_SUCCESS;
    return TRUE;
  });
}

namespace {
// When nonzero, AddMonitorW fails with this error code before touching any state.
// SetAddMonitorFault sets it, and zero turns it off.
std::atomic<DWORD> g_addMonitorFault{0};

// Same contract as LoadPortFile. The name, environment and dll fields are all required, and an
// absent one gives kDamaged.
Load LoadMonitorFile(const fs::path& path, plat::SpoolMonitor& out) {
  Record r;
  Load l = ReadRecord(path, "monitor", r);
  if (l != Load::kOk) return l;
  if (!GetText(r, "name", out.name) || !GetText(r, "environment", out.environment) || !GetText(r, "dll", out.dll)) {
    Problem(path, "missing or bad monitor field");
    return Load::kDamaged;
  }
  return Load::kOk;
}
}  // namespace

void plat::SetAddMonitorFault(DWORD error) { g_addMonitorFault = error; }

bool plat::ListSpoolMonitors(std::vector<SpoolMonitor>& out) {
  StateLock lock;
  return lock.ok() && ListFolder(MonitorsFolder(), ".monitor", out, LoadMonitorFile);
}

// Only level 2 is accepted. The name must pass ValidName with the limit 259, and a DLL name is
// required, while the environment may be empty. An existing record with the same file key blocks
// the add, even when that record is damaged.
BOOL AddMonitorW(const WCHAR* pName, DWORD Level, BYTE* pMonitors) {
  return Guarded([&]() -> BOOL {
    if (!LocalName(pName) || !LevelIn(Level, {2})) return FALSE;
    if (DWORD fault = g_addMonitorFault.load()) {
      SetLastError(fault);
      return FALSE;
    }
    if (!pMonitors) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    MONITOR_INFO_2W info;
    // The MONITOR_INFO_2W is copied out of the caller's bytes before its string pointers are read.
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
    // A damaged record at this path stops the add instead of being overwritten.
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
  });
}

// Maps the environment to a driver subfolder and returns its path as a NUL-terminated UTF-16
// string. An empty environment or "Windows x64" gives x64, and "Windows NT x86" gives W32X86. The
// folder is created on each call.
BOOL GetPrinterDriverDirectoryW(const WCHAR* pName, const WCHAR* pEnvironment, DWORD Level, BYTE* pDriverDirectory,
                                DWORD cbBuf, DWORD* pcbNeeded) {
  return Guarded([&]() -> BOOL {
    if (!LocalName(pName) || !LevelIn(Level, {1})) return FALSE;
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
    // The size counts the terminator. For example, a path of 30 UTF-16 units needs (30 + 1) * 2 =
    // 62 bytes.
    DWORD needed = DWORD((text.size() + 1) * sizeof(WCHAR));
    if (pcbNeeded) *pcbNeeded = needed;
    if (!pDriverDirectory || cbBuf < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    // c_str() supplies the terminating NUL, so exactly the needed bytes are copied.
    std::memcpy(pDriverDirectory, text.c_str(), needed);
    return TRUE;
  });
}
