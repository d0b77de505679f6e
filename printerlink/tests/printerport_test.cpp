// Classification, opening and the six exchanges over every kind of port.
#include "printerlink/printerport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.h"
#include "platform/debug.h"
#include "platform/text.h"
#include "printerlink/command.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;
using Clock = std::chrono::steady_clock;

// Bound for waits on the peer: generous, as the machine may be loaded.
constexpr auto kPatience = std::chrono::seconds(10);

const Bytes kStatusRequest = {0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0};

// Polls until the condition holds; false when it never did within kPatience.
template <typename Condition>
bool PollUntil(Condition condition) {
  for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

Bytes Take(BYTE*& reply, int32_t length) {
  Bytes out(reply, reply + length);
  delete[] reply;
  reply = nullptr;
  return out;
}

plat::SpoolPort LocalPort(const std::u16string& name) {
  plat::SpoolPort port;
  port.name = name;
  port.monitor = u"Local Port";
  port.description = u"Local Port";
  return port;
}

class PortTest : public LinkTest {
 protected:
  void AddTcpQueue(const std::u16string& name = u"Net", const std::u16string& host = u"127.0.0.1") {
    AddQueue(name, plat::TcpPort(u"IP_" + name, host));
  }
  // The printer over TCP or on a USB stand-in, its port opened.
  enum class Over { Tcp, Usb };
  void OpenOver(Over over) {
    if (over == Over::Tcp) {
      AddTcpQueue();
      ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
    } else {
      AddQueue(u"Usb", plat::UsbPort(u"USB001"));
      AddUsbDevice("usb#1", 1);
      ASSERT_EQ(port_.OpenPrinterPort(u"Usb", handle_, kind_), 1);
    }
    ASSERT_NE(handle_, kNoPortHandle);
  }
  // Every reply in `parts` TCP segments or USB transfers, gapMs apart.
  void SplitReplies(Over over, int parts, int gapMs) {
    if (over == Over::Tcp) printer_.SetReplySegments(parts, gapMs);
    else printer_.SetUsbReplyTransfers(parts, gapMs);
  }
  static const char* Name(Over over) { return over == Over::Tcp ? "tcp" : "usb"; }
  int64_t handle_ = kNoPortHandle;
  PortKind kind_ = 77;
  CPrinterPort port_;
};

TEST_F(PortTest, ClassifiesPortsByPrefixThenByMonitor) {
  plat::SpoolPort tcpByMonitor = plat::TcpPort(u"TCP_A", u"127.0.0.1");
  tcpByMonitor.description = u"Something else";
  plat::SpoolPort tcpByDescription = plat::TcpPort(u"TCP_B", u"127.0.0.1");
  tcpByDescription.monitor = u"Other Monitor";
  plat::SpoolPort hidByDescription = plat::HidPort(u"HID_B", 0xF350, 1);
  hidByDescription.monitor = u"Other Monitor";
  plat::SpoolPort caseDiffers = plat::TcpPort(u"TCP_C", u"127.0.0.1");
  caseDiffers.monitor = u"quarvelin v350 tcp/ip port monitor";
  caseDiffers.description = u"";
  plat::SpoolPort lowerUsb = plat::UsbPort(u"usb001");
  lowerUsb.monitor = u"USB Monitor";
  for (const auto& p : {tcpByMonitor, tcpByDescription, plat::HidPort(u"HID_A", 0xF350, 1), hidByDescription,
                        caseDiffers, lowerUsb})
    ASSERT_TRUE(plat::AddSpoolPort(p));
  const struct {
    const char16_t* port;
    int kind;
  } cases[] = {{u"USB001", 1}, {u"USBX", 1},   {u"LPT1:", 2},  {u"COM3:", 3},  {u"TCP_A", 4}, {u"TCP_B", 4},
               {u"HID_A", 5},  {u"HID_B", 5},  {u"TCP_C", -1}, {u"usb001", -1}, {u"NONE", 0}};
  for (const auto& c : cases) EXPECT_EQ(port_.ClassifyPort(c.port), c.kind) << plat::Utf16ToUtf8(c.port);
}

TEST_F(PortTest, RefusedAndUnknownQueuesFail) {
  AddQueue(u"Par", LocalPort(u"LPT1:"));
  AddQueue(u"Ser", LocalPort(u"COM1:"));
  plat::SpoolPort lower = plat::UsbPort(u"usb002");
  AddQueue(u"Lower", lower);
  for (const char16_t* name : {u"Par", u"Ser", u"Lower", u"Missing"}) {
    handle_ = 5;
    kind_ = 77;
    EXPECT_EQ(port_.OpenPrinterPort(name, handle_, kind_, nullptr, 0, 3, 0), 0);
    EXPECT_EQ(handle_, kNoPortHandle);
    EXPECT_EQ(kind_, 77);  // a failed open leaves the kind alone
  }
  EXPECT_EQ(port_.OpenPrinterPort(nullptr, handle_, kind_), 0);
}

TEST_F(PortTest, UsbOpensTheInterfaceWithThePortsNumber) {
  AddQueue(u"Card", plat::UsbPort(u"USB001"));
  plat::UsbStandIn other;
  other.devicePath = "usb#other";
  other.portNumber = 2;
  close(plat::AddUsbStandIn(other));
  plat::UsbStandIn noNumber;
  noNumber.devicePath = "usb#nonumber";
  noNumber.hasPortNumber = false;
  close(plat::AddUsbStandIn(noNumber));
  AddUsbDevice("usb#third", 1);
  WCHAR portName[260] = {};
  ASSERT_EQ(port_.OpenPrinterPort(u"Card", handle_, kind_, portName, 0, 3, 0), 1);
  EXPECT_EQ(kind_, kPortUsb);
  EXPECT_NE(handle_, kNoPortHandle);
  EXPECT_EQ(plat::ViewOf(portName), u"USB001");
  BYTE* reply = nullptr;
  int32_t length = 0;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  const Bytes got = Take(reply, length);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0x1C, 0x41, 0x50, 0x00, 32, 0, 0, 0}));
  EXPECT_EQ(port_.ClosePrinterPort(handle_, kind_, 0), 1);
  EXPECT_EQ(handle_, kNoPortHandle);
  EXPECT_EQ(port_.ClosePrinterPort(handle_, kind_, 0), 0);
}

