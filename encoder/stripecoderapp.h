// The encoding tool program: one dialog for the printer queue named on the
// command line, shown only while the queue is empty.
#pragma once
#include "encoder/stripecoderdlg.h"
#include "platform/ui/afxwin.h"

namespace encoder {

class Cstripe_coderApp : public CWinApp {
 public:
  explicit Cstripe_coderApp(TransportFactory factory = {});
  BOOL InitInstance() override;
  // 1 when the queue could not be read (its box was shown), else 0.
  int ExitInstance() override { return queueCheckFailed_ ? 1 : 0; }

 private:
  TransportFactory factory_;
  bool queueCheckFailed_ = false;
};

// The program's body: runs the application over argv and returns its exit
// status. SIGTERM and SIGINT close the dialog as "Close" does. Tests pass a
// factory for the engine's port calls.
int EncodingToolMain(int argc, char** argv, TransportFactory factory = {});

}  // namespace encoder
