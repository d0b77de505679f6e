// The status block per kind, and finding the network module.
#include <atomic>
#include <string>
#include <vector>

#include "fixture.h"
#include "printerlink/printerport.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

class StatusTest : public LinkTest {
 protected:
  CPrinterPort port_;
  BYTE block_[256] = {};
  int32_t length_ = -5;
};

TEST_F(StatusTest, UsbBlockIsCutToTheCallersSize) {
  AddQueue(u"Card", plat::UsbPort(u"USB001"));
  AddUsbDevice("usb#1", 1);
  sim::Bytes block = sim::DefaultStatusBlock();
  block[10] = 12;
  printer_.SetStatusBlock(block);
  EXPECT_EQ(port_.ReadStatusBlock(u"Card", block_, 256, &length_), 1);
  EXPECT_EQ(length_, 64);
  EXPECT_EQ(block_[10], 12);
  BYTE small[48];
  std::fill(std::begin(small), std::end(small), BYTE(0xEE));
  EXPECT_EQ(port_.ReadStatusBlock(u"Card", small, 40, &length_), 1);
  EXPECT_EQ(length_, 40);
  EXPECT_EQ(small[10], 12);
  EXPECT_EQ(small[40], 0xEE);  // nothing beyond the given size
}

TEST_F(StatusTest, UsbVendorRequestFailures) {
  AddQueue(u"Card", plat::UsbPort(u"USB001"));
  plat::UsbStandIn device;
  device.devicePath = "usb#1";
  device.portNumber = 1;
  device.vendorFails = true;
  close(plat::AddUsbStandIn(device));
  EXPECT_EQ(port_.ReadStatusBlock(u"Card", block_, 256, &length_), 0);
  EXPECT_EQ(length_, 0);
  plat::ClearUsbStandIns();
  device.vendorFails = false;
  device.vendorStatus = [] { return Bytes(64, 1); };
  device.vendorDelayMs = 300;
  close(plat::AddUsbStandIn(device));
  settings_.usbStatusMs = 100;
  Apply();
  EXPECT_EQ(port_.ReadStatusBlock(u"Card", block_, 256, &length_), 0);  // no answer in time
  settings_.usbStatusMs = 1000;
  Apply();
  EXPECT_EQ(port_.ReadStatusBlock(u"Card", block_, 256, &length_), 1);
  EXPECT_EQ(length_, 64);
}

TEST_F(StatusTest, HidGivesNoBlock) {
  AddQueue(u"Hid", plat::HidPort(u"HID1", 0xF350, 1));
  AddHidDevice("hid#VID_F350&PID_0001#1");
  EXPECT_EQ(port_.ReadStatusBlock(u"Hid", block_, 256, &length_), 1);
  EXPECT_EQ(length_, 0);
  EXPECT_TRUE(printer_.Frames().empty());
}

TEST_F(StatusTest, NetworkBlockFromTheDiscoveredModule) {
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  sim::Module other, mine;
  other.address = "127.0.0.2";
  other.id = {9, 9, 9, 9, 9, 9};
  mine.address = "127.0.0.1";
  printer_.SetModules({other, mine});
  EXPECT_EQ(port_.ReadStatusBlock(u"Net", block_, 40, &length_), 1);
  EXPECT_EQ(length_, 40);
  EXPECT_EQ(block_[10], 3);
  // The request went to the module at the host address, by its id.
  const auto frames = printer_.Frames();
  ASSERT_GE(frames.size(), 2u);
  const sim::Bytes& request = frames.back().bytes;
  ASSERT_EQ(request.size(), 22u);
  EXPECT_EQ(request[2], 0x06);
  EXPECT_EQ(sim::Bytes(request.begin() + 3, request.begin() + 9), sim::Bytes(mine.id.begin(), mine.id.end()));
  // The second module's reply was skipped; the first matching one is kept.
  EXPECT_EQ(DiscoveryReplyDotted(port_.ModuleReply()), "127.0.0.1");
}

