// The print host's job delivered to a printer over raw TCP: a large
// two-sided job reaches a printer that answers and reads slowly, and a
// delivery that fails keeps the job, says why and claims nothing printed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/spooler.h"
#include "testing/loopback.h"
#include "testing/renderfixture.h"
#include "testing/simprinter.h"

namespace {

using vtest::RenderMachine;

vtest::RenderLibraries Real() {
  vtest::RenderLibraries libs;
  libs.formatLibrary = "libTavrolinFM.so";
  return libs;
}

// Full panels on both sides: several megabytes.
const char kTwoSided[] =
    "set autoribboncheck 1\nset ribbon 0\nset compression 0\nset duplex 2\n"
    "page\nrect 100 100 1800 1000 806040\ntext 200 200 24 000000 \"FRONT\"\n"
    "page\nrect 0 0 2112 1324 204080\n";

std::vector<BYTE> Received(const sim::SimPrinter& printer) {
  std::vector<BYTE> got;
  for (const auto& f : printer.Frames())
    if (f.transport == "tcp") got.insert(got.end(), f.bytes.begin(), f.bytes.end());
  return got;
}

TEST(JobDelivery, TwoSidedMultiMegabyteJobArrivesWholeAtAPrinterThatAnswersAndReadsSlowly) {
  sim::SimPrinter printer;
  ASSERT_TRUE(printer.Start());
  printer.SetReadPace(6u << 20);
  RenderMachine m(Real());
  m.WriteLinkSettings(printer.UdpPort());
  ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));
  auto r = m.Print(u"Net", kTwoSided);
  ASSERT_EQ(r.exitCode, 0) << r.message;
  const std::vector<BYTE> job = m.JobBytes(u"Net", r.jobId);
  ASSERT_GT(job.size(), 8u << 20);
  ASSERT_GE(job.size(), 2u);
  ASSERT_EQ(job[0], 0x1B);
  ASSERT_EQ(job[1], 0x50);  // the card feed, which the printer answers
  const std::vector<BYTE> got = Received(printer);
  EXPECT_EQ(got.size(), job.size());
  EXPECT_TRUE(got == job);
  printer.Stop();
}

// A loopback port whose listener's backlog is full: connection requests
// are dropped unanswered.
class Unanswered {
 public:
  Unanswered() {
    listener_ = vtest::ListenOnLoopback(0, &port_);
    if (listener_ < 0) return;
    const sockaddr_in a = vtest::LoopbackAddress(port_);
    for (int& fd : fillers_) {
      fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
  }
  ~Unanswered() {
    for (int fd : fillers_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  uint16_t Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  uint16_t port_ = 0;
};

struct ProgramRun {
  int exitCode = -1;
  std::string out, err;
};

// v350print as a user runs it.
ProgramRun PrintHostProgram(RenderMachine& m, const std::string& printer, const std::string& description) {
  const auto card = m.Scratch() / "card.txt";
  const auto err = m.Scratch() / "stderr.txt";
  std::ofstream(card) << description;
  const std::string command = std::string(V350_TEST_BIN_DIR) + "/v350print --plugin '" + m.PluginPath().string() +
                              "' " + printer + " '" + card.string() + "' 2>'" + err.string() + "'";
  ProgramRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::stringstream text;
  text << std::ifstream(err).rdbuf();
  run.err = text.str();
  return run;
}

TEST(JobDelivery, FailedDeliveryExitsThreeKeepsTheJobAndSaysWhy) {
  const struct {
    const char* name;
    std::function<void(sim::SimPrinter&)> script;
    bool unanswered;
    const char* settings;
    const char* reason;
  } cases[] = {
      {"reset mid-job", [](sim::SimPrinter& p) { p.SetResetAfter(1u << 20); }, false, "", "reset"},
      {"stops reading", [](sim::SimPrinter& p) { p.SetStallAfter(1u << 20); }, false, "TcpSendMs=300\n",
       "took nothing for 300 ms"},
      {"never answers the connection", nullptr, true, "", "no connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimPrinter printer;
    ASSERT_TRUE(printer.Start());
    if (c.script) c.script(printer);
    Unanswered unanswered;
    RenderMachine m(Real());
    m.WriteLinkSettings(printer.UdpPort(), c.settings);
    const uint16_t port = c.unanswered ? unanswered.Port() : printer.TcpPort();
    ASSERT_NE(port, 0);
    ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", port));
    const ProgramRun run = PrintHostProgram(m, "Net", kTwoSided);
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // The spooled line came before the delivery.
    unsigned jobId = 0;
    ASSERT_EQ(std::sscanf(run.err.c_str(), "v350print: job %u on Net not delivered", &jobId), 1) << run.err;
    EXPECT_EQ(run.out, "job " + std::to_string(jobId) + " spooled on Net\n");
    const size_t size = m.JobBytes(u"Net", DWORD(jobId)).size();
    EXPECT_GT(size, 8u << 20);
    // The count is what reached the printer, not what the sending socket
    // took: at most what the printer's side had received when it reset, at
    // least what it read.
    if (printer.ReceivedAtReset() > 0) {
      unsigned long long counted = 0, of = 0;
      const size_t after = run.err.find(" after ");
      ASSERT_NE(after, std::string::npos) << run.err;
      ASSERT_EQ(std::sscanf(run.err.c_str() + after, " after %llu of %llu bytes", &counted, &of), 2) << run.err;
      EXPECT_EQ(of, size);
      EXPECT_GE(counted, 1u << 20) << run.err;
      EXPECT_LE(counted, printer.ReceivedAtReset()) << run.err;
    }
    printer.Stop();
  }
}

TEST(JobDelivery, ProgramSaysWhatItSpooledAndWhereItWent) {
  sim::SimPrinter printer;
  ASSERT_TRUE(printer.Start());
  RenderMachine m(Real());
  m.WriteLinkSettings(printer.UdpPort());
  ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));
  const ProgramRun run =
      PrintHostProgram(m, "Net", "set autoribboncheck 1\npage\nrect 100 100 400 300 806040\n");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  unsigned jobId = 0;
  ASSERT_EQ(std::sscanf(run.out.c_str(), "job %u spooled on Net\n", &jobId), 1) << run.out;
  const size_t size = m.JobBytes(u"Net", DWORD(jobId)).size();
  EXPECT_EQ(run.out, "job " + std::to_string(jobId) + " spooled on Net\ndelivered " + std::to_string(size) +
                         " bytes to 127.0.0.1:" + std::to_string(printer.TcpPort()) + "\n");
  printer.Stop();
}

// Without a status monitor a ribbon that differs from the printer's deletes
// the job at document start; the message names both ribbons and the ways out.
TEST(JobDelivery, RibbonMismatchNamesBothRibbonsAndTheWaysOut) {
  sim::SimPrinter printer;  // reports ribbon 3
  ASSERT_TRUE(printer.Start());
  RenderMachine m(Real());
  m.WriteLinkSettings(printer.UdpPort());
  ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));
  const ProgramRun run = PrintHostProgram(m, "Net", "set autoribboncheck 0\nset ribbon 4\npage\nrect 100 100 400 300 806040\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  for (const char* part : {"printer reports ribbon 3", "asks for ribbon 4", "'set ribbon 3'", "TavrolinSM"})
    EXPECT_NE(run.err.find(part), std::string::npos) << part << " in " << run.err;
  for (const auto& f : printer.Frames())  // asked for its status, never sent a card
    EXPECT_FALSE(f.transport == "tcp" && f.bytes.size() >= 2 && f.bytes[0] == 0x1B && f.bytes[1] == 0x50);
  printer.Stop();
}

}  // namespace
