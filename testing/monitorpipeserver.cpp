/*
 * Serves a named pipe on its own thread in place of the status monitor. The constructor creates a
 * message-mode pipe and starts Serve, which connects one client at a time, reads one message,
 * records it, writes any reply and disconnects. Messages are kept under a mutex, and the condition
 * variable wakes WaitForMessages. The destructor stops the pipe server, joins the thread and
 * closes the handle.
 */
#include "testing/monitorpipeserver.h"

#include <chrono>

#include "drivercommon/monitorpipe.h"
#include "platform/errors.h"
#include "platform/pipes.h"

namespace vtest {

namespace {
constexpr DWORD kMessageMax = 4096;
}  // namespace

std::optional<std::u16string> MonitorPipeServer::MonitorAnswer(const std::u16string& message) {
  // These two get no reply at all.
  if (message == u"ExitStatus" || message.rfind(u"UpdateStatus/", 0) == 0) return std::nullopt;
  return u"IDOK";
}

MonitorPipeServer::MonitorPipeServer(Answer answer, std::u16string pipeName) : answer_(std::move(answer)) {
  if (pipeName.empty()) pipeName = dc::kMonitorPipeName;
  HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE,
                                 PIPE_UNLIMITED_INSTANCES, kMessageMax, kMessageMax, 0, nullptr);
  // On failure pipe_ stays null, no thread starts, ok() is false and the destructor returns at
  // once.
  if (pipe == INVALID_HANDLE_VALUE) return;
  pipe_ = pipe;
  thread_ = std::thread([this] { Serve(); });
}

MonitorPipeServer::~MonitorPipeServer() {
  if (!pipe_) return;
  // Must come before join so the thread's blocked connect or read returns.
  plat::StopPipeServer(pipe_);
  thread_.join();
  CloseHandle(pipe_);
}

void MonitorPipeServer::Serve() {
  for (;;) {
    if (!ConnectNamedPipe(pipe_, nullptr)) {
      const DWORD error = GetLastError();
      // An aborted or invalid handle ends the loop; ERROR_PIPE_CONNECTED means a client connected
      // before the call and counts as success, and any other error retries.
      if (error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) return;
      if (error != ERROR_PIPE_CONNECTED) continue;
    }
    std::u16string text;
    if (plat::ReadPipeText(pipe_, kMessageMax, text)) {
      // Drops one terminating NUL so recorded messages compare as plain text.
      if (!text.empty() && text.back() == u'\0') text.pop_back();
      std::optional<std::u16string> reply = answer_ ? answer_(text) : std::nullopt;
      // Recorded before the reply: a client that has its answer finds it here.
      {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(text);
      }
      cv_.notify_all();
      if (reply) plat::WritePipeText(pipe_, *reply, false);
      // Lets the client read the reply before the disconnect below.
      FlushFileBuffers(pipe_);
    } else if (GetLastError() == ERROR_OPERATION_ABORTED) {
      return;
    }
    DisconnectNamedPipe(pipe_);
  }
}

std::vector<std::u16string> MonitorPipeServer::Messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

bool MonitorPipeServer::WaitForMessages(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate also covers messages that arrived before the wait; returns false on timeout.
  return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= count; });
}

void MonitorPipeServer::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

}  // namespace vtest
