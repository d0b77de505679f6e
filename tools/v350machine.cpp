// v350machine: sets up and inspects the stand-in machine (its root
// folders, printer queues with their ports, jobs).
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/files.h"
#include "platform/pipes.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/resources.h"
#include "platform/signals.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/uimode.h"
#include "platform/ui/winuser.h"

namespace fs = std::filesystem;

namespace {

// The usage goes to stderr with exit status 2 when no command or an unknown command is given, and
// to stdout with status 0 for --help or -h.
const char kUsage[] =
    "usage: v350machine COMMAND ...\n"
    "  init [--companions DIR]          make the root's folders, copy companion files\n"
    "  add-printer NAME PORT-OPTIONS [--driver NAME] [--driver-version A.B.C.D] [--shared-from-another-computer]\n"
    "              [--no-manage] [--resolutions 600x600,1200x1200]\n"
    "  remove-printer NAME              with its jobs and printer data\n"
    "  list-printers\n"
    "  add-port PORT-OPTIONS\n"
    "  remove-port PORT\n"
    "  list-ports\n"
    "  print-raw PRINTER FILE [--document NAME]   submit the file's bytes as a RAW job\n"
    "  list-jobs PRINTER\n"
    "  save-job PRINTER JOB FILE        write the job's bytes to FILE\n"
    "  dump-job PRINTER JOB             show the job's bytes (hex dump)\n"
    "  remove-job PRINTER JOB\n"
    "  add-job PRINTER --document NAME [--owner USER] [--status BITS] [--printed PAGES]\n"
    "  set-job-status PRINTER JOB BITS  the job's status bits (as a printer's progress sets them)\n"
    "  send-pipe PIPE TEXT              send TEXT to a named pipe (UTF-16LE with its NUL), show the reply\n"
    "  draw-dialog MODULE ID FILE.png   draw dialog template ID of a resource module to a PNG\n"
    "  show-dialog MODULE ID            show dialog template ID of a resource module as a window until it is\n"
    "                                   closed; with V350_UI_SNAPSHOTS its screenshot pairs go there\n"
    "  open-sheet PRINTER document|device [SCRIPT]   open a queue's sheet through the UI plug-in, as the\n"
    "                                   printing core does (v350ui); without SCRIPT it waits for the user\n"
    "PORT-OPTIONS: --usb PORT | --tcp PORT --host ADDRESS | --hid PORT --vid VID --pid PID\n"
    "The root is $V350_ROOT, else $XDG_DATA_HOME/v350, else ~/.local/share/v350.\n";

// Companion files that belong in the system folder; other companions sit
// beside the deliverables.
const char* const kSystemCompanions[] = {"TavrolinStatusStr.ini"};

// Returns 1 so that every command can end with `return Fail(...)` as the process's exit status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "v350machine: %s\n", message.c_str());
  return 1;
}

// The reason for the last failure: the file and the system's reason, or
// the state problem, where there is one.
std::string Why() {
  // Reads the last error once. Callers must take this reason before any later call can overwrite
  // it, which is why PrintRaw and AddPrinter save it before cleaning up.
  switch (const DWORD e = GetLastError()) {
    case ERROR_ALREADY_EXISTS: return "it exists (error " + std::to_string(e) + ")";
    case ERROR_BUSY: return "a printer uses the port (error " + std::to_string(e) + ")";
    default: return plat::LastErrorReason();
  }
}

std::u16string W(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string U(std::u16string_view s) { return plat::Utf16ToUtf8(s); }

struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // "--x" -> value ("" for flags)
};

// An option is known only if its command lists it as valued or as a flag. A valued option takes
// the next word even when that word starts with "--", so "--document --owner" names the document
// "--owner". A repeated option keeps its last value. Any word not starting with "--" is
// positional.
bool ParseArgs(int argc, char** argv, int from, const std::vector<std::string>& valued,
               const std::vector<std::string>& flags, Args& out, std::string& error) {
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      bool takesValue = std::find(valued.begin(), valued.end(), a) != valued.end();
      bool isFlag = std::find(flags.begin(), flags.end(), a) != flags.end();
      if (!takesValue && !isFlag) {
        error = "unknown option " + a;
        return false;
      }
      if (takesValue) {
        if (i + 1 >= argc) {
          error = a + " needs a value";
          return false;
        }
        out.options[a] = argv[++i];
      } else {
        out.options[a] = "";
      }
    } else {
      out.positional.push_back(a);
    }
  }
  return true;
}

