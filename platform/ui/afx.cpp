/*
 * Supplies the class-library layer for dialogs: CWnd objects are tied to window handles through a
 * process-wide map, and each window's handler lambda routes its messages to the object's virtual
 * Dispatch. CDialog::Dispatch turns common messages into virtual handlers, and CWnd::Dispatch
 * turns reflected control notifications into OnChildNotify or CtlColor. CWinApp::Run checks and
 * joins the command line, then pumps messages, giving the attached object's PreTranslateMessage
 * first refusal. A close request from a signal is kept in g_closeRequested until the main dialog's
 * handle is published by DoModal, then posted as WM_CLOSE.
 */
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/signals.h"
#include "platform/text.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/uimode.h"

namespace {
// Guards every access to the map returned by Objects.
std::mutex g_mapMutex;
// Allocated once and never freed, so destructors running at process exit that call Detach still
// find a live map.
std::map<HWND, CWnd*>& Objects() {
  static auto* map = new std::map<HWND, CWnd*>;
  return *map;
}
// Set by the CWinApp constructor and cleared only by that same object's destructor.
CWinApp* g_app = nullptr;

// The main dialog while it runs, and a close asked for before it showed.
std::atomic<HWND> g_mainDialog{nullptr};
std::atomic<bool> g_closeRequested{false};

// Posts at most one WM_CLOSE per request: exchange clears the flag, and it is cleared only when a
// main dialog exists to receive it.
void PostPendingClose() {
  HWND h = g_mainDialog.load();
  if (h && g_closeRequested.exchange(false)) PostMessageW(h, WM_CLOSE, 0, 0);
}

// The colour-request messages that are answered with a brush.
bool IsCtlColor(UINT m) {
  return m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORBTN || m == WM_CTLCOLORDLG ||
         m == WM_CTLCOLORLISTBOX;
}
}  // namespace

// ---- CWnd ----------------------------------------------------------------

CWnd::~CWnd() {
  // Removes this object's map entry so FromHandle never returns a destroyed object.
  if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandle(HWND hwnd) {
  std::lock_guard<std::mutex> lock(g_mapMutex);
  auto it = Objects().find(hwnd);
  return it == Objects().end() ? nullptr : it->second;
}

// A later Attach of another object to the same handle replaces this entry in the map.
BOOL CWnd::Attach(HWND hwnd) {
  if (!hwnd || !IsWindow(hwnd)) return FALSE;
  m_hWnd = hwnd;
  {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    Objects()[hwnd] = this;
  }
  return TRUE;
}

HWND CWnd::Detach() {
  HWND h = m_hWnd;
  if (h) {
    std::lock_guard<std::mutex> lock(g_mapMutex);
    auto it = Objects().find(h);
    // The entry is removed only while it still names this object, so detaching a replaced object
    // leaves the newer one mapped.
    if (it != Objects().end() && it->second == this) Objects().erase(it);
  }
  m_hWnd = nullptr;
  return h;
}

// A missing parent or an unknown id, which makes GetDlgItem return null, makes Attach fail.
BOOL CWnd::SubclassDlgItem(int id, CWnd* parent) {
  if (!parent || !Attach(::GetDlgItem(parent->m_hWnd, id))) return FALSE;
  InstallHandler();
  return TRUE;
}

// The lambda captures this, so the object must stay alive or be detached while the window can
// still send messages.
void CWnd::InstallHandler() {
  plat::ui::SetWindowHandler(m_hWnd, [this](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Restores the handle if the first message arrives while m_hWnd is still empty.
    if (!m_hWnd) m_hWnd = hwnd;
    return Dispatch(message, wParam, lParam, result);
  });
}

std::u16string CWnd::GetWindowText() const {
  int n = GetWindowTextLengthW(m_hWnd);
  // One extra unit for the terminator that GetWindowTextW writes; the string is then cut to the
  // count actually copied.
  std::u16string text(size_t(n) + 1, u'\0');
  int got = GetWindowTextW(m_hWnd, text.data(), n + 1);
  text.resize(size_t(got));
  return text;
}

std::u16string CWnd::GetDlgItemText(int id) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  int n = GetWindowTextLengthW(item);
  std::u16string text(size_t(n) + 1, u'\0');
  int got = GetWindowTextW(item, text.data(), n + 1);
  text.resize(size_t(got));
  return text;
}

