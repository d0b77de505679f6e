/*
 * Defines two in-memory dialog templates, and the code behind a password-verify dialog and a
 * change-password dialog. A typed password is checked by asking the printer for its stored
 * password and comparing it character by character. The change dialog writes the new password only
 * after the old one passes that check. Typed text, frames and reply buffers are zeroed after use,
 * and the edits are emptied on destroy. The verify dialog opens the change dialog from its link
 * and passes on PrinterNameField and PrinterReserved.
 */
#include "utility/passworddlg.h"

#include <algorithm>
#include <string.h>

#include "platform/ui/syslink.h"
#include "printerlink/command.h"
#include "printerlink/printerport.h"
#include "utility/toolmessages.h"

namespace utility {

namespace {

// IDC_CHANGE_LINK and IDC_NEW_EDIT share 1022 but sit in different templates.
constexpr int IDC_VERIFY_EDIT = 1015, IDC_VERIFY_LABEL = 1016, IDC_CHANGE_LINK = 1022;
constexpr int IDC_OLD_LABEL = 1020, IDC_OLD_EDIT = 1021, IDC_NEW_EDIT = 1022, IDC_NEW_LABEL = 1023,
              IDC_CONFIRM_EDIT = 1024, IDC_CONFIRM_LABEL = 1025;
constexpr DWORD kSsRight = 0x2;
constexpr DWORD kDialogStyle = 0x80C800C8;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kPasswordEdit = kChild | WS_BORDER | WS_TABSTOP | 0x20A0;  // password, number, auto-scroll

// In tab order, top to bottom: the dialogs open on their first password
// edit.
const plat::ui::ControlTemplate kVerifyControls[] = {
    {IDC_VERIFY_LABEL, u"Static", u"Password:", 21, 31, 48, 13, kChild | kSsRight, 0},
    {IDC_VERIFY_EDIT, u"Edit", nullptr, 74, 29, 143, 17, kPasswordEdit, 0},
    {IDC_CHANGE_LINK, u"SysLink", nullptr, 75, 51, 70, 11, kChild | WS_TABSTOP, 0},
    {IDOK, u"Button", u"OK", 45, 67, 62, 18, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 135, 67, 62, 18, kChild | WS_TABSTOP, 0},
};
const plat::ui::DialogTemplate kVerifyTemplate = {
    IDD_PASSWORD_VERIFY, u"Password Verification", u"MS Shell Dlg", 8, 0, 0, 242, 92, kDialogStyle, 0,
    kVerifyControls, std::size(kVerifyControls)};

const plat::ui::ControlTemplate kChangeControls[] = {
    {IDC_OLD_LABEL, u"Static", u"Password:", 7, 31, 71, 13, kChild | kSsRight, 0},
    {IDC_OLD_EDIT, u"Edit", nullptr, 81, 29, 136, 17, kPasswordEdit, 0},
    {IDC_NEW_LABEL, u"Static", u"New Password:", 7, 62, 71, 13, kChild | kSsRight, 0},
    {IDC_NEW_EDIT, u"Edit", nullptr, 81, 60, 136, 17, kPasswordEdit, 0},
    {IDC_CONFIRM_LABEL, u"Static", u"Confirm New Password:", 7, 89, 71, 21, kChild | kSsRight, 0},
    {IDC_CONFIRM_EDIT, u"Edit", nullptr, 81, 91, 136, 17, kPasswordEdit, 0},
    {IDOK, u"Button", u"OK", 45, 132, 62, 18, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 135, 132, 62, 18, kChild | WS_TABSTOP, 0},
};
const plat::ui::DialogTemplate kChangeTemplate = {
    IDD_CHANGE_PASSWORD, u"Change Password", u"MS Shell Dlg", 8, 0, 0, 242, 157, kDialogStyle, 0,
    kChangeControls, std::size(kChangeControls)};

constexpr char16_t kEmpty[] = u"Input a empty password. Input again please !";
constexpr char16_t kWrongVerify[] = u"Input a wrong password. Input again please !";
constexpr char16_t kWrongOld[] = u"The old password inputed is wrong. Input again please.";
constexpr char16_t kLength[] = u"Input a 6 byte length password please";
constexpr char16_t kDifferent[] = u"The two new passwords inputed are different. Input again please. ";

// Also caps the edit at kPasswordMax characters, and that cap applies to typing.
void SetCue(const CWnd& dialog, int id, const char16_t* cue) {
  SendDlgItemMessageW(dialog.m_hWnd, id, EM_SETCUEBANNER, 0, LPARAM(cue));
  SendDlgItemMessageW(dialog.m_hWnd, id, EM_LIMITTEXT, kPasswordMax, 0);
}

// A frame or reply buffer that is zeroed when it goes.
struct WipedFrame {
  BYTE* bytes = nullptr;
  int32_t length = 0;
  // Zeroes length bytes before freeing, so length must match the size of the buffer.
  ~WipedFrame() {
    if (bytes) explicit_bzero(bytes, size_t(length));
    delete[] bytes;
  }
};

}  // namespace

const plat::ui::DialogTemplate& PasswordVerifyTemplate() { return kVerifyTemplate; }
const plat::ui::DialogTemplate& ChangePasswordTemplate() { return kChangeTemplate; }

// The length is a signed 16-bit little-endian field in bytes 3-4, and the password follows from
// byte 5. Example: with length 8 there are 3 bytes after the header, so a field of 3 copies bytes
// 5-7 and a field of 4 is rejected. On failure, passwordLength stays 0.
bool ParsePasswordReply(const uint8_t* reply, size_t length, std::array<uint8_t, kPasswordMax>& password,
                        size_t& passwordLength) {
  passwordLength = 0;
  if (!reply || length < 5) return false;
  const int16_t field = int16_t(uint16_t(reply[3] | reply[4] << 8));
  if (field < 0 || size_t(field) > kPasswordMax || size_t(field) > length - 5) return false;
  passwordLength = size_t(field);
  std::copy(reply + 5, reply + 5 + passwordLength, password.begin());
  return true;
}

// Accepts one to kPasswordMax characters, all of them ASCII digits.
bool IsPasswordForm(std::u16string_view text) {
  if (text.empty() || text.size() > kPasswordMax) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

void WipeText(std::u16string& text) {
  explicit_bzero(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

// ---- Both dialogs ------------------------------------------------------------

void CPasswordDialog::WipeEdit(int id) const {
  if (m_hWnd) SetDlgItemTextW(m_hWnd, id, u"");
}

// Shows the busy message when the printer is reserved.
bool CPasswordDialog::PrinterFree() const {
  if (!Reserved()) return true;
  ShowError(m_hWnd, kInterfaceBusy);
  return false;
}

bool CPasswordDialog::OpenPort(printerlink::CPrinterPort& port, int64_t& handle, int32_t& kind) const {
  if (port.OpenPrinterPort(PrinterNameField.c_str(), handle, kind, nullptr, 0, 3, 0) == 1) return true;
  ShowError(m_hWnd, kConnectionLost);
  return false;
}

// An empty text returns false with no box, because the callers show their own message for that.
bool CPasswordDialog::CheckPrinterPassword(const std::u16string& typed, const char16_t* wrongText) {
  if (typed.empty()) return false;
  // The edit's style alone is no guarantee: a pasted or set text reaches here too.
  if (!IsPasswordForm(typed)) {
    ShowError(m_hWnd, wrongText);
    return false;
  }
  if (!PrinterFree()) return false;
  WipedFrame command;
  if (printerlink::BuildPrinterCommand(0x52, 0x82, nullptr, 0, command.bytes, command.length) <= 0) return false;
  printerlink::CPrinterPort port;
  int64_t handle = printerlink::kNoPortHandle;
  printerlink::PortKind kind = 0;
  if (!OpenPort(port, handle, kind)) return false;
  // The reply pointer starts at this stack buffer and the size at its capacity.
  BYTE buffer[printerlink::kReplyBufferSize];
  BYTE* reply = buffer;
  int32_t size = sizeof buffer;
  const int got = port.TransactAndClose(handle, kind, command.bytes, command.length, reply, size, 0,
                                        printerlink::ReplyRuleOf(command.bytes, command.length));
  bool equal = false;
  bool wrong = false;
  if (got < 0) {
    ShowError(m_hWnd, kConnectionLost);
  } else if (got == 1 && buffer[0] == 'E') {
    ShowError(m_hWnd, kInterfaceBusy);
  } else if (got > 0) {
    std::array<uint8_t, kPasswordMax> stored{};
    size_t storedLength = 0;
    // Clamped so the parse never reads past the buffer, even if got is larger.
    const size_t received = std::min<size_t>(size_t(got), sizeof buffer);
    // The lengths must match. Each stored byte is widened and compared with the typed character,
    // and the loop runs to the end without stopping early.
    if (ParsePasswordReply(buffer, received, stored, storedLength) && storedLength == typed.size()) {
      equal = true;
      for (size_t i = 0; i < storedLength; ++i) equal = equal && char16_t(stored[i]) == typed[i];
    }
    explicit_bzero(stored.data(), stored.size());
    // A reply of zero bytes gives neither equal nor wrong, so the call returns false with no box.
    wrong = !equal;
  }
  explicit_bzero(buffer, sizeof buffer);
  if (wrong) ShowError(m_hWnd, wrongText);
  return equal;
}

// ---- CDlgPasswordVerify --------------------------------------------------------

CDlgPasswordVerify::CDlgPasswordVerify(CWnd* parent) : CPasswordDialog(&kVerifyTemplate, parent) {}

CDlgPasswordVerify::~CDlgPasswordVerify() { WipeText(m_password); }

void CDlgPasswordVerify::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, IDC_VERIFY_EDIT, m_editPassword); }

BOOL CDlgPasswordVerify::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"Password Verify");
  SetDlgItemText(IDC_VERIFY_LABEL, u"Password:");
  SetDlgItemText(IDC_CHANGE_LINK, u"<a>Change Password</a>");
  SetCue(*this, IDC_VERIFY_EDIT, u"Input a 6 byte length password please");
  return TRUE;
}

