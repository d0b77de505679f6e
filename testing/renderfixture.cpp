/*
 * Sets up a throwaway machine for render tests. RenderMachine points V350_ROOT at a temporary
 * folder, clears XDG_RUNTIME_DIR, creates the machine folders and copies the plug-in, the chosen
 * format and colour libraries and the profiles into the driver folder. The destructor restores
 * both variables. Tests then add USB or TCP printers to the spooler, write link settings, print
 * through the print host with the plug-in, read spooled job bytes and, with the recording format
 * library, read its state through Recorder.
 */
#include "testing/renderfixture.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "printerlink/settings.h"
#include "tools/printhost/pagedesc.h"

namespace vtest {
namespace fs = std::filesystem;

namespace {
// The deliverables lie in the bin folder, the recording variants beside the tests.
fs::path Built(const std::string& name) {
  // A build beside the tests wins over the deliverable of the same name.
  fs::path test = fs::path(V350_TEST_DIR) / name;
  return fs::exists(test) ? test : fs::path(V350_TEST_BIN_DIR) / name;
}

void CopyIn(const std::string& from, const fs::path& to) {
  // An empty name copies nothing, so that library is simply absent.
  if (from.empty()) return;
  fs::copy_file(Built(from), to, fs::copy_options::overwrite_existing);
}
}  // namespace

RenderMachine::RenderMachine(const RenderLibraries& libs) : temp_("v350-render-") {
  // Saved so the destructor can restore the caller's environment.
  if (const char* r = std::getenv("V350_ROOT")) savedRoot_ = r, hadRoot_ = true;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR")) savedRuntime_ = r, hadRuntime_ = true;
  ::setenv("V350_ROOT", (temp_.path() / "machine").c_str(), 1);
  ::unsetenv("XDG_RUNTIME_DIR");
  plat::EnsureMachineFolders();
  // Reloaded after V350_ROOT changed so the settings come from the new root.
  printerlink::ReloadLinkSettings();  // the print host's link settings: this machine's
  fs::create_directories(DriverFolder());
  CopyIn("libTavrolinUNI.so", DriverFolder() / "libTavrolinUNI.so");
  CopyIn(libs.formatLibrary, DriverFolder() / "libTavrolinFM.so");
  CopyIn(libs.colourLibrary, DriverFolder() / "libTavrolinCL.so");
  // The real format library brings its own colour library.
  if (libs.formatLibrary == "libTavrolinFM.so") CopyIn("libhv470cl.so", DriverFolder() / "libhv470cl.so");
  if (libs.profiles) {
    CopyIn("TavrolinCMS.dat", DriverFolder() / "TavrolinCMS.dat");
    CopyIn("TavrolinCMS1.dat", DriverFolder() / "TavrolinCMS1.dat");
  }
  // Held from the start, so the plug-in's unloading keeps the record.
  if (libs.formatLibrary.rfind("libRecordingFM", 0) == 0) recorder_ = plat::LoadModule(DriverFolder() / "libTavrolinFM.so");
}

RenderMachine::~RenderMachine() {
  // Releases the hold taken in the constructor or in Recorder.
  if (recorder_) plat::FreeModule(recorder_);
  if (hadRoot_)
    ::setenv("V350_ROOT", savedRoot_.c_str(), 1);
  else
    ::unsetenv("V350_ROOT");
  // If it was absent before, the constructor already unset it, so nothing is left to restore.
  if (hadRuntime_) ::setenv("XDG_RUNTIME_DIR", savedRuntime_.c_str(), 1);
}

fs::path RenderMachine::PluginPath() const { return DriverFolder() / "libTavrolinUNI.so"; }

bool RenderMachine::AddUsbPrinter(const std::u16string& name) {
  plat::SpoolPrinter p;
  p.name = name;
  p.port = u"USB001";
  p.driver = u"V350 Card Printer";
  std::vector<plat::SpoolPort> ports;
  plat::ListSpoolPorts(ports);
  bool havePort = false;
  // USB001 is added only once, however many printers share it.
  for (auto& port : ports) havePort = havePort || port.name == p.port;
  if (!havePort && !plat::AddSpoolPort(plat::UsbPort(p.port))) return false;
  return plat::AddSpoolPrinter(p);
}

bool RenderMachine::AddTcpPrinter(const std::u16string& name, const std::u16string& host, DWORD port) {
  // The port's name carries the printer's raw TCP port.
  std::u16string portName = u"IP_" + name + u":" + plat::Utf8ToUtf16(std::to_string(port));
  plat::SpoolPort sp = plat::TcpPort(portName, host);
  sp.config = plat::MakeTcpPortConfig(portName, host, port);
  if (!plat::AddSpoolPort(sp)) return false;
  plat::SpoolPrinter p;
  p.name = name;
  p.port = portName;
  p.driver = u"V350 Card Printer";
  return plat::AddSpoolPrinter(p);
}

void RenderMachine::WriteLinkSettings(uint16_t udpPort, const std::string& more) {
  fs::path file = plat::SystemFolder() / "PrinterLink.ini";
  // Exclusive creation: if the file already exists, it is left alone and the settings are not
  // reloaded.
  int fd = plat::CreateExclusiveFile(file);
  if (fd < 0) return;
  std::string text = "[PrinterLink]\nUdpPort=" + std::to_string(udpPort) +
                     "\nUdpReceiveMs=300\nDiscoveryQuietMs=200\nDiscoveryTotalMs=500\nDiscoveryStartMs=300\n"
                     "ConnectWaitMs=300\nPingCount=0\n" + more;
  ssize_t n = ::write(fd, text.data(), text.size());
  (void)n;
  ::close(fd);
  printerlink::ReloadLinkSettings();
}

RecordingFm* RenderMachine::Recorder() {
  // Loads on first use if not already held; null if the module or the RecordingFmState symbol is
  // missing.
  if (!recorder_) recorder_ = plat::LoadModule(DriverFolder() / "libTavrolinFM.so");
  if (!recorder_) return nullptr;
  auto state = reinterpret_cast<RecordingFmStateFn>(plat::ModuleSymbol(recorder_, "RecordingFmState"));
  return state ? state() : nullptr;
}

plat::unidrv::HostResult RenderMachine::Print(const std::u16string& printer, const std::string& description,
                                              bool deliver) {
  plat::unidrv::HostOptions o;
  o.printer = printer;
  std::string error;
  // A description that does not parse returns exit code 1 with the parser's message, and no print
  // host runs.
  if (!plat::unidrv::ParsePageDescription(description, &o.description, &error)) {
    plat::unidrv::HostResult r;
    r.exitCode = 1;
    r.message = error;
    return r;
  }
  o.pictureFolder = Scratch();
  o.plugin = PluginPath();
  o.deliver = deliver;
  o.afterChecks = afterChecks;
  return plat::unidrv::RunPrintHost(o);
}

std::vector<BYTE> RenderMachine::JobBytes(const std::u16string& printer, DWORD jobId) {
  std::vector<BYTE> bytes;
  plat::ReadSpoolJobData(printer, jobId, bytes);
  return bytes;
}

DWORD QueuedJobs(const std::u16string& printer) {
  HANDLE h = nullptr;
  // ~0 signals that the printer could not be opened or the jobs could not be listed.
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return ~DWORD(0);
  DWORD needed = 0, count = 0;
  // The first call only sizes the buffer for up to 100 level-1 jobs from job 0.
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  // The extra byte keeps the buffer non-empty when there are no jobs.
  std::vector<BYTE> buffer(needed + 1);
  if (!EnumJobsW(h, 0, 100, 1, buffer.data(), DWORD(buffer.size()), &needed, &count)) count = ~DWORD(0);
  ClosePrinter(h);
  return count;
}

}  // namespace vtest
