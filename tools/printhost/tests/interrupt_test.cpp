// The print host stopped by a signal while it writes a long job.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/child_process.h"
#include "testing/loopback.h"
#include "testing/monitorpipeserver.h"
#include "testing/renderfixture.h"
#include "testing/rudepeer.h"
#include "testing/simprinter.h"
#include "tools/tests/usbmachine.h"

namespace {

// Ends a child within 20 s (killed after that) and gives its exit code.
int WaitBounded(testsupport::Child& program) {
  std::atomic<bool> ended{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 400 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended) ::kill(program.Pid(), SIGKILL);
  });
  const int code = program.Wait();
  ended = true;
  watchdog.join();
  return code;
}

using InterruptTest = toolstest::UsbMachineTest;

// Ctrl+C or SIGTERM in the middle of a 250-card job: the part written is
// not left queued as if it were the whole job.
TEST_F(InterruptTest, SignalWhileTheJobIsWrittenDeletesIt) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const auto description = root_.path() / "long.txt";
    std::ofstream(description) << "set autoribboncheck 0\nset compression 1\nset copies 250\nset collate 1\n"
                                  "page\nrect 0 0 2112 1324 ff0000\n";
    std::string err;
    EXPECT_EQ(toolstest::SignalOnceTheJobShows({std::string(V350_TEST_BIN_DIR) + "/v350print", "--no-deliver",
                                                "V350 Card Printer", description.string()},
                                               signal, &err),
              2)
        << err;
    EXPECT_NE(err.find("interrupted: the job was deleted"), std::string::npos) << err;
    EXPECT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 0u);
  }
}

}  // namespace

namespace {

// Ctrl+C or SIGTERM while document start waits for the status monitor's
// answer to a ribbon mismatch (a monitor that never answers: its box still
// open): the program ends at once and the job is deleted.
TEST(InterruptAtDocumentStart, SignalWhileTheMonitorIsAskedDeletesTheJob) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    sim::SimPrinter printer;
    ASSERT_TRUE(printer.Start());
    sim::Bytes status = sim::DefaultStatusBlock();
    status[10] = 3;  // the printer holds ribbon 3
    printer.SetStatusBlock(status);
    vtest::RenderMachine machine;
    machine.WriteLinkSettings(printer.UdpPort());
    ASSERT_TRUE(machine.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));

    // The monitor's box stays open until the test ends (also when it fails).
    struct Box {
      std::mutex mutex;
      std::condition_variable cv;
      bool closed = false;
      std::atomic<bool> shown{false};
      void Wait() {
        shown = true;
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return closed; });
      }
      void Close() {
        std::lock_guard<std::mutex> lock(mutex);
        closed = true;
        cv.notify_all();
      }
    } box;
    vtest::MonitorPipeServer monitor([&](const std::u16string& message) -> std::optional<std::u16string> {
      if (message.rfind(u"ShowError/", 0) != 0) return u"IDOK";
      box.Wait();
      return std::nullopt;
    });
    struct CloseBox {
      Box& box;
      ~CloseBox() { box.Close(); }
    } closeBox{box};
    ASSERT_TRUE(monitor.ok());

    const auto description = machine.Scratch() / "ribbon0.txt";
    std::ofstream(description) << "set autoribboncheck 0\nset ribbon 0\npage\nrect 0 0 200 100 ff0000\n";
    testsupport::Child program({std::string(V350_TEST_BIN_DIR) + "/v350print", "Net", description.string()});
    ASSERT_TRUE(program.started());
    for (int i = 0; i < 2400 && !box.shown; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(box.shown) << "no ShowError within 2 minutes: " << program.Err();
    EXPECT_EQ(vtest::QueuedJobs(u"Net"), 1u);
    ::kill(program.Pid(), signal);
    EXPECT_EQ(WaitBounded(program), 2) << program.Err();
    EXPECT_NE(program.Err().find("interrupted: the job was deleted"), std::string::npos) << program.Err();
    EXPECT_EQ(vtest::QueuedJobs(u"Net"), 0u);
    printer.Stop();
  }
}

}  // namespace