// Enter and Escape go straight to OnOK and OnCancel before the dialog's own handling, whichever
// control has focus.
BOOL CDlgPasswordVerify::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN) {
    OnOK();
    return TRUE;
  }
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
    OnCancel();
    return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

// An empty text shows kEmpty without asking the printer. The text is wiped whatever the result,
// and the dialog stays open until a password is accepted.
void CDlgPasswordVerify::OnOK() {
  UpdateData(TRUE);
  m_password = GetDlgItemText(IDC_VERIFY_EDIT);
  if (m_password.empty()) {
    ShowError(m_hWnd, kEmpty);
    return;
  }
  const bool accepted = VerifyPrinterPassword(m_password);
  WipeText(m_password);
  if (accepted) EndDialog(IDOK);
}

void CDlgPasswordVerify::OnDestroy() {
  WipeEdit(IDC_VERIFY_EDIT);
  WipeText(m_password);
}

bool CDlgPasswordVerify::VerifyPrinterPassword(const std::u16string& typed) {
  return CheckPrinterPassword(typed, kWrongVerify);
}

// Only a click on the change link is handled here, and every other notification goes to the base
// class.
BOOL CDlgPasswordVerify::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header && wParam == IDC_CHANGE_LINK && header->code == NM_CLICK) {
    OnClickChangePassword();
    *result = 0;
    return TRUE;
  }
  return CDialog::OnNotify(wParam, lParam, result);
}