// Why an argument that the command turns into wide text cannot be: the
// queue, port, pipe, document, owner and driver names, a pipe's text, and
// the file a RAW job's document is named after.
std::string NotConvertible(const std::string& command, const Args& args) {
  // Commands that take file paths convert no positional word. The others convert the first word.
  // send-pipe also converts its text, and print-raw also converts its file name when no --document
  // supplies the document's name. Option values are all checked except the companion folder and
  // the two numbers.
  const bool namesPaths = command == "init" || command == "draw-dialog" || command == "show-dialog";
  for (size_t i = 0; i < args.positional.size(); ++i) {
    const bool converted = !namesPaths && (i == 0 || (i == 1 && command == "send-pipe") ||
                                           (i == 1 && command == "print-raw" && !args.options.count("--document")));
    // The label only names the word in the message; any command whose name contains "port" calls
    // its first word the port name.
    const char* what = i == 0 ? (command == "send-pipe" ? "the pipe name" : command.find("port") != std::string::npos
                                                                                   ? "the port name"
                                                                                   : "the printer name")
                              : command == "send-pipe" ? "the text" : "the file name (the document's name)";
    if (std::string why = converted ? plat::NotUtf8(what, args.positional[i]) : ""; !why.empty()) return why;
  }
  for (const auto& [option, value] : args.options)
    if (option != "--companions" && option != "--status" && option != "--printed")
      if (std::string why = plat::NotUtf8(option, value); !why.empty()) return why;
  return {};
}

// The text must be non-empty and fully consumed, must not overflow, and must be non-negative and
// within min..max. So "0" fails a minimum of 1, and "12 " fails because of its blank.
bool ParseId(const std::string& text, DWORD min, DWORD max, DWORD& out) {
  plat::ParsedLong p = plat::ParseLong(std::string_view(text), 0);
  if (p.consumed != text.size() || text.empty() || p.overflow || p.value < 0 || DWORD(p.value) < min ||
      DWORD(p.value) > max)
    return false;
  out = DWORD(p.value);
  return true;
}

// The port that --usb, --tcp/--host or --hid/--vid/--pid describe.
bool PortFromOptions(const Args& args, plat::SpoolPort& port, std::string& error) {
  auto has = [&](const char* o) { return args.options.count(o) != 0; };
  // Counting the kinds turns both "none" and "two at once" into the same error.
  int kinds = int(has("--usb")) + int(has("--tcp")) + int(has("--hid"));
  if (kinds != 1) {
    error = "give exactly one of --usb, --tcp, --hid";
    return false;
  }
  if (has("--usb")) {
    port = plat::UsbPort(W(args.options.at("--usb")));
    return true;
  }
  if (has("--tcp")) {
    if (!has("--host")) {
      error = "--tcp needs --host ADDRESS";
      return false;
    }
    const std::string& host = args.options.at("--host");
    // The host must fit the port's address field and consist only of visible ASCII, with no spaces
    // or control characters.
    bool ok = !host.empty() && host.size() <= plat::kTcpHostAddressMax;
    for (char c : host) ok = ok && c > ' ' && c < 0x7F;
    if (!ok) {
      error = "the host address must be 1 to 31 printable ASCII characters";
      return false;
    }
    // Host names are never resolved: only a dotted address reaches a printer.
    in_addr address{};
    // For AF_INET, inet_pton takes only four dotted decimal parts, so a host name fails here and
    // is never looked up.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1) {
      error = "--host " + host + " is not a dotted IPv4 address (such as 192.168.1.50); host names are not resolved";
      return false;
    }
    port = plat::TcpPort(W(args.options.at("--tcp")), W(host));
    return true;
  }
  DWORD vid = 0, pid = 0;
  if (!has("--vid") || !has("--pid") || !ParseId(args.options.at("--vid"), 1, 0xFFFF, vid) ||
      !ParseId(args.options.at("--pid"), 1, 0xFFFF, pid)) {
    error = "--hid needs --vid and --pid, each 1 to 0xFFFF";
    return false;
  }
  port = plat::HidPort(W(args.options.at("--hid")), vid, pid);
  return true;
}

// The copy replaces the target whole: a copy that cannot be written (a full
// disk) leaves the file that was there.
bool CopyFile(const fs::path& from, const fs::path& to) {
  // Reads the source with a 16 MiB limit, following links; a failed read returns false before the
  // target is touched.
  const std::optional<std::string> bytes = plat::ReadFileBytes(from, 16u << 20, plat::Links::kFollow);
  return bytes && plat::ReplaceFileContents(to, *bytes);
}

fs::path DefaultCompanions() {
  // A companions folder beside this program is used first; otherwise the source tree's folder
  // fixed at build time is used.
  fs::path beside = V350_THIS_MODULE_FOLDER() / "companions";
  std::error_code ec;
  if (fs::is_directory(beside, ec)) return beside;
  return fs::path(V350_SOURCE_COMPANIONS);
}

int Init(const Args& args) {
  if (!plat::EnsureMachineFolders()) return Fail("cannot make the folders under " + plat::RootFolder().string());
  std::vector<plat::SpoolPrinter> printers;
  // A spool folder that cannot be listed stops init with the spooler's reason.
  if (!plat::ListSpoolPrinters(printers)) return Fail("spool folder: " + Why());
  fs::path companions = args.options.count("--companions") ? fs::path(args.options.at("--companions"))
                                                           : DefaultCompanions();
  int copied = 0;
  std::error_code ec;
  // Only the names in kSystemCompanions are copied, and any missing from the folder are skipped. A
  // --companions path that is not a folder fails, but a missing default folder just copies
  // nothing.
  if (fs::is_directory(companions, ec)) {
    for (const char* name : kSystemCompanions) {
      fs::path from = companions / name;
      if (!fs::is_regular_file(from, ec)) continue;
      if (!CopyFile(from, plat::SystemFolder() / name)) return Fail("cannot copy " + from.string());
      ++copied;
    }
  } else if (args.options.count("--companions")) {
    return Fail("no companion folder " + companions.string());
  }
  std::printf("stand-in machine at %s (%d companion file%s copied)\n", plat::RootFolder().c_str(), copied,
              copied == 1 ? "" : "s");
  return 0;
}

