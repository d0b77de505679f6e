// The job's reservation and the tool's own operations, kept apart.
#include "utility/PrinterGate.h"

#include <gtest/gtest.h>

#include <atomic>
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
  std::vector<bool> changes_;
  PrinterGate gate_{lock_, [this](bool on) { changes_.push_back(on); }};
};

// An operation that ends while a job holds the printer leaves the controls
// off; a job that ends while an operation runs leaves them off too.
TEST_F(GateTest, ControlsComeBackOnlyWhenNeitherHoldsThePrinter) {
  gate_.BeginOperation();
  gate_.Reserve();
  gate_.EndOperation();
  EXPECT_EQ(changes_, (std::vector<bool>{false}));
  gate_.BeginOperation();
  gate_.Release();
  EXPECT_EQ(changes_, (std::vector<bool>{false}));
  gate_.BeginOperation();
  gate_.EndOperation();
  EXPECT_EQ(changes_, (std::vector<bool>{false}));
  gate_.EndOperation();
  EXPECT_EQ(changes_, (std::vector<bool>{false, true}));
  EXPECT_FALSE(gate_.Reserved());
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