namespace {

// SIGTERM or Ctrl+C while the job is delivered: the program says how many
// bytes the printer acknowledged, which is what the printer got, keeps the
// job and exits 3, and the printer sees the connection reset, not closed as
// after a whole job. The spooled line was out before the delivery began.
TEST(InterruptDuringDelivery, StopsWithAResetSaysHowFarAndKeepsTheJob) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    sim::SimPrinter printer;
    ASSERT_TRUE(printer.Start());
    printer.SetReadPace(4u << 20);
    vtest::RenderMachine machine;
    machine.WriteLinkSettings(printer.UdpPort());
    ASSERT_TRUE(machine.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));
    const auto description = machine.Scratch() / "long.txt";
    std::ofstream(description) << "set autoribboncheck 1\nset compression 0\nset duplex 2\n"
                                  "page\nrect 0 0 2112 1324 806040\npage\nrect 0 0 2112 1324 204080\n";
    testsupport::Child program({std::string(V350_TEST_BIN_DIR) + "/v350print", "Net", description.string()});
    ASSERT_TRUE(program.started());
    auto delivering = [&] {
      for (const auto& f : printer.Frames())
        if (f.transport == "tcp") return true;
      return false;
    };
    for (int i = 0; i < 2400 && !delivering(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(delivering()) << program.Err();
    unsigned spooled = 0;
    ASSERT_EQ(std::sscanf(program.Out().c_str(), "job %u spooled on Net\n", &spooled), 1) << program.Out();
    ::kill(program.Pid(), signal);
    EXPECT_EQ(WaitBounded(program), 3) << program.Err();
    unsigned job = 0;
    unsigned long long bytes = 0, of = 0;
    ASSERT_EQ(std::sscanf(program.Err().c_str(),
                          "v350print: delivery of job %u stopped: the printer acknowledged %llu of %llu bytes; the job "
                          "is kept",
                          &job, &bytes, &of),
              3)
        << program.Err();
    EXPECT_EQ(job, spooled);
    EXPECT_EQ(program.Out(), "job " + std::to_string(job) + " spooled on Net\n");
    const size_t size = machine.JobBytes(u"Net", DWORD(job)).size();
    EXPECT_GT(size, 8u << 20);
    EXPECT_EQ(of, size);
    EXPECT_LT(bytes, size);
    // The printer reads what arrived before the reset, then meets it.
    for (int i = 0; i < 600 && printer.PeerResets() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(printer.PeerResets(), 1);
    EXPECT_EQ(bytes, printer.ReadOnLastConnection());
    EXPECT_EQ(vtest::QueuedJobs(u"Net"), 1u);
    printer.Stop();
  }
}

// A printer that reads every byte and keeps the connection open while it
// prints, even after the end of the stream.
class KeepingPrinter {
 public:
  KeepingPrinter() {
    listener_ = vtest::ListenOnLoopback(1, &port_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~KeepingPrinter() {
    Stop();
    if (fd_ >= 0) close(fd_);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t Port() const { return port_; }
  size_t Received() const { return received_; }
  // Once the host is gone: how the connection ended, "closed" (a clean end
  // of stream), "reset" or "open".
  std::string End() {
    Stop();
    tcp_info info{};
    socklen_t size = sizeof info;
    if (fd_ < 0 || getsockopt(fd_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return "no connection";
    if (info.tcpi_state == TCP_CLOSE_WAIT) return "closed";
    if (info.tcpi_state == TCP_CLOSE) return "reset";
    return "open";
  }

 private:
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Serve() {
    pollfd p{listener_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) == 0) {
    }
    fd_ = stop_ ? -1 : accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::vector<char> buffer(1 << 16);
    while (fd_ >= 0 && !stop_) {
      pollfd q{fd_, POLLIN, 0};
      if (poll(&q, 1, 50) <= 0) continue;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n > 0) received_ += size_t(n);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;  // the end: kept open
    }
  }
  int listener_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> received_{0};
  std::thread thread_;
};

// A signal once the printer has every byte, while the program waits for it
// to close: the job is delivered, said so as any delivered job, exit 0; the
// printer sees a clean end.
TEST(InterruptDuringDelivery, SignalAfterTheLastByteEndsDelivered) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    sim::SimPrinter printer;  // the status over the network module
    ASSERT_TRUE(printer.Start());
    KeepingPrinter keeper;
    ASSERT_NE(keeper.Port(), 0);
    vtest::RenderMachine machine;
    machine.WriteLinkSettings(printer.UdpPort());
    ASSERT_TRUE(machine.AddTcpPrinter(u"Net", u"127.0.0.1", keeper.Port()));
    const auto description = machine.Scratch() / "card.txt";
    std::ofstream(description) << "set autoribboncheck 1\nset compression 0\npage\nrect 0 0 2112 1324 806040\n";
    testsupport::Child program({std::string(V350_TEST_BIN_DIR) + "/v350print", "Net", description.string()});
    ASSERT_TRUE(program.started());
    unsigned job = 0;
    for (int i = 0; i < 2400 && std::sscanf(program.Out().c_str(), "job %u spooled on Net\n", &job) != 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(job, 0u) << program.Err();
    const size_t size = machine.JobBytes(u"Net", DWORD(job)).size();
    ASSERT_GT(size, 0u);
    for (int i = 0; i < 6000 && keeper.Received() < size; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(keeper.Received(), size);
    ::kill(program.Pid(), signal);
    EXPECT_EQ(WaitBounded(program), 0) << program.Err();
    EXPECT_EQ(program.Err(), "");
    EXPECT_EQ(program.Out(), "job " + std::to_string(job) + " spooled on Net\ndelivered " + std::to_string(size) +
                                 " bytes to 127.0.0.1:" + std::to_string(keeper.Port()) + "\n");
    EXPECT_EQ(keeper.End(), "closed");
    EXPECT_EQ(vtest::QueuedJobs(u"Net"), 1u);
    printer.Stop();
  }
}

}  // namespace

namespace {

// SIGTERM while the job goes to a printer that has stopped reading (the
// socket takes nothing more): the program ends within 2 s as a stopped
// delivery ends, the job kept.
TEST(InterruptDuringDelivery, EndsWithinTwoSecondsWhenThePrinterStoppedReading) {
  sim::SimPrinter printer;  // the status over the network module
  ASSERT_TRUE(printer.Start());
  vtest::RudePeer peer(vtest::RudePeer::Kind::kNotReading);
  ASSERT_NE(peer.Port(), 0);
  vtest::RenderMachine machine;
  machine.WriteLinkSettings(printer.UdpPort());
  ASSERT_TRUE(machine.AddTcpPrinter(u"Net", u"127.0.0.1", peer.Port()));
  const auto description = machine.Scratch() / "long.txt";
  std::ofstream(description) << "set autoribboncheck 1\nset compression 0\nset duplex 2\n"
                                "page\nrect 0 0 2112 1324 806040\npage\nrect 0 0 2112 1324 204080\n";
  testsupport::Child program({std::string(V350_TEST_BIN_DIR) + "/v350print", "Net", description.string()});
  ASSERT_TRUE(program.started());
  for (int i = 0; i < 2400 && peer.Connections() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GT(peer.Connections(), 0) << program.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the socket's buffers are full
  const auto signalled = std::chrono::steady_clock::now();
  ::kill(program.Pid(), SIGTERM);
  EXPECT_EQ(WaitBounded(program), 3) << program.Err();
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LE(tookMs, 2000);
  RecordProperty("end_ms", int(tookMs));
  EXPECT_NE(program.Err().find("stopped: the printer acknowledged"), std::string::npos) << program.Err();
  EXPECT_EQ(vtest::QueuedJobs(u"Net"), 1u);
  printer.Stop();
}

}  // namespace