int AddPort(const Args& args) {
  plat::SpoolPort port;
  std::string error;
  // Every port is fully described by the options, so any positional word is an error.
  if (!args.positional.empty()) return Fail("add-port takes options only");
  if (!PortFromOptions(args, port, error)) return Fail(error);
  if (!plat::AddSpoolPort(port)) return Fail("cannot add port " + U(port.name) + ": " + Why());
  std::printf("port %s added (%s)\n", U(port.name).c_str(), U(port.monitor).c_str());
  return 0;
}

int AddPrinter(const Args& args) {
  if (args.positional.size() != 1) return Fail("add-printer needs one printer name");
  plat::SpoolPort port;
  std::string error;
  if (!PortFromOptions(args, port, error)) return Fail(error);
  std::vector<plat::SpoolPort> ports;
  if (!plat::ListSpoolPorts(ports)) return Fail("cannot list the ports: " + Why());
  const plat::SpoolPort* existing = nullptr;
  // Port names are compared case-insensitively. A port of that name is reused only if its monitor
  // and configuration match exactly; otherwise the command fails rather than change the port.
  for (const auto& p : ports)
    if (plat::EqualNoCase(p.name, port.name)) existing = &p;
  if (existing && (existing->monitor != port.monitor || existing->config != port.config))
    return Fail("port " + U(port.name) + " exists with other settings");
  if (!existing && !plat::AddSpoolPort(port)) return Fail("cannot add port " + U(port.name) + ": " + Why());
  plat::SpoolPrinter printer;
  printer.name = W(args.positional[0]);
  // The printer takes the existing port's own spelling of the name.
  printer.port = existing ? existing->name : port.name;
  printer.driver = args.options.count("--driver") ? W(args.options.at("--driver")) : u"V350 Card Driver";
  if (args.options.count("--shared-from-another-computer")) printer.attributes |= PRINTER_ATTRIBUTE_NETWORK;
  printer.userMayManage = args.options.count("--no-manage") == 0;
  if (args.options.count("--driver-version")) {
    unsigned parts[4];
    char end = 0;
    if (std::sscanf(args.options.at("--driver-version").c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2],
                    &parts[3], &end) != 4 ||
        parts[0] > 0xFFFF || parts[1] > 0xFFFF || parts[2] > 0xFFFF || parts[3] > 0xFFFF)
      return Fail("--driver-version takes four numbers of 0 to 65535, as 2.120.0.0");
    printer.driverVersion = uint64_t(parts[0]) << 48 | uint64_t(parts[1]) << 32 | uint64_t(parts[2]) << 16 | parts[3];
  }
  if (args.options.count("--resolutions")) {
    std::string text = args.options.at("--resolutions");
    // Commas become spaces because the resolution parser reads pairs separated by blanks.
    std::replace(text.begin(), text.end(), ',', ' ');
    if (!plat::ParseResolutions(text, printer.resolutions))
      return Fail("--resolutions takes up to 16 pairs of 1 to 9600 dpi, as 600x600,1200x1200");
  }
  if (!plat::AddSpoolPrinter(printer)) {
    // The reason is taken before removing the port, because that removal may set a new last error.
    // Only a port this command created is removed.
    std::string why = Why();
    if (!existing) plat::RemoveSpoolPort(port.name);
    return Fail("cannot add printer " + args.positional[0] + ": " + why);
  }
  std::printf("printer %s added on port %s\n", args.positional[0].c_str(), U(printer.port).c_str());
  return 0;
}

int ListPrinters() {
  std::vector<plat::SpoolPrinter> printers;
  if (!plat::ListSpoolPrinters(printers)) return Fail("cannot list the printers: " + Why());
  for (const auto& p : printers) {
    // Tab-separated, one printer per line. The no-manage column appears only for printers the user
    // may not manage.
    std::printf("%s\tport=%s\tdriver=%s\tattributes=0x%x%s\tstatus=0x%x%s\n", U(p.name).c_str(), U(p.port).c_str(),
                U(p.driver).c_str(), p.attributes,
                (p.attributes & PRINTER_ATTRIBUTE_NETWORK) ? " (shared from another computer)" : "", p.status,
                p.userMayManage ? "" : "\tno-manage");
  }
  return 0;
}

