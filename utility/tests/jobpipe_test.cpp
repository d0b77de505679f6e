// The job pipe: messages, the server against a recording host, SendPipeExit
// and the two start-up queries.
#include "utility/jobpipe.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/pipes.h"
#include "platform/text.h"
#include "platform/spooler.h"
#include "testing/toolmachine.h"

using namespace utility;

namespace {

// Encodes text as UTF-16 little-endian bytes, the form the pipe carries.
std::string Le(std::u16string_view text) { return plat::EncodeUtf16Le(text); }

// Parses the encoded bytes of text; callers that want the sender's terminating zero append it to
// text first, as the case loop does.
JobMessage Parse(std::u16string_view text) {
  const std::string bytes = Le(text);
  return ParseJobMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The command is matched on its leading name, case included: "Exits" still reads as Exit, while
// "exit/" and empty text are Other, and of these cases only UpdateStatus yields fields, seven for
// the full status line.
TEST(JobMessageTest, CommandsFieldsAndEarlyEnds) {
  struct Case {
    std::u16string text;
    JobCommand command;
    size_t fields;
  };
  const Case cases[] = {
      {u"UpdateStatus/0x45000000/0x45000000/0x4D000201/0/4250/5520/0/", JobCommand::UpdateStatus, 7},
      {u"UpdateStatus:1/2/3", JobCommand::UpdateStatus, 2},
      {u"UpdateStatus", JobCommand::UpdateStatus, 0},
      {u"EndPrintJob/", JobCommand::EndPrintJob, 0},
      {u"StartPrintJob", JobCommand::StartPrintJob, 0},
      {u"Exit/", JobCommand::Exit, 0},
      {u"Exits", JobCommand::Exit, 0},
      {u"exit/", JobCommand::Other, 0},
      {u"", JobCommand::Other, 0},
  };
  for (const Case& c : cases) {
    // Each case text gets one zero unit appended, as a pipe sender ends its message.
    const JobMessage m = Parse(c.text + std::u16string(1, u'\0'));
    EXPECT_EQ(m.command, c.command) << plat::Utf16ToUtf8(c.text);
    EXPECT_EQ(m.fieldCount, c.fields) << plat::Utf16ToUtf8(c.text);
  }
  const JobMessage m = Parse(u"UpdateStatus/0x45000000/0x45000000/0x4D000201/0/4250/-100/0/");
  // Fields hold signed values, so codes above 0x7FFFFFFF are compared through uint32_t.
  EXPECT_EQ(uint32_t(m.fields[0]), 0x45000000u);
  EXPECT_EQ(uint32_t(m.fields[2]), 0x4D000201u);
  EXPECT_EQ(m.fields[4], 4250);
  // The temperature field is in hundredths of a degree: 4250 shows as 42.50.
  EXPECT_EQ(FormatTemperature(m.fields[4]), u"42.50");
  // Read as signed: -100 is a degree below zero, not 42949671.96.
  EXPECT_EQ(FormatTemperature(m.fields[5]), u"-1.00");
  // Three bytes are not a whole number of UTF-16 units, so even a message starting with 'U' is
  // Other.
  const uint8_t odd[] = {'U', 0, 'p'};
  EXPECT_EQ(ParseJobMessage(odd, sizeof odd).command, JobCommand::Other);
  // Null data with a nonzero size is Other too.
  EXPECT_EQ(ParseJobMessage(nullptr, 4).command, JobCommand::Other);
}

// The printer name is upper-cased, spaces kept, between the local pipe prefix and a fixed suffix.
TEST(JobMessageTest, PipeNameIsUpperCase) {
  EXPECT_EQ(JobPipeName(u"Card Printer"), u"\\\\.\\PIPE\\CARD PRINTERUTNAMEDPIPE");
}

// Records what the server asks of the dialog.
class RecordingHost : public JobPipeHost {
 public:
  // Reports the flag set by Close; the server thread reads it.
  bool Closing() override { return closing; }
  // Blocks the server until SetTreeReady(true) or Close; false tells the server the dialog is
  // closing.
  bool WaitTreeReady() override {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return treeReady || closing; });
    return !closing;
  }
  bool PrinterReserved() override { return reserved; }
  // Reserve takes effect only while reserveSets is true, letting a test keep the printer
  // unreserved.
  void Reserve() override {
    reserved = reserveSets.load();  // before the note, which wakes the test
    Note("reserve");
  }
  void Release() override {
    reserved = false;
    Note("release");
  }
  // A null text is recorded as "-", so each event shows which of the four texts the server passed.
  void ShowJobStatus(const std::u16string* main, const std::u16string* error, const std::u16string* head,
                     const std::u16string* roller) override {
    auto part = [](const std::u16string* s) { return s ? plat::Utf16ToUtf8(*s) : std::string("-"); };
    Note("status " + part(main) + "|" + part(error) + "|" + part(head) + "|" + part(roller));
  }
  void ClearFirstReadDone() override { Note("clear"); }
  void ServerEnded() override { Note("ended"); }
  // Returns the code in lower-case hex, so events show the codes themselves, e.g. 0x4D000201 as
  // "4d000201".
  std::u16string StatusText(uint32_t code) override {
    char text[16];
    std::snprintf(text, sizeof text, "%x", code);
    return plat::Utf8ToUtf16(text);
  }