// Focus returns to the password edit when the change dialog closes.
void CDlgPasswordVerify::OnClickChangePassword() {
  CChangePasswordDlg change(this);
  change.PrinterNameField = PrinterNameField;
  change.PrinterReserved = PrinterReserved;
  change.DoModal();
  ::SetFocus(GetDlgItem(IDC_VERIFY_EDIT));
}

// ---- CChangePasswordDlg --------------------------------------------------------

CChangePasswordDlg::CChangePasswordDlg(CWnd* parent) : CPasswordDialog(&kChangeTemplate, parent) {}

CChangePasswordDlg::~CChangePasswordDlg() { WipeAll(); }

void CChangePasswordDlg::WipeAll() {
  WipeText(m_oldPassword);
  WipeText(m_newPassword);
  WipeText(m_confirmPassword);
}

// Binds the three strings to their edits, so UpdateData(TRUE) fills them before OnOK checks them.
void CChangePasswordDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_OLD_EDIT, m_oldPassword);
  DDX_Text(dx, IDC_NEW_EDIT, m_newPassword);
  DDX_Text(dx, IDC_CONFIRM_EDIT, m_confirmPassword);
  DDX_Control(dx, IDC_OLD_EDIT, m_editOld);
  DDX_Control(dx, IDC_NEW_EDIT, m_editNew);
  DDX_Control(dx, IDC_CONFIRM_EDIT, m_editConfirm);
}