int ListPorts() {
  std::vector<plat::SpoolPort> ports;
  if (!plat::ListSpoolPorts(ports)) return Fail("cannot list the ports: " + Why());
  for (const auto& p : ports) {
    std::string detail;
    if (p.monitor == plat::kTcpMonitorName && p.config.size() >= plat::kTcpHostAddressOffset + 2) {
      std::u16string host;
      // The host is read from the configuration as little-endian UTF-16 code units, up to a NUL or
      // the end of the data. For example, bytes 0x31 0x00 give '1'.
      for (size_t i = plat::kTcpHostAddressOffset; i + 1 < p.config.size(); i += 2) {
        char16_t c = char16_t(p.config[i] | p.config[i + 1] << 8);
        if (!c) break;
        host += c;
      }
      detail = "\thost=" + U(host);
    } else if (p.monitor == plat::kHidMonitorName && p.config.size() >= plat::kHidPortConfigSize) {
      // Reads a little-endian 32-bit value at the offset; the size check above keeps both ids
      // within the data.
      auto dword = [&](size_t at) {
        return DWORD(p.config[at]) | DWORD(p.config[at + 1]) << 8 | DWORD(p.config[at + 2]) << 16 |
               DWORD(p.config[at + 3]) << 24;
      };
      char ids[64];
      std::snprintf(ids, sizeof ids, "\tvid=0x%04x\tpid=0x%04x", dword(plat::kHidVendorIdOffset),
                    dword(plat::kHidProductIdOffset));
      detail = ids;
    }
    std::printf("%s\tmonitor=%s\tdescription=%s\tconfig=%zu bytes%s\n", U(p.name).c_str(), U(p.monitor).c_str(),
                U(p.description).c_str(), p.config.size(), detail.c_str());
  }
  return 0;
}

// Owns an open printer handle and closes it once, in the destructor. get() is null when the
// printer could not be opened, and copying is deleted so no handle is closed twice.
class Printer {
 public:
  explicit Printer(const std::string& name) {
    if (!OpenPrinterW(W(name).c_str(), &handle_, nullptr)) handle_ = nullptr;
  }
  ~Printer() {
    if (handle_) ClosePrinter(handle_);
  }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// The ids of a printer's jobs, in queue order; false when it cannot be read.
bool JobIdsOf(const std::string& printerName, std::vector<DWORD>& ids) {
  Printer printer(printerName);
  if (!printer.get()) return false;
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  // The first call asks for the size; if it succeeds with no buffer, the queue has no jobs, count
  // is 0 and the empty list is returned.
  if (!EnumJobsW(printer.get(), 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    buffer.resize(needed);
    if (!EnumJobsW(printer.get(), 0, 0xFFFFFFFFu, 1, buffer.data(), needed, &needed, &count)) return false;
  }
  // Level 1 records lie at the start of the buffer, one after another.
  const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  ids.clear();
  for (DWORD i = 0; i < count; ++i) ids.push_back(jobs[i].JobId);
  return true;
}

// Ids count per machine, not per printer, so a job asked for on the wrong
// printer is a common slip: the message lists the printer's own jobs.
// Empty when the job is there (or the list cannot be read).
std::string MissingJob(const std::string& printerName, DWORD id) {
  std::vector<DWORD> ids;
  // A list that cannot be read also returns empty, so the caller carries on to its own operation
  // and its own error.
  if (!JobIdsOf(printerName, ids) || std::find(ids.begin(), ids.end(), id) != ids.end()) return "";
  std::string text = "no job " + std::to_string(id) + " on '" + printerName + "' (";
  if (ids.empty()) return text + "it has no jobs)";
  text += "its jobs: ";
  for (size_t i = 0; i < ids.size(); ++i) text += (i ? ", " : "") + std::to_string(ids[i]);
  return text + ")";
}

int PrintRaw(const Args& args) {
  if (args.positional.size() != 2) return Fail("print-raw needs a printer and a file");
  // The file is opened before the printer, so an unreadable file fails without starting a job.
  int fd = ::open(args.positional[1].c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("cannot read " + args.positional[1] + ": " + std::strerror(errno));
  Printer printer(args.positional[0]);
  if (!printer.get()) {
    ::close(fd);
    return Fail("cannot open printer " + args.positional[0] + ": " + Why());
  }
  std::u16string document = W(args.options.count("--document") ? args.options.at("--document")
                                                                : fs::path(args.positional[1]).filename().string());
  // The document name defaults to the file's name without its folders; RAW passes the bytes
  // unchanged.
  DOC_INFO_1W doc{document.data(), nullptr, const_cast<WCHAR*>(u"RAW")};
  DWORD id = StartDocPrinterW(printer.get(), 1, reinterpret_cast<BYTE*>(&doc));
  if (!id) {
    ::close(fd);
    return Fail("cannot start the job: " + Why());
  }
  StartPagePrinter(printer.get());
  std::vector<char> buffer(65536);
  uint64_t total = 0;
  bool ok = true;
  int readError = 0;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal is retried; zero bytes mean end of file, and a negative count
    // is a read error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      if (n < 0) readError = errno;
      break;
    }
    DWORD written = 0;
    if (!WritePrinter(printer.get(), buffer.data(), DWORD(n), &written)) {
      ok = false;
      break;
    }
    total += written;
  }
  ::close(fd);
  EndPagePrinter(printer.get());
  if (!ok) {
    // A file that cannot be read (a folder) is named with the reason, not
    // the spooler's last error.
    std::string why = readError ? std::string() : Why();
    // The half-written job is aborted so that no partial job stays queued.
    AbortPrinter(printer.get());
    if (readError) return Fail("cannot read " + args.positional[1] + ": " + std::strerror(readError));
    return Fail("the job was not written: " + why);
  }
  EndDocPrinter(printer.get());
  std::printf("job %u: %llu bytes\n", id, static_cast<unsigned long long>(total));
  return 0;
}

std::string StatusText(DWORD status) {
  // A status with no bits set is shown as "queued". Set bits are named in this table's order and
  // joined with commas, so paused plus error gives "paused,error".
  if (!status) return "queued";
  static const std::pair<DWORD, const char*> names[] = {
      {JOB_STATUS_PAUSED, "paused"},     {JOB_STATUS_ERROR, "error"},     {JOB_STATUS_DELETING, "deleting"},
      {JOB_STATUS_SPOOLING, "spooling"}, {JOB_STATUS_PRINTING, "printing"}, {JOB_STATUS_OFFLINE, "offline"},
      {JOB_STATUS_PAPEROUT, "paper-out"}, {JOB_STATUS_PRINTED, "printed"}, {JOB_STATUS_DELETED, "deleted"},
      {JOB_STATUS_RESTART, "restart"},   {JOB_STATUS_COMPLETE, "complete"}};
  std::string text;
  for (const auto& [bit, name] : names) {
    if (!(status & bit)) continue;
    if (!text.empty()) text += ",";
    text += name;
  }
  return text.empty() ? "0x" + std::to_string(status) : text;
}

int ListJobs(const Args& args) {
  if (args.positional.size() != 1) return Fail("list-jobs needs a printer");
  Printer printer(args.positional[0]);
  if (!printer.get()) return Fail("cannot open printer " + args.positional[0] + ": " + Why());
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buffer;
  // Level 2 adds the size, page count, submit time, user and document that are printed below; the
  // size is found with the same two-call pattern as JobIdsOf.
  if (!EnumJobsW(printer.get(), 0, 0xFFFFFFFFu, 2, nullptr, 0, &needed, &count)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Fail("cannot list the jobs: " + Why());
    buffer.resize(needed);
    if (!EnumJobsW(printer.get(), 0, 0xFFFFFFFFu, 2, buffer.data(), needed, &needed, &count))
      return Fail("cannot list the jobs: " + Why());
  }
  std::printf("%-6s %-10s %10s %5s  %-19s  %-12s %s\n", "JOB", "STATUS", "BYTES", "PAGES", "SUBMITTED (UTC)", "USER",
              "DOCUMENT");
  const auto* jobs = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    const JOB_INFO_2W& j = jobs[i];
    // The spooler reports the submit time as UTC, which the column heading states.
    const SYSTEMTIME& t = j.Submitted;
    std::printf("%-6u %-10s %10u %5u  %04u-%02u-%02u %02u:%02u:%02u  %-12s %s\n", j.JobId, StatusText(j.Status).c_str(),
                j.Size, j.TotalPages, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond,
                U(j.pUserName).c_str(), U(j.pDocument).c_str());
  }
  return 0;
}