// Returns FALSE without writing when the style would not change. For example, style 0x5 with
// remove 0x4 and add 0x4 is still 0x5.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add) const {
  LONG_PTR style = GetWindowLongPtrW(m_hWnd, GWL_STYLE);
  LONG_PTR changed = (style & ~LONG_PTR(remove)) | LONG_PTR(add);
  if (changed == style) return FALSE;
  SetWindowLongPtrW(m_hWnd, GWL_STYLE, changed);
  return TRUE;
}

// Detaching first means the destroy messages no longer find this object through FromHandle.
BOOL CWnd::DestroyWindow() {
  HWND h = Detach();
  return h ? ::DestroyWindow(h) : FALSE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }
BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }
HBRUSH CWnd::CtlColor(HDC, UINT) { return nullptr; }
bool CWnd::OnMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }

bool CWnd::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Reflected messages are the original number plus WM_REFLECT_BASE. For example, WM_REFLECT_BASE
  // + WM_COMMAND reaches OnChildNotify as WM_COMMAND.
  if (message >= WM_REFLECT_BASE && message < WM_REFLECT_BASE + 0x400) {
    UINT original = message - WM_REFLECT_BASE;
    if (IsCtlColor(original)) {
      HBRUSH brush = CtlColor(reinterpret_cast<HDC>(wParam), original);
      *result = LRESULT(reinterpret_cast<uintptr_t>(brush));
      // A null brush means not handled, so the default colouring applies.
      return brush != nullptr;
    }
    return OnChildNotify(original, wParam, lParam, result) != FALSE;
  }
  return OnMessage(message, wParam, lParam, result);
}

// ---- CDialog -------------------------------------------------------------

INT_PTR CDialog::DoModal() {
  HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
  // The parent is re-enabled at the end only if it was enabled before, so a parent that some other
  // code disabled stays disabled.
  BOOL parentWasEnabled = parent ? ::IsWindowEnabled(parent) : FALSE;
  if (parent) ::EnableWindow(parent, FALSE);
  HWND hwnd = plat::ui::CreateDialogFromTemplate(
      m_template, parent, nullptr,
      [this](HWND h, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        // Attaches on the first message, so handlers that run while the dialog is being created
        // already see m_hWnd.
        if (!m_hWnd) Attach(h);
        return Dispatch(message, wParam, lParam, result);
      },
      0, true);
  // Stays -1 when the dialog could not be created.
  INT_PTR r = -1;
  // Only the application's main window is published for close requests; nested dialogs are not.
  const bool main = hwnd && g_app && g_app->m_pMainWnd == this;
  if (main) {
    g_mainDialog = hwnd;
    // Delivers a close asked for before the dialog showed.
    PostPendingClose();
  }
  if (hwnd) {
    // The filter walks up from the message's window through its parents, so messages to any
    // descendant of the dialog pass PreTranslateMessage first.
    r = plat::ui::RunModalLoop(hwnd, [this](MSG& msg) {
      // Messages of the dialog and its children pass the dialog first.
      for (HWND h = msg.hwnd; h; h = ::GetParent(h))
        if (h == m_hWnd) return PreTranslateMessage(&msg) != FALSE;
      return false;
    });
  }
  // Cleared before the handle becomes invalid, so later close requests are stored rather than
  // posted to a dead window.
  if (main) g_mainDialog = nullptr;
  Detach();
  if (parent && parentWasEnabled) ::EnableWindow(parent, TRUE);
  return r;
}

BOOL CDialog::Create(CWnd* parent) {
  // A null argument keeps the parent given to the constructor.
  if (parent) m_pParentWnd = parent;
  HWND hwnd = plat::ui::CreateDialogFromTemplate(
      m_template, m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, nullptr,
      [this](HWND h, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        if (!m_hWnd) Attach(h);
        return Dispatch(message, wParam, lParam, result);
      },
      0, false);
  return hwnd != nullptr;
}

// Always reports TRUE; the helpers called from DoDataExchange report nothing.
BOOL CDialog::UpdateData(BOOL save) {
  CDataExchange dx{save, this};
  DoDataExchange(&dx);
  return TRUE;
}