TEST_F(PortTest, UsbEnumerationLimits) {
  AddQueue(u"Card", plat::UsbPort(u"USB005"));
  // The list ends before a match: the open fails.
  AddUsbDevice("usb#a", 1);
  EXPECT_EQ(port_.OpenPrinterPort(u"Card", handle_, kind_), 0);
  // Ten interfaces of other ports: opened, with no handle.
  for (int i = 0; i < 9; ++i) AddUsbDevice("usb#other" + std::to_string(i), DWORD(10 + i));
  AddUsbDevice("usb#eleventh", 5);
  ASSERT_EQ(port_.OpenPrinterPort(u"Card", handle_, kind_), 1);
  EXPECT_EQ(handle_, kNoPortHandle);
  BYTE* reply = nullptr;
  int32_t length = 0;
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, length), -1);
  plat::ClearUsbStandIns();
  // Port numbers past 999 keep all their digits.
  AddQueue(u"Big", plat::UsbPort(u"USB1000"));
  AddUsbDevice("usb#big", 1000);
  EXPECT_EQ(port_.OpenPrinterPort(u"Big", handle_, kind_), 1);
  EXPECT_NE(handle_, kNoPortHandle);
  port_.ClosePrinterPort(handle_, kind_, 0);
  plat::SetUsbEnumerationFails(true);
  EXPECT_EQ(port_.OpenPrinterPort(u"Big", handle_, kind_), 0);
}