// Shared by save-job, which takes three words, and dump-job, which takes two. When it returns
// false, rc holds the exit status that Fail already reported.
bool JobBytes(const Args& args, size_t expected, std::vector<BYTE>& bytes, DWORD& id, int& rc) {
  rc = 0;
  if (args.positional.size() != expected) {
    rc = Fail("give a printer and a job id" + std::string(expected == 3 ? " and a file" : ""));
    return false;
  }
  plat::SpoolPrinter printer;
  if (!plat::ReadSpoolPrinter(W(args.positional[0]), printer)) {
    // Only a queue that is not there is "no printer"; a state that cannot be
    // read is named with its reason.
    const bool missing = GetLastError() == ERROR_INVALID_PRINTER_NAME;
    rc = Fail((missing ? "no printer " : "cannot open printer ") + args.positional[0] + ": " + Why());
    return false;
  }
  if (!ParseId(args.positional[1], 1, 0xFFFFFFFFu, id)) {
    rc = Fail("bad job id " + args.positional[1]);
    return false;
  }
  // The printer's stored name is used, so a name given in another case still finds the job data.
  if (!plat::ReadSpoolJobData(printer.name, id, bytes)) {
    // If the job belongs to another printer, the message lists this printer's jobs instead of a
    // read error.
    std::string missing = MissingJob(args.positional[0], id);
    rc = Fail(missing.empty() ? "job " + args.positional[1] + " on '" + args.positional[0] + "' cannot be read: " + Why()
                              : missing);
    return false;
  }
  return true;
}

int SaveJob(const Args& args) {
  std::vector<BYTE> bytes;
  DWORD id = 0;
  int rc = 0;
  if (!JobBytes(args, 3, bytes, id, rc)) return rc;
  const std::string& file = args.positional[2];
  // Whole or not at all (no part of a job stays behind as if it were the
  // job), and only over a regular file or a new name.
  const std::string_view whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (!plat::ReplaceFileContents(file, whole, plat::kUserFileMode)) {
    // errno is saved at once so that building the message cannot change it.
    const int why = errno;
    return Fail("cannot write " + file + ": " + plat::ReplaceFailure(file, why));
  }
  std::printf("job %u: %zu bytes written to %s\n", id, bytes.size(), file.c_str());
  return 0;
}

