// Block transfer against the simulated printer, and the reply parsers.
#include "utility/blocktransfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "printerlink/settings.h"
#include "testing/toolmachine.h"

using namespace utility;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr char16_t kQueue[] = u"Card Printer";

// An 8-byte read-reply head (id high byte at 2, low byte at 3, the size's low byte at 4), followed
// by size copies of fill. For example, (0x5000, 32, 7) gives 40 bytes.
Bytes BlockReply(uint16_t id, size_t size, uint8_t fill) {
  Bytes r{0x1C, 0x72, uint8_t(id >> 8), uint8_t(id), uint8_t(size), 0, 0, 0};
  r.insert(r.end(), size, fill);
  return r;
}

// Frames the printer received over its command channel; waits (bounded)
// for at least `least` of them, as the last may still be on the way.
std::vector<Bytes> Sent(sim::SimPrinter& printer, size_t least = 0) {
  std::vector<Bytes> out;
  // Up to 1000 tries 10 ms apart, about 10 s in all; with least at 0, the first pass returns.
  for (int i = 0; i < 1000; ++i) {
    out.clear();
    for (const auto& f : printer.Frames())
      if (f.transport != "udp") out.push_back(f.bytes);
    if (out.size() >= least) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

// Drops the last n bytes; n must not exceed the size.
Bytes Cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

// Each row pairs one entry's reply with whether KeepEntryReply keeps it. Short replies, wrong
// sizes and wrong contents fail, while some entries clamp a declared length to the bytes that
// arrived.
TEST(EntryReplyTest, EveryByteReadMustHaveArrived) {
  struct Case {
    uint64_t bit;
    Bytes reply;
    bool kept;
  };
  // For performance, length 6 at bytes 3-4 puts six bytes at 5-10, so 10 bytes fail and 11 are
  // kept. The 5003 entry needs 72 bytes in all, so 62 data bytes (70 in all) fail.
  const Case cases[] = {
      {kBit5000, BlockReply(0x5000, 32, 7), true},
      {kBit5000, Cut(BlockReply(0x5000, 32, 7), 1), false},
      {kBit5003, BlockReply(0x5003, 62, 7), false},  // 70 bytes
      {kBit5003, BlockReply(0x5003, 64, 7), true},
      {kBit4701, BlockReply(0x4701, 32, 'B'), false},
      {kBit4D05, BlockReply(0x4D05, 32, 'P'), true},
      {kBit4D05, BlockReply(0x4D05, 32, 'X'), false},
      {kBitPerformance, {0x1D, 0x52, 0x85, 6, 0, 1, 2, 3, 4, 5}, false},
      {kBitPerformance, {0x1D, 0x52, 0x85, 6, 0, 1, 2, 3, 4, 5, 6}, true},
      {kBitModelId, {0x1C, 0x72, 0x81, 0x00, 0x05}, false},
      {kBitModelId, {0x1C, 0x72, 0x81, 0x00, 0x30, 0x00, 'V'}, true},  // clamped to what came
      {kBitDeviceConfig, {0x1D, 0x52, 0x83, 0xFF}, false},
      {kBitDeviceConfig, {0x1D, 0x52, 0x83, 0xF0, 0xFF, 1}, true},  // negative: nothing
      {kBitCleanRecords, {0x1D, 0x52, 0x88, 0xFF, 0x7F, 9, 9}, true},
      {kBitHeadSerial, {0x1D, 0x52, 0x09}, true},
  };
  for (const Case& c : cases) {
    ParamStore store;
    TransferCopies copies;
    // A fresh store and copies for each row, so no row sees another row's data.
    EXPECT_EQ(KeepEntryReply(*FindTransferEntry(c.bit), c.reply.data(), c.reply.size(), store, copies), c.kept)
        << std::hex << c.bit << " " << std::dec << c.reply.size();
  }
  ParamStore store;
  TransferCopies copies;
  const Bytes model{0x1C, 0x72, 0x81, 0x00, 0x30, 0x00, 'V'};
  KeepEntryReply(*FindTransferEntry(kBitModelId), model.data(), model.size(), store, copies);
  // Model id: only the 'V' that arrived, then a terminating zero.
  EXPECT_EQ(store.modelId, (Bytes{'V', 0}));
  const Bytes clean{0x1D, 0x52, 0x88, 0xFF, 0x7F, 9, 9};
  KeepEntryReply(*FindTransferEntry(kBitCleanRecords), clean.data(), clean.size(), store, copies);
  EXPECT_EQ(store.cleanRecords[1], 9);
  // Only two clean bytes arrived for a length of 0x7FFF: index 1 holds the second, and index 2
  // stays zero.
  EXPECT_EQ(store.cleanRecords[2], 0);
}

TEST(EntryReplyTest, MultiPartTargetAndPayload) {
  const Bytes reply{0x1D, 0x03, 0x07, 0x00, 0x00, 0x04, 'V', '1', ';', '2'};
  EXPECT_EQ(VersionReplyTarget(reply.data(), reply.size()), 8u);
  ParamStore store;
  KeepVersionReply(reply.data(), reply.size(), store);
  EXPECT_EQ(store.mainVersion, "V1;2");
  KeepVersionReply(reply.data(), 8, store);  // stops at 4 + P: only what arrived after byte 6
  EXPECT_EQ(store.mainVersion, "V1");
  const Bytes tooLong{0x1D, 0x03, 0x07, 0x00, 0x00, 59};
  // A length of 59 is refused with target 0, as is a reply cut off before its length byte at 5.
  EXPECT_EQ(VersionReplyTarget(tooLong.data(), tooLong.size()), 0u);
  EXPECT_EQ(VersionReplyTarget(reply.data(), 5), 0u);
}

// Each test gets a TCP queue and the utility printer's state. Exchange replaces any earlier
// exchange with one built on the given timings.
class TransferTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.AddTcpQueue(kQueue));
    machine_.printer().SetState(sim::UtilityPrinterState());
    InitializeCriticalSection(&lock_);
  }
  void TearDown() override { DeleteCriticalSection(&lock_); }
  PrinterExchange& Exchange(ToolTimings t = {}) {
    exchange_ = std::make_unique<PrinterExchange>(store_, kQueue, lock_, t);
    return *exchange_;
  }
  sim::ToolMachine machine_;
  ParamStore store_;
  CRITICAL_SECTION lock_;
  std::unique_ptr<PrinterExchange> exchange_;
};

