/*
 * Runs the status monitor process. A named mutex keeps a single instance, and a pipe server runs
 * on its own thread while InitInstance waits on exitEvent_. Each record the server hands to
 * StartDialogThread gets a new thread that owns a heap copy and runs a modal dialog.
 * g_dialogThreads counts those threads so that shutdown can close their dialogs and wait for them.
 * ServerHost and DialogHost bundle the desktop calls that the server core and the dialog threads
 * use. RequestExit, reached from a termination signal, stops the server, which ends the pipe
 * thread and lets InitInstance clean up.
 */
#include "statusmon/statusmonitorapp.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/debug.h"
#include "platform/ending.h"
#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/signals.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/ui.h"
#include "statusmon/spoolerqueries.h"
#include "statusmon/statusmonitordlg.h"

namespace statusmon {

namespace {
// Client timeout passed to the pipe server's Create.
constexpr DWORD kPipeClientTimeoutMs = 5000;
// Live dialog threads. It is raised before CreateThread and lowered when a thread finishes or
// fails to start.
std::atomic<int> g_dialogThreads{0};

// Only the monitor's own windows count.
HWND OwnWindow(const std::u16string& title) { return plat::ui::FindProcessWindow(title); }

// The thread owns the record StartDialogThread allocated and frees it only after the dialog has
// returned.
DWORD DialogThreadMain(void* p) {
  auto* record = static_cast<_PRINT_STAUTS*>(p);
  MonitorDialogThread(*record, CStatusMonitorApp::DialogHost());
  delete record;
  --g_dialogThreads;
  return 0;
}
}  // namespace

// core_ is declared before server_, so it is built first from ServerHost and is ready when server_
// takes a reference to it.
CStatusMonitorApp::CStatusMonitorApp() : CWinApp(u"TavrolinSM"), core_(ServerHost()), server_(core_) {}

StatusMonitorHost CStatusMonitorApp::ServerHost() {
  StatusMonitorHost h;
  h.messageBox = [](const std::u16string& caption, const std::u16string& text, UINT flags) {
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags);
  };
  h.startDialogThread = StartDialogThread;
  h.windowExists = [](const std::u16string& title) { return OwnWindow(title) != nullptr; };
  h.portNameOf = PrinterPortName;
  h.tickCount = [] { return plat::ClockNow(); };
  h.sleep = [](DWORD ms) { plat::PauseUnlessEnding(ms); };
  return h;
}

StatusDialogHost CStatusMonitorApp::DialogHost() {
  StatusDialogHost h;
  h.windowExists = [](const std::u16string& title) { return OwnWindow(title) != nullptr; };
  // SendMessageW blocks until the dialog's handler returns, so the pointer to the caller's record
  // stays valid while OnUpdateList reads it.
  h.sendUpdate = [](const std::u16string& title, const _PRINT_STAUTS& record) {
    SendMessageW(OwnWindow(title), UWM_UPDATE_LIST, 0, LPARAM(reinterpret_cast<uintptr_t>(&record)));
  };
  // Runs the dialog modally on the calling dialog thread; the thread ends when DoModal returns.
  h.runDialog = [](const _PRINT_STAUTS& record) {
    CStatusMonitorDlg dlg(record);
    return dlg.DoModal();
  };
  h.isPrinterIdle = IsPrinterIdle;
  h.sleep = [](DWORD ms) { plat::PauseUnlessEnding(ms); };
  return h;
}

// Each thread gets its own heap copy because the caller's record may not outlive the call. On a
// creation failure the count and the copy are undone at once.
void CStatusMonitorApp::StartDialogThread(const _PRINT_STAUTS& record) {
  auto* copy = new _PRINT_STAUTS(record);
  ++g_dialogThreads;
  HANDLE thread = CreateThread(nullptr, 0, DialogThreadMain, copy, 0, nullptr);
  if (!thread) {
    --g_dialogThreads;
    delete copy;
    return;
  }
  // The handle is not needed: the thread runs detached and is tracked only through
  // g_dialogThreads.
  CloseHandle(thread);
}

