/*
 * Starts child programs with posix_spawn and wraps each child in a ProcessObject kept in the
 * handle table, so handle calls can signal it, wait on it and read its exit code. A ProcessObject
 * learns that its child ended by polling waitpid with WNOHANG under WaitLock(), and it caches the
 * result so the pid is not waited on again. When a ProcessObject is destroyed while its child
 * still runs, the pid moves to the orphan list. StartProcess reaps that list on each later spawn,
 * so ended children do not stay as zombies. CreateProcessW splits a Windows command line and hands
 * the result to StartProcess.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/handle_table.h"
#include "platform/module.h"
#include "platform/text.h"

extern char** environ;

using plat::detail::KernelObject;

namespace {

// Children whose handles closed before they ended; reaped when seen.
std::vector<pid_t>& Orphans() {
  // Allocated once and never freed, so the list stays usable from destructors that run during
  // program exit.
  static auto* orphans = new std::vector<pid_t>;  // guarded by WaitLock()
  return *orphans;
}

void ReapOrphans() {
  auto& orphans = Orphans();
  // Each pid that waitpid reports as ended, or as no longer a child (r != 0), is swap-removed. i
  // is not advanced then, so the element moved into slot i is checked next.
  for (size_t i = 0; i < orphans.size();) {
    int status;
    pid_t r = ::waitpid(orphans[i], &status, WNOHANG);
    if (r == 0) {
      ++i;
    } else {
      orphans[i] = orphans.back();
      orphans.pop_back();
    }
  }
}

class ProcessObject : public KernelObject {
 public:
  explicit ProcessObject(pid_t pid) : pid_(pid) {}
  ~ProcessObject() override {
    // Runs when the last shared reference goes away. A child still running is queued in Orphans()
    // for later reaping. A push_back failure is swallowed because a destructor must not throw;
    // that child then stays unreaped.
    std::lock_guard lock(plat::detail::WaitLock());
    if (!Signaled()) {
      try {
        Orphans().push_back(pid_);
      } catch (...) {
      }
    }
  }
  bool Waitable() const override { return true; }
  bool NeedsPolling() const override { return true; }
  // With WaitLock() held from here on.
  bool Signaled() override {
    // Once the child is reaped, the cached result answers and waitpid is not called again.
    if (exited_) return true;
    int status = 0;
    pid_t r;
    do r = ::waitpid(pid_, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    exited_ = true;
    // A waitpid error leaves 0 as the exit code. A death by signal maps to 128 plus the signal
    // number, so SIGTERM (15) gives 143.
    if (r < 0) exitCode_ = 0;  // reaped elsewhere
    else if (WIFEXITED(status)) exitCode_ = DWORD(WEXITSTATUS(status));
    else if (WIFSIGNALED(status)) exitCode_ = DWORD(128 + WTERMSIG(status));
    // A code given to TerminateProcess replaces the status. TerminateProcess(h, 5) kills with
    // SIGKILL, which alone would give 137, but ExitCode() then reports 5.
    if (terminateCode_) exitCode_ = *terminateCode_;
    return true;
  }
  // Returns false without sending anything when the child is already reaped. The code is stored
  // only when given, so AskProcessToEnd keeps the status that comes from the signal.
  bool Signal(int sig, std::optional<DWORD> code) {
    if (Signaled()) return false;
    if (code) terminateCode_ = code;
    return ::kill(pid_, sig) == 0;
  }
  DWORD ExitCode() { return Signaled() ? exitCode_ : STILL_ACTIVE; }
  pid_t Pid() const { return pid_; }

 private:
  const pid_t pid_;
  bool exited_ = false;
  DWORD exitCode_ = 0;
  std::optional<DWORD> terminateCode_;
};

}  // namespace

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  auto p = plat::detail::FindHandleAs<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::detail::WaitLock());
  // Both an ended process and a failed kill report ERROR_ACCESS_DENIED.
  if (!p->Signal(SIGKILL, exitCode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, DWORD* exitCode) {
  auto p = plat::detail::FindHandleAs<ProcessObject>(process);
  if (!p || !exitCode) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard lock(plat::detail::WaitLock());
  *exitCode = p->ExitCode();
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  auto p = plat::detail::FindHandleAs<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // No lock is taken because pid_ is const.
  return DWORD(p->Pid());
}

namespace plat {

HANDLE StartProcess(const std::filesystem::path& program, const std::vector<std::string>& args, DWORD* processId,
                    const std::filesystem::path& folder, const std::vector<std::string>& setEnv) {
  // posix_spawn is used rather than posix_spawnp, so there is no PATH search and a relative path
  // is refused here.
  if (!program.is_absolute()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  try {
    std::vector<char*> argv;
    std::string path = program.string();
    argv.push_back(path.data());
    // argv needs mutable char*, so the arguments are copied and pointers are taken into the
    // copies, which outlive the posix_spawn call.
    std::vector<std::string> copies(args);
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envCopies(setEnv);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      // An inherited entry is dropped when some setEnv entry has the same name, compared up to and
      // including the '='. With "LANG=C", the entry "LANG=en" is dropped but "LANGUAGE=en" stays.
      const auto named = [&](const std::string& set) {
        const size_t eq = set.find('=');
        return eq != std::string::npos && entry.size() > eq && entry.substr(0, eq + 1) == std::string_view(set).substr(0, eq + 1);
      };
      if (std::none_of(envCopies.begin(), envCopies.end(), named)) envp.push_back(*e);
    }
    for (auto& e : envCopies) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 upward in the child, so only standard input, output and error
    // are inherited, whatever their close-on-exec flags.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Unblocks all signals and resets every handler to its default in the child, so a signal the
    // caller blocks or ignores is neither blocked nor ignored there.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    {
      std::lock_guard lock(detail::WaitLock());
      // Every spawn, whether it succeeds or not, also reaps orphaned children that have ended
      // since the last one.
      ReapOrphans();
    }
    if (rc != 0) {
      SetLastError(rc == ENOENT || rc == ENOTDIR ? ERROR_FILE_NOT_FOUND
                   : rc == ENOMEM || rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY
                                                  : ERROR_ACCESS_DENIED);
      return nullptr;
    }
    HANDLE h = detail::AddHandle(std::make_shared<ProcessObject>(pid));
    if (processId) *processId = DWORD(pid);
    return h;
  } catch (...) {
    // Reached when copying the strings or vectors cannot allocate.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

bool AskProcessToEnd(HANDLE process) {
  auto p = detail::FindHandleAs<ProcessObject>(process);
  if (!p) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  std::lock_guard lock(detail::WaitLock());
  return p->Signal(SIGTERM, std::nullopt);
}

}  // namespace plat

BOOL CreateProcessW(const WCHAR* applicationName, WCHAR* commandLine, void*, void*, BOOL, DWORD, void*,
                    const WCHAR* currentDirectory, STARTUPINFOW*, PROCESS_INFORMATION* info) {
  try {
    // Example: the line  "C:\a b\x.exe"  -v file  gives first = C:\a b\x.exe and rest = -v file.
    // An unclosed quote makes the rest of the line the name and leaves rest empty.
    std::u16string_view line = commandLine ? std::u16string_view(commandLine) : std::u16string_view();
    size_t i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    std::u16string_view first;
    if (i < line.size() && line[i] == u'"') {
      size_t close = line.find(u'"', i + 1);
      first = line.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos : close - i - 1);
      i = close == std::u16string_view::npos ? line.size() : close + 1;
    } else {
      size_t end = line.find_first_of(u" \t", i);
      first = line.substr(i, end == std::u16string_view::npos ? std::u16string_view::npos : end - i);
      i = end == std::u16string_view::npos ? line.size() : end;
    }
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    std::u16string_view rest = line.substr(i);

    std::filesystem::path program = plat::PathFromWide(applicationName ? std::u16string_view(applicationName) : first);
    // Only the file name goes through ModuleFileName; the folder part stays as PathFromWide gave
    // it.
    program.replace_filename(plat::ModuleFileName(program.filename().string()));
    std::vector<std::string> args;
    if (!rest.empty()) args.push_back(plat::Utf16ToUtf8(rest));
    std::filesystem::path folder;
    if (currentDirectory && *currentDirectory) folder = plat::PathFromWide(currentDirectory);
    DWORD pid = 0;
    HANDLE process = plat::StartProcess(program, args, &pid, folder);
    if (!process) return FALSE;
    // AddHandle on the FindHandle result makes a second table entry for the same ProcessObject.
    // dwThreadId below also carries the pid.
    HANDLE thread = plat::detail::AddHandle(plat::detail::FindHandle(process));
    if (info) {
      *info = PROCESS_INFORMATION{process, thread, pid, pid};
    } else {
      // Without info, nothing would own the handles, so both are closed. The child keeps running,
      // and it is queued as an orphan if it still runs when its ProcessObject is destroyed.
      CloseHandle(process);
      if (thread) CloseHandle(thread);
    }
    return TRUE;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
}