int DumpJob(const Args& args) {
  std::vector<BYTE> bytes;
  DWORD id = 0;
  int rc = 0;
  if (!JobBytes(args, 2, bytes, id, rc)) return rc;
  std::printf("job %u: %zu bytes\n", id, bytes.size());
  // Each row shows a 16-byte offset in hex, two groups of eight bytes, and a character column. A
  // 20-byte job prints rows at 0 and 0x10; the second row pads its 12 missing bytes with three
  // spaces each so that its character column lines up.
  for (size_t row = 0; row < bytes.size(); row += 16) {
    std::printf("%08zx ", row);
    for (size_t i = row; i < row + 16; ++i) {
      if (i < bytes.size()) std::printf(" %02x", bytes[i]);
      else std::printf("   ");
      if (i == row + 7) std::printf(" ");
    }
    std::printf("  |");
    for (size_t i = row; i < row + 16 && i < bytes.size(); ++i)
      std::putchar(bytes[i] >= 0x20 && bytes[i] < 0x7F ? bytes[i] : '.');
    std::printf("|\n");
  }
  return 0;
}

int RemoveJob(const Args& args) {
  if (args.positional.size() != 2) return Fail("remove-job needs a printer and a job id");
  DWORD id = 0;
  if (!ParseId(args.positional[1], 1, 0xFFFFFFFFu, id)) return Fail("bad job id " + args.positional[1]);
  Printer printer(args.positional[0]);
  if (!printer.get()) return Fail("cannot open printer " + args.positional[0] + ": " + Why());
  // Checked first, so a job id from another printer gets the list of this printer's jobs instead
  // of the spooler's error.
  if (std::string missing = MissingJob(args.positional[0], id); !missing.empty()) return Fail(missing);
  if (!SetJobW(printer.get(), id, 0, nullptr, JOB_CONTROL_DELETE)) return Fail("cannot remove the job: " + Why());
  std::printf("job %u removed\n", id);
  return 0;
}

// A job with the details a status sender reports on it (no data).
int AddJob(const Args& args) {
  if (args.positional.size() != 1 || !args.options.count("--document"))
    return Fail("add-job needs a printer and --document");
  DWORD status = 0, printed = 0;
  if (args.options.count("--status") && !ParseId(args.options.at("--status"), 0, 0xFFFFFFFFu, status))
    return Fail("bad status bits");
  if (args.options.count("--printed") && !ParseId(args.options.at("--printed"), 0, 0xFFFFFFFFu, printed))
    return Fail("bad page count");
  Printer printer(args.positional[0]);
  if (!printer.get()) return Fail("cannot open printer " + args.positional[0] + ": " + Why());
  std::u16string document = W(args.options.at("--document"));
  DOC_INFO_1W doc{document.data(), nullptr, const_cast<WCHAR*>(u"RAW")};
  DWORD id = StartDocPrinterW(printer.get(), 1, reinterpret_cast<BYTE*>(&doc));
  // Ending the document straight after starting it leaves a job that holds no data.
  if (!id || !EndDocPrinter(printer.get())) return Fail("cannot add the job: " + Why());
  std::u16string owner = args.options.count("--owner") ? W(args.options.at("--owner")) : std::u16string();
  const std::u16string printerName = W(args.positional[0]);
  // The page count is always set, to 0 when --printed is not given. The owner is set only when
  // given, and status only when it is not zero.
  if (!plat::SetSpoolJobDetails(printerName, id, owner.empty() ? nullptr : &owner, &printed) ||
      (status && !plat::SetSpoolJobStatus(printerName, id, status)))
    return Fail("cannot set the job's details: " + Why());
  std::printf("job %u\n", id);
  return 0;
}

int SetJobStatus(const Args& args) {
  DWORD id = 0, status = 0;
  if (args.positional.size() != 3 || !ParseId(args.positional[1], 1, 0xFFFFFFFFu, id) ||
      !ParseId(args.positional[2], 0, 0xFFFFFFFFu, status))
    return Fail("set-job-status needs a printer, a job id and the status bits");
  {
    // Opened in its own block only to prove the printer exists; the handle closes before the
    // status is set.
    Printer printer(args.positional[0]);
    if (!printer.get()) return Fail("cannot open printer " + args.positional[0] + ": " + Why());
  }
  if (std::string missing = MissingJob(args.positional[0], id); !missing.empty()) return Fail(missing);
  if (!plat::SetSpoolJobStatus(W(args.positional[0]), id, status)) return Fail("cannot set the status: " + Why());
  return 0;
}