TEST_F(PortTest, UsbExchangesAgainstTheResultTable) {
  AddQueue(u"Card", plat::UsbPort(u"USB001"));
  AddUsbDevice("usb#1", 1);
  ASSERT_EQ(port_.OpenPrinterPort(u"Card", handle_, kind_), 1);
  // Caller buffer smaller than the reply: the result tells the whole length.
  BYTE buffer[32];
  BYTE* reply = buffer;
  int32_t length = 32;
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  EXPECT_EQ(length, 32);
  EXPECT_EQ(buffer[1], 0x41);
  // Busy: a one-byte 'E' is a reply.
  printer_.SetBusy(1);
  reply = nullptr;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 1);
  EXPECT_EQ(Take(reply, length), Bytes{'E'});
  printer_.SetBusy(-1);
  // A reply of 1500 bytes is cut at 1024.
  printer_.QueueReply(sim::Bytes(1500, 9));
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 1024);
  Take(reply, length);
  // Write only, then read.
  int32_t written = 0;
  EXPECT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
  EXPECT_EQ(written, 8);
  ASSERT_EQ(port_.ReadPort(handle_, kind_, nullptr, 0, reply, length), 40);
  Take(reply, length);
  // Nothing to read: -2 after the read time.
  settings_.usbReadMs = 100;
  Apply();
  EXPECT_EQ(port_.ReadPort(handle_, kind_, nullptr, 0, reply, length), -2);
  EXPECT_EQ(port_.ReadAndClose(handle_, kind_, nullptr, 0, reply, length), -2);
  EXPECT_EQ(handle_, kNoPortHandle);
  // Unplugged between open and exchange: the write fails, the port closes.
  ASSERT_EQ(port_.OpenPrinterPort(u"Card", handle_, kind_), 1);
  printer_.Stop();
  EXPECT_EQ(port_.TransactAndClose(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(handle_, kNoPortHandle);
  EXPECT_EQ(port_.Transact(handle_, 2, kStatusRequest.data(), 8, reply, length, 0), 0);
}

TEST_F(PortTest, TcpConnectsAndExchanges) {
  AddTcpQueue();
  std::atomic<int> pings{0};
  testhooks::SetPrinterPing([&](const char* address) {
    EXPECT_STREQ(address, "127.0.0.1");
    ++pings;
    return false;  // the raw channel goes on whatever the ping showed
  });
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  EXPECT_EQ(pings.load(), 1);
  EXPECT_EQ(kind_, kPortNetwork);
  ASSERT_NE(handle_, kNoPortHandle);
  BYTE* reply = nullptr;
  int32_t length = 0;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  EXPECT_EQ(Take(reply, length)[0], 0x1C);
  // Several frames in one send each get their reply.
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  ASSERT_EQ(BuildPrinterCommand(0x1B49, 0, nullptr, 0, frame, frameLength), 16);
  EXPECT_EQ(port_.Transact(handle_, kind_, frame, frameLength, reply, length, 0), 8);
  EXPECT_EQ(Take(reply, length), (Bytes{0x1B, 0x49, 0, 0, 0, 0, 0, 0}));
  delete[] frame;
  // A caller buffer of 32 and a 40-byte reply.
  BYTE buffer[32];
  reply = buffer;
  length = 32;
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  EXPECT_EQ(length, 32);
  reply = nullptr;
  // A printer that answers after 300 ms.
  printer_.SetSlow(300);
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  Take(reply, length);
  printer_.SetSlow(0);
  int32_t written = 0;
  EXPECT_EQ(port_.WriteAndClose(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
  EXPECT_EQ(written, 8);
  EXPECT_EQ(handle_, kNoPortHandle);
  EXPECT_EQ(port_.ClosePrinterPort(handle_, kind_, 0), -1);
  const auto frames = printer_.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].bytes.size(), 16u);  // ESC 'I' framed on its own
}

TEST_F(PortTest, TcpLateReplyIsReadByTheNextRead) {
  AddTcpQueue();
  settings_.tcpReplyMs = 500;
  Apply();
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  BYTE* reply = nullptr;
  int32_t length = 0;
  printer_.SetSlow(800);
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(reply, nullptr);
  printer_.SetSlow(0);
  // The reply stays queued: reads go on until it arrives, each within the timeout.
  ASSERT_TRUE(PollUntil([&] { return port_.ReadPort(handle_, kind_, nullptr, 0, reply, length) >= 0; }));
  EXPECT_EQ(length, 40);
  Take(reply, length);
  port_.ClosePrinterPort(handle_, kind_, 0);
}

TEST_F(PortTest, TcpSilentPrinterTimesOutAndTransactAndCloseCloses) {
  AddTcpQueue();
  settings_.tcpReplyMs = 500;
  Apply();
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  BYTE* reply = nullptr;
  int32_t length = 0;
  printer_.SetSilent(true);
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(port_.ReadPort(handle_, kind_, nullptr, 0, reply, length), -1);
  EXPECT_EQ(port_.TransactAndClose(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -2);
  EXPECT_EQ(handle_, kNoPortHandle);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(PortTest, TcpClosedConnectionGivesAnEmptyReply) {
  AddTcpQueue();
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  printer_.SetCloseAfterCommand(true);
  BYTE* reply = nullptr;
  int32_t length = 99;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 0);
  EXPECT_NE(reply, nullptr);
  EXPECT_EQ(length, 0);
  Take(reply, 0);
  port_.ClosePrinterPort(handle_, kind_, 0);
}

TEST_F(PortTest, TcpWritingToAClosedPeerFailsWithoutKillingTheProcess) {
  AddTcpQueue();
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  printer_.SetCloseAfterCommand(true);
  BYTE* reply = nullptr;
  int32_t length = 0;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 0);
  Take(reply, 0);
  // The peer's close is seen; writes fail once its reset arrives.
  EXPECT_TRUE(PollUntil(
      [&] { return port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, length) == -1; }));
  port_.ClosePrinterPort(handle_, kind_, 0);
}

