// A fresh stand-in machine and a running simulated printer for each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/hid.h"
#include "platform/netif.h"
#include "platform/tempfiles.h"
#include "platform/usbprint.h"
#include "printerlink/ping.h"
#include "printerlink/settings.h"
#include "testing/simprinter.h"

class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(printer_.Start());
    settings_ = LinkSettings{};
    settings_.tcpPort = printer_.TcpPort();
    settings_.udpPort = printer_.UdpPort();
    SetLinkSettings(settings_);
    plat::SetLocalAddressesForTest({"127.0.0.1"});
    SetPrinterPingForTest([](const char*) { return true; });
  }
  void TearDown() override {
    printer_.Stop();
    plat::ClearUsbStandIns();
    plat::ClearHidStandIns();
    plat::ClearLocalAddressesForTest();
    SetPrinterPingForTest(nullptr);
    SetLinkSettings(LinkSettings{});
  }
  void Apply() { SetLinkSettings(settings_); }

  plat::TempFolderGuard root_{"plink-test-"};
  sim::SimPrinter printer_;
  LinkSettings settings_;
};
