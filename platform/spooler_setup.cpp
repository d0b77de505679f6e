// Setting the machine's spooler up: ports, printers, and the job changes a
// port monitor makes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/spooler_internal.h"
#include "platform/tempfiles.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace plat::spool;

namespace plat {

namespace {

// Writes text as little-endian UTF-16, cutting it at maxUnits - 1 units. The buffer is zeroed by
// the callers, so the last unit stays a terminator. With maxUnits 64, a 70-unit name fills units 0
// to 62, which are bytes 0 to 125, and bytes 126 and 127 stay zero. The caller must make sure that
// offset + 2 * (maxUnits - 1) fits in out.
void PutText(std::vector<BYTE>& out, size_t offset, std::u16string_view text, size_t maxUnits) {
  size_t n = std::min(text.size(), maxUnits - 1);
  for (size_t i = 0; i < n; ++i) {
    out[offset + 2 * i] = BYTE(text[i] & 0xFF);
    out[offset + 2 * i + 1] = BYTE(text[i] >> 8);
  }
}

// Stores v in four bytes, low byte first. For example, 0x0000238C is written as 8C 23 00 00.
void PutDword(std::vector<BYTE>& out, size_t offset, DWORD v) {
  for (int i = 0; i < 4; ++i) out[offset + i] = BYTE(v >> (8 * i));
}

}  // namespace

// Builds a zeroed block of kTcpPortConfigSize bytes. The port name goes at offset 0 (at most 63
// units plus a terminator), the value 1 at offset 128, rawPort at offset 136 and the host address
// at kTcpHostAddressOffset. XcvDataW hands these bytes back unchanged.
std::vector<BYTE> MakeTcpPortConfig(std::u16string_view portName, std::u16string_view hostAddress, DWORD rawPort) {
  std::vector<BYTE> out(kTcpPortConfigSize, 0);
  PutText(out, 0, portName, 64);
  PutDword(out, 128, 1);
  PutDword(out, 136, rawPort);
  PutText(out, kTcpHostAddressOffset, hostAddress, 64);
  return out;
}

// Same layout start as the TCP block: the name at 0 and the value 1 at 128. The vendor and product
// IDs follow at their own offsets.
std::vector<BYTE> MakeHidPortConfig(std::u16string_view portName, DWORD vendorId, DWORD productId) {
  std::vector<BYTE> out(kHidPortConfigSize, 0);
  PutText(out, 0, portName, 64);
  PutDword(out, 128, 1);
  PutDword(out, kHidVendorIdOffset, vendorId);
  PutDword(out, kHidProductIdOffset, productId);
  return out;
}

// A USB port carries no config bytes, so "GetConfig" on it answers with a status of
// ERROR_INVALID_PARAMETER.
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

// Names must pass ValidName with the limit 259, and config may be at most 1 MiB (1048576 bytes). A
// port with the same name or file key blocks the add, and so does a damaged record under that key.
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

// A port can be removed only when it exists and no printer's port matches its name, ignoring case.
// A printer still using it gives ERROR_BUSY.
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
  // The form name and the sizes in thousandths of a millimetre describe a 56.0 by 89.4 mm card.
  // The sequence number starts at zero and is filled in by NextCounter.
  Form f{u"CR80-Extra(56.0 x 89.4 mm)", FORM_PRINTER, {56000, 89400}, {0, 0, 56000, 89400}, 0};
  std::vector<Form> forms;
  // symlink_status makes even a dangling link at the form's path count as taken, so nothing is
  // written through it.
  if (!ListForms(forms) || FindForm(forms, f.name) || fs::exists(fs::symlink_status(FormPath(f.name)))) return;
  // The form is written only when a sequence number can be taken, and a failed write is ignored.
  if (NextCounter("form", f.seq)) WriteRecord(FormPath(f.name), FormRecord(f));
}