TEST_F(PortTest, TcpCallsOnAHandleThatIsNotASocket) {
  BYTE* reply = nullptr;
  int32_t length = 0;
  int64_t notSocket = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(notSocket, 0);
  EXPECT_EQ(port_.Transact(notSocket, kPortNetwork, kStatusRequest.data(), 8, reply, length, 0), -3);
  EXPECT_EQ(port_.TransactAndClose(notSocket, kPortNetwork, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(notSocket, kNoPortHandle);
}

TEST_F(PortTest, BlockingFlagAndNothingTraced) {
  AddTcpQueue();
  plat::DebugCapture capture;
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_, nullptr, 0, 3, 1), 1);
  EXPECT_EQ(fcntl(int(handle_), F_GETFL) & O_NONBLOCK, 0);
  // The service password travels in GS 'W' 0x0D and comes back in GS 'R' 0x82.
  const Bytes password = {'9', '8', '7', '6', '5', '4'};
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  ASSERT_EQ(BuildPrinterCommand(0x57, 0x0D, password.data(), 6, frame, frameLength), 11);
  BYTE* reply = nullptr;
  int32_t written = 0;
  EXPECT_EQ(port_.WritePort(handle_, kind_, frame, frameLength, reply, written), 11);
  delete[] frame;
  const BYTE read[] = {0x1D, 0x52, 0x82};
  int32_t length = 0;
  ASSERT_EQ(port_.Transact(handle_, kind_, read, 3, reply, length, 0), 11);
  EXPECT_EQ(Take(reply, length), (Bytes{0x1D, 0x52, 0x82, 6, 0, '9', '8', '7', '6', '5', '4'}));
  port_.ClosePrinterPort(handle_, kind_, 0);
  CPrinterPort network;
  BYTE block[64];
  EXPECT_EQ(network.ReadStatusBlock(u"Net", block, sizeof block, &length), 1);
  EXPECT_EQ(capture.Text(), "");
}

// The receive comes first and the wait for a reply ends when it arrives:
// with a poll pause far longer than the test's time-out, a pause before the
// receive or a blind sleep would hang the test. A reply already waiting, one
// after 300 ms (two receives find nothing first), and one in two segments
// 50 ms apart all arrive whole.
TEST_F(PortTest, TcpReceivesFirstAndTakesTheReplyWhenItComes) {
  AddTcpQueue();
  settings_.tcpPollMs = 600000;
  settings_.tcpReplyMs = 600000;
  Apply();
  const ReplyRule rule = ReplyRuleOf(kStatusRequest.data(), 8);
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  BYTE* reply = nullptr;
  int32_t length = 0;
  int32_t written = 0;
  // Already waiting: written, and read once the socket holds the reply.
  ASSERT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
  pollfd p{int(handle_), POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, int(std::chrono::milliseconds(kPatience).count())), 1);
  ASSERT_EQ(port_.ReadPort(handle_, kind_, reply, length, rule), 40);
  EXPECT_EQ(Take(reply, length)[0], 0x1C);
  struct Case {
    const char* what;
    int slowMs, splitMs;
  };
  for (const Case& c : {Case{"after 300 ms", 300, 0}, Case{"in two segments", 0, 50}, Case{"both", 300, 50}}) {
    SCOPED_TRACE(c.what);
    printer_.SetSlow(c.slowMs);
    printer_.SetReplySegments(2, c.splitMs);
    ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), 40);
    const Bytes got = Take(reply, length);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Bytes(kStatusRequest.begin(), kStatusRequest.begin() + 4));
    EXPECT_EQ(got[4], 32);  // the header's body length: the body came with it
  }
  port_.ClosePrinterPort(handle_, kind_, 0);
}

