// The workers against the simulated printer, with a recording dialog.
#include "utility/ParamWorkers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "testing/toolmachine.h"

using namespace utility;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char16_t kQueue[] = u"Card Printer";

// Stands in for the dialog. It counts operations, list fills and clears, keeps each box's text,
// and answers every box with answer. The flags are atomic because worker threads and probe threads
// read them.
class RecordingWorkerHost : public WorkerHost {
 public:
  bool Closing() override { return closing; }
  bool PrinterReserved() override { return reserved; }
  void WaitJobEnded() override {
    while (reserved && !closing) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  void BeginOperation() override { ++running; }
  void EndOperation() override { --running; }
  // Critical sections are re-entrant for their owner, so the lock is tried from a new thread. Each
  // box overwrites heldDuringBox, so the flag reports only the last box.
  int Box(const char16_t* text, const char16_t*, UINT) override {
    // No box while the printer lock is held: another thread must get it.
    std::thread probe([&] {
      heldDuringBox = !TryEnterCriticalSection(lock);
      if (!heldDuringBox) LeaveCriticalSection(lock);
    });
    probe.join();
    std::lock_guard<std::mutex> guard(mutex);
    boxes.push_back(text);
    return answer;
  }
  uint64_t AllBlocksMask() override { return allMask; }
  uint64_t GroupReadMask() override { return groupMask; }
  uint64_t GroupWriteMask() override { return groupMask; }
  void FillList() override { ++fills; }
  bool CollectList() override { return collectOk; }
  void ClearImportedConfig() override { ++cleared; }
  void ShowCustomerText(const CustomerTextRecord& r) override { customer = r; }

  CRITICAL_SECTION* lock = nullptr;
  std::atomic<bool> closing{false}, reserved{false}, heldDuringBox{false};
  std::atomic<int> running{0}, fills{0}, cleared{0};
  // Four bits, so a first read sends four frames.
  uint64_t allMask = kBit5000 | kBit5001 | kBit4700 | kBitModelId;
  uint64_t groupMask = kBit4700;
  bool collectOk = true;
  int answer = IDOK;
  std::mutex mutex;
  std::vector<std::u16string> boxes;
  CustomerTextRecord customer{};
};

class WorkersTest : public testing::Test {
 protected:
  // Each test gets a fresh TCP queue, printer state and exchange. The host's lock points at the
  // same critical section the exchange locks, so Box can probe it.
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.AddTcpQueue(kQueue));
    machine_.printer().SetState(sim::UtilityPrinterState());
    machine_.printer().SetRestartVanishMs(1000);
    InitializeCriticalSection(&lock_);
    host_.lock = &lock_;
    ToolTimings t;
    t.restartFirstWaitMs = 300;  // the printer is away 1000 ms
    t.restartRetryMs = 300;
    exchange_ = std::make_unique<PrinterExchange>(store_, kQueue, lock_, t);
    workers_ = std::make_unique<ParamWorkers>(host_, *exchange_);
  }
  // Destroyed in the reverse order of creation: the workers use the exchange, and the exchange
  // uses lock_.
  void TearDown() override {
    workers_.reset();
    exchange_.reset();
    DeleteCriticalSection(&lock_);
  }
  // Keeps only command-channel frames; UDP frames are left out.
  std::vector<Bytes> Sent() {
    std::vector<Bytes> out;
    for (const auto& f : machine_.printer().Frames())
      if (f.transport != "udp") out.push_back(f.bytes);
    return out;
  }

  sim::ToolMachine machine_;
  CRITICAL_SECTION lock_;
  ParamStore store_;
  RecordingWorkerHost host_;
  std::unique_ptr<PrinterExchange> exchange_;
  std::unique_ptr<ParamWorkers> workers_;
};

// A first read takes all four entries in allMask and fills the list once. Later reads take the
// group plus whatever failed before.
TEST_F(WorkersTest, FirstReadTakesEverythingLaterReadsTheGroupAndWhatFailed) {
  workers_->ReadParams();
  EXPECT_TRUE(store_.firstReadDone);
  EXPECT_TRUE(workers_->allBlocksRead);
  EXPECT_EQ(Sent().size(), 4u);
  EXPECT_EQ(host_.fills, 1);
  EXPECT_EQ(WaitForSingleObject(workers_->readDone, 0), WAIT_OBJECT_0);
  machine_.printer().ClearFrames();
  // Four bytes are shorter than any block reply, so the 5000 entry fails.
  machine_.printer().QueueReply({0x1C, 0x72, 0x43, 0x00});  // 5000 fails
  store_.failedBlockMask = 0;
  host_.groupMask = kBit5000;
  workers_->ReadParams();
  EXPECT_EQ(store_.failedBlockMask, kBit5000);
  machine_.printer().ClearFrames();
  host_.groupMask = kBit4700;
  workers_->ReadParams();
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);  // the group and the entry that failed
  // Byte 2 is the block id's high byte: the failed 5000 entry goes out before the group's 4700.
  EXPECT_EQ(sent[0][2], 0x50);
  EXPECT_EQ(store_.failedBlockMask, 0u);
  // Every BeginOperation was matched by an EndOperation.
  EXPECT_EQ(host_.running, 0);
}

