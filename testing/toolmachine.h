// A fresh stand-in machine for the tools' tests: its own root, a running
// simulated printer, queues on it over TCP/IP, USB and HID, and a client
// of a tool's job pipe.
#pragma once
#include <string>
#include <string_view>

#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "printerlink/settings.h"
#include "testing/simprinter.h"

namespace sim {

class ToolMachine {
 public:
  ToolMachine();
  ~ToolMachine();
  ToolMachine(const ToolMachine&) = delete;
  ToolMachine& operator=(const ToolMachine&) = delete;

  bool ok() const { return ok_; }
  SimPrinter& printer() { return printer_; }
  printerlink::LinkSettings& link() { return settings_; }
  void ApplyLink();  // after changing link()
  // The link's settings file for tools started as programs: this printer's
  // ports (another TCP port when given) and the extra lines.
  void WriteLinkFile(uint16_t tcpPort = 0, const std::string& extraLines = "");

  // Queues on the simulated printer; false when the spooler refused.
  bool AddTcpQueue(const std::u16string& name);
  // A USB queue is served by this machine's printer, or by another one.
  bool AddUsbQueue(const std::u16string& name, SimPrinter* printer = nullptr);
  bool AddHidQueue(const std::u16string& name);

 private:
  bool AddQueue(const std::u16string& name, const plat::SpoolPort& port);
  plat::TempFolderGuard root_{"tool-test-"};
  SimPrinter printer_;
  printerlink::LinkSettings settings_;
  int devices_ = 0;
  bool ok_ = false;
};

// Sends one message to a pipe in UTF-16LE (with its NUL when asked) and
// waits for a reply of at most replyMax bytes (0: none). Retries while the
// pipe is busy or not yet there, up to patienceMs. False when it could
// not be sent.
bool SendPipeMessage(std::u16string_view pipeName, std::u16string_view text, bool withNul, size_t replyMax,
                     std::string* reply, int patienceMs = 10000);

}  // namespace sim