  // Appends under the mutex and wakes every waiter on cv; WaitFor and WaitTreeReady share it, so
  // both recheck their predicates.
  void Note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(what);
    cv.notify_all();
  }
  // Waits up to 20 seconds for at least count events; false on timeout lets an ASSERT fail instead
  // of hanging.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return events.size() >= count; });
  }
  // Returns a copy taken under the lock, since the server thread may still be noting events.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  void SetTreeReady(bool ready) {
    std::lock_guard<std::mutex> lock(mutex);
    treeReady = ready;
    cv.notify_all();
  }
  // Sets closing under the mutex before notifying, so a waiter that has just checked its predicate
  // cannot miss the wake-up.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    cv.notify_all();
  }

  // The three atomics are written by the test and read on the server thread; treeReady and events
  // are guarded by mutex instead.
  std::atomic<bool> closing{false};
  std::atomic<bool> reserved{false};
  std::atomic<bool> reserveSets{true};
  bool treeReady = true;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> events;
};

class JobPipeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.ok()); }
  // Creates the server for "Office/Card" and its pipe before Run starts on its own thread, so the
  // first Send finds the pipe.
  void Start(JobPipeServer::Timing timing = {}) {
    server_ = std::make_unique<JobPipeServer>(host_, u"Office/Card", timing);
    ASSERT_TRUE(server_->Create());
    thread_ = std::thread([this] { server_->Run(); });
  }
  // Only when a server thread runs: Close first wakes any wait in WaitTreeReady, then Stop ends
  // Run, then the thread is joined.
  void TearDown() override {
    if (thread_.joinable()) {
      host_.Close();
      server_->Stop();
      thread_.join();
    }
  }
  // Sends text to this test's server; callers wanting the answer pass a size and a string for it.
  bool Send(std::u16string_view text, size_t replyMax = 0, std::string* reply = nullptr) {
    return sim::SendPipeMessage(server_->PipeName(), text, true, replyMax, reply);
  }

  sim::ToolMachine machine_;
  RecordingHost host_;
  std::unique_ptr<JobPipeServer> server_;
  std::thread thread_;
};

// Each UpdateStatus reserves, then shows the main code, the error code and the head and roller
// temperatures (5520 as 55.20); a one-field message leaves the last three null.
TEST_F(JobPipeTest, UpdateStatusShowsTextsAndTemperatures) {
  Start();
  ASSERT_TRUE(Send(u"UpdateStatus/0x45000000/0x45000000/0x4D000201/0/4250/5520/0/"));
  ASSERT_TRUE(Send(u"UpdateStatus/0x57000001/"));
  // Four events: a reserve and a status for each message.
  ASSERT_TRUE(host_.WaitFor(4));
  const auto events = host_.Events();
  EXPECT_EQ(events[0], "reserve");
  EXPECT_EQ(events[1], "status 45000000|4d000201|42.50|55.20");
  EXPECT_EQ(events[2], "reserve");
  EXPECT_EQ(events[3], "status 57000001|-|-|-");
  EXPECT_TRUE(host_.reserved);  // "UpdateStatus" keeps the printer reserved
}

