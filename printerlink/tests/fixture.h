// A fresh stand-in machine and a running simulated printer for each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/hid.h"
#include "platform/spooler.h"
#include "platform/netif.h"
#include "platform/tempfiles.h"
#include "platform/usbprint.h"
#include "printerlink/ping.h"
#include "printerlink/settings.h"
#include "testing/simprinter.h"

namespace printerlink {

class LinkTest : public testing::Test {
 protected:
  // The temporary root is checked and exported before the printer starts. The settings then take
  // the printer's live TCP and UDP ports. Local addresses are pinned to loopback, and every ping
  // succeeds.
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(printer_.Start());
    settings_ = LinkSettings{};
    settings_.tcpPort = printer_.TcpPort();
    settings_.udpPort = printer_.UdpPort();
    SetLinkSettings(settings_);
    plat::testhooks::SetLocalAddresses({"127.0.0.1"});
    testhooks::SetPrinterPing([](const char*) { return true; });
  }
  // TearDown stops the printer, removes the added devices and hooks, and restores default
  // settings, so no test sees another's state.
  void TearDown() override {
    printer_.Stop();
    plat::ClearUsbStandIns();
    plat::ClearHidStandIns();
    plat::testhooks::ClearLocalAddresses();
    testhooks::SetPrinterPing(nullptr);
    SetLinkSettings(LinkSettings{});
  }
  // Call after changing settings_ so the link picks up the new values.
  void Apply() { SetLinkSettings(settings_); }

  // A queue on a port (the port is added when the spooler lacks it).
  void AddQueue(const std::u16string& name, const plat::SpoolPort& port) {
    std::vector<plat::SpoolPort> ports;
    plat::ListSpoolPorts(ports);
    bool present = false;
    for (const auto& p : ports) present = present || p.name == port.name;
    if (!present) {
      ASSERT_TRUE(plat::AddSpoolPort(port));
    }
    plat::SpoolPrinter printer;
    printer.name = name;
    printer.port = port.name;
    printer.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(printer));
  }
  // A USB stand-in served by the printer.
  void AddUsbDevice(const std::string& path, DWORD portNumber) {
    plat::UsbStandIn device;
    device.devicePath = path;
    device.portNumber = portNumber;
    // The device's vendor status is answered by the printer at the moment it is asked.
    device.vendorStatus = [this] { return printer_.VendorStatus(); };
    // The returned descriptor is the device's far end, and the printer reads and writes through
    // it.
    const int far = plat::AddUsbStandIn(device);
    ASSERT_GE(far, 0);
    printer_.AttachUsb(far);
  }
  // A HID stand-in served by the printer.
  void AddHidDevice(const std::string& path, plat::HidCaps caps = {65, 65, 0}) {
    plat::HidStandIn device;
    device.path = path;
    device.caps = caps;
    const int far = plat::AddHidStandIn(device);
    ASSERT_GE(far, 0);
    // The printer is told the input report length so its answers fit the device's reports.
    printer_.AttachHid(far, caps.inputReportLength);
  }

  // Declared first, root_ is built before printer_ and destroyed after it.
  plat::TempFolderGuard root_{"plink-test-"};
  sim::SimPrinter printer_;
  LinkSettings settings_;
};

}  // namespace printerlink