BOOL CDialog::OnInitDialog() {
  // Loads the members into the controls before the dialog shows.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // Reads the controls back into the members before the dialog ends with IDOK.
  UpdateData(TRUE);
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// Goes through WM_COMMAND with IDCANCEL, so an OnCommand or OnCancel override also sees a
// title-bar close.
void CDialog::OnClose() { SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

void CDialog::OnTimer(UINT_PTR) {}

BOOL CDialog::OnCommand(WPARAM, LPARAM) { return FALSE; }

BOOL CDialog::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

HBRUSH CDialog::OnCtlColor(HDC, HWND, UINT) { return nullptr; }

bool CDialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  // OnMessage runs first, so it can take any message ahead of the built-in handlers.
  if (OnMessage(message, wParam, lParam, result)) return true;
  switch (message) {
    case WM_INITDIALOG:
      *result = OnInitDialog();
      return true;
    case WM_COMMAND:
      // OnCommand returning TRUE stops the built-in IDOK and IDCANCEL handling.
      if (OnCommand(wParam, lParam)) return true;
      if (LOWORD(wParam) == IDOK) {
        OnOK();
        return true;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return true;
      }
      return false;
    case WM_NOTIFY:
      return OnNotify(wParam, lParam, result) != FALSE;
    case WM_TIMER:
      OnTimer(UINT_PTR(wParam));
      return true;
    case WM_CLOSE:
      OnClose();
      return true;
    case WM_PAINT:
      OnPaint();
      return true;
    case WM_DESTROY:
      OnDestroy();
      return true;
    case WM_QUERYDRAGICON:
      *result = LRESULT(reinterpret_cast<uintptr_t>(OnQueryDragIcon()));
      return true;
    default:
      // A child's colour request arrives directly here, with the control's handle in lParam.
      if (IsCtlColor(message)) {
        HBRUSH brush = OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam), message);
        *result = LRESULT(reinterpret_cast<uintptr_t>(brush));
        return brush != nullptr;
      }
      // Reflected notifications and all other messages go on to the base dispatch.
      return CWnd::Dispatch(message, wParam, lParam, result);
  }
}

// ---- Controls ------------------------------------------------------------

std::u16string CComboBox::GetLBText(int index) const {
  LRESULT n = SendMessage(CB_GETLBTEXTLEN, WPARAM(index));
  // A negative length, such as the error value for a bad index, gives an empty string.
  if (n < 0) return {};
  std::u16string text(size_t(n) + 1, u'\0');
  SendMessage(CB_GETLBTEXT, WPARAM(index), LPARAM(text.data()));
  // The length excludes the terminator the control writes into the extra unit.
  text.resize(size_t(n));
  return text;
}

int CListCtrl::InsertColumn(int at, const std::u16string& heading, int format, int width) const {
  // A negative width leaves out LVCF_WIDTH, so the list view keeps its own width.
  LVCOLUMNW col{LVCF_TEXT | LVCF_FMT | (width >= 0 ? LVCF_WIDTH : 0u), format, width,
                const_cast<WCHAR*>(heading.c_str()), 0, at, 0, 0};
  return int(SendMessage(LVM_INSERTCOLUMNW, WPARAM(at), LPARAM(&col)));
}

int CListCtrl::InsertItem(int at, const std::u16string& text) const {
  LVITEMW item{LVIF_TEXT, at, 0, 0, 0, const_cast<WCHAR*>(text.c_str()), 0, 0, 0};
  return int(SendMessage(LVM_INSERTITEMW, 0, LPARAM(&item)));
}

BOOL CListCtrl::SetItemText(int row, int sub, const std::u16string& text) const {
  LVITEMW item{LVIF_TEXT, row, sub, 0, 0, const_cast<WCHAR*>(text.c_str()), 0, 0, 0};
  return BOOL(SendMessage(LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&item)));
}

