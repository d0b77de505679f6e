// The status poll against the simulated printer, and its texts.
#include "utility/statuspoll.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/folders.h"
#include "testing/toolmachine.h"

using namespace utility;

namespace {

constexpr char16_t kQueue[] = u"Card Printer";

class RecordingPollHost : public StatusPollHost {
 public:
  bool Closing() override { return closing; }
  bool PrinterReserved() override { return reserved; }
  void WaitJobEnded() override {
    while (reserved && !closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void BeginBusy() override { ++busy; }
  void EndBusy() override { ++ended; }
  void ClearFirstReadDone() override { ++cleared; }
  void ShowStatus(const StatusView& v) override {
    std::lock_guard<std::mutex> lock(mutex);
    views.push_back(v);
  }
  size_t Shown() {
    std::lock_guard<std::mutex> lock(mutex);
    return views.size();
  }
  StatusView Last() {
    std::lock_guard<std::mutex> lock(mutex);
    return views.back();
  }
  std::atomic<bool> closing{false}, reserved{false};
  std::atomic<int> busy{0}, ended{0}, cleared{0};
  std::mutex mutex;
  std::vector<StatusView> views;
};

class StatusPollTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.AddTcpQueue(kQueue));
    InitializeCriticalSection(&lock_);
    BuildTextCatalog(catalog_);
    auto state = machine_.printer().State();
    // Head -1.00 degrees, roller 55.20; main 0x4D000201, no error, detail 0x45000107.
    const uint8_t reply[32] = {0, 0, 0, 0, 0, 0, 0x9C, 0xFF, 0, 0, 0x90, 0x15, 0x4D, 0x00, 0x02, 0x01,
                               0, 0, 0, 0, 0x45, 0, 0, 0, 0x45, 0x00, 0x01, 0x07};
    std::copy(std::begin(reply), std::end(reply), state.statusReply.begin());
    machine_.printer().SetState(state);
    std::filesystem::create_directories(plat::SystemFolder());
    std::ofstream ini(plat::SystemFolder() / "TavrolinStatusStr.ini");
    ini << "[English]\n4D000201=Ready\n45000107=Card jam\n";
  }
  void TearDown() override {
    poll_.reset();
    exchange_.reset();
    DeleteCriticalSection(&lock_);
  }
  StatusPoll& Poll(ToolTimings t = {}) {
    exchange_ = std::make_unique<PrinterExchange>(store_, kQueue, lock_, t);
    exchange_->closing = [this] { return host_.closing.load(); };
    poll_ = std::make_unique<StatusPoll>(host_, *exchange_, catalog_);
    return *poll_;
  }

  sim::ToolMachine machine_;
  CRITICAL_SECTION lock_;
  ParamStore store_;
  TextCatalog catalog_;
  RecordingPollHost host_;
  std::unique_ptr<PrinterExchange> exchange_;
  std::unique_ptr<StatusPoll> poll_;
};

TEST_F(StatusPollTest, ShowsTemperaturesAndTexts) {
  auto& poll = Poll();
  poll.PollOnce();
  ASSERT_EQ(host_.Shown(), 1u);
  const StatusView v = host_.Last();
  EXPECT_EQ(v.headTemperature, u"-1.00");
  EXPECT_EQ(v.rollerTemperature, u"55.20");
  EXPECT_EQ(v.mainText, u"Ready");
  EXPECT_EQ(v.errorText, u"Card jam");  // no error: the detail code
  EXPECT_EQ(host_.cleared, 0);
}

TEST_F(StatusPollTest, CodeTexts) {
  EXPECT_EQ(StatusCodeText(0x4D000201, catalog_), u"Ready");
  EXPECT_EQ(StatusCodeText(0x00000000, catalog_), u"No Printer");
  EXPECT_EQ(StatusCodeText(kBusyStatusCode, catalog_), u"The printer's interface is busy.");
  EXPECT_EQ(StatusCodeText(0x450002, catalog_), u"No support printer present.");
  EXPECT_EQ(StatusCodeText(0x57001234, catalog_), u"");
}

TEST_F(StatusPollTest, BusyPrinterShowsTheBusyCodeAfterAPause) {
  auto& poll = Poll();
  machine_.printer().SetBusy(0);
  for (int i = 0; i < 2; ++i) {
    const auto start = std::chrono::steady_clock::now();
    poll.PollOnce();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(host_.Last().errorText, u"The printer's interface is busy.");
    EXPECT_EQ(host_.Last().mainText, u"No Printer");
  }
  EXPECT_EQ(host_.cleared, 0);
}

// Another command's reply, a reply too short to be the status, and a lost
// printer: the fields empty and the parameters count as unread. Nothing here
// hands the printer back to a job.
TEST_F(StatusPollTest, WrongShortAndLostReplies) {
  auto& poll = Poll();
  machine_.printer().QueueReply({0x1C, 0x72, 0x50, 0x00, 32, 0, 0, 0});
  machine_.printer().QueueReply({0x1C, 0x41, 0x50, 0x00, 8, 0, 0, 0, 1, 2});
  poll.PollOnce();
  EXPECT_EQ(host_.Last().mainText, u"No Printer");
  EXPECT_EQ(host_.Last().headTemperature, u"0.00");
  poll.PollOnce();
  EXPECT_EQ(host_.Last().mainText, u"No Printer");
  machine_.printer().Stop();  // the port does not open: only the fields empty
  poll.PollOnce();
  EXPECT_EQ(host_.cleared, 2);
  EXPECT_EQ(poll.Reply(), (std::array<uint8_t, 32>{}));
}

TEST_F(StatusPollTest, RunPollsOnRequestAndWaitsForJobs) {
  auto& poll = Poll();
  host_.reserved = true;
  std::thread runner([&] { poll.Run(); });
  poll.Wake();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(host_.Shown(), 0u);  // a job holds the printer: nothing sent
  EXPECT_EQ(machine_.printer().Frames().size(), 0u);
  host_.reserved = false;
  for (int i = 0; i < 2000 && host_.Shown() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  poll.Wake();
  for (int i = 0; i < 2000 && host_.Shown() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  host_.closing = true;
  poll.Wake();
  runner.join();
  EXPECT_GE(host_.Shown(), 2u);
  EXPECT_EQ(host_.busy.load(), host_.ended.load());
}

// A requested poll counts as busy from the request itself, so a wait for
// the dialog's operations right after it sees the poll even before the
// poll's thread runs; requests that pile up count once, and a request while
// the dialog closes not at all.
TEST_F(StatusPollTest, ARequestIsBusyFromTheRequestUntilItsPollEnds) {
  auto& poll = Poll();
  poll.Wake();
  poll.Wake();
  EXPECT_EQ(host_.busy.load(), 1);
  EXPECT_EQ(host_.ended.load(), 0);
  std::thread runner([&] { poll.Run(); });
  for (int i = 0; i < 2000 && host_.ended == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(host_.ended.load(), 1);
  EXPECT_GE(host_.Shown(), 1u);
  host_.closing = true;
  poll.Wake();
  runner.join();
  EXPECT_EQ(host_.busy.load(), 1);
  EXPECT_EQ(host_.ended.load(), 1);
}

}  // namespace