// Every reply the utility tool asks for, sent in three TCP segments or USB
// transfers 20 ms apart at the default settings: each exchange hands back
// the reply as far as its reader takes it, and the next exchange its own
// (what follows a reply judged by its first byte is dropped with it).
TEST_F(PortTest, SplitRepliesAreTakenWholeAsFarAsTheirReadersTakeThem) {
  printer_.SetState(sim::UtilityPrinterState());
  const struct {
    const char* what;
    int32_t code, sub;
    Bytes data;
    size_t length;  // 0: its head's own
  } frames[] = {
      {"status", 0x41, 0x5000, {}, 40},
      {"block", 0x72, 0x5003, {}, 72},
      {"model id", 0x72, 0x8100, {}, 0},
      {"interface", 0x52, 0x01, {}, 40},
      {"serial", 0x52, 0x0905, {}, 22},
      {"clean records", 0x52, 0x88, {}, 77},
      {"customer", 0x52, 't', {}, 33},
      {"written", 0x77, 0x4300, Bytes(32, 7), 8},
      {"interface write", 0x57, 0x01, {1, 2}, 1},
      {"mode 0", 0x1A00, 0, {}, 1},
      {"version", 0x03, 0x0701, {}, 0},
      {"restore", 0x240, 0, {}, 1},
      {"ESC I", 0x1B49, 0, {}, 1},
      {"status again", 0x41, 0x5000, {}, 40},
  };
  for (Over over : {Over::Tcp, Over::Usb}) {
    OpenOver(over);
    for (int parts : {1, 3}) {
      SplitReplies(over, parts, 20);
      for (const auto& f : frames) {
        SCOPED_TRACE(std::string(Name(over)) + " " + f.what + (parts > 1 ? " in parts" : " whole"));
        BYTE* frame = nullptr;
        int32_t frameLength = 0;
        ASSERT_GT(BuildPrinterCommand(f.code, f.sub, f.data.empty() ? nullptr : f.data.data(), int32_t(f.data.size()),
                                      frame, frameLength),
                  0);
        BYTE* reply = nullptr;
        int32_t length = 0;
        const int got =
            port_.Transact(handle_, kind_, frame, frameLength, reply, length, 0, ReplyRuleOf(frame, frameLength));
        ASSERT_GT(got, 0);
        const Bytes r = Take(reply, length);
        EXPECT_EQ(Bytes(r.begin(), r.begin() + std::min<size_t>(r.size(), 3)),
                  Bytes(frame, frame + std::min<size_t>(r.size(), 3)));
        size_t want = f.length;
        if (want == 0) want = f.code == 0x72 ? 6u + r[4] : 6u + r[5];  // the model id's and the version's heads
        EXPECT_EQ(r.size(), want);
        delete[] frame;
      }
    }
    port_.ClosePrinterPort(handle_, kind_, 0);
  }
}

// A reply judged by its first byte whose rest comes late (the printer's
// mode-0 reply, its last two bytes 50 ms after the first) does not start the
// next reply: the password read on the same port right after it, whose
// first bytes nobody examines, is the printer's password.
TEST_F(PortTest, WhatFollowsAReplyJudgedByItsFirstByteNeverStartsTheNext) {
  const Bytes mode0 = {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0x00};
  const Bytes password = {0x1D, 0x52, 0x82};
  for (Over over : {Over::Tcp, Over::Usb}) {
    SCOPED_TRACE(Name(over));
    plat::DebugCapture capture;
    OpenOver(over);
    sim::FrameRule late;
    late.prefix = mode0;
    late.action = sim::FrameRule::Action::Reply;
    late.reply = {0x1D, 0x1A, 0x1B};
    late.tailAt = 1;
    late.tailGapMs = 50;
    printer_.AddFrameRule(late);
    BYTE* reply = nullptr;
    int32_t length = 0;
    ASSERT_EQ(port_.Transact(handle_, kind_, mode0.data(), 10, reply, length, 0, ReplyRuleOf(mode0.data(), 10)), 1);
    EXPECT_EQ(Take(reply, length), Bytes{0x1D});
    ASSERT_EQ(port_.Transact(handle_, kind_, password.data(), 3, reply, length, 0, ReplyRuleOf(password.data(), 3)),
              11);
    EXPECT_EQ(Take(reply, length), (Bytes{0x1D, 0x52, 0x82, 6, 0, '0', '0', '0', '0', '0', '0'}));
    EXPECT_NE(capture.Text().find("2 bytes after the reply dropped"), std::string::npos) << capture.Text();
    port_.ClosePrinterPort(handle_, kind_, 0);
    printer_.ClearFrameRules();
  }
}

