// The status monitor program: single instance, the status pipe's server
// thread, and one dialog thread per status update.
#pragma once
#include <atomic>
#include <string>

#include "platform/ui/afxwin.h"
#include "statusmon/dialogthreads.h"
#include "statusmon/statuspipeserver.h"

namespace statusmon {

class CStatusMonitorApp : public CWinApp {
 public:
  CStatusMonitorApp();
  BOOL InitInstance() override;
  // 1 when the monitor could not start (its lock or its pipe), else 0.
  int ExitInstance() override { return startFailed_ ? 1 : 0; }

  // The desktop the server and the dialog threads use.
  static StatusMonitorHost ServerHost();
  static StatusDialogHost DialogHost();
  // Starts a dialog thread with its own copy of the record.
  static void StartDialogThread(const _PRINT_STAUTS& record);
  // Closes the open status dialogs and waits up to the time for their threads.
  static bool CloseDialogs(DWORD milliseconds);
  static int LiveDialogThreads();

  // Ends the server after its current connection (signals, tests).
  void RequestExit();

 private:
  static DWORD MonitorPipeThread(void* self);
  StatusServerCore core_;
  StatusPipeServer server_;
  HANDLE exitEvent_ = nullptr;
  bool startFailed_ = false;
};

// The program's body; returns its exit status.
int StatusMonitorMain(int argc, char** argv);

}  // namespace statusmon
