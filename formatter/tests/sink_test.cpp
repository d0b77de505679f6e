#include <barrier>
#include <cerrno>
#include <functional>
#include <fstream>
#include <thread>

#include "fmfixture.h"
#include "formatter/frames.h"
#include "formatter/sink.h"
#include "platform/filehandle.h"
#include "platform/threads.h"
#include "tools/cardstream/frames.h"

using namespace fmtest;
using namespace fm;

namespace {

using Names = std::vector<std::string>;

Names Card(int n) { return {"CardParam " + std::to_string(n) + " 0", "Transfer 0", "EndOfCard"}; }
const std::string kEndOfJob = "CardParam 0 1";

Names Join(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Ends the page as ZEndPage does, but without the card data that a page
// with no strips would send: these tests write each card's frames
// themselves.
INT EndPageQuietly() {
  JobRecord* job = LookupJob();
  ZAbortJob();
  job->JobState = kPageEnded;
  return INT(job->ByteCount);
}

class Sink : public FmTest {
 protected:
  void TearDown() override {
    plat::SetWritePrinterFaults(0, 0);
    plat::SetWriteFaultBeneath({}, 0);
    FmTest::TearDown();
  }
  // Starts a job on the printer.
  JobRecord& Start(PrintJob& printer, WORD copies, SHORT collate) {
    ZStartJob();
    DocBlock doc = MakeDoc(1, copies, collate);
    ZStartDoc(&doc, printer.Handle(), 0);
    return *LookupJob();
  }
  // A job of uncollated copies with card 1's page open and its first
  // frame sent.
  JobRecord& StartCardOne(PrintJob& printer, WORD copies) {
    JobRecord& job = Start(printer, copies, 0);
    PageBlock page = MakePage();
    EXPECT_EQ(ZStartPage(&page), 1);
    CardParamCommand(job, 1, 0);
    return job;
  }
  // One card of three frames; the results of the three builders, and the
  // ZEndPage result.
  static std::vector<INT> SendCard(JobRecord& job, int n) {
    PageBlock page = MakePage();
    EXPECT_EQ(ZStartPage(&page), 1);
    std::vector<INT> r;
    r.push_back(CardParamCommand(job, n, 0));
    r.push_back(TransferCommand(job, 0));
    r.push_back(EndOfCardCommand(job));
    r.push_back(EndPageQuietly());
    return r;
  }
  static Names Stream(const PrintJob& printer) {
    cardstream::FrameList frames = cardstream::ReadFrames(printer.Bytes());
    EXPECT_FALSE(frames.Truncated);
    return frames.Descriptions();
  }
  static fs::path CopyPath(const JobRecord& job) {
    char name[32];
    std::snprintf(name, sizeof name, "vrn%08x.tmp", unsigned(GetCurrentThreadId()));
    return job.JobFolder / name;
  }
};

TEST_F(Sink, CopiesAndCollation) {
  struct Case {
    WORD copies;
    SHORT collate;
    Names stream;
  } cases[] = {
      {1, 0, Join({Card(1), Card(2), {kEndOfJob}})},
      {0, 0, Join({Card(1), Card(2), {kEndOfJob}})},
      {3, 0, Join({Card(1), Card(1), Card(1), Card(2), Card(2), Card(2), {kEndOfJob}})},
      {3, 1, Join({Card(1), Card(2), Card(1), Card(2), Card(1), Card(2), {kEndOfJob}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "copies " << c.copies << " collate " << c.collate);
    Environment env;
    PrintJob printer;
    JobRecord& job = Start(printer, c.copies, c.collate);
    fs::path copy = CopyPath(job);
    for (int n = 1; n <= 2; ++n) {
      // Replays are not counted: the page reports its own three frames.
      EXPECT_EQ(SendCard(job, n), (std::vector<INT>{1, 1, 1, 48}));
      EXPECT_EQ(fs::exists(copy), c.copies > 1 && c.collate == 1);
    }
    EXPECT_EQ(ZEndDoc(), 0);
    EXPECT_EQ(ZEndJob(), 1);
    EXPECT_EQ(Stream(printer), c.stream);
    EXPECT_TRUE(FolderEmpty(env.Tmp()));
  }
}

TEST_F(Sink, WritePrinterFailuresAndShortWrites) {
  {
    PrintJob printer;
    JobRecord& job = Start(printer, 1, 0);
    PageBlock page = MakePage();
    ZStartPage(&page);
    plat::SetWritePrinterFaults(2, 0);
    EXPECT_EQ(CardParamCommand(job, 1, 0), 1);
    EXPECT_EQ(TransferCommand(job, 0), 0);  // refused: not counted
    EXPECT_EQ(ReturnCommand(job, 0), 1);
    EXPECT_EQ(job.ByteCount, 32u);
    // Every frame gets out whole, a few bytes per call.
    plat::SetWritePrinterFaults(0, 3);
    std::vector<BYTE> data(1000, 0x5A);
    INT w[4] = {0, 0, 16, 8};
    EXPECT_EQ(PanelHeader(job, 0, 0, w, 1000, 0, 0, 0), 1);
    EXPECT_EQ(SendBytes(job, data.data(), 1000), 1);
    ZEndJob();
    EXPECT_EQ(Stream(printer), (Names{"CardParam 1 0", "Return 0", "Panel Yellow 16x8+0 f0 c0 n=1000", kEndOfJob}));
  }
  {
    // A replay that fails: the card's copy is dropped, the next card copies.
    Environment env;
    PrintJob printer;
    JobRecord& job = StartCardOne(printer, 3);
    plat::SetWritePrinterFaults(3, 0);  // the end of card goes out, its second replay block does not
    EXPECT_EQ(EndOfCardCommand(job), 0);
    EndPageQuietly();
    EXPECT_EQ(SendCard(job, 2)[2], 1);
    ZEndJob();
    EXPECT_EQ(Stream(printer),
              Join({{"CardParam 1 0", "EndOfCard", "CardParam 1 0", "EndOfCard"}, Card(2), Card(2), Card(2), {kEndOfJob}}));
    EXPECT_TRUE(FolderEmpty(env.Tmp()));
  }
}

TEST_F(Sink, LargeCardsReplayWholeAndStopAtTheRefusedBlock) {
  // A card of many replay blocks, its panel data varied so that a block
  // out of place shows.
  std::vector<BYTE> data(150000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = BYTE(i * 7 + i / 4096);
  const INT w[4] = {0, 0, 500, 300};
  size_t cardLength = 0;  // as the first run counts it
  for (const DWORD failAt : {0u, 21u}) {
    SCOPED_TRACE(testing::Message() << "fail at " << failAt);
    Environment env;
    PrintJob printer;
    JobRecord& job = StartCardOne(printer, 3);
    PanelHeader(job, 0, 0, w, DWORD(data.size()), 0, 0, 0);
    SendBytes(job, data.data(), DWORD(data.size()));
    // Call 1 sends the end-of-card frame; the replay's blocks follow.
    plat::SetWritePrinterFaults(failAt, 0);
    EXPECT_EQ(EndOfCardCommand(job), failAt ? 0 : 1);
    plat::SetWritePrinterFaults(0, 0);
    // A refused replay leaves the end-of-card frame uncounted.
    if (!failAt) cardLength = size_t(EndPageQuietly());
    else EndPageQuietly();
    ZEndJob();
    const std::vector<BYTE> out = printer.Bytes();
    ASSERT_GE(out.size(), cardLength);
    const std::vector<BYTE> card(out.begin(), out.begin() + ptrdiff_t(cardLength));
    std::vector<BYTE> want = card;
    if (failAt) {
      // Blocks 1 to 19 of the first replay went out, the 20th was refused.
      want.insert(want.end(), card.begin(), card.begin() + 19 * 4096);
    } else {
      want.insert(want.end(), card.begin(), card.end());
      want.insert(want.end(), card.begin(), card.end());
    }
    // Then the end of the job's frame.
    ASSERT_EQ(out.size(), want.size() + 16);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
  }
}

TEST_F(Sink, BrokenCopiesAreNeverReplayed) {
  {
    // The copy cannot be created for card 1; card 2 copies again.
    Environment env;
    PrintJob printer;
    JobRecord& job = Start(printer, 2, 0);
    fs::create_directory(CopyPath(job));
    PageBlock page = MakePage();
    ZStartPage(&page);
    EXPECT_EQ(CardParamCommand(job, 1, 0), 1);
    EXPECT_EQ(EndOfCardCommand(job), 0);  // written, not replayed
    EndPageQuietly();
    fs::remove(CopyPath(job));
    SendCard(job, 2);
    ZEndJob();
    EXPECT_EQ(Stream(printer), Join({{"CardParam 1 0", "EndOfCard"}, Card(2), Card(2), {kEndOfJob}}));
  }
  {
    // An append fails part-way: the frame still counts, the card is not
    // replayed.
    Environment env;
    PrintJob printer;
    JobRecord& job = Start(printer, 2, 0);
    testhooks::ThreadFaults().SpoolAppendFailAt = 2;
    std::vector<INT> r = SendCard(job, 1);
    EXPECT_EQ(r, (std::vector<INT>{1, 1, 0, 32}));
    SendCard(job, 2);
    ZEndJob();
    EXPECT_EQ(Stream(printer), Join({Card(1), Card(2), Card(2), {kEndOfJob}}));
  }
  {
    // Collated: a broken copy is dropped at the end of the job.
    Environment env;
    PrintJob printer;
    JobRecord& job = Start(printer, 3, 1);
    SendCard(job, 1);
    testhooks::ThreadFaults().SpoolAppendFailAt = 1;
    SendCard(job, 2);
    SendCard(job, 3);
    ZEndDoc();
    ZEndJob();
    EXPECT_EQ(Stream(printer), Join({Card(1), Card(2), Card(3), {kEndOfJob}}));
    EXPECT_TRUE(FolderEmpty(env.Tmp()));
  }
  {
    // A card stopped part-way marks the copy broken.
    Environment env;
    PrintJob printer;
    JobRecord& job = StartCardOne(printer, 2);
    MarkSpoolCopyBroken();
    EndPageQuietly();
    SendCard(job, 2);
    SendCard(job, 3);
    ZEndJob();
    EXPECT_EQ(Stream(printer), Join({{"CardParam 1 0"}, Card(2), Card(3), Card(3), {kEndOfJob}}));
  }
}

// Copies that cannot be made fail the page whose card lost them, also when
// the copies of an earlier card are out already: ZEndPage gives 0 with
// error 2, and the thread's file problem names the spool copy and the
// reason when a file was the cause.
TEST_F(Sink, LostCopiesFailTheirPage) {
  const Names blank = {"FeedCard 0", "EndOfCard"};
  auto fullFolder = [](const fs::path& copy) { plat::SetWriteFaultBeneath(copy.parent_path(), ENOSPC, "vrn"); };
  struct Case {
    const char* what;
    SHORT collate;
    std::function<void(const fs::path& copy)> lose;  // before card 2
    std::string head, tail;  // the file problem around the copy's path; empty: none
    Names stream;
  } cases[] = {
      {"a write refused", 0, fullFolder, "cannot write ", ": No space left on device",
       Join({blank, blank, blank, blank, {kEndOfJob}})},
      {"a collated write refused", 1, fullFolder, "cannot write ", ": No space left on device",
       Join({blank, blank, {kEndOfJob}})},
      {"no file can be made", 0, [](const fs::path& copy) { fs::create_directory(copy); }, "cannot create ",
       ": File exists", Join({blank, blank, blank, blank, {kEndOfJob}})},
      {"a replay the printer refused", 0, [](const fs::path&) { plat::SetWritePrinterFaults(3, 0); }, "", "",
       Join({blank, blank, blank, blank, {kEndOfJob}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Environment env;
    PrintJob printer;
    Start(printer, 3, c.collate);
    const fs::path copy = CopyPath(*LookupJob());
    PageBlock page = MakePage();
    ASSERT_EQ(ZStartPage(&page), 1);
    EXPECT_GT(ZEndPage(0), 0);
    c.lose(copy);
    ASSERT_EQ(ZStartPage(&page), 1);
    plat::ClearFileProblem();
    EXPECT_EQ(ZEndPage(1), 0);
    EXPECT_EQ(ZGetLastError(), 2);
    EXPECT_EQ(plat::FileProblem(), c.head.empty() ? "" : c.head + copy.string() + c.tail);
    plat::SetWriteFaultBeneath({}, 0);
    plat::SetWritePrinterFaults(0, 0);
    ZEndDoc();
    ZEndJob();
    EXPECT_EQ(Stream(printer), c.stream);
  }
}

TEST_F(Sink, EmptyFramesAndStaleCopies) {
  PrintJob printer;
  JobRecord& job = Start(printer, 2, 0);
  // A stale file of the copy's name goes before the copy is made.
  { std::ofstream(CopyPath(job)) << "stale bytes"; }
  PageBlock page = MakePage();
  ZStartPage(&page);
  EXPECT_EQ(SendEmpty(job), 1);
  EXPECT_TRUE(fs::exists(CopyPath(job)));
  EXPECT_EQ(fs::file_size(CopyPath(job)), 0u);
  EXPECT_EQ(job.ByteCount, 0u);
  CardParamCommand(job, 1, 0);
  job.SinkMode = kSinkEndOfCard;
  EXPECT_EQ(OutputSink(&job, nullptr, 0, kSinkEndOfCard), 1);  // replays what the copy holds
  EXPECT_FALSE(fs::exists(CopyPath(job)));
  ZEndJob();
  EXPECT_EQ(Stream(printer), (Names{"CardParam 1 0", "CardParam 1 0", kEndOfJob}));
}

TEST_F(Sink, TwoThreadsKeepTheirOwnCopies) {
  Names streams[2];
  std::barrier sync(2);
  auto run = [&](int k) {
    PrintJob printer(k ? u"V350 B" : u"V350 A");
    ZStartJob();
    DocBlock doc = MakeDoc(1, 2, k);
    ZStartDoc(&doc, printer.Handle(), 0);
    JobRecord& job = *LookupJob();
    PageBlock page = MakePage();
    ZStartPage(&page);
    CardParamCommand(job, 10 + k, 0);
    sync.arrive_and_wait();  // both copies open
    EXPECT_TRUE(job.SpoolCopyFile.File.IsOpen());
    TransferCommand(job, 0);
    EndOfCardCommand(job);
    EndPageQuietly();
    sync.arrive_and_wait();
    ZEndDoc();
    ZEndJob();
    streams[k] = Stream(printer);
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(streams[0], Join({Card(10), Card(10), {kEndOfJob}}));
  EXPECT_EQ(streams[1], Join({Card(11), Card(11), {kEndOfJob}}));
}

TEST_F(Sink, NoPrinterHandleWritesNothing) {
  ZStartJob();
  JobRecord& job = *LookupJob();
  EXPECT_EQ(FeedCardCommand(job, 1), 1);  // before ZStartDoc
  EXPECT_EQ(job.ByteCount, 16u);
  DocBlock doc = MakeDoc(1, 3, 0);
  ZStartDoc(&doc, INVALID_HANDLE_VALUE, 0);
  EXPECT_EQ(EndOfCardCommand(job), 1);
  EXPECT_FALSE(job.SpoolCopyFile.File.IsOpen());
  EXPECT_EQ(OutputSink(nullptr, "x", 1, 3), 1);  // no job
}

}  // namespace
