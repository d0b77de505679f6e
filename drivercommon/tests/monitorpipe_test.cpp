/*
 * Tests SendMonitorMessage, which writes a zero-terminated UTF-16LE message to the monitor pipe
 * and, when a reply is wanted, reads one reply of up to 256 bytes and returns TRUE only for an
 * IDOK answer. Most tests drive a ScriptedPipe: its fields script open results, waits, mode and
 * write outcomes and the reply, and its counters record what the function did. The last test makes
 * the same calls against a MiniMonitor that serves the real platform pipe. Each scripted
 * connection that was opened is expected to be closed once.
 */
#include "drivercommon/monitorpipe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "drivercommon/tests/machine.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/pipes.h"
#include "testing/scriptedpipe.h"

namespace dc {
namespace {

using vtest::ScriptedPipe;

// Adds the two zero bytes of the UTF-16 terminator, so the expected bytes match what
// SendMonitorMessage writes: u"IDOK" gives 8 bytes, then 2 zeros.
std::vector<BYTE> MessageBytes(std::u16string_view text) {
  auto bytes = ScriptedPipe::Utf16Le(text);
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

TEST(SendMonitorMessage, RepliesOnTheScriptedPipe) {
  // Only an exact IDOK, with or without a terminator, succeeds: "IDOKX" and "IDO" fail, a closed
  // pipe fails, and 300 bytes are more than the 256-byte read can take.
  struct Case {
    const char* what;
    std::optional<std::vector<BYTE>> reply;
    BOOL want;
  } cases[] = {
      {"IDOK without terminator", ScriptedPipe::Utf16Le(u"IDOK"), TRUE},
      {"IDOK with terminator", MessageBytes(u"IDOK"), TRUE},
      {"FAIL", ScriptedPipe::Utf16Le(u"FAIL"), FALSE},
      {"IDOK and more", ScriptedPipe::Utf16Le(u"IDOKX"), FALSE},
      {"IDO", ScriptedPipe::Utf16Le(u"IDO"), FALSE},
      {"early close", std::nullopt, FALSE},
      {"longer than 256 bytes", std::vector<BYTE>(300, 'I'), FALSE},
  };
  // Whatever the reply, each case must show one write of the terminated message, one read request
  // of 256 bytes, one close, and the fixed pipe name on the first open.
  for (const auto& c : cases) {
    ScriptedPipe pipe;
    pipe.reply = c.reply;
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), c.want) << c.what;
    ASSERT_EQ(pipe.written.size(), 1u);
    EXPECT_EQ(pipe.written[0], MessageBytes(u"ShowSM/V350/"));
    EXPECT_EQ(pipe.readSizes, std::vector<DWORD>{256});
    EXPECT_EQ(pipe.closeCount, 1) << c.what;
    EXPECT_EQ(pipe.names[0], u"\\\\.\\pipe\\Tavrolinnamedpipe");
  }
}

// With no reply wanted, the message is written and the connection closed, but nothing is read and
// the result is FALSE even though IDOK was waiting.
TEST(SendMonitorMessage, NoReplyWantedIsFalseEvenWhenDelivered) {
  ScriptedPipe pipe;
  pipe.reply = ScriptedPipe::Utf16Le(u"IDOK");
  EXPECT_EQ(SendMonitorMessage(pipe, u"ExitStatus", FALSE), FALSE);
  ASSERT_EQ(pipe.written.size(), 1u);
  EXPECT_EQ(pipe.written[0], MessageBytes(u"ExitStatus"));
  EXPECT_TRUE(pipe.readSizes.empty());
  EXPECT_EQ(pipe.closeCount, 1);
}

TEST(SendMonitorMessage, RetriesAndBusyWaits) {
  {  // No monitor: five retries 100 ms apart, then FALSE.
    ScriptedPipe pipe;
    // Each entry in opens is the error that one open returns, in order, and once the list runs out
    // opens succeed. Ten failures are scripted but only six opens happen: the first and five
    // retries, each after a 100 ms sleep. Nothing was opened, so nothing is closed.
    pipe.opens.assign(10, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), FALSE);
    EXPECT_EQ(pipe.openCount, 6);
    EXPECT_EQ(pipe.sleeps, std::vector<DWORD>(5, 100));
    EXPECT_EQ(pipe.closeCount, 0);
  }
  {  // Found on the fourth try.
    ScriptedPipe pipe;
    pipe.opens = {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND};
    pipe.reply = ScriptedPipe::Utf16Le(u"IDOK");
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), TRUE);
    EXPECT_EQ(pipe.sleeps.size(), 3u);
  }
  {  // Busy, then free: waits of 20 s, no sleeps.
    ScriptedPipe pipe;
    // ERROR_PIPE_BUSY leads to a wait with a 20000 ms timeout instead of a sleep: two busy opens
    // give two waits, and the third open succeeds.
    pipe.opens = {ERROR_PIPE_BUSY, ERROR_PIPE_BUSY};
    pipe.reply = ScriptedPipe::Utf16Le(u"IDOK");
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), TRUE);
    EXPECT_EQ(pipe.waitTimeouts, (std::vector<DWORD>{20000, 20000}));
    EXPECT_TRUE(pipe.sleeps.empty());
  }
  {  // Busy for ever: the waits are counted, five at most.
    ScriptedPipe pipe;
    // A pipe that stays busy still stops after six opens and five waits, so busy waits count
    // against the same limit of five.
    pipe.opens.assign(100, ERROR_PIPE_BUSY);
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), FALSE);
    EXPECT_EQ(pipe.waitTimeouts.size(), 5u);
    EXPECT_EQ(pipe.openCount, 6);
  }
  {  // A failed wait gives up at once.
    ScriptedPipe pipe;
    pipe.opens = {ERROR_PIPE_BUSY};
    // waits scripts the result of each wait, and a failed wait ends the call after the first open.
    pipe.waits = {false};
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), FALSE);
    EXPECT_EQ(pipe.openCount, 1);
  }
  {  // Any other open error gives up at once.
    ScriptedPipe pipe;
    // An open error other than not-found or busy is neither retried nor followed by a sleep.
    pipe.opens = {ERROR_ACCESS_DENIED};
    EXPECT_EQ(SendMonitorMessage(pipe, u"ShowSM/V350/", TRUE), FALSE);
    EXPECT_EQ(pipe.openCount, 1);
    EXPECT_TRUE(pipe.sleeps.empty());
  }
  {  // Mode or write failures close the connection.
    // messageMode false fails before any write, and writeOk false fails before any read. Both
    // connections are still closed once.
    ScriptedPipe mode, write;
    mode.messageMode = false;
    write.writeOk = false;
    mode.reply = write.reply = ScriptedPipe::Utf16Le(u"IDOK");
    EXPECT_EQ(SendMonitorMessage(mode, u"x", TRUE), FALSE);
    EXPECT_EQ(SendMonitorMessage(write, u"x", TRUE), FALSE);
    EXPECT_EQ(mode.closeCount, 1);
    EXPECT_TRUE(mode.written.empty());
    EXPECT_EQ(write.closeCount, 1);
    EXPECT_TRUE(write.readSizes.empty());
  }
  ScriptedPipe pipe;
  // A null message gives FALSE.
  EXPECT_EQ(SendMonitorMessage(pipe, nullptr, TRUE), FALSE);
}