// A reply to the same command that nobody read is dropped before the
// command goes out again: the exchange gets the printer's answer of now,
// not the one before (both start alike, so only the drop tells them apart).
TEST_F(PortTest, AStaleReplyToTheSameCommandIsDroppedBeforeItGoesOutAgain) {
  const ReplyRule rule = ReplyRuleOf(kStatusRequest.data(), 8);
  for (Over over : {Over::Tcp, Over::Usb}) {
    SCOPED_TRACE(Name(over));
    OpenOver(over);
    sim::PrinterState state = printer_.State();
    state.statusReply[0] = 1;
    printer_.SetState(state);
    BYTE* reply = nullptr;
    int32_t length = 0, written = 0;
    ASSERT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
    ASSERT_TRUE(PollUntil([&] { return printer_.Frames().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its reply is on the way back
    state.statusReply[0] = 2;
    printer_.SetState(state);
    ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), 40);
    EXPECT_EQ(Take(reply, length)[8], 2);
    port_.ClosePrinterPort(handle_, kind_, 0);
    printer_.ClearFrames();
  }
}

// A printer that never stops sending costs an exchange no reply time: the
// bytes that start no reply, and those waiting before a command, are
// bounded, the exchange fails at once, and each drop is said once with its
// total.
TEST_F(PortTest, APrinterThatNeverStopsSendingFailsTheExchangeAtOnce) {
  const ReplyRule rule = ReplyRuleOf(kStatusRequest.data(), 8);
  for (Over over : {Over::Tcp, Over::Usb}) {
    SCOPED_TRACE(Name(over));
    plat::DebugCapture capture;
    OpenOver(over);
    const auto bound = std::chrono::milliseconds(over == Over::Tcp ? settings_.tcpReplyMs : settings_.usbReadMs);
    BYTE* reply = nullptr;
    int32_t length = 0;
    // Inside a reply: 3 KB that never starts the status reply.
    sim::FrameRule noise;
    noise.prefix = kStatusRequest;
    noise.action = sim::FrameRule::Action::Reply;
    noise.reply = Bytes(3 * kReplyBufferSize, 0x55);
    printer_.AddFrameRule(noise);
    SplitReplies(over, 4, 0);
    auto start = Clock::now();
    EXPECT_LT(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), 0);
    EXPECT_LT(Clock::now() - start, bound);
    // Before the command: bytes without end.
    printer_.SetFlood(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // it sends every few ms
    start = Clock::now();
    EXPECT_LT(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), 0);
    EXPECT_LT(Clock::now() - start, bound);
    printer_.SetFlood(false);
    const std::string log = capture.Text();
    EXPECT_NE(log.find("bytes came that start no reply; the exchange fails"), std::string::npos) << log;
    EXPECT_NE(log.find("came before the command, which is not sent"), std::string::npos) << log;
    EXPECT_EQ(log.find("bytes before the reply dropped"), log.rfind("bytes before the reply dropped")) << log;
    port_.ClosePrinterPort(handle_, kind_, 0);
    printer_.ClearFrameRules();
    SplitReplies(over, 1, 0);
  }
}

// What came before a command is dropped, and said so: a reply nobody read,
// and the tail of one that comes only after the next command went out. The
// next exchanges each get their own reply.
TEST_F(PortTest, BytesBeforeTheReplyNeverShiftTheNextOne) {
  const Bytes read4300 = {0x1C, 0x72, 0x43, 0x00, 0, 0, 0, 0};
  const ReplyRule rule = ReplyRuleOf(read4300.data(), 8);
  for (Over over : {Over::Tcp, Over::Usb}) {
    SCOPED_TRACE(Name(over));
    plat::DebugCapture capture;
    OpenOver(over);
    SplitReplies(over, 1, 0);
    BYTE* reply = nullptr;
    int32_t length = 0, written = 0;
    // A status reply waiting unread.
    ASSERT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
    pollfd p{int(handle_), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, int(std::chrono::milliseconds(kPatience).count())), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(port_.Transact(handle_, kind_, read4300.data(), 8, reply, length, 0, rule), 40);
    EXPECT_EQ(Take(reply, length)[2], 0x43);
    EXPECT_NE(capture.Text().find("40 bytes that came before the command dropped"), std::string::npos)
        << capture.Text();
    // A status reply in two parts 100 ms apart: its tail comes after the next
    // command went out, before that command's reply.
    SplitReplies(over, 2, 100);
    ASSERT_EQ(port_.WritePort(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
    ASSERT_EQ(poll(&p, 1, int(std::chrono::milliseconds(kPatience).count())), 1);
    ASSERT_EQ(port_.Transact(handle_, kind_, read4300.data(), 8, reply, length, 0, rule), 40);
    const Bytes got = Take(reply, length);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0x1C, 0x72, 0x43, 0x00, 32, 0, 0, 0}));
    EXPECT_NE(capture.Text().find("bytes before the reply dropped"), std::string::npos) << capture.Text();
    const ReplyRule status = ReplyRuleOf(kStatusRequest.data(), 8);
    ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, status), 40);
    EXPECT_EQ(Take(reply, length)[1], 0x41);
    port_.ClosePrinterPort(handle_, kind_, 0);
  }
}