TEST_F(WorkersTest, FailedReadsShowTheirBoxOutsideTheLock) {
  // The printer answers busy, and later the stopped printer gives the connection box. Both boxes
  // appear while the lock is free.
  machine_.printer().SetBusy(2);
  workers_->ReadParams();
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], u"The printer's interface is busy.");
  EXPECT_FALSE(host_.heldDuringBox);
  EXPECT_FALSE(store_.firstReadDone);
  EXPECT_FALSE(workers_->allBlocksRead);
  machine_.printer().SetBusy(-1);
  machine_.printer().Stop();
  workers_->ReadParams();
  EXPECT_EQ(host_.boxes.back(),
            u"The connection is interrupted. Check the cable and printer, then try again later. ");
  EXPECT_FALSE(host_.heldDuringBox);
}

TEST_F(WorkersTest, WriteSendsTheGroupThenReadsBack) {
  workers_->ReadParams();
  store_.Block(0x4700)[3] = 0x42;
  machine_.printer().ClearFrames();
  workers_->WriteParams();
  EXPECT_TRUE(workers_->writeDone);
  EXPECT_EQ(host_.cleared, 1);
  EXPECT_EQ(machine_.printer().State().blocks.at(0x4700)[3], 0x42);
  const auto sent = Sent();
  ASSERT_EQ(sent.size(), 2u);  // the write, then the group read
  // Byte 1 tells a write (0x77) from a read (0x72).
  EXPECT_EQ(sent[0][1], 0x77);
  EXPECT_EQ(sent[1][1], 0x72);
  // A refused value sends nothing.
  machine_.printer().ClearFrames();
  // When CollectList refuses, the write stops before any frame is sent.
  host_.collectOk = false;
  workers_->WriteParams();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(workers_->writeDone);
}

// A job that ended while the write waited for it cleared the read: the
// write says so, outside the lock, and sends nothing.
TEST_F(WorkersTest, AWriteAfterAJobClearedTheReadSaysSoAndSendsNothing) {
  workers_->ReadParams();
  store_.Block(0x4700)[3] = 0x42;
  // Clears the read, as a finished job would.
  store_.firstReadDone = false;
  machine_.printer().ClearFrames();
  host_.boxes.clear();
  workers_->WriteParams();
  EXPECT_TRUE(Sent().empty());
  EXPECT_FALSE(workers_->writeDone);
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0], u"Read the printer's parameters first, then try again.");
  EXPECT_FALSE(host_.heldDuringBox);
}

TEST_F(WorkersTest, FactoryWarningCancelSendsNothingAndIsAskedOutsideTheLock) {
  workers_->ReadParams();
  machine_.printer().ClearFrames();
  workers_->factoryMenuSelected = true;
  host_.answer = IDCANCEL;
  workers_->WriteParams();
  ASSERT_EQ(host_.boxes.size(), 1u);
  // The warning names "Factory EDS"; with IDCANCEL, the write ends there.
  EXPECT_NE(host_.boxes[0].find(u"\"Factory EDS\""), std::u16string::npos);
  EXPECT_FALSE(host_.heldDuringBox);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(WorkersTest, ImportedMaskIsWrittenWithItsRestart) {
  workers_->ReadParams();
  store_.configImported = true;
  // The imported mask asks for 5000 and a restart.
  store_.importWriteMask = kBit5000 | kBitRestart;
  machine_.printer().ClearFrames();
  workers_->WriteParams();
  EXPECT_EQ(store_.importWriteMask, 0u);
  // The restart was waited out, so it is no longer pending, and the import mask is spent.
  EXPECT_FALSE(exchange_->restartPending);
  const auto sent = Sent();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0][1], 0x77);
  // The third frame is the restart command, the same three bytes the block transfer sends after a
  // write.
  EXPECT_EQ(sent[2], (Bytes{0x1D, 0x01, 0x30}));
  EXPECT_TRUE(store_.firstReadDone);
}

