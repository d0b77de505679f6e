// The job's reservation and the tool's own operations, kept apart.
#include "utility/PrinterGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles.h"

using namespace utility;

namespace {

class GateTest : public testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&lock_); }
  void TearDown() override { DeleteCriticalSection(&lock_); }
  CRITICAL_SECTION lock_;
  // "J" a job holds the printer, "B" an operation runs, "-" neither.
  std::vector<std::string> shown_;
  PrinterGate gate_{lock_, [this](bool reserved, bool busy) {
                      shown_.push_back(std::string(reserved ? "J" : "") + (busy ? "B" : "") +
                                       (reserved || busy ? "" : "-"));
                    }};
};

// Every change of either holder is shown, so whichever ends last leaves the
// controls of the state that remains: a job that starts during an operation
// and outlives it, and an operation that outlives a job.
TEST_F(GateTest, EachChangeShowsTheStateThatRemains) {
  gate_.BeginOperation();
  gate_.Reserve();
  gate_.EndOperation();
  EXPECT_EQ(shown_, (std::vector<std::string>{"B", "JB", "J"}));
  gate_.BeginOperation();
  gate_.Release();
  gate_.BeginOperation();
  gate_.EndOperation();
  EXPECT_EQ(shown_, (std::vector<std::string>{"B", "JB", "J", "JB", "B"}));
  gate_.EndOperation();
  EXPECT_EQ(shown_.back(), "-");
  EXPECT_FALSE(gate_.Reserved());
  gate_.Refresh();
  EXPECT_EQ(shown_.size(), 7u);
  EXPECT_EQ(shown_.back(), "-");
}

// The reservation waits for a running exchange, and only then resets the
// job-ended event, so that a worker which checks it after the exchange
// waits for this job.
TEST_F(GateTest, ReserveWaitsForTheExchangeThenResetsTheJobEvent) {
  EnterCriticalSection(&lock_);
  std::atomic<bool> reserved{false};
  std::thread pipe([&] {
    gate_.Reserve();
    reserved = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(reserved);
  EXPECT_EQ(WaitForSingleObject(gate_.jobEnded(), 0), WAIT_OBJECT_0);
  LeaveCriticalSection(&lock_);
  pipe.join();
  EXPECT_EQ(WaitForSingleObject(gate_.jobEnded(), 0), WAIT_TIMEOUT);
  std::atomic<bool> stop{false};
  std::thread worker([&] { EXPECT_TRUE(gate_.WaitJobEnded([&] { return stop.load(); }, 10)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate_.Release();
  worker.join();
  gate_.Reserve();
  stop = true;
  EXPECT_FALSE(gate_.WaitJobEnded([&] { return stop.load(); }, 10));
}

}  // namespace