// A reply whose head promises more than comes is no reply: a time-out, not
// the bytes that came (the reply and read times shortened for the test; the
// tests above hold the defaults). The busy 'E' is whole at one byte.
TEST_F(PortTest, AReplyCutShortIsATimeOut) {
  settings_.tcpReplyMs = 500;
  settings_.usbReadMs = 500;
  Apply();
  const struct {
    Over over;
    int transact, transactAndClose;  // their results on a time-out
  } cases[] = {{Over::Tcp, -1, -2}, {Over::Usb, -2, -2}};
  const ReplyRule rule = ReplyRuleOf(kStatusRequest.data(), 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.over));
    plat::DebugCapture capture;
    OpenOver(c.over);
    printer_.QueueReply({0x1C, 0x41, 0x50, 0x00, 32, 0, 0, 0, 1, 2, 3});
    BYTE* reply = nullptr;
    int32_t length = 0;
    EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), c.transact);
    EXPECT_EQ(reply, nullptr);
    EXPECT_NE(capture.Text().find("a reply of 11 bytes not whole"), std::string::npos) << capture.Text();
    printer_.SetBusy(1);
    ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule), 1);
    EXPECT_EQ(Take(reply, length), Bytes{'E'});
    printer_.SetBusy(-1);
    printer_.QueueReply({0x1C, 0x41, 0x50, 0x00, 32, 0, 0, 0, 1, 2, 3});
    EXPECT_EQ(port_.TransactAndClose(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0, rule),
              c.transactAndClose);
    EXPECT_EQ(handle_, kNoPortHandle);
  }
}

TEST_F(PortTest, TcpRestartSequenceMakesThePrinterVanish) {
  AddTcpQueue();
  printer_.SetRestartVanishMs(1500);
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 1);
  Bytes restart;
  for (int32_t code : {0x1A01, 0x130, 0x1A02}) {
    BYTE* frame = nullptr;
    int32_t n = 0;
    ASSERT_GT(BuildPrinterCommand(code, 0, nullptr, 0, frame, n), 0);
    restart.insert(restart.end(), frame, frame + n);
    delete[] frame;
  }
  ASSERT_EQ(restart.size(), 23u);
  BYTE* reply = nullptr;
  int32_t written = 0;
  EXPECT_EQ(port_.WriteAndClose(handle_, kind_, restart.data(), 23, reply, written), 23);
  // Opens are refused while it restarts, then succeed again.
  const auto open = [&] {
    const int result = port_.OpenPrinterPort(u"Net", handle_, kind_);
    if (result == 1) port_.ClosePrinterPort(handle_, kind_, 0);
    return result;
  };
  EXPECT_TRUE(PollUntil([&] { return open() == 0; }));
  EXPECT_TRUE(PollUntil([&] { return open() == 1; }));
  const auto frames = printer_.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0].bytes.size(), 10u);
  EXPECT_EQ(frames[1].bytes, (sim::Bytes{0x1D, 0x01, 0x30}));
}

TEST_F(PortTest, TcpHostAddressesThatCannotBeUsed) {
  AddTcpQueue(u"Named", u"printer.local");
  AddTcpQueue(u"Long", u"192.168.100.100.192.168.100.1001");  // 32 characters
  AddTcpQueue(u"Cut", u"127.0.0.1.255.255.255.255.255.2");    // 31: valid length, not an address
  for (const char16_t* name : {u"Named", u"Long", u"Cut"}) {
    EXPECT_EQ(port_.OpenPrinterPort(name, handle_, kind_), 0) << plat::Utf16ToUtf8(name);
    EXPECT_EQ(handle_, kNoPortHandle);
  }
  EXPECT_TRUE(printer_.Frames().empty());
}

