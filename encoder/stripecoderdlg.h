// The encoding tool's dialog: reads the three tracks of a card, writes the
// ticked tracks with the chosen coercivity and returns the card.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "encoder/stripeencoder.h"
#include "platform/resources.h"
#include "platform/ui/afxwin.h"

namespace encoder {

constexpr WORD IDD_STRIPE_CODER_DIALOG = 102;
constexpr WORD IDR_MAINFRAME = 128;
constexpr int IDC_CARD_TYPE = 1000;
constexpr int IDC_TRACK1 = 1001;        // 1002, 1003: tracks 2 and 3
constexpr int IDC_WRITE_TRACK1 = 1004;  // 1005, 1006
constexpr int IDC_READ_CARD = 1007;
constexpr int IDC_WRITE_CARD = 1008;
constexpr int IDC_RETURN_CARD = 1009;

// Makes the engine's port calls; empty: the printer communication library.
using TransportFactory = std::function<std::unique_ptr<EncoderTransport>()>;

const plat::ui::DialogTemplate& EncodingToolTemplate();
// The program's own resources: template 102 and icon 128.
const RESOURCE_TABLE* EncodingToolResources();

class Cstripe_coderDlg : public CDialog {
 public:
  explicit Cstripe_coderDlg(const std::u16string& printerName, TransportFactory factory = {}, CWnd* parent = nullptr);
  ~Cstripe_coderDlg() override;

  // TRUE when the queue holds a job or cannot be read (after its box).
  BOOL HasQueuedJobs();
  // True after HasQueuedJobs could not read the queue.
  bool QueueCheckFailed() const { return queueCheckFailed_; }
  const std::u16string& PrinterName() const { return printer_; }

 protected:
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void OnPaint() override {}
  HICON OnQueryDragIcon() override;

 private:
  void OnReadCard();
  void OnWriteCard();
  void OnReturnCard();
  CStripeEncoder& Engine();
  void EnableButtons(BOOL enable);
  void ShowError(int result);
  void ShowTrackError(const char* format, int track);

  std::u16string printer_;
  TransportFactory factory_;
  std::unique_ptr<CStripeEncoder> engine_;
  HICON icon_ = nullptr;
  bool queueCheckFailed_ = false;
};

}  // namespace encoder