// Shared by add and update. Names must pass ValidName with the limit 220, and devMode may be at
// most 1 MiB. Adding needs the printer to be absent, and updating needs it present. The printer's
// port must load in both cases. A damaged printer or port record stops the write.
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
  // The printer's file may already exist under this folder even though LoadPrinter reported it
  // missing.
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
  // An update keeps the stored name's spelling, so a caller may name the printer in a different
  // case.
  if (!adding) stored.name = existing.name;
  if (!WriteRecord(folder / "printer", PrinterRecord(stored))) return false;
  // Only new queues bring in the card form. The write has already succeeded, so a failure there
  // does not change the result.
  if (adding) AddCardForm();
  return true;
}
}  // namespace

// Goes through WritePrinterRecord with adding set, so an existing printer gives
// ERROR_PRINTER_ALREADY_EXISTS.
bool AddSpoolPrinter(const SpoolPrinter& printer) { return Guarded([&] { return WritePrinterRecord(printer, true); }); }

bool UpdateSpoolPrinter(const SpoolPrinter& printer) {
  return Guarded([&] { return WritePrinterRecord(printer, false); });
}

// Only a printer reported missing is refused. The whole folder goes, including jobs.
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

// A damaged printer returns false without setting an error here.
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
  // The job is loaded, changed and written while the lock is held the whole time, so two updates
  // cannot interleave. A missing printer gives ERROR_INVALID_PRINTER_NAME, and a missing job gives
  // ERROR_INVALID_PARAMETER.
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
    // The job path is built from the stored printer name, not the caller's spelling.
    l = LoadJobFile(JobMeta(p.name, jobId), j);
    if (l != Load::kOk) {
      if (l == Load::kMissing) SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // change only edits the in-memory job. A failed write leaves the file as it was before.
    change(j);
    return WriteRecord(j.meta, JobRecord(j));
  });
}
}  // namespace

bool SetSpoolJobStatus(std::u16string_view printer, DWORD jobId, DWORD status) {
  // The spooling and deleting bits are always cleared, whatever status the caller passes.
  return UpdateSpoolJob(printer, jobId, [&](Job& j) { j.status = status & ~(JOB_STATUS_SPOOLING | JOB_STATUS_DELETING); });
}

bool SetSpoolJobDetails(std::u16string_view printer, DWORD jobId, const std::u16string* user, const DWORD* printed) {
  return UpdateSpoolJob(printer, jobId, [&](Job& j) {
    if (user) j.user = *user;
    if (printed) j.printed = *printed;
  });
}

// Only builds the path. Nothing is checked or locked.
std::filesystem::path SpoolJobDataPath(std::u16string_view printer, DWORD jobId) { return JobData(printer, jobId); }

// Streams the job's data file in 64 KiB chunks to take, without the state lock. O_NOFOLLOW refuses
// a symlink as the final path part. The result is true only at end of file, so a read error or
// take returning false ends the loop with false.
bool ReadSpoolJobData(std::u16string_view printer, DWORD jobId, const std::function<bool(const BYTE*, size_t)>& take) {
  return Guarded([&] {
    const fs::path path = JobData(printer, jobId);
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      plat::SetLastErrorAt(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED, path, errno);
      return false;
    }
    BYTE chunk[65536];
    for (;;) {
      ssize_t n = ::read(fd, chunk, sizeof chunk);
      // An interrupted read is retried, not treated as an error.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) plat::SetLastErrorAt(ERROR_CAN_NOT_COMPLETE, path, errno);
      // n == 0 means end of file and gives true. A read error or take returning false closes the
      // file and gives false.
      if (n <= 0 || !take(chunk, size_t(n))) {
        ::close(fd);
        return n == 0;
      }
    }
  });
}

// Collects the whole file into out. out is cleared first, so on failure it holds only the bytes
// read so far.
bool ReadSpoolJobData(std::u16string_view printer, DWORD jobId, std::vector<BYTE>& out) {
  out.clear();
  // Sized once where the file says how large it is.
  struct stat st{};
  // Memory is reserved only for a non-empty regular file. A symlink or a failed lstat just skips
  // the reserve, and the read below then decides.
  if (::lstat(JobData(printer, jobId).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    out.reserve(size_t(st.st_size));
  return ReadSpoolJobData(printer, jobId, [&](const BYTE* bytes, size_t n) {
    out.insert(out.end(), bytes, bytes + n);
    return true;
  });
}

}  // namespace plat