TEST_F(TransferTest, ReadsInTableOrderAndKeepsEveryKind) {
  auto& x = Exchange();
  // Bits given in any order go out in table order, 5000 then 5001 then 5002; byte 3 is the id's
  // low byte.
  ASSERT_EQ(x.TransferBlocks(0, kBit5002 | kBit5000 | kBit5001, 0), 1);
  auto sent = Sent(machine_.printer());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], (Bytes{0x1C, 0x72, 0x50, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(sent[1][3], 0x01);
  EXPECT_EQ(sent[2][3], 0x02);
  EXPECT_TRUE(store_.HoldsData(kBit5002 | kBit5000 | kBit5001));
  // Every other kind of entry in one read.
  const uint64_t kinds = kBit4701 | kBit4D05 | kBitHeadSerial | kBitPrinterSerial | kBitMainVersion |
                         kBitPerformance | kBitModelId | kBitCleanRecords | kBitStatusBlock | 0x20000;
  // Replies arrive in three parts 50 ms apart: each is taken whole by its own
  // length.
  machine_.printer().SetReplySegments(3, 50);
  ASSERT_EQ(x.TransferBlocks(0, kinds, 0), 1);
  // No entry failed, although each reply came in three pieces.
  EXPECT_EQ(store_.failedBlockMask, 0u);
  EXPECT_EQ(store_.mainVersion, "V350;V1.02.07;2026-11-30;");
  EXPECT_EQ(std::string(store_.modelId.begin(), store_.modelId.end() - 1), "VARNEL V350");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store_.printerSerial.data())), "V350P00012345678");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(store_.headSerial.data())), "TH-9988776655443");
  EXPECT_EQ(store_.CleanCount(), 3u);
  EXPECT_EQ(store_.devicePerformance[5], 6);
  EXPECT_EQ(store_.ribbonType, 3);
  EXPECT_EQ(store_.laminatorCode, 3);
  EXPECT_EQ(store_.Block(0x4701)[0], 'B');
}

TEST_F(TransferTest, FailedEntriesAreMarkedRetriedAndClearedWhenGood) {
  auto& x = Exchange();
  // 70 bytes, where 5003 needs 72, fail 5003; the next queued reply, another command's, fails
  // 5004.
  machine_.printer().QueueReply(BlockReply(0x5003, 62, 7));  // 70 bytes
  machine_.printer().QueueReply({0x1C, 0x72, 0x40, 0x00});   // another command's reply
  ASSERT_EQ(x.TransferBlocks(0, kBit5003 | kBit5004 | kBit4900, 0), 1);
  // The transfer still returns 1: failed entries are marked, not fatal.
  EXPECT_EQ(store_.failedBlockMask, kBit5003 | kBit5004);
  EXPECT_TRUE(store_.HoldsData(kBit4900));
  EXPECT_FALSE(store_.HoldsData(kBit5003));
  // The mismatch reopened the port: 4900 went out on a new connection.
  const auto frames = machine_.printer().Frames();
  EXPECT_EQ(frames.back().connection, frames.front().connection + 1);
  // A retry of only the failed entries clears them.
  ASSERT_EQ(x.TransferBlocks(0, kBit5003 | kBit5004, 0), 1);
  EXPECT_EQ(store_.failedBlockMask, 0u);
}