// The reply to "StartPrintJob" is the whole receive buffer: zeroed for each
// connection, it carries only this message.
TEST_F(JobPipeTest, StartPrintJobIsAnsweredOnceReservedWithOnlyItsMessage) {
  Start();
  ASSERT_TRUE(Send(u"UpdateStatus/0x45000000/0x45000000/0x4D000201/0/4250/5520/0/"));
  std::string reply;
  ASSERT_TRUE(Send(u"StartPrintJob", kJobMessageMax, &reply));
  // The reply is the full kJobMessageMax bytes, not just the echoed message.
  ASSERT_EQ(reply.size(), kJobMessageMax);
  const std::string expected = Le(std::u16string(u"StartPrintJob") + u'\0');
  EXPECT_EQ(reply.substr(0, expected.size()), expected);
  // Everything past the echoed message and its zero must be zero.
  EXPECT_EQ(reply.find_first_not_of('\0', expected.size()), std::string::npos);
  ASSERT_TRUE(Send(u"EndPrintJob"));
  ASSERT_TRUE(host_.WaitFor(6));
  const auto events = host_.Events();
  // Past the first message's reserve and status: StartPrintJob reserves, EndPrintJob reserves,
  // clears the first-read flag and releases.
  EXPECT_EQ(std::vector<std::string>(events.begin() + 2, events.end()),
            (std::vector<std::string>{"reserve", "reserve", "clear", "release"}));
  EXPECT_FALSE(host_.reserved);
}

