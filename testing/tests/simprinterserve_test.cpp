// The simulated printer's program says what it serves, a line per command it
// receives, and a last line when it is stopped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drivercommon/settings.h"

namespace {

// Reads up to the next newline or end of stream and returns the characters without the newline. An
// empty result means a blank line or end of output, and the loop in the card test relies on that
// to stop.
std::string ReadLine(FILE* f) {
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) line += char(c);
  return line;
}

// The program on free ports with extra arguments; its standard output.
struct Served {
  // Stays -1 when the pipe could not be made, in which case no child is started.
  pid_t pid = -1;
  // Read end of the child's standard output. It is null when pipe or fdopen failed, so every test
  // asserts on it first.
  FILE* lines = nullptr;
  // Ports parsed from the first output line; they stay 0 when that line does not match the
  // expected format.
  unsigned tcp = 0, udp = 0;
  // The first output line exactly as read, so failed asserts can print it.
  std::string first;
};
// Asks for port 0 on both sockets and learns the bound ports from the first line the program
// prints. In the child, stdout is redirected into the pipe and both pipe ends are closed before
// execv; _exit(127) runs only if execv returns. The parent closes the write end so that ReadLine
// sees end of file once the child exits.
Served Serve(std::vector<std::string> extra) {
  Served s;
  int out[2];
  if (pipe(out) != 0) return s;
  const std::string program = std::string(V350_TEST_DIR) + "/simprinter-serve";
  std::vector<std::string> args{program, "--tcp-port", "0", "--udp-port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  // argv points into the strings in args, which live until this function returns and so outlast
  // execv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  s.pid = fork();
  if (s.pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  close(out[1]);
  s.lines = fdopen(out[0], "r");
  if (s.lines) s.first = ReadLine(s.lines);
  // If sscanf matches nothing, tcp and udp stay 0, which the tests catch with ASSERT_NE.
  std::sscanf(s.first.c_str(), "simulated printer at 127.0.0.1, TCP %u, UDP %u", &s.tcp, &s.udp);
  return s;
}

// Returns a loopback TCP socket connected to the port, or -1; on a failed connect the socket is
// closed before returning.
int Connect(unsigned port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  return s;
}

TEST(SimPrinterServe, PrintsWhatItServesReceivesAndWhenItStops) {
  const Served served = Serve({});
  ASSERT_NE(served.lines, nullptr);
  FILE* lines = served.lines;
  const pid_t pid = served.pid;
  ASSERT_NE(served.tcp, 0u) << served.first;

  // One card feed over TCP.
  const int s = Connect(served.tcp);
  ASSERT_GE(s, 0);
  // Only the first eight bytes are set and the rest of the 16 are zero. The expected line shows
  // those eight bytes followed by "...".
  const unsigned char feed[16] = {0x1B, 0x50, 0, 0, 8, 0, 0, 0};
  // MSG_NOSIGNAL stops a closed peer from raising SIGPIPE in the test; all 16 bytes must go out in
  // one send.
  ASSERT_EQ(send(s, feed, sizeof feed, MSG_NOSIGNAL), ssize_t(sizeof feed));
  EXPECT_EQ(ReadLine(lines), "tcp connection 1: a card job starts (card feed)");
  EXPECT_EQ(ReadLine(lines), "tcp connection 1: 16 bytes: 1B 50 00 00 08 00 00 00 ...");
  close(s);

  // SIGINT is expected to make the program print its summary, here one command on one connection,
  // and exit with status 0.
  kill(pid, SIGINT);
  EXPECT_EQ(ReadLine(lines), "stopped after 1 commands on 1 connections");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::fclose(lines);
}

TEST(SimPrinterServe, LoadsCardsIntoTheBoxAndPrintsTheTracksOfAReturnedCard) {
  // The first card's text splits on '|' into tracks 1 and 2 with an empty track 3, as the expected
  // returned-card line shows; the second card is an empty string.
  const Served served = Serve({"--card", "%B1234^DOE^?|;1234=?", "--card", ""});
  ASSERT_NE(served.lines, nullptr);
  ASSERT_NE(served.tcp, 0u) << served.first;
  EXPECT_EQ(ReadLine(served.lines), "2 cards in the card box");
  const int s = Connect(served.tcp);
  ASSERT_GE(s, 0);
  // Feed the first card and eject it at once; each command has its reply.
  const unsigned char feed[16] = {0x1B, 0x50, 0, 0, 8, 0, 0, 0};
  const unsigned char eject[16] = {0x1B, 0x45, 0, 0, 8, 0, 0, 0};
  unsigned char reply[8];
  // Each 8-byte reply is read in full (MSG_WAITALL) before the next command is sent, so the eject
  // arrives only after the feed has been answered.
  for (const unsigned char* command : {feed, eject}) {
    ASSERT_EQ(send(s, command, 16, MSG_NOSIGNAL), 16);
    ASSERT_EQ(recv(s, reply, sizeof reply, MSG_WAITALL), 8);
  }
  std::string line;
  // Skips output lines until one starts with "a card is returned" (rfind at position 0 is a prefix
  // test). An empty line also ends the loop, so a missing line fails the EXPECT instead of
  // blocking.
  while (!(line = ReadLine(served.lines)).empty() && line.rfind("a card is returned", 0) != 0) {
  }
  EXPECT_EQ(line, "a card is returned: track 1 \"%B1234^DOE^?\", track 2 \";1234=?\", track 3 \"\"");
  close(s);
  // SIGTERM, like SIGINT, is expected to end the program with status 0.
  kill(served.pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(served.pid, &status, 0), served.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::fclose(served.lines);
}

// The ribbon code of the status block the module answers over UDP; -1
// without an answer.
int StatusRibbon(unsigned port) {
  // The five-second receive timeout makes recv return -1 instead of blocking when no reply comes.
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  timeval wait{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  // Status request (FF 13 06) to any module id with the built-in credentials.
  unsigned char request[22] = {0xFF, 0x13, 0x06};
  std::memcpy(request + 9, "tewsk", 5);
  std::memcpy(request + 15, "tewsk", 5);
  unsigned char reply[128];
  ssize_t n = -1;
  if (sendto(s, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) == ssize_t(sizeof request))
    n = recv(s, reply, sizeof reply, 0);
  close(s);
  // Requiring n >= 14 guarantees that index 13 was received. A timeout (n == -1), a short reply or
  // another value at index 2 all give -1.
  return n >= 14 && reply[2] == 0x86 ? reply[3 + 10] : -1;
}

// A new queue's settings support the ribbon the program reports unless told
// otherwise, so the walk-throughs print with the status monitor running;
// --ribbon reports any code.
TEST(SimPrinterServe, ReportsARibbonANewQueueSupportsAndAnyOtherOnRequest) {
  // The settings are filled with their defaults, and the supported-ribbon bitmask is read once for
  // all cases.
  auto fresh = std::make_unique<dc::PrivateDevMode>();
  dc::DefaultPrivateDevMode(nullptr, fresh.get());
  const uint64_t supported = fresh->SupportedRibbons.Get();
  struct Case {
    std::vector<std::string> args;
    int ribbon;
  };
  // An expected value of -1 means the program chooses the ribbon, and that choice must be
  // supported; with --ribbon the reported code must equal the argument, even 255.
  for (const Case& c : {Case{{}, -1}, Case{{"--ribbon", "3"}, 3}, Case{{"--ribbon", "255"}, 255}}) {
    const Served served = Serve(c.args);
    ASSERT_NE(served.lines, nullptr);
    ASSERT_NE(served.udp, 0u) << served.first;
    const int ribbon = StatusRibbon(served.udp);
    if (c.ribbon < 0) {
      ASSERT_GE(ribbon, 0);
      // Bit n of the mask stands for ribbon code n; for example, code 3 needs bit 3 (value 8) set.
      EXPECT_TRUE((supported >> ribbon) & 1) << "ribbon " << ribbon;
      // The first line must also name the same ribbon as ", ribbon <code>".
      EXPECT_NE(served.first.find(", ribbon " + std::to_string(ribbon)), std::string::npos) << served.first;
    } else {
      EXPECT_EQ(ribbon, c.ribbon);
    }
    kill(served.pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(served.pid, &status, 0), served.pid);
    std::fclose(served.lines);
  }
}

}  // namespace
