// The class-library face of the dialog model for the programs: an
// application object, dialogs and controls that programs derive from.
// Virtual handlers stand in for message maps; OnMessage takes the rest.
#pragma once
#include <string>

#include "platform/ui/commctrl.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"

class CWnd;

// Data exchange between a dialog's controls and its members.
struct CDataExchange {
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND hwnd);  // the object attached to a window, or nullptr

  // Attaches this object to a dialog's control, so that it receives the
  // control's reflected notifications first.
  BOOL SubclassDlgItem(int id, CWnd* parent);
  BOOL Attach(HWND hwnd);
  HWND Detach();

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return SendMessageW(m_hWnd, message, wParam, lParam);
  }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const {
    return PostMessageW(m_hWnd, message, wParam, lParam);
  }
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
  void SetWindowText(const std::u16string& text) const { SetWindowTextW(m_hWnd, text.c_str()); }
  std::u16string GetWindowText() const;
  void SetDlgItemText(int id, const std::u16string& text) const { SetDlgItemTextW(m_hWnd, id, text.c_str()); }
  std::u16string GetDlgItemText(int id) const;
  BOOL EnableWindow(BOOL enable = TRUE) const { return ::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL ShowWindow(int command) const { return ::ShowWindow(m_hWnd, command); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse) const { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
  BOOL KillTimer(UINT_PTR id) const { return ::KillTimer(m_hWnd, id); }
  void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) const {
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
  }
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) const { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
  BOOL SetForegroundWindow() const { return ::SetForegroundWindow(m_hWnd); }
  HICON SetIcon(HICON icon, BOOL big) const {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? 1 : 0, LPARAM(reinterpret_cast<uintptr_t>(icon))));
  }
  void Invalidate(BOOL erase = TRUE) const { InvalidateRect(m_hWnd, nullptr, erase); }
  void UpdateWindow() const { ::UpdateWindow(m_hWnd); }
  int MessageBox(const std::u16string& text, const char16_t* caption = nullptr, UINT type = MB_OK) const {
    return MessageBoxW(m_hWnd, text.c_str(), caption, type);
  }
  BOOL ModifyStyle(DWORD remove, DWORD add) const;
  BOOL DestroyWindow();

  // Pre-translation: return TRUE to consume the message.
  virtual BOOL PreTranslateMessage(MSG* msg);
  // A reflected notification (WM_COMMAND, WM_NOTIFY) reaches the control
  // first; TRUE consumes it.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A reflected colour request: a brush consumes it.
  virtual HBRUSH CtlColor(HDC dc, UINT ctlColor);

 protected:
  // The message map: true when handled, with the result.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Runs the handlers of this object for a message of its window.
  virtual bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  void InstallHandler();
};

class CDialog : public CWnd {
 public:
  explicit CDialog(const plat::ui::DialogTemplate* dialog, CWnd* parent = nullptr)
      : m_template(dialog), m_pParentWnd(parent) {}

  virtual INT_PTR DoModal();
  BOOL Create(CWnd* parent = nullptr);  // modeless
  void EndDialog(INT_PTR result) const { ::EndDialog(m_hWnd, result); }
  BOOL UpdateData(BOOL save = TRUE);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void OnClose();
  virtual void OnTimer(UINT_PTR id);
  virtual void OnPaint() {}
  virtual void OnDestroy() {}
  virtual HICON OnQueryDragIcon() { return nullptr; }
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A colour request of a child: nullptr leaves it to the default.
  virtual HBRUSH OnCtlColor(HDC dc, HWND control, UINT ctlColor);
  virtual void DoDataExchange(CDataExchange*) {}

 protected:
  bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  const plat::ui::DialogTemplate* m_template;
  CWnd* m_pParentWnd;
};

class CEdit : public CWnd {
 public:
  BOOL SetReadOnly(BOOL readOnly = TRUE) const { return BOOL(SendMessage(EM_SETREADONLY, readOnly)); }
  void LimitText(int limit) const { SendMessage(EM_LIMITTEXT, WPARAM(limit)); }
  void SetSel(int start, int end) const { SendMessage(EM_SETSEL, WPARAM(start), end); }
};

class CStatic : public CWnd {};