// Stands in for the outside sender of status and job events.
int SendPipe(const Args& args) {
  if (args.positional.size() != 2) return Fail("send-pipe needs a pipe name and a text");
  std::u16string name = W(args.positional[0]);
  // A bare name gets the local pipe prefix, so "status" becomes \\.\pipe\status.
  if (!plat::IsPipeName(name)) name = u"\\\\.\\pipe\\" + name;
  // A share mode of 0 opens the pipe exclusively; it fails if no server has created it.
  HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return Fail("cannot open the pipe: " + Why());
    // The status pipe is served by the status monitor; other pipes by
    // whatever program created them.
    const bool status = plat::EqualNoCase(name, u"\\\\.\\pipe\\Tavrolinnamedpipe");
    return Fail("nothing serves the pipe " + U(name) + ": start " +
                (status ? std::string("the status monitor first (build/bin/TavrolinSM &)")
                        : std::string("the program that serves it first")));
  }
  std::string bytes = plat::EncodeUtf16Le(W(args.positional[1]));
  // The two zero bytes are the terminating UTF-16 NUL the receiver expects.
  bytes.append(2, '\0');
  DWORD written = 0;
  if (!WriteFile(pipe, bytes.data(), DWORD(bytes.size()), &written, nullptr)) {
    CloseHandle(pipe);
    return Fail("cannot write to the pipe: " + Why());
  }
  // Room for the longest reply a tool's pipe gives (the utility tool's 2048
  // bytes); the text shown ends at its first NUL.
  std::vector<char> reply(4096);
  DWORD got = 0;
  if (ReadFile(pipe, reply.data(), DWORD(reply.size()), &got, nullptr) && got > 0) {
    std::u16string text = plat::DecodeUtf16Le(reply.data(), got);
    // min covers a reply with no NUL, where find returns npos and the full text is kept.
    text.resize(std::min(text.size(), text.find(u'\0')));
    std::printf("reply (%u bytes): %s\n", got, plat::Utf16ToUtf8(text).c_str());
  } else {
    std::printf("no reply\n");
  }
  CloseHandle(pipe);
  return 0;
}

// A resource module named on the command line, loaded by its full path;
// false with the loader's reason.
bool LoadNamedModule(const std::string& name, HMODULE& module, std::string& error) {
  std::error_code ec;
  const fs::path full = fs::absolute(name, ec);
  // The module is loaded by its absolute path; a path that cannot be made absolute reports its own
  // error code instead of the loader's.
  module = ec ? nullptr : plat::LoadModule(full);
  if (module) return true;
  error = "cannot load " + name + ": " + (ec ? ec.message() : plat::LastErrorReason());
  if (fs::path(name).is_relative())
    error += "; a module loads by its full path (a relative name is taken from the current folder)";
  return false;
}

// Draws a dialog template of a resource module (loaded by its full path).
int DrawDialog(const Args& args) {
  if (args.positional.size() != 3) return Fail("draw-dialog needs a module, a template id and a PNG file");
  DWORD id = 0;
  // Template ids pass through MAKEINTRESOURCEW as a WORD, hence the range 1 to 0xFFFF.
  if (!ParseId(args.positional[1], 1, 0xFFFF, id)) return Fail("bad template id " + args.positional[1]);
  HMODULE m = nullptr;
  if (std::string error; !LoadNamedModule(args.positional[0], m, error)) return Fail(error);
  // A missing template is reported on its own, so it is not mistaken for a failed write.
  if (FindResourceW(m, MAKEINTRESOURCEW(WORD(id)), RT_DIALOG) == nullptr) {
    plat::FreeModule(m);
    return Fail("no dialog template " + args.positional[1] + " in " + args.positional[0]);
  }
  errno = 0;
  const bool ok = plat::ui::DrawTemplateToPng(m, WORD(id), args.positional[2]);
  const int why = errno;  // the picture's write tells why it failed
  plat::FreeModule(m);
  if (!ok)
    return Fail("cannot write " + args.positional[2] +
                (why ? ": " + plat::ReplaceFailure(args.positional[2], why) : ""));
  std::printf("dialog %u drawn to %s\n", unsigned(id), args.positional[2].c_str());
  return 0;
}

// The window of show-dialog, and whether a termination signal asked it to
// close (before it showed, too).
std::atomic<HWND> g_shownDialog{nullptr};
// WM_INITDIALOG checks this flag, so a signal that arrives before the dialog exists still closes
// it as soon as it is created.
std::atomic<bool> g_closeAsked{false};

