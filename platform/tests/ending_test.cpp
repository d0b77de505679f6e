// The program's end as operations see it: a requested end wakes pauses and
// waits at once. A request cannot be undone, so each case that makes one
// runs in a child process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/ending.h"
#include "platform/signals.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The child's exit code (0: every check held), or -1.
int InChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Ending, BeforeTheEndPollIsPollAndPausesLast) {
  ASSERT_FALSE(plat::EndRequested());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pollfd p{fds[0], POLLIN, 0};
  auto start = Clock::now();
  EXPECT_EQ(plat::PollUnlessEnding(&p, 1, 100), 0);
  EXPECT_GE(MsSince(start), 100);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(plat::PollUnlessEnding(&p, 1, -1), 1);
  EXPECT_EQ(p.revents, POLLIN);
  for (auto pause : {+[] { return plat::PauseUnlessEnding(100); }, +[] { return plat::SleepUnlessEnding(100); }}) {
    start = Clock::now();
    EXPECT_TRUE(pause());
    EXPECT_GE(MsSince(start), 100);
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// Waiting pauses and polls (also those without a bound) wake when another
// thread requests the end; later ones return at once.
TEST(Ending, ARequestWakesEveryWaitAndLaterOnesReturnAtOnce) {
  EXPECT_EQ(InChild([] {
              int fds[2];
              if (::pipe(fds) != 0) return 90;
              std::thread poller([&] {
                pollfd p{fds[0], POLLIN, 0};
                const int r = plat::PollUnlessEnding(&p, 1, -1);
                if (r != -1 || errno != ECANCELED) ::_exit(91);
              });
              std::thread requester([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                plat::RequestEnd();
              });
              const auto start = Clock::now();
              if (plat::PauseUnlessEnding(60000)) return 92;
              if (MsSince(start) > 10000 || !plat::EndRequested()) return 93;
              poller.join();
              requester.join();
              const auto later = Clock::now();
              pollfd p{fds[0], POLLIN, 0};
              if (plat::PauseUnlessEnding(60000) || plat::SleepUnlessEnding(60000) ||
                  plat::PollUnlessEnding(&p, 1, 60000) != -1)
                return 94;
              return MsSince(later) < 1000 ? 0 : 95;
            }),
            0);
}

// A termination signal requests the end before the program's own callback
// runs; so does the program's end.
TEST(Ending, ASignalAndTheProgramsEndRequestIt) {
  EXPECT_EQ(InChild([] {
              static std::atomic<int> seen{0};
              if (!plat::WatchTerminationSignals([](int) { seen = plat::EndRequested() ? 1 : 2; })) return 90;
              ::kill(::getpid(), SIGTERM);
              for (int i = 0; i < 1000 && seen == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
              return seen == 1 ? 0 : 91;
            }),
            0);
  EXPECT_EQ(InChild([]() -> int {
              plat::AtProgramEnd([] { ::_exit(plat::EndRequested() ? 0 : 91); });
              std::exit(92);
            }),
            0);
}

}  // namespace