class CButton : public CWnd {
 public:
  int GetCheck() const { return int(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) const { SendMessage(BM_SETCHECK, WPARAM(check)); }
};

class CComboBox : public CWnd {
 public:
  int AddString(const std::u16string& s) const { return int(SendMessage(CB_ADDSTRING, 0, LPARAM(s.c_str()))); }
  int InsertString(int at, const std::u16string& s) const {
    return int(SendMessage(CB_INSERTSTRING, WPARAM(at), LPARAM(s.c_str())));
  }
  int GetCount() const { return int(SendMessage(CB_GETCOUNT)); }
  int GetCurSel() const { return int(SendMessage(CB_GETCURSEL)); }
  int SetCurSel(int index) const { return int(SendMessage(CB_SETCURSEL, WPARAM(index))); }
  void ResetContent() const { SendMessage(CB_RESETCONTENT); }
  std::u16string GetLBText(int index) const;
  int SetItemData(int index, LPARAM data) const { return int(SendMessage(CB_SETITEMDATA, WPARAM(index), data)); }
  LPARAM GetItemData(int index) const { return SendMessage(CB_GETITEMDATA, WPARAM(index)); }
  int FindStringExact(int start, const std::u16string& s) const {
    return int(SendMessage(CB_FINDSTRINGEXACT, WPARAM(start), LPARAM(s.c_str())));
  }
};

class CListCtrl : public CWnd {
 public:
  int InsertColumn(int at, const std::u16string& heading, int format = LVCFMT_LEFT, int width = -1) const;
  int InsertItem(int at, const std::u16string& text) const;
  BOOL SetItemText(int item, int subItem, const std::u16string& text) const;
  std::u16string GetItemText(int item, int subItem) const;
  BOOL SetItemData(int item, LPARAM data) const;
  LPARAM GetItemData(int item) const;
  int GetItemCount() const { return int(SendMessage(LVM_GETITEMCOUNT)); }
  BOOL DeleteAllItems() const { return BOOL(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL DeleteItem(int item) const { return BOOL(SendMessage(LVM_DELETEITEM, WPARAM(item))); }
  int GetNextItem(int start, UINT flags) const { return int(SendMessage(LVM_GETNEXTITEM, WPARAM(start), LPARAM(flags))); }
  int GetSelectionMark() const { return GetNextItem(-1, LVNI_SELECTED); }
  DWORD SetExtendedStyle(DWORD style) const { return DWORD(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LPARAM(style))); }
  DWORD GetExtendedStyle() const { return DWORD(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL SetBkColor(COLORREF c) const { return BOOL(SendMessage(LVM_SETBKCOLOR, 0, LPARAM(c))); }
  BOOL SetTextBkColor(COLORREF c) const { return BOOL(SendMessage(LVM_SETTEXTBKCOLOR, 0, LPARAM(c))); }
  BOOL SetTextColor(COLORREF c) const { return BOOL(SendMessage(LVM_SETTEXTCOLOR, 0, LPARAM(c))); }
  BOOL GetItemRect(int item, RECT* rect, UINT code) const;
};

// The program's application object: one per program.
class CWinApp {
 public:
  explicit CWinApp(const char16_t* appName);
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  // Sets the program's name and command line from argv (arguments joined
  // with single blanks), runs InitInstance and, when it returns TRUE, the
  // message loop until WM_QUIT. Returns ExitInstance's result.
  int Run(int argc, char** argv);

  std::u16string m_pszAppName;
  std::u16string m_lpCmdLine;
  CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
int AfxMessageBox(const std::u16string& text, UINT type = MB_OK);

// SIGTERM and SIGINT close the application's main dialog (m_pMainWnd, run
// with DoModal) as its title bar's close button does: WM_CLOSE is posted,
// so a dialog busy with a command takes it when the command has ended.
// Installed once per process; call it before any thread starts.
bool AfxCloseMainWindowOnTerminationSignals();
// What such a signal does: every open modal dialog closes, the innermost
// first and the main dialog last (plat::ui::CloseAllDialogs); when the main
// dialog is not shown yet, it closes as soon as it shows.
void AfxRequestMainWindowClose();

// Data exchange helpers.
void DDX_Text(CDataExchange* dx, int id, std::u16string& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
