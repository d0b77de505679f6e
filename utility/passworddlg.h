// Service password: the verify dialog (403) and the change dialog (404),
// each checking or writing the password kept in the printer over one
// exchange. Nothing of a password outlives the call that used it.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/afxwin.h"
#include "printerlink/printerport.h"

namespace utility {

constexpr WORD IDD_PASSWORD_VERIFY = 403;
constexpr WORD IDD_CHANGE_PASSWORD = 404;
const plat::ui::DialogTemplate& PasswordVerifyTemplate();
const plat::ui::DialogTemplate& ChangePasswordTemplate();

constexpr size_t kPasswordMax = 6;

// The password field of a reply to GS R 82: its length at bytes 3-4
// (signed, little-endian), its bytes from byte 5. False when the length is
// negative, over six or beyond the bytes received.
bool ParsePasswordReply(const uint8_t* reply, size_t length, std::array<uint8_t, kPasswordMax>& password,
                        size_t& passwordLength);
// Digits only, one to six of them.
bool IsPasswordForm(std::u16string_view text);
// Zeroes the text's characters, then empties it.
void WipeText(std::u16string& text);

// What both dialogs share: the queue, the reservation a print job holds,
// and the check against the printer.
class CPasswordDialog : public CDialog {
 public:
  using CDialog::CDialog;
  std::u16string PrinterNameField;
  // Set while a print job holds the printer: nothing is sent then.
  const std::atomic<bool>* PrinterReserved = nullptr;

 protected:
  // True when the printer's password equals the typed one; shows its own
  // messages (wrongText for a password that does not match).
  bool CheckPrinterPassword(const std::u16string& typed, const char16_t* wrongText);
  bool Reserved() const { return PrinterReserved && PrinterReserved->load(); }
  // False, with the busy box, while a print job holds the printer.
  bool PrinterFree() const;
  // Opens the queue's port; false with the connection box.
  bool OpenPort(printerlink::CPrinterPort& port, int64_t& handle, int32_t& kind) const;
  void WipeEdit(int id) const;
};

class CDlgPasswordVerify : public CPasswordDialog {
 public:
  explicit CDlgPasswordVerify(CWnd* parent = nullptr);
  ~CDlgPasswordVerify() override;
  bool VerifyPrinterPassword(const std::u16string& typed);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnOK() override;
  void OnDestroy() override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OnClickChangePassword();
  CEdit m_editPassword;
  std::u16string m_password;
};

class CChangePasswordDlg : public CPasswordDialog {
 public:
  explicit CChangePasswordDlg(CWnd* parent = nullptr);
  ~CChangePasswordDlg() override;
  bool VerifyPrinterPassword(const std::u16string& typed);
  bool WritePrinterPassword(const std::u16string& password);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnDestroy() override;

 private:
  void WipeAll();
  std::u16string m_oldPassword, m_newPassword, m_confirmPassword;
  CEdit m_editOld, m_editNew, m_editConfirm;
};

}  // namespace utility
