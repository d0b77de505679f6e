// The status pipe's server loop: one connection at a time, one message per
// connection.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "statusmon/statusserver.h"

namespace statusmon {

// "\\.\pipe\" + the program's file name less ".exe" and a final "SM",
// upper-cased, at most 49 characters, + "namedpipe".
std::u16string StatusPipeName(std::u16string_view programFileName);

class StatusPipeServer {
 public:
  explicit StatusPipeServer(StatusServerCore& core) : core_(core) {}
  ~StatusPipeServer();

  // Creates the pipe; false (with a debug line) when it cannot.
  bool Create(const std::u16string& pipeName, DWORD clientTimeoutMs);
  // Serves until "ExitStatus" or Stop(); the pipe thread's body.
  void Run();
  // Ends Run() from another thread after the current connection; a Stop()
  // before Create() or while it runs stops the pipe as soon as it exists.
  void Stop();
  // Closes the pipe, which removes its socket and lock files.
  void Close();

 private:
  void ServeOne();

  StatusServerCore& core_;
  std::atomic<HANDLE> pipe_{nullptr};  // Stop() may come from another thread
  std::atomic<bool> stopRequested_{false};

 public:
  // Tests: runs in Create() between making the pipe and storing it.
  void SetAfterCreateHook(std::function<void()> hook) { afterCreateHook_ = std::move(hook); }

 private:
  std::function<void()> afterCreateHook_;
};

}  // namespace statusmon
