#include "testing/toolmachine.h"

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/hid.h"
#include "platform/netif.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/usbprint.h"
#include "printerlink/ping.h"

namespace sim {

ToolMachine::ToolMachine() {
  // Each failed step returns early with ok_ still false, so tests check ok() before using the
  // machine.
  if (!root_.ok()) return;
  setenv("V350_ROOT", root_.path().c_str(), 1);
  if (!printer_.Start()) return;
  settings_.tcpPort = printer_.TcpPort();
  settings_.udpPort = printer_.UdpPort();
  // Hands the settings with the printer's ports to the link.
  ApplyLink();
  plat::testhooks::SetLocalAddresses({"127.0.0.1"});
  printerlink::testhooks::SetPrinterPing([](const char*) { return true; });
  ok_ = true;
}

ToolMachine::~ToolMachine() {
  printer_.Stop();
  plat::ClearUsbStandIns();
  plat::ClearHidStandIns();
  plat::testhooks::ClearLocalAddresses();
  printerlink::testhooks::SetPrinterPing(nullptr);
  // Resets the link to default settings so the next machine starts from scratch.
  printerlink::SetLinkSettings(printerlink::LinkSettings{});
}

void ToolMachine::ApplyLink() { printerlink::SetLinkSettings(settings_); }

void ToolMachine::WriteLinkFile(uint16_t tcpPort, const std::string& extraLines) {
  std::filesystem::create_directories(plat::SystemFolder());
  std::ofstream(plat::SystemFolder() / "PrinterLink.ini")
      << "[PrinterLink]\nTcpPort=" << (tcpPort ? tcpPort : printer_.TcpPort()) << "\nUdpPort=" << printer_.UdpPort()
      << "\n"
      << extraLines;
}

bool ToolMachine::AddQueue(const std::u16string& name, const plat::SpoolPort& port) {
  std::vector<plat::SpoolPort> ports;
  plat::ListSpoolPorts(ports);
  bool present = false;
  // A port is added only when no listed port has that name, so several queues can share a port.
  for (const auto& p : ports) present = present || p.name == port.name;
  if (!present && !plat::AddSpoolPort(port)) return false;
  plat::SpoolPrinter queue;
  queue.name = name;
  queue.port = port.name;
  queue.driver = u"V350";
  return plat::AddSpoolPrinter(queue);
}

bool ToolMachine::AddTcpQueue(const std::u16string& name) {
  return AddQueue(name, plat::TcpPort(u"IP_127.0.0.1_" + std::u16string(1, char16_t(u'0' + devices_++ % 10)), u"127.0.0.1"));
}

bool ToolMachine::AddUsbQueue(const std::u16string& name, SimPrinter* printer) {
  SimPrinter& served = printer ? *printer : printer_;
  const DWORD number = DWORD(++devices_);
  plat::UsbStandIn device;
  device.devicePath = "usb#tool" + std::to_string(number);
  device.portNumber = number;
  device.vendorStatus = [&served] { return served.VendorStatus(); };
  const int far = plat::AddUsbStandIn(device);
  if (far < 0) return false;
  served.AttachUsb(far);
  // Zero-padded to three digits for numbers below 100: 3 gives "USB003" and 12 gives "USB012".
  const std::string port = "USB" + std::string(number < 10 ? "00" : "0") + std::to_string(number);
  return AddQueue(name, plat::UsbPort(std::u16string(port.begin(), port.end())));
}

bool ToolMachine::AddHidQueue(const std::u16string& name) {
  plat::HidStandIn device;
  device.path = "hid#VID_F350&PID_0001#" + std::to_string(++devices_);
  device.caps = {65, 65, 0};
  const int far = plat::AddHidStandIn(device);
  if (far < 0) return false;
  printer_.AttachHid(far, device.caps.inputReportLength);
  // Same last-digit naming as TCP ports, taken after the increment in the device path.
  return AddQueue(name, plat::HidPort(u"HID" + std::u16string(1, char16_t(u'0' + devices_ % 10)), 0xF350, 0x0001));
}

bool SendPipeMessage(std::u16string_view pipeName, std::u16string_view text, bool withNul, size_t replyMax,
                     std::string* reply, int patienceMs) {
  const std::u16string name(pipeName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  // An open that fails because the pipe is busy or not yet there waits 10 ms and tries again until
  // patienceMs runs out; with patience of 0 or less, no open is tried.
  while (std::chrono::steady_clock::now() < deadline) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const bool sent = plat::WritePipeText(h, text, withNul);
    // The reply is read once, up to replyMax bytes; a failed read leaves *reply untouched and the
    // result still follows the write.
    if (sent && replyMax > 0 && reply) {
      std::vector<char> buffer(replyMax);
      DWORD got = 0;
      if (ReadFile(h, buffer.data(), DWORD(buffer.size()), &got, nullptr)) reply->assign(buffer.data(), got);
    }
    CloseHandle(h);
    // The first successful open ends the loop, whatever the write returned.
    return sent;
  }
  return false;
}

}  // namespace sim