TEST_F(StatusTest, NetworkModuleThatAnswersOnlyUnicast) {
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  sim::Module unicastOnly;
  unicastOnly.address = "127.0.0.1";
  unicastOnly.answersBroadcast = false;
  printer_.SetModules({unicastOnly});
  std::atomic<int> pings{0};
  testhooks::SetPrinterPing([&](const char*) {
    ++pings;
    return true;
  });
  EXPECT_EQ(port_.ReadStatusBlock(u"Net", block_, 256, &length_), 1);
  EXPECT_EQ(length_, 60);
  EXPECT_EQ(pings.load(), 2);  // before each open
  const auto frames = printer_.Frames();
  ASSERT_GE(frames.size(), 3u);
  const sim::Bytes& retry = frames.back().bytes;
  ASSERT_EQ(retry.size(), 22u);
  EXPECT_EQ(sim::Bytes(retry.begin() + 3, retry.begin() + 9), sim::Bytes(6, 0));  // zero module id
}

TEST_F(StatusTest, NetworkWithoutAnyAnswer) {
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  printer_.SetModules({});
  settings_.udpReceiveMs = 200;
  Apply();
  // The printer answers the ping: -1 once neither request is answered.
  EXPECT_EQ(port_.ReadStatusBlock(u"Net", block_, 256, &length_), -1);
  EXPECT_EQ(length_, 0);
  // Nor the ping: the open fails.
  testhooks::SetPrinterPing([](const char*) { return false; });
  EXPECT_EQ(port_.ReadStatusBlock(u"Net", block_, 256, &length_), 0);
}

TEST_F(StatusTest, DiscoveryTriesEachLocalAddress) {
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  // The first local address reaches nothing; the second finds the module.
  plat::testhooks::SetLocalAddresses({"192.0.2.254", "127.0.0.1"});
  int64_t handle = kNoPortHandle;
  PortKind kind = 0;
  testhooks::SetPrinterPing([](const char*) { return false; });
  // 192.0.2.254 is not ours: its bind fails and the next address is tried.
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle, kind, 3), 1);
  EXPECT_EQ(handle, kNoPortHandle);
  EXPECT_EQ(kind, kPortNetwork);
  EXPECT_EQ(DiscoveryReplyDotted(port_.ModuleReply()), "127.0.0.1");
  EXPECT_TRUE(port_.NetClient().ConfigAnswered() == false);  // refused as busy during the discovery
  EXPECT_EQ(port_.ClosePrinterPort(handle, kind, 1), 1);
  // The unicast form opens without discovery and zeroes the kept reply.
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle, kind, 2), 1);
  EXPECT_EQ(DiscoveryReplyDotted(port_.ModuleReply()), "0.0.0.0");
}

// The search pauses between local addresses, never after the last one:
// the pauses it makes for each list of addresses, found or not.
std::atomic<int> searchPauses{0};

TEST_F(StatusTest, ModuleSearchPausesOnlyBetweenAddresses) {
  AddQueue(u"Net", plat::TcpPort(u"IP_1", u"127.0.0.1"));
  settings_.udpReceiveMs = 200;
  settings_.discoveryQuietMs = 200;
  Apply();
  testhooks::SetPrinterPing([](const char*) { return false; });
  testhooks::SetModuleSearchPauseObserver([](int ms) {
    EXPECT_EQ(ms, 100);
    ++searchPauses;
  });
  struct Case {
    std::vector<std::string> addresses;
    bool moduleAnswers;
    int pauses;
  };
  const Case cases[] = {
      {{"127.0.0.1"}, true, 0},
      {{"127.0.0.1"}, false, 0},
      {{"192.0.2.254", "127.0.0.1"}, true, 1},
      {{"192.0.2.254", "127.0.0.1"}, false, 1},
      {{"127.0.0.1", "192.0.2.254"}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.addresses) + (c.moduleAnswers ? " answered" : " silent"));
    plat::testhooks::SetLocalAddresses(c.addresses);
    printer_.SetModules(c.moduleAnswers ? std::vector<sim::Module>{sim::Module{}} : std::vector<sim::Module>{});
    searchPauses = 0;
    int64_t handle = kNoPortHandle;
    PortKind kind = 0;
    EXPECT_EQ(port_.OpenPrinterPort(u"Net", handle, kind, 3), c.moduleAnswers ? 1 : 0);
    EXPECT_EQ(searchPauses.load(), c.pauses);
    if (c.moduleAnswers) port_.ClosePrinterPort(handle, kind, 1);
  }
  testhooks::SetModuleSearchPauseObserver(nullptr);
}

}  // namespace
