// A fresh stand-in machine with the render plug-in copied beside the
// chosen format library, colour adjustment library and profiles, and
// printer queues to print on through the print host.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "platform/tempfiles.h"
#include "testing/recordingfm.h"
#include "tools/printhost/printhost.h"

namespace vtest {

struct RenderLibraries {
  // File names in the build's bin folder; empty leaves the file out.
  std::string formatLibrary = "libRecordingFM.so";
  std::string colourLibrary = "libTavrolinCL.so";
  bool profiles = true;
};

class RenderMachine {
 public:
  explicit RenderMachine(const RenderLibraries& libraries = RenderLibraries());
  ~RenderMachine();
  RenderMachine(const RenderMachine&) = delete;
  RenderMachine& operator=(const RenderMachine&) = delete;

  const std::filesystem::path& Scratch() const { return temp_.path(); }
  std::filesystem::path DriverFolder() const { return temp_.path() / "driver"; }
  std::filesystem::path PluginPath() const;

  // A queue on a USB port, or on a TCP/IP port of host:port (the port's
  // name carries the port number).
  bool AddUsbPrinter(const std::u16string& name);
  bool AddTcpPrinter(const std::u16string& name, const std::u16string& host, DWORD port);

  // The printer link's settings file: the network module's UDP port and
  // short waits, so status queries of TCP/IP queues answer quickly; more
  // lines ("Key=value\n") follow them.
  void WriteLinkSettings(uint16_t udpPort, const std::string& more = "");

  // The recording format library's state (loaded from the driver folder);
  // nullptr when the copied library is not the recorder.
  RecordingFm* Recorder();

  // Runs in each Print once the settings' bitmaps were checked.
  std::function<void()> afterChecks;
  // Prints a page description (pictures relative to Scratch()).
  plat::unidrv::HostResult Print(const std::u16string& printer, const std::string& description,
                                 bool deliver = true);
  // The job's bytes.
  std::vector<BYTE> JobBytes(const std::u16string& printer, DWORD jobId);

 private:
  plat::TempFolderGuard temp_;
  std::string savedRoot_, savedRuntime_;
  bool hadRoot_ = false, hadRuntime_ = false;
  HMODULE recorder_ = nullptr;
};

// The number of jobs queued on a printer; ~0 when it cannot be read.
DWORD QueuedJobs(const std::u16string& printer);

}  // namespace vtest