int CStatusMonitorApp::LiveDialogThreads() { return g_dialogThreads; }

// WM_CLOSE is posted to every registered dialog on each 20 ms round, so a dialog that registered
// after an earlier round is still reached. Returns false when the deadline passes with threads
// still running.
bool CStatusMonitorApp::CloseDialogs(DWORD milliseconds) {
  const uint64_t deadline = plat::ClockNow() + milliseconds;
  while (g_dialogThreads > 0) {
    CloseAllStatusDialogs();
    if (plat::ClockNow() >= deadline) return false;
    plat::ClockSleep(20);
  }
  return true;
}

// The core is told to stop waiting before the server stops, and then any open message box is
// closed so its thread can return.
void CStatusMonitorApp::RequestExit() {
  core_.StopWaiting();
  server_.Stop();
  plat::ui::CloseAllDialogs();  // a box open over a status dialog, or one the pipe opened
}

// Run returns once the server stops; the event then releases InitInstance's wait.
DWORD CStatusMonitorApp::MonitorPipeThread(void* p) {
  auto* app = static_cast<CStatusMonitorApp*>(p);
  app->server_.Run();
  SetEvent(app->exitEvent_);
  return 0;
}

BOOL CStatusMonitorApp::InitInstance() {
  plat::SetProgramResources(StatusMonitorResources());
  HANDLE mutex = CreateMutexW(nullptr, FALSE, u"TavrolinSMMUTEX");
  // An existing handle with ERROR_ALREADY_EXISTS means another instance holds the name. Only a
  // failure to create the mutex counts as a start failure, so a second instance exits with status
  // 0.
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
    if (!mutex) {
      std::fprintf(stderr, "TavrolinSM: cannot make its lock file: %s\n", plat::LastErrorReason().c_str());
      startFailed_ = true;
    }
    if (mutex) std::fprintf(stderr, "TavrolinSM: a status monitor is already running\n");
    if (mutex) CloseHandle(mutex);
    return FALSE;
  }
  OutputDebugStringA("Start Status Monitor");
  std::u16string file = plat::Utf8ToUtf16(V350_THIS_MODULE_PATH().filename().string());
  // The pipe name comes from the module's file name, and "TavrolinSM" is used when that name is
  // empty.
  if (!server_.Create(StatusPipeName(file.empty() ? u"TavrolinSM" : file), kPipeClientTimeoutMs)) {
    std::fprintf(stderr, "TavrolinSM: cannot serve its pipe in %s: %s\n", plat::RuntimeFolder().c_str(),
                 plat::LastErrorReason().c_str());
    startFailed_ = true;
    CloseHandle(mutex);
    return FALSE;
  }
  exitEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, MonitorPipeThread, this, 0, nullptr);
  // If the pipe thread cannot start, the waits are skipped and cleanup runs at once.
  if (thread) {
    WaitForSingleObject(exitEvent_, INFINITE);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  // Gives dialog threads up to 3000 ms to close before the pipe and the mutex are released.
  CloseDialogs(3000);
  // A clean end leaves neither the pipe's socket nor the lock files behind.
  server_.Close();
  CloseHandle(exitEvent_);
  exitEvent_ = nullptr;
  CloseHandle(mutex);
  return FALSE;
}

namespace {
// The function-local static builds the app on first use, so the signal handler and Run share one
// instance.
CStatusMonitorApp& TheApp() {
  static CStatusMonitorApp app;
  return app;
}
}  // namespace

int StatusMonitorMain(int argc, char** argv) {
  // SIGTERM and SIGINT end the server like "ExitStatus"; they are blocked
  // before the application starts any thread.
  plat::WatchTerminationSignals([](int) { TheApp().RequestExit(); });
  return TheApp().Run(argc, argv);
}

}  // namespace statusmon
