// Test support for programs started with plat::StartProcess: ending one a
// failed check left running, finding its window by title, and ending it
// with a signal.
#pragma once
#include <signal.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/windowtitles.h"

namespace testsupport {

// Ends a started program if a test leaves it running.
struct Reaper {
  HANDLE process;
  ~Reaper() {
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
    CloseHandle(process);
  }
};

// Starts a program of the build with its windows pictured into folder and
// the "NAME=value" entries of setEnv in its environment (the test's own is
// left alone: other threads may read it).
inline HANDLE StartWithSnapshots(const std::string& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& folder, DWORD* pid,
                                 std::vector<std::string> setEnv = {}) {
  std::filesystem::create_directories(folder);
  setEnv.push_back("V350_UI_SNAPSHOTS=" + folder.string());
  return plat::StartProcess(std::filesystem::path(V350_TEST_BIN_DIR) / program, args, pid, {}, setEnv);
}

// The owner of the window with this title once it shows, or nothing after seconds.
inline std::optional<plat::WindowOwner> WaitForTitle(std::u16string_view title, int seconds) {
  std::optional<plat::WindowOwner> owner;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!(owner = plat::FindWindowByTitle(title)) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return owner;
}

// How long a program may take to end after SIGTERM: 2 s, and more in a
// sanitizer's build, whose checks (the leak check above all) run as the
// program exits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kEndAfterSignalMs = 10000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr int kEndAfterSignalMs = 10000;
#else
constexpr int kEndAfterSignalMs = 2000;
#endif
#else
constexpr int kEndAfterSignalMs = 2000;
#endif

// Sends SIGTERM and waits up to ms; the exit code, or -1 when it did not end.
inline int TerminateAndWait(HANDLE process, DWORD pid, DWORD ms) {
  if (::kill(pid_t(pid), SIGTERM) != 0 || WaitForSingleObject(process, ms) != WAIT_OBJECT_0) return -1;
  DWORD code = 99;
  GetExitCodeProcess(process, &code);
  return int(code);
}

}  // namespace testsupport