TEST_F(PortTest, TcpPrinterSwitchedOff) {
  AddTcpQueue();
  settings_.connectWaitMs = 200;
  Apply();
  printer_.Vanish(5000);
  EXPECT_EQ(port_.OpenPrinterPort(u"Net", handle_, kind_), 0);
  EXPECT_EQ(handle_, kNoPortHandle);
  // Its port stays its own while it is away: no other socket (a connection's
  // local port, say) can take it and keep the printer from coming back.
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(other, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(printer_.TcpPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  close(other);
}

TEST_F(PortTest, HidOpensByVendorAndProductAndExchanges) {
  AddQueue(u"Hid", plat::HidPort(u"HID1", 0x1F350, 0x20001));  // only the low 16 bits count
  AddHidDevice("hid#VID_F350&PID_0001#1");
  ASSERT_EQ(port_.OpenPrinterPort(u"Hid", handle_, kind_), 1);
  EXPECT_EQ(kind_, kPortHid);
  ASSERT_NE(handle_, kNoPortHandle);
  BYTE* reply = nullptr;
  int32_t length = 0;
  ASSERT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), 40);
  EXPECT_EQ(Take(reply, length)[1], 0x41);
  // 150 bytes of data travel in three reports and arrive as one frame.
  Bytes block(142, 0x5A);
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  ASSERT_EQ(BuildPrinterCommand(0x77, 0x4700, block.data(), 142, frame, frameLength), 150);
  ASSERT_EQ(port_.Transact(handle_, kind_, frame, frameLength, reply, length, 0), 8);
  EXPECT_EQ(Take(reply, length), (Bytes{0x1C, 0x77, 0x47, 0x00, 0, 0, 0, 0}));
  delete[] frame;
  EXPECT_EQ(printer_.State().blocks.at(0x4700), sim::Bytes(142, 0x5A));
  int32_t written = 0;
  EXPECT_EQ(port_.WriteAndClose(handle_, kind_, kStatusRequest.data(), 8, reply, written), 8);
  EXPECT_EQ(handle_, kNoPortHandle);
  EXPECT_EQ(port_.ClosePrinterPort(handle_, kind_, 0), 0);
}

TEST_F(PortTest, HidAbsentUnconfiguredAndFailingDevices) {
  AddQueue(u"Absent", plat::HidPort(u"HID1", 0xF350, 0x0009));
  AddQueue(u"NoPid", plat::HidPort(u"HID2", 0xF350, 0));
  AddHidDevice("hid#VID_F350&PID_0001#1");
  ASSERT_EQ(port_.OpenPrinterPort(u"Absent", handle_, kind_), 1);
  EXPECT_EQ(handle_, kNoPortHandle);
  BYTE* reply = nullptr;
  int32_t length = 0;
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(port_.OpenPrinterPort(u"NoPid", handle_, kind_), 0);
  // A write that fails: Transact does not read and gives -1.
  AddQueue(u"Hid", plat::HidPort(u"HID3", 0xF350, 0x0001));
  ASSERT_EQ(port_.OpenPrinterPort(u"Hid", handle_, kind_), 1);
  printer_.Stop();
  EXPECT_EQ(port_.Transact(handle_, kind_, kStatusRequest.data(), 8, reply, length, 0), -1);
  EXPECT_EQ(port_.HidList().OpenHandle(), kNoPortHandle);
}

// A reply can carry the service password: no receive buffer keeps it once
// its exchange is over, over any kind of port.
std::atomic<int> keptReplies{0};

TEST_F(PortTest, ReceiveBuffersAreWipedAfterAPasswordReply) {
  AddTcpQueue();
  AddQueue(u"Card", plat::UsbPort(u"USB001"));
  AddUsbDevice("usb#1", 1);
  AddQueue(u"Hid", plat::HidPort(u"HID1", 0xF350, 0x0001));
  AddHidDevice("hid#VID_F350&PID_0001#1");
  sim::PrinterState state = printer_.State();
  state.password = {'7', '3', '9', '1', '5', '8'};
  printer_.SetState(state);
  BYTE* frame = nullptr;
  int32_t frameLength = 0;
  ASSERT_GT(BuildPrinterCommand(0x52, 0x82, nullptr, 0, frame, frameLength), 0);
  testhooks::SetReceiveBufferObserver([](const BYTE* bytes, size_t size) {
    if (std::any_of(bytes, bytes + size, [](BYTE b) { return b != 0; })) ++keptReplies;
  });
  for (const char16_t* queue : {u"Net", u"Card", u"Hid"}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(queue));
    keptReplies = 0;
    ASSERT_EQ(port_.OpenPrinterPort(queue, handle_, kind_), 1);
    BYTE buffer[64] = {};
    BYTE* reply = buffer;
    int32_t length = sizeof buffer;
    ASSERT_EQ(port_.TransactAndClose(handle_, kind_, frame, frameLength, reply, length, 0), 11);
    EXPECT_EQ(std::string(buffer + 5, buffer + 11), "739158");
    EXPECT_EQ(keptReplies.load(), 0);
  }
  testhooks::SetReceiveBufferObserver(nullptr);
  delete[] frame;
}

}  // namespace
