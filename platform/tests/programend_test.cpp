// The program's end: no thread the platform started touches the program's
// statics once main has returned, whenever a signal comes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/tests/child_process.h"

namespace {

const std::string kChild = std::string(V350_TEST_DIR) + "/exit_child";

// Runs the child for runUs microseconds and sends SIGTERM after delayUs, or
// (delayUs < 0) as soon as it says it is ending.
int RunWithSignal(const char* mode, int runUs, int delayUs, std::string* err) {
  testsupport::Child child({kChild, mode, std::to_string(runUs)});
  if (!child.started()) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child.Out().find(delayUs < 0 ? "ending" : "ready") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  if (delayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  ::kill(child.Pid(), SIGTERM);
  const int code = child.Wait();
  *err = child.Err();
  return code;
}

TEST(ProgramEnd, ASignalAtAnyPointOfARunOrItsEndFindsNoStateGone) {
  struct Case {
    const char* mode;
    int delayUs;  // < 0: once the child is ending
    int runs;
  };
  const Case cases[] = {
      {"signal", 0, 1},     {"signal", 10000, 1}, {"signal", 19500, 1}, {"signal", 25000, 1},
      {"signal", -1, 5},    {"worker", 10000, 1}, {"worker", -1, 2},
  };
  for (const Case& c : cases)
    for (int run = 0; run < c.runs; ++run) {
      std::string err;
      // The child's own status, however the signal fell.
      EXPECT_EQ(RunWithSignal(c.mode, 20000, c.delayUs, &err), 3)
          << c.mode << " signal after " << c.delayUs << " us, run " << run << ": " << err;
    }
}

TEST(ProgramEnd, AWorkerStillRunningEndsTheProcessWithItsStatus) {
  testsupport::Child child({kChild, "worker", "1000"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(), 3) << child.Err();
  EXPECT_NE(child.Out().find("ending"), std::string::npos);
}

}  // namespace