TEST_F(TransferTest, BusyEndsTheTransfer) {
  auto& x = Exchange();
  machine_.printer().SetBusy(3);
  // Busy returns 0 and stops before 5003: the third frame, 5002, is the last one sent.
  EXPECT_EQ(x.TransferBlocks(0, kBit5000 | kBit5001 | kBit5002 | kBit5003, 0), 0);
  const auto sent = Sent(machine_.printer());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2][3], 0x02);
}

TEST_F(TransferTest, WritesOnlyWhatWasReadAndComparesTheStatusRequest) {
  auto& x = Exchange();
  ASSERT_EQ(x.TransferBlocks(0, kBit4700, 0), 1);
  store_.Block(0x4700)[0] = 0x5A;
  store_.Block(0x4300)[0] = 0x77;  // never read: not written
  machine_.printer().ClearFrames();
  // Direction 1 writes. 4700 is the only block here that was read, so it is the only block frame
  // sent, followed by the status request.
  ASSERT_EQ(x.TransferBlocks(1, kBit4F00 | 0x20000 | kBit4700 | kBit4300, 500), 1);
  const auto sent = Sent(machine_.printer());
  ASSERT_EQ(sent.size(), 2u);
  // The write head: 0x77 and the id, with the size 32 at byte 4.
  EXPECT_EQ(Bytes(sent[0].begin(), sent[0].begin() + 8), (Bytes{0x1C, 0x77, 0x47, 0x00, 32, 0, 0, 0}));
  EXPECT_EQ(sent[1], (Bytes{0x1C, 0x41, 0x50, 0x00, 0, 0, 0, 0}));
  EXPECT_EQ(machine_.printer().State().blocks.at(0x4700)[0], 0x5A);
  // The printer never received 0x4300.
  EXPECT_EQ(machine_.printer().State().blocks.count(0x4300), 0u);
}

TEST_F(TransferTest, RestartAfterAWriteAndTheWaitForThePrinter) {
  ToolTimings t;
  t.restartFirstWaitMs = 200;  // the printer is away 2000 ms
  t.restartRetryMs = 300;
  auto& x = Exchange(t);
  ASSERT_EQ(x.TransferBlocks(0, kBit5000, 0), 1);
  machine_.printer().ClearFrames();
  x.escIRequested = true;
  // kBitRestart makes the write end with the restart command and leaves restartPending set.
  ASSERT_EQ(x.TransferBlocks(1, kBit5000 | kBitRestart, 500), 1);
  EXPECT_TRUE(x.restartPending);
  EXPECT_TRUE(x.escIRequested);  // stays pending while the restart is
  const auto sent = Sent(machine_.printer(), 3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].back(), 0x01);  // mode 1
  EXPECT_EQ(sent[2], (Bytes{0x1D, 0x01, 0x30}));
  // The printer is away 2000 ms; WaitPrinterBack returns 1 once it answers again.
  EXPECT_EQ(x.WaitPrinterBack(), 1);
  // A printer that stays away (its module's silence cut short).
  machine_.printer().Vanish(60000);
  machine_.link().discoveryTotalMs = 300;
  machine_.link().discoveryQuietMs = 100;
  machine_.link().udpReceiveMs = 100;
  machine_.ApplyLink();
  t.restartRetries = 2;
  // With two retries and shortened discovery against a printer that is away 60 s, WaitPrinterBack
  // gives 0.
  EXPECT_EQ(Exchange(t).WaitPrinterBack(), 0);
}

TEST_F(TransferTest, InterfaceWriteRestartsAtOnce) {
  auto& x = Exchange();
  ASSERT_EQ(x.TransferBlocks(0, kBitHeadSerial | kBit5000, 0), 1);
  store_.headSerial[0] = 'X';
  store_.headSerialChanged = true;
  machine_.printer().ClearFrames();
  // 4D04 was never read, so only 5000 and the changed head serial are sent. The serial write
  // clears headSerialChanged and leaves restartPending set.
  ASSERT_EQ(x.TransferBlocks(1, kBit5000 | kBitHeadSerial | kBit4D04, 500), 1);
  EXPECT_TRUE(x.restartPending);
  EXPECT_FALSE(store_.headSerialChanged);
  const auto sent = Sent(machine_.printer(), 2);
  ASSERT_EQ(sent.size(), 2u);  // 4D04 is not sent
  // The serial frame: 0x1D 0x57 0x06, then 17 at byte 3, then the serial starting with the changed
  // 'X'.
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 6), (Bytes{0x1D, 0x57, 0x06, 17, 0, 'X'}));
}

