/*
 * Starts the encoding tool by installing its own resources and building the dialog for the printer
 * named on the command line. The dialog is shown only when that printer's queue holds no job.
 */
#include "encoder/stripecoderapp.h"

#include "platform/resources.h"

namespace encoder {

namespace {
constexpr size_t kPrinterNameMax = 259;
}  // namespace

Cstripe_coderApp::Cstripe_coderApp(TransportFactory factory)
    : CWinApp(u"TavrolinEncodingTool"), factory_(std::move(factory)) {}

BOOL Cstripe_coderApp::InitInstance() {
  plat::SetProgramResources(EncodingToolResources());
  const std::u16string printer = m_lpCmdLine.substr(0, kPrinterNameMax);
  Cstripe_coderDlg dlg(printer, factory_);
  // A busy or unreadable queue ends the program without the dialog; an unreadable one is
  // remembered for ExitInstance's status 1.
  if (dlg.HasQueuedJobs()) {
    queueCheckFailed_ = dlg.QueueCheckFailed();
    return FALSE;
  }
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int EncodingToolMain(int argc, char** argv, TransportFactory factory) {
  AfxCloseMainWindowOnTerminationSignals();
  Cstripe_coderApp app(std::move(factory));
  return app.Run(argc, argv);
}

}  // namespace encoder