// OK and Cancel end the dialog with their own ids. Owner-drawn items get a gray frame so their
// places show. Returning TRUE from WM_INITDIALOG lets the dialog set its default focus.
INT_PTR ShownDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_shownDialog = dialog;
      if (g_closeAsked) PostMessageW(dialog, WM_CLOSE, 0, 0);
      return TRUE;
    case WM_DRAWITEM: {  // no program draws them here: show where they are
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      FrameRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_GRAYTEXT));
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// Shows a dialog template of a resource module (loaded by its full path)
// as a real window, its pictures from the module, until OK, Cancel, the
// close button, SIGTERM or SIGINT closes it. A page's template shows as a
// window of its own.
int ShowDialog(const Args& args) {
  if (args.positional.size() != 2) return Fail("show-dialog needs a module and a template id");
  DWORD id = 0;
  if (!ParseId(args.positional[1], 1, 0xFFFF, id)) return Fail("bad template id " + args.positional[1]);
  // Watched before the display's thread starts, so every thread blocks them.
  plat::WatchTerminationSignals([](int) {
    g_closeAsked = true;
    if (HWND d = g_shownDialog.load()) PostMessageW(d, WM_CLOSE, 0, 0);
  });
  if (!plat::ui::StartUi()) return Fail("show-dialog needs windows: a display (DISPLAY, V350_UI)");
  HMODULE m = nullptr;
  if (std::string error; !LoadNamedModule(args.positional[0], m, error)) return Fail(error);
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(WORD(id)), RT_DIALOG);
  if (r == nullptr) {
    plat::FreeModule(m);
    return Fail("no dialog template " + args.positional[1] + " in " + args.positional[0]);
  }
  // A copy of the template's header, so its style can change without writing to the loaded
  // resource.
  auto tpl = *static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(m, r)));
  // WS_CHILD is removed and a caption, system menu and visibility are added. A property page's
  // template then shows as its own window with a close button.
  tpl.style = (tpl.style & ~DWORD(WS_CHILD)) | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  // Pictures are drawn from this module during the modal loop and reset afterwards, before the
  // module is freed.
  plat::ui::SetDrawingResources(m);
  const INT_PTR result = DialogBoxIndirectParamW(m, &tpl, nullptr, ShownDialogProc, 0);
  plat::ui::SetDrawingResources(nullptr);
  g_shownDialog = nullptr;
  plat::FreeModule(m);
  // A negative result means the dialog could not be created at all.
  if (result < 0) return Fail("dialog " + args.positional[1] + " could not be shown");
  std::printf("dialog %u closed\n", unsigned(id));
  return 0;
}

// The UI host beside this tool opens the sheet; it takes this process's place.
int OpenSheet(const Args& args) {
  if (args.positional.size() < 2 || args.positional.size() > 3 ||
      (args.positional[1] != "document" && args.positional[1] != "device"))
    return Fail("open-sheet needs a printer, document or device, and if any a script");
  // The UI host is expected in the same folder as this program.
  const std::string host = (V350_THIS_MODULE_FOLDER() / "v350ui").string();
  std::vector<std::string> words = {host, "--sheet", args.positional[1], args.positional[0]};
  if (args.positional.size() == 3) words.push_back(args.positional[2]);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Flushed because execv replaces the process, and stdio output still in buffers would be lost.
  std::fflush(nullptr);
  ::execv(host.c_str(), argv.data());
  // Reached only when execv fails, so errno gives the reason.
  return Fail("cannot start " + host + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string command = argv[1];
  const std::vector<std::string> portValued = {"--usb", "--tcp", "--host", "--hid", "--vid", "--pid"};
  std::vector<std::string> valued, flags;
  // Each command accepts only the options listed for it; any command not named here takes no
  // options at all.
  if (command == "init") valued = {"--companions"};
  else if (command == "add-port") valued = portValued;
  else if (command == "add-printer") {
    valued = portValued;
    valued.push_back("--driver");
    valued.push_back("--driver-version");
    valued.push_back("--resolutions");
    flags = {"--shared-from-another-computer", "--no-manage"};
  } else if (command == "print-raw") valued = {"--document"};
  else if (command == "add-job") valued = {"--document", "--owner", "--status", "--printed"};
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, 2, valued, flags, args, error)) return Fail(error);
  // Names become wide text: one that is not UTF-8 would name another object.
  if (std::string bad = NotConvertible(command, args); !bad.empty()) return Fail(bad);

  // These commands do not use the spool state, so they run before the machine folders are made.
  if (command == "init") return Init(args);
  if (command == "draw-dialog") return DrawDialog(args);
  if (command == "show-dialog") return ShowDialog(args);
  if (command == "open-sheet") return OpenSheet(args);
  if (command == "send-pipe") return SendPipe(args);
  // Every remaining command, including an unknown one, first makes sure the root's folders exist.
  if (!plat::EnsureMachineFolders()) return Fail("cannot make the folders under " + plat::RootFolder().string());
  if (command == "add-printer") return AddPrinter(args);
  if (command == "remove-printer") {
    if (args.positional.size() != 1) return Fail("remove-printer needs one printer name");
    if (!plat::RemoveSpoolPrinter(W(args.positional[0]))) return Fail("cannot remove: " + Why());
    std::printf("printer %s removed\n", args.positional[0].c_str());
    return 0;
  }
  if (command == "list-printers") return ListPrinters();
  if (command == "add-port") return AddPort(args);
  if (command == "remove-port") {
    if (args.positional.size() != 1) return Fail("remove-port needs one port name");
    if (!plat::RemoveSpoolPort(W(args.positional[0]))) return Fail("cannot remove: " + Why());
    std::printf("port %s removed\n", args.positional[0].c_str());
    return 0;
  }
  if (command == "list-ports") return ListPorts();
  if (command == "print-raw") return PrintRaw(args);
  if (command == "list-jobs") return ListJobs(args);
  if (command == "save-job") return SaveJob(args);
  if (command == "dump-job") return DumpJob(args);
  if (command == "remove-job") return RemoveJob(args);
  if (command == "add-job") return AddJob(args);
  if (command == "set-job-status") return SetJobStatus(args);
  // An unknown command gets the usage on stderr and exit status 2, like a call with no command.
  std::fputs(kUsage, stderr);
  return 2;
}