BOOL CChangePasswordDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"Change Password");
  SetDlgItemText(IDC_OLD_LABEL, u"Old Password:");
  SetDlgItemText(IDC_NEW_LABEL, u"New Password:");
  SetDlgItemText(IDC_CONFIRM_LABEL, u"Confirm New Password:");
  SetCue(*this, IDC_NEW_EDIT, u"Input the new password(6 byte lenght)");
  SetCue(*this, IDC_OLD_EDIT, u"Input the old password");
  SetCue(*this, IDC_CONFIRM_EDIT, u"Input the new password again(6 byte lenght)");
  return TRUE;
}

// Checks run in this order: empty, then length and form, then mismatch, and only then the printer.
// The new password must be exactly kPasswordMax digits. The old one is checked for form only
// inside CheckPrinterPassword. All three strings are wiped whatever the result, and any failure
// keeps the dialog open.
void CChangePasswordDlg::OnOK() {
  UpdateData(TRUE);
  bool done = false;
  if (m_oldPassword.empty() || m_newPassword.empty() || m_confirmPassword.empty()) {
    ShowError(m_hWnd, kEmpty);
  } else if (m_newPassword.size() != kPasswordMax || m_confirmPassword.size() != m_newPassword.size() ||
             !IsPasswordForm(m_newPassword) || !IsPasswordForm(m_confirmPassword)) {
    ShowError(m_hWnd, kLength);
  } else if (m_newPassword != m_confirmPassword) {
    ShowError(m_hWnd, kDifferent);
  } else {
    done = VerifyPrinterPassword(m_oldPassword) && WritePrinterPassword(m_newPassword);
  }
  WipeAll();
  if (done) EndDialog(IDOK);
}

void CChangePasswordDlg::OnDestroy() {
  WipeEdit(IDC_OLD_EDIT);
  WipeEdit(IDC_NEW_EDIT);
  WipeEdit(IDC_CONFIRM_EDIT);
  WipeAll();
}

bool CChangePasswordDlg::VerifyPrinterPassword(const std::u16string& typed) {
  return CheckPrinterPassword(typed, kWrongOld);
}

bool CChangePasswordDlg::WritePrinterPassword(const std::u16string& password) {
  if (password.empty()) return false;
  if (!IsPasswordForm(password)) {
    ShowError(m_hWnd, kLength);
    return false;
  }
  if (!PrinterFree()) return false;
  // Digits only: the ANSI form is the characters' low bytes. The copy is
  // bounded by the field, not by the form check above.
  BYTE narrow[kPasswordMax] = {};
  for (size_t i = 0; i < std::min(password.size(), kPasswordMax); ++i) narrow[i] = BYTE(password[i]);
  WipedFrame command;
  // The whole array is sent and it starts zeroed, so a password shorter than the field would go
  // out padded with zero bytes.
  const int built = printerlink::BuildPrinterCommand(0x57, 0x0D, narrow, sizeof narrow, command.bytes, command.length);
  explicit_bzero(narrow, sizeof narrow);
  if (built <= 0) return false;
  printerlink::CPrinterPort port;
  int64_t handle = printerlink::kNoPortHandle;
  printerlink::PortKind kind = 0;
  if (!OpenPort(port, handle, kind)) return false;
  BYTE* unused = nullptr;
  int32_t written = 0;
  // No reply is read, so a successful write is the only sign of success.
  if (port.WriteAndClose(handle, kind, command.bytes, command.length, unused, written) < 0) {
    ShowError(m_hWnd, kConnectionLost);
    return false;
  }
  return true;
}

}  // namespace utility