TEST_F(JobPipeTest, SilentOversizeAndEmptyClientsReleaseThePrinter) {
  // Long enough that a loaded sender between its connection and its
  // message is not taken for a silent client.
  Start({/*clientTimeoutMs=*/3000, 200});
  // Opens the pipe as a client that never writes.
  HANDLE silent = CreateFileW(server_->PipeName().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(silent, INVALID_HANDLE_VALUE);
  // The server reserves on the connection and releases once the client stays silent past its
  // timeout.
  ASSERT_TRUE(host_.WaitFor(2));
  CloseHandle(silent);
  // A message longer than kJobMessageMax brings a reserve and a release, with no status shown.
  ASSERT_TRUE(Send(u"UpdateStatus/" + std::u16string(kJobMessageMax, u'7')));
  ASSERT_TRUE(host_.WaitFor(4));
  EXPECT_EQ(host_.Events(), (std::vector<std::string>{"reserve", "release", "reserve", "release"}));
}

TEST_F(JobPipeTest, ConnectionDuringATreeRebuildReservesOnceReady) {
  // With the tree not ready, the server waits in WaitTreeReady before reserving.
  host_.SetTreeReady(false);
  Start();
  std::string reply;
  // On its own thread, since Send blocks until the server answers.
  std::thread sender([&] { Send(u"StartPrintJob", kJobMessageMax, &reply); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // After 100 ms nothing has been reserved yet.
  EXPECT_TRUE(host_.Events().empty());
  host_.SetTreeReady(true);
  sender.join();
  EXPECT_EQ(reply.size(), kJobMessageMax);
  // Once the tree is ready, one reserve and the answer follow.
  EXPECT_EQ(host_.Events(), (std::vector<std::string>{"reserve"}));
}

// "Exit" from anyone else is ignored while the tool runs; the tool's own,
// sent while it closes, ends the server.
TEST_F(JobPipeTest, ExitEndsTheServerOnlyWhileClosing) {
  Start();
  // This Exit does not stop the server: EndPrintJob is still served.
  ASSERT_TRUE(Send(u"Exit/"));
  ASSERT_TRUE(Send(u"EndPrintJob"));
  ASSERT_TRUE(host_.WaitFor(4));
  host_.Close();
  // After Close, SendPipeExit returns 1 and the server ends, so the thread is joined here and
  // TearDown skips it.
  EXPECT_EQ(SendPipeExit(server_->PipeName()), 1);
  thread_.join();
  const auto events = host_.Events();
  EXPECT_EQ(events.back(), "ended");
  EXPECT_EQ(std::count(events.begin(), events.end(), "reserve"), 2);
  // The name is taken before server_ is destroyed.
  const std::u16string name = server_->PipeName();
  server_.reset();
  EXPECT_EQ(SendPipeExit(name, 100), 0);  // no server any more
}

// A "StartPrintJob" that waits for a reservation is answered when the
// dialog closes instead.
TEST_F(JobPipeTest, ClosingAnswersAWaitingStartPrintJob) {
  // Reserve now leaves reserved false, so StartPrintJob keeps waiting.
  host_.reserveSets = false;
  Start();
  std::string reply;
  std::thread sender([&] { Send(u"StartPrintJob", kJobMessageMax, &reply); });
  // The reservation attempt has happened.
  ASSERT_TRUE(host_.WaitFor(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // 300 ms later there is still no answer.
  EXPECT_TRUE(reply.empty());
  host_.Close();
  sender.join();
  // Close releases the waiting request with a full-size reply.
  EXPECT_EQ(reply.size(), kJobMessageMax);
  // Stop and join here, so TearDown finds no thread to join.
  server_->Stop();
  thread_.join();
  EXPECT_EQ(host_.Events().back(), "ended");
}

class QueueTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(machine_.ok()); }
  sim::ToolMachine machine_;
};

// IsJobPrinting gives 1 only once a job is marked printing; an empty queue, a missing queue and
// merely spooled jobs give 0.
TEST_F(QueueTest, IsJobPrintingFindsAPrintingJob) {
  ASSERT_TRUE(machine_.AddTcpQueue(u"Net"));
  EXPECT_EQ(IsJobPrinting(u"Net"), 0);
  EXPECT_EQ(IsJobPrinting(u"Missing"), 0);
  HANDLE queue = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Net", &queue, nullptr));
  std::vector<DWORD> ids;
  // Three jobs are spooled; each id must be nonzero.
  for (int i = 0; i < 3; ++i) {
    std::u16string name = u"job";
    DOC_INFO_1W doc{name.data(), nullptr, nullptr};
    ids.push_back(StartDocPrinterW(queue, 1, reinterpret_cast<BYTE*>(&doc)));
    ASSERT_NE(ids.back(), 0u);
    EndDocPrinter(queue);
  }
  ClosePrinter(queue);
  EXPECT_EQ(IsJobPrinting(u"Net"), 0);
  // Marking only the middle job printing is enough.
  ASSERT_TRUE(plat::SetSpoolJobStatus(u"Net", ids[1], JOB_STATUS_PRINTING));
  EXPECT_EQ(IsJobPrinting(u"Net"), 1);
}

// By kind: LPT 2, TCP 4, USB 1; a FILE port, an HID queue, a missing queue and an empty name all
// give -1.
TEST_F(QueueTest, ClassifyPrinterPortByKind) {
  ASSERT_TRUE(machine_.AddTcpQueue(u"Net"));
  ASSERT_TRUE(machine_.AddUsbQueue(u"Usb"));
  ASSERT_TRUE(machine_.AddHidQueue(u"Hid"));
  // Local ports: LPT by its prefix, anything else is no kind of ours.
  for (const char16_t* port : {u"LPT1:", u"FILE:"}) {
    plat::SpoolPort local;
    local.name = port;
    local.monitor = u"Local Port";
    local.description = u"Local Port";
    ASSERT_TRUE(plat::AddSpoolPort(local));
    plat::SpoolPrinter queue;
    // Each local queue is named after its port, so the port name also names the queue.
    queue.name = port;
    queue.port = port;
    queue.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(queue));
  }
  EXPECT_EQ(ClassifyPrinterPort(u"LPT1:"), 2);
  EXPECT_EQ(ClassifyPrinterPort(u"FILE:"), -1);
  EXPECT_EQ(ClassifyPrinterPort(u"Net"), 4);
  EXPECT_EQ(ClassifyPrinterPort(u"Usb"), 1);
  EXPECT_EQ(ClassifyPrinterPort(u"Hid"), -1);
  EXPECT_EQ(ClassifyPrinterPort(u"Missing"), -1);
  EXPECT_EQ(ClassifyPrinterPort(u""), -1);
}

}  // namespace
