// The simulated printer's program says what it serves, a line per command it
// receives, and a last line when it is stopped.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string ReadLine(FILE* f) {
  std::string line;
  for (int c; (c = std::fgetc(f)) != EOF && c != '\n';) line += char(c);
  return line;
}

TEST(SimPrinterServe, PrintsWhatItServesReceivesAndWhenItStops) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const std::string program = std::string(V350_TEST_DIR) + "/simprinter-serve";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(program.c_str(), program.c_str(), "--tcp-port", "0", "--udp-port", "0", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  FILE* lines = fdopen(out[0], "r");
  ASSERT_NE(lines, nullptr);
  unsigned tcp = 0, udp = 0;
  const std::string first = ReadLine(lines);
  ASSERT_EQ(std::sscanf(first.c_str(), "simulated printer at 127.0.0.1, TCP %u, UDP %u", &tcp, &udp), 2) << first;

  // One card feed over TCP.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(tcp));
  ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const unsigned char feed[16] = {0x1B, 0x50, 0, 0, 8, 0, 0, 0};
  ASSERT_EQ(send(s, feed, sizeof feed, MSG_NOSIGNAL), ssize_t(sizeof feed));
  EXPECT_EQ(ReadLine(lines), "tcp connection 1: a card job starts (card feed)");
  EXPECT_EQ(ReadLine(lines), "tcp connection 1: 16 bytes: 1B 50 00 00 08 00 00 00 ...");
  close(s);

  kill(pid, SIGINT);
  EXPECT_EQ(ReadLine(lines), "stopped after 1 commands on 1 connections");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::fclose(lines);
}

}  // namespace