std::u16string CListCtrl::GetItemText(int row, int sub) const {
  WCHAR buffer[1024];
  LVITEMW item{LVIF_TEXT, row, sub, 0, 0, buffer, 1024, 0, 0};
  // Cleared first, so an empty string results if the list view writes nothing.
  buffer[0] = 0;
  SendMessage(LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
  return std::u16string(plat::ViewOf(buffer));
}

BOOL CListCtrl::SetItemData(int row, LPARAM data) const {
  LVITEMW item{LVIF_PARAM, row, 0, 0, 0, nullptr, 0, 0, data};
  return BOOL(SendMessage(LVM_SETITEMW, 0, LPARAM(&item)));
}

LPARAM CListCtrl::GetItemData(int row) const {
  LVITEMW item{LVIF_PARAM, row, 0, 0, 0, nullptr, 0, 0, 0};
  // A failed request returns 0, the same as an item whose data is 0.
  return SendMessage(LVM_GETITEMW, 0, LPARAM(&item)) ? item.lParam : 0;
}

BOOL CListCtrl::GetItemRect(int row, RECT* rect, UINT code) const {
  if (!rect) return FALSE;
  // The list view reads which part of the item to measure from the left member of the rectangle.
  rect->left = LONG(code);
  return BOOL(SendMessage(LVM_GETITEMRECT, WPARAM(row), LPARAM(rect)));
}

// ---- Application -----------------------------------------------------------

CWinApp::CWinApp(const char16_t* appName) : m_pszAppName(appName ? appName : u"") { g_app = this; }

// Clears the global only when it still names this object.
CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

// Returns 2 without starting the UI when any argument is not valid UTF-8.
int CWinApp::Run(int argc, char** argv) {
  m_lpCmdLine.clear();
  for (int i = 1; i < argc; ++i) {
    // The command line names a printer: text that is not UTF-8 would name
    // another one.
    if (std::string bad = plat::NotUtf8("the command line", argv[i]); !bad.empty()) {
      // Errors name the program by the last path part of argv[0], falling back to "program" when
      // argv[0] is null.
      const char* slash = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
      std::fprintf(stderr, "%s: %s\n", slash ? slash + 1 : argv[0] ? argv[0] : "program", bad.c_str());
      return 2;
    }
    // Arguments are joined with single blanks, so blanks inside one argument cannot be told apart
    // from separators.
    if (i > 1) m_lpCmdLine += u' ';
    m_lpCmdLine += plat::Utf8ToUtf16(argv[i]);
  }
  plat::ui::StartUi();
  if (InitInstance()) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
      CWnd* target = CWnd::FromHandle(msg.hwnd);
      // Messages for windows with no attached object go straight to dispatch.
      if (target && target->PreTranslateMessage(&msg)) continue;
      DispatchMessageW(&msg);
    }
  }
  // ExitInstance runs even when InitInstance fails.
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

void AfxRequestMainWindowClose() {
  // The main dialog and what it opened close from the innermost out; one
  // that has not shown yet closes as it shows.
  if (plat::ui::CloseAllDialogs() && g_mainDialog.load()) return;
  // Kept for a main dialog not shown yet; if it is already up, the close is posted at once.
  g_closeRequested = true;
  PostPendingClose();
}

bool AfxCloseMainWindowOnTerminationSignals() {
  // The function-local static installs the watcher once; every later call returns the first
  // result.
  static const bool installed = plat::WatchTerminationSignals([](int) { AfxRequestMainWindowClose(); });
  return installed;
}

int AfxMessageBox(const std::u16string& text, UINT type) {
  // The caption is the application name, or none when no application object exists.
  return MessageBoxW(nullptr, text.c_str(), g_app ? g_app->m_pszAppName.c_str() : nullptr, type);
}

// ---- Data exchange ---------------------------------------------------------

void DDX_Text(CDataExchange* dx, int id, std::u16string& value) {
  if (dx->m_bSaveAndValidate)
    value = dx->m_pDlgWnd->GetDlgItemText(id);
  else
    dx->m_pDlgWnd->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->m_bSaveAndValidate) {
    // The control's text is parsed as a base-10 number.
    auto r = plat::ParseLong(std::u16string_view(dx->m_pDlgWnd->GetDlgItemText(id)), 10);
    value = r.value;
  } else {
    dx->m_pDlgWnd->SetDlgItemText(id, plat::Utf8ToUtf16(std::to_string(value)));
  }
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  if (dx->m_bSaveAndValidate)
    value = int(IsDlgButtonChecked(dx->m_pDlgWnd->m_hWnd, id));
  else
    CheckDlgButton(dx->m_pDlgWnd->m_hWnd, id, UINT(value));
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  if (dx->m_bSaveAndValidate)
    index = int(SendDlgItemMessageW(dx->m_pDlgWnd->m_hWnd, id, CB_GETCURSEL, 0, 0));
  else
    SendDlgItemMessageW(dx->m_pDlgWnd->m_hWnd, id, CB_SETCURSEL, WPARAM(index), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Subclasses only once, so repeated UpdateData calls leave an attached control alone.
  if (!control.m_hWnd) control.SubclassDlgItem(id, dx->m_pDlgWnd);
}
