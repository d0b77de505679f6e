// The launcher of the outside tools: one running program per tool and
// printer, started by argv, each watched by a thread of its own that drops
// the entry once the program has ended.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/handles.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/uimode.h"
#include "ui/module.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

struct ToolSpec {
  const char* file;
  const char16_t* titleSuffix;  // after the printer name
  DWORD pollMs;
};

constexpr ToolSpec kTools[] = {
    {"Tavrolin UtilityTool.exe", u"_UtilityTool", 500},
    {"TavrolinEncodingTool.exe", u" Encoding Tool", 500},
    {"Tavrolin FWUpdate.exe", u"_FW Update", 100},
};

// A started program. Its handle is closed with the last reference, so a
// lookup that raced with the watcher still holds a valid (reaped) handle.
struct Running {
  explicit Running(HANDLE p, DWORD t) : process(p), starter(t) {}
  ~Running() { CloseHandle(process); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  HANDLE process;
  DWORD starter;  // the thread that started it
};

class Launcher {
 public:
  ~Launcher() {
    stopping_ = true;
    std::vector<Watcher> watchers;
    {
      std::lock_guard lock(mutex_);
      watchers.swap(watchers_);
    }
    for (auto& w : watchers) w.thread.join();
  }

  BOOL Launch(const ToolSpec& spec, const std::u16string& printer) {
    if (printer.empty()) return FALSE;
    std::lock_guard launching(launching_);  // one start at a time: never two for a printer
    JoinEndedWatchers();
    {
      std::lock_guard lock(mutex_);
      if (running_.count(printer)) {
        const std::u16string title = printer + spec.titleSuffix;
        if (HWND window = FindWindowW(nullptr, title.c_str())) SetForegroundWindow(window);
        return FALSE;
      }
    }
    const std::filesystem::path program = Module().folder / plat::ModuleFileName(spec.file);
    const std::string argument = plat::Utf16ToUtf8(printer);
    // The program shows windows as this one does.
    HANDLE process = plat::StartProcess(program, {argument}, nullptr, {}, {plat::ui::UiSettingForChildren()});
    if (!process) return FALSE;
    auto entry = std::make_shared<Running>(process, GetCurrentThreadId());
    std::lock_guard lock(mutex_);
    running_.emplace(printer, entry);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    watchers_.push_back({std::thread([this, printer, entry, ended, poll = spec.pollMs] {
                           Watch(printer, entry, poll);
                           *ended = true;
                         }),
                         ended});
    return TRUE;
  }

  void Terminate(DWORD thread, DWORD endWait) {
    std::vector<std::shared_ptr<Running>> mine;
    {
      std::lock_guard lock(mutex_);
      for (auto& [printer, entry] : running_)
        if (entry->starter == thread) mine.push_back(entry);
    }
    for (auto& entry : mine) {
      if (plat::AskProcessToEnd(entry->process) && WaitForSingleObject(entry->process, endWait) != WAIT_OBJECT_0)
        TerminateProcess(entry->process, 0);
      WaitForSingleObject(entry->process, INFINITE);
    }
  }

  bool Tracked(const std::u16string& printer) {
    std::lock_guard lock(mutex_);
    return running_.count(printer) != 0;
  }

 private:
  struct Watcher {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  void JoinEndedWatchers() {
    std::vector<Watcher> ended;
    {
      std::lock_guard lock(mutex_);
      for (auto it = watchers_.begin(); it != watchers_.end();)
        if (*it->ended) {
          ended.push_back(std::move(*it));
          it = watchers_.erase(it);
        } else {
          ++it;
        }
    }
    for (auto& w : ended) w.thread.join();
  }

  void Watch(const std::u16string& printer, const std::shared_ptr<Running>& entry, DWORD poll) {
    while (!stopping_) {
      if (WaitForSingleObject(entry->process, poll) != WAIT_TIMEOUT) break;
    }
    std::lock_guard lock(mutex_);
    if (auto it = running_.find(printer); it != running_.end() && it->second == entry) running_.erase(it);
  }

  std::mutex launching_;
  std::mutex mutex_;  // the map and the watchers; never held while waiting
  std::map<std::u16string, std::shared_ptr<Running>> running_;
  std::vector<Watcher> watchers_;
  std::atomic<bool> stopping_{false};
};

Launcher& LauncherOf(ToolProgram program) {
  static Launcher launchers[std::size(kTools)];
  return launchers[size_t(program)];
}

std::atomic<DWORD> g_endWait{5000};

std::u16string PrinterText(const WCHAR* argument) {
  return argument ? std::u16string(plat::ViewOf(argument, 260)) : std::u16string();
}

}  // namespace

BOOL ToolLauncher::Launch(ToolProgram program, const WCHAR* argument) {
  return LauncherOf(program).Launch(kTools[size_t(program)], PrinterText(argument));
}

void ToolLauncher::TerminateForThisThread(ToolProgram program) {
  LauncherOf(program).Terminate(GetCurrentThreadId(), g_endWait.load());
}

void ToolLauncher::SetEndWait(DWORD milliseconds) { g_endWait = milliseconds; }

BOOL ToolLauncher::IsTracked(ToolProgram program, const WCHAR* argument) {
  return LauncherOf(program).Tracked(PrinterText(argument));
}

}  // namespace ui
