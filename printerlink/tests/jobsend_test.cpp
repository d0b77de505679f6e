// Whole jobs over raw TCP: the port number a queue names, the printer's
// replies read while sending, and what the simulated printer answers.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "fixture.h"
#include "platform/text.h"
#include "printerlink/printerport.h"
#include "testing/loopback.h"

using namespace printerlink;

namespace {

using Bytes = std::vector<BYTE>;

// A feed frame and frames of about a megabyte of varied bytes.
Bytes MakeJob(size_t frames) {
  // The feed frame is sixteen bytes: 0x1B, 0x50, two zeros, a little-endian 32-bit 8, then eight
  // zero bytes.
  Bytes job = {0x1B, 0x50, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  uint32_t seed = 12345;
  for (size_t f = 0; f < frames; ++f) {
    // Each frame is 1 MiB plus 4099 bytes per index, so no two frames have the same length.
    const size_t body = (1u << 20) + f * 4099;
    const BYTE header[8] = {0x1B, 0x44, 0, 0, BYTE(body), BYTE(body >> 8), BYTE(body >> 16), BYTE(body >> 24)};
    job.insert(job.end(), header, header + 8);
    for (size_t i = 0; i < body; ++i) {
      // This is a fixed linear congruential sequence. Bits 16 to 23 of each step become a byte,
      // and the same seed yields the same job on every run.
      seed = seed * 1103515245u + 12345u;
      job.push_back(BYTE(seed >> 16));
    }
  }
  return job;
}

Bytes ReceivedOverTcp(const sim::SimPrinter& printer) {
  Bytes got;
  for (const auto& f : printer.Frames())
    if (f.transport == "tcp") got.insert(got.end(), f.bytes.begin(), f.bytes.end());
  return got;
}

// The number after the last colon is used when it is all digits and within 1 to 65535. An empty,
// zero, signed, non-numeric or too-large value falls back to the setting.
TEST(RawTcpPort, PortNameNumberElseTheSetting) {
  LinkSettings settings;
  settings.tcpPort = 9200;
  SetLinkSettings(settings);
  const struct {
    const char16_t* name;
    uint16_t port;
  } cases[] = {{u"IP_10.0.0.5", 9200},       {u"IP_10.0.0.5:9101", 9101}, {u"IP_a:b:1", 1},
               {u"IP_x:65535", 65535},       {u"IP_x:65536", 9200},       {u"IP_x:0", 9200},
               {u"IP_x:", 9200},             {u"IP_x:91a", 9200},         {u"IP_x:-1", 9200},
               {u"IP_x:123456", 9200}};
  for (const auto& c : cases) EXPECT_EQ(RawTcpPortNumber(c.name), c.port) << plat::Utf16ToUtf8(c.name);
  SetLinkSettings(LinkSettings{});
}

class JobSendTest : public LinkTest {
 protected:
  CPrinterPort port_;
  std::string reason_;
};

// A setting of 1 proves the number in the port name is the one dialled. The job is compared with
// == so a mismatch does not print megabytes.
TEST_F(JobSendTest, EveryByteReachesAPrinterThatAnswersTheFeedAndReadsSlowly) {
  settings_.tcpPort = 1;  // the port name's number wins over the setting
  Apply();
  const std::u16string portName = u"IP_127.0.0.1:" + plat::Utf8ToUtf16(std::to_string(printer_.TcpPort()));
  AddQueue(u"Net", plat::TcpPort(portName, u"127.0.0.1"));
  printer_.SetReadPace(8u << 20);
  const Bytes job = MakeJob(12);
  ASSERT_EQ(port_.SendJob(u"Net", job.data(), job.size(), &reason_), JobDelivery::Delivered) << reason_;
  EXPECT_TRUE(ReceivedOverTcp(printer_) == job);
}

// A job whose bytes cannot all be read (a file that fails or comes out
// short) is not delivered, and the printer sees a reset, never the clean
// end of a complete job.
TEST_F(JobSendTest, AJobThatCannotBeReadWholeEndsWithAReset) {
  AddQueue(u"Net",
           plat::TcpPort(u"IP_127.0.0.1:" + plat::Utf8ToUtf16(std::to_string(printer_.TcpPort())), u"127.0.0.1"));
  const Bytes frames = MakeJob(2);
  const Bytes job(frames.begin() + 16, frames.end());  // no feed: the printer answers nothing
  const struct {
    const char* name;
    bool fails;
    const char* reason;
  } cases[] = {{"read fails", true, "cannot read the job's bytes after "},
               {"file is short", false, "the job's file holds 1048576 bytes, not "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int resets = printer_.PeerResets();
    // The reader hands over only the first 1 MiB of a two-frame job, so even without a failure the
    // job comes out short.
    const JobReader read = [&](const JobPieces& take) { return take(job.data(), 1u << 20) && !c.fails; };
    EXPECT_EQ(port_.SendJob(u"Net", job.size(), read, &reason_), JobDelivery::Failed);
    EXPECT_NE(reason_.find(c.reason), std::string::npos) << reason_;
    // The loop waits up to 2 s (200 × 10 ms) for the printer to count the reset.
    for (int i = 0; i < 200 && printer_.PeerResets() == resets; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(printer_.PeerResets(), resets + 1);
  }
}

TEST_F(JobSendTest, AQueueOffTheNetworkGetsNothing) {
  AddQueue(u"Usb", plat::UsbPort(u"USB001"));
  const Bytes job = MakeJob(0);
  // A USB queue yields NotNetwork and the printer sees no connection.
  EXPECT_EQ(port_.SendJob(u"Usb", job.data(), job.size(), &reason_), JobDelivery::NotNetwork);
  EXPECT_EQ(printer_.Connections(), 0);
}

TEST_F(JobSendTest, ARefusedConnectionSaysSo) {
  AddQueue(u"Net", plat::TcpPort(u"IP_Net", u"127.0.0.1"));
  printer_.Vanish(10000);  // its port refuses connections
  const Bytes job = MakeJob(0);
  EXPECT_EQ(port_.SendJob(u"Net", job.data(), job.size(), &reason_), JobDelivery::Failed);
  // "IP_Net" carries no number, so the printer's port from the settings is dialled. The reason
  // appends the system's error text.
  EXPECT_EQ(reason_, "no connection to 127.0.0.1:" + std::to_string(printer_.TcpPort()) + " (Connection refused)");
}

TEST_F(JobSendTest, SimulatedPrinterAnswersFeedAndSerialNumbers) {
  AddQueue(u"Net", plat::TcpPort(u"IP_Net", u"127.0.0.1"));
  sim::PrinterState state = printer_.State();
  state.serialPrinter = {'P', 'R', '7'};
  state.serialHead = {'H', 'E', 'A', 'D', '9'};
  printer_.SetState(state);
  const struct {
    Bytes command;
    Bytes reply;
  } cases[] = {
      {{0x1B, 0x50, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x1B, 0x50, 0, 0, 0, 0, 0, 0}},
      {{0x1D, 0x52, 0x09, 0x05}, {0x1D, 0x52, 0x09, 0x05, 5, 0, 'H', 'E', 'A', 'D', '9'}},
      {{0x1D, 0x52, 0x09, 0x02}, {0x1D, 0x52, 0x09, 0x02, 3, 0, 'P', 'R', '7'}},
  };
  int64_t handle = kNoPortHandle;
  PortKind kind = 0;
  ASSERT_EQ(port_.OpenPrinterPort(u"Net", handle, kind), 1);
  for (const auto& c : cases) {
    BYTE* reply = nullptr;
    int32_t length = 0;
    // Each reply's length must match the expected bytes. The reply is allocated for the caller and
    // freed with delete[].
    ASSERT_EQ(port_.Transact(handle, kind, c.command.data(), int32_t(c.command.size()), reply, length, 0),
              int32_t(c.reply.size()));
    EXPECT_EQ(Bytes(reply, reply + length), c.reply);
    delete[] reply;
  }
  port_.ClosePrinterPort(handle, kind, 0);
}

// A printer that takes every byte, keeps the connection and sends a status
// byte every 200 ms until it is stopped (at most a minute).
class ChatteringPeer {
 public:
  // The serving thread starts only when listening succeeded, so Port() stays 0 otherwise.
  ChatteringPeer() {
    listener_ = vtest::ListenOnLoopback(1, &port_);
    if (listener_ < 0) return;
    thread_ = std::thread([this] { Serve(); });
  }
  ~ChatteringPeer() {
    // stop_ is set before the join so Serve leaves its loops, and the listener closes only after
    // the thread ends.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  uint16_t Port() const { return port_; }
  size_t Received() const { return received_; }

 private:
  void Serve() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    pollfd p{listener_, POLLIN, 0};
    // The loop polls every 100 ms so a stop can end the wait for a connection.
    while (!stop_ && poll(&p, 1, 100) == 0) {
    }
    const int fd = stop_ ? -1 : accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    BYTE buffer[65536];
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      pollfd q{fd, POLLIN, 0};
      // Data keeps the loop reading. A quiet 200 ms, or a recv returning nothing, sends one zero
      // byte instead. MSG_NOSIGNAL keeps a closed connection from raising SIGPIPE.
      if (poll(&q, 1, 200) > 0) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) received_ += size_t(n);
        if (n > 0) continue;
      }
      const BYTE status = 0;
      send(fd, &status, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    close(fd);
  }
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

TEST_F(JobSendTest, APrinterThatKeepsTalkingDoesNotHoldTheJobForever) {
  ChatteringPeer peer;
  ASSERT_NE(peer.Port(), 0);
  AddQueue(u"Chatty", plat::TcpPort(u"IP_127.0.0.1:" + plat::Utf8ToUtf16(std::to_string(peer.Port())), u"127.0.0.1"));
  const Bytes job = MakeJob(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(port_.SendJob(u"Chatty", job.data(), job.size(), &reason_), JobDelivery::Delivered) << reason_;
  // Every byte was taken; the wait for the close ends after its 10 s without
  // progress, not when the printer stops talking.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
  // The peer must have taken every byte of the job even though it never closed the connection.
  EXPECT_EQ(peer.Received(), job.size());
}

}  // namespace