TEST_F(WorkersTest, RestoreAndClearRunInPrinterModeAndReadBack) {
  workers_->ReadParams();
  auto state = machine_.printer().State();
  state.blocks[0x4700] = Bytes(32, 9);
  state.blocks[0x4D02] = Bytes(32, 9);
  machine_.printer().SetState(state);
  workers_->RestorePrinter();  // user mode: the user blocks
  state = machine_.printer().State();
  EXPECT_EQ(state.blocks.count(0x4700), 0u);
  // User mode removed 0x4700 but kept 0x4D02; service mode then removes every block.
  EXPECT_EQ(state.blocks.count(0x4D02), 1u);
  workers_->serviceMode = true;
  workers_->RestorePrinter();
  EXPECT_TRUE(machine_.printer().State().blocks.empty());
  workers_->ClearCleanInfo();
  // Clearing the clean info leaves 72 zero bytes.
  EXPECT_EQ(machine_.printer().State().cleanRecords, Bytes(72, 0));
  std::vector<Bytes> commands;
  for (const Bytes& f : Sent())
    if (f.size() == 3 && f[1] == 0x02) commands.push_back(f);
  // One command per call, in call order: user restore, service restore, then clear.
  EXPECT_EQ(commands, (std::vector<Bytes>{{0x1D, 0x02, 0x40}, {0x1D, 0x02, 0x45}, {0x1D, 0x02, 0x52}}));
  EXPECT_TRUE(host_.boxes.empty());
  EXPECT_TRUE(store_.firstReadDone);
}

// Timings and discovery are cut so that WaitPrinterBack gives up after two retries. The one box
// says the interface config changed, and the read is cleared.
TEST_F(WorkersTest, RestoreOfAPrinterThatDoesNotComeBack) {
  ToolTimings t;
  t.restartFirstWaitMs = 100;
  t.restartRetryMs = 100;
  t.restartRetries = 2;
  machine_.link().discoveryTotalMs = 300;
  machine_.link().discoveryQuietMs = 100;
  machine_.link().udpReceiveMs = 100;
  machine_.ApplyLink();
  PrinterExchange x(store_, kQueue, lock_, t);
  ParamWorkers workers(host_, x);
  // Answers the restore command, so the worker goes on to wait for the printer.
  machine_.printer().QueueReply({0x1D, 0x02, 0x40});
  std::thread away([&] {
    // The printer goes once the command is answered.
    for (int i = 0; i < 2000 && machine_.printer().Frames().size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    machine_.printer().Vanish(60000);
  });
  workers.RestorePrinter();
  away.join();
  ASSERT_EQ(host_.boxes.size(), 1u);
  EXPECT_EQ(host_.boxes[0].rfind(u"The printer's interface config is changed", 0), 0u);
  EXPECT_FALSE(store_.firstReadDone);
}

TEST_F(WorkersTest, CustomerTextWriteRestartsAndReadsBackWhole) {
  CustomerTextRecord record{};
  record[0] = 1;
  record[1] = 2;
  const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";  // 26: written whole
  std::copy(text.begin(), text.end(), record.begin() + 2);
  workers_->WriteCustomerText(record);
  EXPECT_EQ(machine_.printer().State().customer, Bytes(record.begin(), record.end()));
  const auto sent = Sent();
  ASSERT_GE(sent.size(), 3u);
  // The first frame carries the record; the third is the restart.
  EXPECT_EQ(sent[0].size(), 33u);
  EXPECT_EQ(sent[2], (Bytes{0x1D, 0x01, 0x30}));
  workers_->ReadCustomerText();
  EXPECT_EQ(host_.customer, record);
  // CustomerText takes the letters after the two leading bytes.
  EXPECT_EQ(CustomerText(host_.customer), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// A short reply is a failed read that hides the rows; a good read later
// shows them again.
TEST_F(WorkersTest, CustomerTextFailuresAreRetried) {
  // Six bytes in all, too short for the record, so the read fails and the host keeps an empty
  // record.
  machine_.printer().QueueReply({0x1D, 0x52, 0x74, 28, 0, 1});
  workers_->ReadCustomerText();
  EXPECT_EQ(store_.failedBlockMask, kBitCustomerText);
  EXPECT_EQ(host_.customer, CustomerTextRecord{});
  // With nothing queued, the simulator's normal reply succeeds and clears the failed bit.
  workers_->ReadCustomerText();
  EXPECT_EQ(store_.failedBlockMask, 0u);
}

TEST_F(WorkersTest, NothingIsSentWhileAJobHoldsThePrinter) {
  host_.reserved = true;
  // The reader blocks in WaitJobEnded, which polls every 5 ms, until the reservation ends.
  std::thread reader([&] { workers_->ReadParams(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Sent().empty());
  host_.reserved = false;
  reader.join();
  // Once the reservation is released, the first read's four frames go out.
  EXPECT_EQ(Sent().size(), 4u);
}

}  // namespace