// Replies laid out as their readers allow but as a guess at the printer's
// layout would not expect, at the default settings: each transfer ends
// without waiting out a reply time, and every entry keeps what its reader
// takes.
TEST_F(TransferTest, RepliesLaidOutAsTheirReadersAllowAreTakenAtOnce) {
  // Replies shaped as their readers allow; each case's rule answers any frame that starts with its
  // prefix.
  const Bytes mode0 = {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0x00};
  const Bytes serial = {'T', 'H', '-', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '1', '6'};
  Bytes serialReply = {0x1D, 0x52, 0x09, 0x05, 0, 0};  // no length at 4-5
  serialReply.insert(serialReply.end(), serial.begin(), serial.end());
  const struct {
    const char* what;
    Bytes prefix, reply;
    size_t tailAt;  // the reply's bytes from here come 50 ms later
    int direction;
    uint64_t mask;
    std::function<void(const ParamStore&)> check;
  } cases[] = {
      {"model id n = -1", {0x1C, 0x72, 0x81}, {0x1C, 0x72, 0x81, 0x00, 0xFF, 0xFF}, 0, 0, kBitModelId,
       [](const ParamStore& s) { EXPECT_TRUE(s.modelId.empty()); }},
      {"head serial without a length", {0x1D, 0x52, 0x09, 0x05}, serialReply, 0, 0, kBitHeadSerial,
       [&](const ParamStore& s) { EXPECT_EQ(Bytes(s.headSerial.begin(), s.headSerial.begin() + 16), serial); }},
      {"mode 0 answered with one byte", mode0, {0x1D}, 0, 0, kBitMainVersion,
       [](const ParamStore& s) { EXPECT_EQ(s.mainVersion, "V350;V1.02.07;2026-11-30;"); }},
      {"mode 0's last bytes late", mode0, {0x1D, 0x1A, 0x1B}, 1, 0, kBitMainVersion,
       [](const ParamStore& s) { EXPECT_EQ(s.mainVersion, "V350;V1.02.07;2026-11-30;"); }},
      {"a block write answered by a head alone", {0x1C, 0x77, 0x47}, {0x1C, 0x77, 0x47, 0x00, 32, 0, 0, 0}, 0, 1,
       kBit4700, [](const ParamStore&) {}},
  };
  // One TCP reply time from the link settings: a transfer that waited one out would take at least
  // this long.
  const auto replyTime = std::chrono::milliseconds(printerlink::CurrentLinkSettings().tcpReplyMs);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ParamStore store;
    // A fresh store and exchange for each case, on default timings.
    PrinterExchange x(store, kQueue, lock_);
    if (c.direction == 1) {
      ASSERT_EQ(x.TransferBlocks(0, c.mask, 0), 1);  // a write sends only what was read
    }
    sim::FrameRule rule;
    rule.prefix = c.prefix;
    rule.action = sim::FrameRule::Action::Reply;
    rule.reply = c.reply;
    rule.tailAt = c.tailAt;
    rule.tailGapMs = 50;
    machine_.printer().AddFrameRule(rule);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(x.TransferBlocks(c.direction, c.mask, c.direction == 1 ? 500 : 0), 1);
    // Finishing within one reply time shows that no entry waited for a reply timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, replyTime);
    EXPECT_EQ(store.failedBlockMask, 0u);
    c.check(store);
    // The rules are cleared, so the next case's prefix rule is the only one.
    machine_.printer().ClearFrameRules();
  }
}

// A printer that never stops sending fails each entry at once instead of
// holding the transfer for a reply time an entry.
TEST_F(TransferTest, APrinterThatNeverStopsSendingFailsEachEntryAtOnce) {
  auto& x = Exchange();
  // Flood keeps the printer sending: every entry fails, but the transfer still returns 1 within
  // one reply time.
  machine_.printer().SetFlood(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(x.TransferBlocks(0, kBit5000 | kBit5001 | kBit5002, 0), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(printerlink::CurrentLinkSettings().tcpReplyMs));
  EXPECT_EQ(store_.failedBlockMask, kBit5000 | kBit5001 | kBit5002);
  machine_.printer().SetFlood(false);
}

TEST_F(TransferTest, PortsWithoutAStatusBlockAndPrintersThatAreGone) {
  ASSERT_TRUE(machine_.AddHidQueue(u"Hid"));
  ParamStore store;
  PrinterExchange hid(store, u"Hid", lock_);
  // A HID port has no status block: that entry fails, and the transfer still returns 1.
  EXPECT_EQ(hid.TransferBlocks(0, kBitStatusBlock, 0), 1);
  EXPECT_EQ(store.failedBlockMask, kBitStatusBlock);
  machine_.printer().Stop();
  // A stopped printer gives -1, unlike busy's 0.
  EXPECT_EQ(Exchange().TransferBlocks(0, kBit5000, 0), -1);
}

}  // namespace