// A one-connection monitor on the real platform pipe.
class MiniMonitor {
 public:
  // reply: bytes to answer with; nullopt: close without answering.
  explicit MiniMonitor(std::optional<std::vector<BYTE>> reply) {
    // One instance with 512-byte buffers, message type and message read mode, so the server's
    // single ReadFile takes one whole message.
    pipe_ = CreateNamedPipeW(kMonitorPipeName, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 512,
                             512, 0, nullptr);
    // The thread serves one client: it connects, reads one message into received_, answers only
    // when a reply was given, and flushes so the client can read the answer before the disconnect.
    thread_ = std::thread([this, reply] {
      if (!ConnectNamedPipe(pipe_, nullptr)) return;
      BYTE buffer[1024];
      DWORD read = 0;
      if (ReadFile(pipe_, buffer, sizeof buffer, &read, nullptr)) received_.assign(buffer, buffer + read);
      if (reply) {
        DWORD written = 0;
        WriteFile(pipe_, reply->data(), DWORD(reply->size()), &written, nullptr);
        FlushFileBuffers(pipe_);
      }
      DisconnectNamedPipe(pipe_);
    });
  }
  // StopPipeServer is called only while the thread is still joinable, that is when Received has
  // not joined it already.
  ~MiniMonitor() {
    if (thread_.joinable()) {
      plat::StopPipeServer(pipe_);
      thread_.join();
    }
    CloseHandle(pipe_);
  }
  bool ok() const { return pipe_ != INVALID_HANDLE_VALUE && pipe_ != nullptr; }
  // After the one connection was served.
  std::vector<BYTE> Received() {
    // Joining first means received_ is read only after the thread has finished its one connection.
    if (thread_.joinable()) thread_.join();
    return received_;
  }

 private:
  HANDLE pipe_;
  std::thread thread_;
  std::vector<BYTE> received_;
};

// Each block scopes its monitor, so the single-instance pipe is closed before the next one is
// created with the same name.
TEST(SendMonitorMessage, RealPlatformPipe) {
  test::FreshMachine machine;
  {
    MiniMonitor monitor(ScriptedPipe::Utf16Le(u"IDOK"));
    ASSERT_TRUE(monitor.ok());
    EXPECT_EQ(SendMonitorMessage(u"ShowSM/V350 Card/", TRUE), TRUE);
    EXPECT_EQ(monitor.Received(), MessageBytes(u"ShowSM/V350 Card/"));
  }
  {
    MiniMonitor monitor(ScriptedPipe::Utf16Le(u"FAIL"));
    EXPECT_EQ(SendMonitorMessage(u"UnknowRbn/V350/", TRUE), FALSE);
  }
  {
    // This monitor reads the message and disconnects without answering, so the reply read fails
    // and the result is FALSE.
    MiniMonitor monitor(std::nullopt);
    EXPECT_EQ(SendMonitorMessage(u"ShowSM/V350/", TRUE), FALSE);
  }
  {
    MiniMonitor monitor(ScriptedPipe::Utf16Le(u"IDOK"));
    EXPECT_EQ(SendMonitorMessage(u"ExitStatus", FALSE), FALSE);
    EXPECT_EQ(monitor.Received(), MessageBytes(u"ExitStatus"));
  }
  // No monitor at all.
  EXPECT_EQ(SendMonitorMessage(u"ShowSM/V350/", TRUE), FALSE);
}

}  // namespace
}  // namespace dc
