// A real server on the platform's named pipes standing in for the status
// monitor: it answers each message at once, as told, and records every
// message it received. Serves one connection at a time on its own thread.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/types.h"

namespace vtest {

class MonitorPipeServer {
 public:
  // The reply to a message (without its terminating NUL); nullopt: none.
  using Answer = std::function<std::optional<std::u16string>(const std::u16string& message)>;
  // "IDOK" to every message but "ExitStatus" and "UpdateStatus/...", as
  // the status monitor answers when its dialogs are not asked anything.
  static std::optional<std::u16string> MonitorAnswer(const std::u16string& message);

  // Serves the status monitor's pipe (or another pipe name). ok() is false
  // when the pipe could not be made (already served).
  explicit MonitorPipeServer(Answer answer = MonitorAnswer, std::u16string pipeName = u"");
  ~MonitorPipeServer();  // stops and joins
  MonitorPipeServer(const MonitorPipeServer&) = delete;
  MonitorPipeServer& operator=(const MonitorPipeServer&) = delete;

  bool ok() const { return pipe_ != nullptr; }
  // The messages so far, each as received (a terminating NUL removed).
  std::vector<std::u16string> Messages() const;
  // Waits (real time, bounded) until at least `count` messages arrived.
  bool WaitForMessages(size_t count, int timeoutMs = 10000) const;
  void Clear();

 private:
  void Serve();

  HANDLE pipe_ = nullptr;
  Answer answer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::u16string> messages_;
  std::thread thread_;
};

}  // namespace vtest
