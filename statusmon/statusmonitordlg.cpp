/*
 * The per-printer status dialog, built from an in-memory template and resource table. A global
 * pair of sets, guarded by g_printersMutex, allows one dialog per printer name and lists open
 * windows for CloseAllStatusDialogs. After OnInitDialog, three detached workers cooperate through
 * manual-reset events. CheckQueThread drains the update queue into StatusDialogLogic and signals
 * statusEvent_ and refreshEvent_. ErrorDealThread renders the status edit and may start
 * BlinkThread. JobListThread rebuilds or updates the list view. Separate critical sections guard
 * the queue, the job map, rendering and the update handler, and OnClose stops each worker in turn
 * before the window ends.
 */
#include "statusmon/statusmonitordlg.h"

#include <cstring>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/resources.h"
#include "platform/ui/raster.h"
#include "uires/programicon.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "statusmon/spoolerqueries.h"

namespace statusmon {

namespace {
constexpr int IDC_DEVICE_SN = 1000;
constexpr int IDC_JOB_LIST = 1001;
constexpr int IDC_STATUS_TEXT = 1002;
constexpr int IDC_CANCEL_JOB = 1003;
constexpr int IDC_PRINTER_STATUS = 1004;
constexpr int IDC_JOB_LIST_LABEL = 1005;
constexpr int IDC_DEVICE_ID = 1006;
constexpr int IDC_PORT_NAME = 1007;
constexpr int IDC_SN_LABEL = 1008;
constexpr int IDC_ID_LABEL = 1009;
constexpr int IDC_PORT_LABEL = 1010;
// Timer 1 fires once 200 ms after init to queue the construction record. Timer 3 posts WM_CLOSE
// 2000 ms after an item asks for it. Timer 4 merges the spooler's jobs every 2000 ms.
constexpr UINT_PTR kTimerStart = 1, kTimerClose = 3, kTimerMerge = 4;
constexpr DWORD kLvsExSingleRow = 0x00040000;

// Shared style of the read-only single-line edits.
constexpr DWORD kRO = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
// Each row gives the control id, its window class, its initial text, its position and size in
// dialog units, and its style.
const plat::ui::ControlTemplate kControls[] = {
    {IDC_DEVICE_SN, u"Edit", nullptr, 7, 14, 77, 12, kRO | WS_TABSTOP, 0},
    {IDC_JOB_LIST, u"SysListView32", nullptr, 87, 13, 292, 59,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, 0},
    // Wraps a long status text (no sideways scrolling).
    {IDC_STATUS_TEXT, u"Edit", nullptr, 5, 83, 299, 32, (kRO & ~ES_AUTOHSCROLL) | ES_MULTILINE, 0},
    {IDC_CANCEL_JOB, u"Button", u"Cancel Job", 311, 84, 68, 20, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
    // Wide enough for "Printer Status" whole; no taller than its line, so
    // that it ends above the status box's frame.
    {IDC_PRINTER_STATUS, u"Static", u"Static", 6, 74, 60, 8, WS_CHILD | WS_VISIBLE, 0},
    {IDC_JOB_LIST_LABEL, u"Static", u"Static", 79, 3, 300, 10, WS_CHILD | WS_VISIBLE, 0},
    {IDC_DEVICE_ID, u"Edit", nullptr, 7, 36, 77, 12, kRO | WS_TABSTOP, 0},
    {IDC_PORT_NAME, u"Edit", nullptr, 7, 59, 77, 12, kRO | WS_TABSTOP, 0},
    {IDC_SN_LABEL, u"Static", u"Static", 6, 4, 65, 9, WS_CHILD | WS_VISIBLE, 0},
    {IDC_ID_LABEL, u"Static", u"Static", 6, 27, 49, 8, WS_CHILD | WS_VISIBLE, 0},
    {IDC_PORT_LABEL, u"Static", u"Static", 6, 49, 49, 8, WS_CHILD | WS_VISIBLE, 0},
};
// Used both as CDialog's template and, through ProgramTable, as the program's RT_DIALOG resource.
const plat::ui::DialogTemplate kTemplate = {
    IDD_STATUSMONITOR_DIALOG, u"StatusMonitor", u"\u5FAE\u8F6F\u96C5\u9ED1", 9, 0, 0, 387, 119,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, kControls, std::size(kControls)};

// The per-printer guard: one status dialog per printer name.
std::mutex g_printersMutex;
// Allocated and never freed, so the set outlives static destruction while late dialog threads may
// still erase from it.
std::set<std::u16string>& OpenPrinters() {
  static auto* set = new std::set<std::u16string>;
  return *set;
}

// Windows of dialogs that hold their printer name; guarded by g_printersMutex like OpenPrinters.
std::set<HWND>& OpenDialogs() {
  static auto* set = new std::set<HWND>;
  return *set;
}

// The program's own resources: the dialog, its icon and string 103.
const char16_t kSocketStartupFailed[] = u"Windows \u5957\u63A5\u5B57\u521D\u59CB\u5316\u5931\u8D25\u3002";
// The string entry's size leaves out the terminating NUL (sizeof minus one char16_t).
const RESOURCE_TABLE* ProgramTable() {
  static const RESOURCE_ENTRY entries[] = {
      {RT_DIALOG, IDD_STATUSMONITOR_DIALOG, 1033, reinterpret_cast<const BYTE*>(&kTemplate), DWORD(sizeof kTemplate)},
      uires::ProgramIconEntry(),
      {RT_STRING, 103, 1033, reinterpret_cast<const BYTE*>(kSocketStartupFailed),
       DWORD(sizeof kSocketStartupFailed - sizeof(char16_t))},
  };
  static const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, entries, std::size(entries)};
  return &table;
}

// Loaded once, on the first call, from the module that holds ProgramTable.
HICON MainIcon() {
  static HICON icon = LoadIconW(plat::ResourceModuleOf(ProgramTable()), MAKEINTRESOURCEW(IDR_MAINFRAME));
  return icon;
}

std::u16string Decimal(long long v) { return plat::Utf8ToUtf16(std::to_string(v)); }

// Scoped critical-section lock: entered on construction, left on destruction.
class Guard {
 public:
  explicit Guard(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Guard() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION& cs_;
};
}  // namespace

const plat::ui::DialogTemplate& StatusDialogTemplate() { return kTemplate; }

const RESOURCE_TABLE* StatusMonitorResources() { return ProgramTable(); }

// The set is copied under the lock and the messages are posted after it, so the mutex is not held
// across window calls.
void CloseAllStatusDialogs() {
  std::set<HWND> open;
  {
    std::lock_guard<std::mutex> lock(g_printersMutex);
    open = OpenDialogs();
  }
  for (HWND h : open) PostMessageW(h, WM_CLOSE, 0, 0);
}

// ---- CEditEx ----------------------------------------------------------------

CEditEx::CEditEx() : m_crBkColour(GetSysColor(COLOR_WINDOW)), m_brBkgnd(CreateSolidBrush(m_crBkColour)) {}

// The brush belongs to the control and is freed only here, so CtlColor can hand it out repeatedly.
CEditEx::~CEditEx() { DeleteObject(m_brBkgnd); }

void CEditEx::SetTextColor(COLORREF colour) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crTextColour = colour;
  }
  Invalidate();
}

void CEditEx::SetBkColor(COLORREF colour) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_crBkColour = colour;
    // The brush keeps its object; only its colour changes, so a brush the
    // window thread just returned stays valid.
    m_brBkgnd->colour = colour;
  }
  Invalidate();
}

// Any mode other than TRANSPARENT or OPAQUE is ignored.
void CEditEx::SetBkMode(int mode) {
  if (mode != TRANSPARENT && mode != OPAQUE) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nBkMode = mode;
  }
  Invalidate();
}

COLORREF CEditEx::GetBkColor() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_crBkColour;
}

int CEditEx::GetBkMode() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nBkMode;
}

// Reads the colours under the same mutex the setters take, so a worker thread changing colours and
// the window thread painting see a consistent set. The returned brush stays owned by the control.
HBRUSH CEditEx::CtlColor(HDC dc, UINT) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ::SetTextColor(dc, m_crTextColour);
  ::SetBkColor(dc, m_crBkColour);
  ::SetBkMode(dc, m_nBkMode);
  return m_brBkgnd;
}

// ---- CStatusMonitorDlg --------------------------------------------------------

CStatusMonitorDlg::CStatusMonitorDlg(const _PRINT_STAUTS& r)
    : CDialog(&kTemplate), record_(r), logic_(r) {
  printer_ = plat::ViewOf(r.szPrinterName);
  port_ = plat::ViewOf(r.szPortName);
  serial_ = plat::ViewOf(r.szDeviceSN);
  deviceId_ = Decimal(r.dwDeviceID);
  // The critical sections exist before any worker thread starts and are deleted only in the
  // destructor.
  InitializeCriticalSection(&updateLock_);
  InitializeCriticalSection(&jobLock_);
  InitializeCriticalSection(&statusLock_);
  InitializeCriticalSection(&queueLock_);
}

// Closes whichever events were created, since each handle may still be null when OnInitDialog
// ended early.
CStatusMonitorDlg::~CStatusMonitorDlg() {
  for (HANDLE h : {refreshEvent_, statusEvent_, cancelDoneEvent_, jobListEnded_, errorDealEnded_, blinkEnded_,
                   checkQueEnded_, closingEvent_})
    if (h) CloseHandle(h);
  DeleteCriticalSection(&updateLock_);
  DeleteCriticalSection(&jobLock_);
  DeleteCriticalSection(&statusLock_);
  DeleteCriticalSection(&queueLock_);
  // Only reached when OnClose did not release the name. It also drops every registered window that
  // no longer exists.
  if (ownsPrinter_) {
    std::lock_guard<std::mutex> lock(g_printersMutex);
    OpenPrinters().erase(printer_);
    for (auto it = OpenDialogs().begin(); it != OpenDialogs().end();)
      it = IsWindow(*it) ? std::next(it) : OpenDialogs().erase(it);
  }
}

void CStatusMonitorDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, IDC_STATUS_TEXT, statusEdit_);
  DDX_Control(dx, IDC_JOB_LIST, jobList_);
}

BOOL CStatusMonitorDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(MainIcon(), TRUE);
  SetIcon(MainIcon(), FALSE);
  {
    std::lock_guard<std::mutex> lock(g_printersMutex);
    // A second dialog for the same printer ends with code 4 before any event or thread exists.
    // ownsPrinter_ stays false, so the owner's entry is not erased by this dialog.
    if (!OpenPrinters().insert(printer_).second) {
      EndDialog(4);
      return TRUE;
    }
    ownsPrinter_ = true;
    OpenDialogs().insert(m_hWnd);
  }
  SetWindowText(printer_ + u" Status Monitor");

  // ModifyStyle takes the styles to remove, then the styles to add.
  jobList_.ModifyStyle(LVS_TYPEMASK | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_OWNERDATA | 0x0800 /* align left */ |
                           0x2000 /* no scroll */ | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER,
                       LVS_REPORT | LVS_SHOWSELALWAYS);
  jobList_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_ONECLICKACTIVATE | LVS_EX_GRIDLINES | kLvsExSingleRow |
                            LVS_EX_DOUBLEBUFFER | LVS_EX_AUTOSIZECOLUMNS);
  jobList_.SetBkColor(kListBackground);
  jobList_.SetTextBkColor(kListBackground);

  const auto& catalog = logic_.Catalog();
  SetDlgItemText(IDC_CANCEL_JOB, u"Cancel Job");
  SetDlgItemText(IDC_PRINTER_STATUS, u"Printer Status");
  SetDlgItemText(IDC_JOB_LIST_LABEL, u"Print Job List");
  SetDlgItemText(IDC_SN_LABEL, u"Device S/N:");
  SetDlgItemText(IDC_ID_LABEL, u"Device ID:");
  SetDlgItemText(IDC_PORT_LABEL, u"Port Name:");
  SetDlgItemText(IDC_DEVICE_ID, deviceId_);
  SetDlgItemText(IDC_DEVICE_SN, serial_);
  SetDlgItemText(IDC_PORT_NAME, port_);
  // Each pair is a catalog text id for the column header and the column's width.
  const std::pair<DWORD, int> columns[] = {{107, 150}, {108, 120}, {111, 120}, {122, 100}, {109, 150}};
  for (int i = 0; i < 5; ++i) jobList_.InsertColumn(i, catalog.at(columns[i].first), LVCFMT_CENTER, columns[i].second);

  // Bottom-right corner of the work area, size kept.
  RECT work{}, rect{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(&rect);
  // For example, a work area whose right edge is 1920 and a window 600 wide puts the left edge at
  // 1320.
  SetWindowPos(nullptr, work.right - (rect.right - rect.left), work.bottom - (rect.bottom - rect.top), 0, 0,
               SWP_NOSIZE | SWP_NOZORDER);

  // All events are manual-reset; each worker resets its own event after waking.
  refreshEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  statusEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  cancelDoneEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  jobListEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  errorDealEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  blinkEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  checkQueEnded_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  closingEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Workers start only after every event exists, since they wait on and signal them.
  StartThread(JobListThread);
  StartThread(ErrorDealThread);
  StartThread(CheckQueThread);
  statusEdit_.SetTextColor(RGB(0, 0, 0));
  SetTimer(kTimerStart, 200);
  SetTimer(kTimerMerge, 2000);
  return TRUE;
}

// Waiting on closingEvent_ lets a close cut every worker's pause short. Before the event exists, a
// plain sleep is used.
void CStatusMonitorDlg::Pause(DWORD milliseconds) {
  if (closingEvent_) WaitForSingleObject(closingEvent_, milliseconds);
  else plat::ClockSleep(milliseconds);
}

void CStatusMonitorDlg::StartThread(DWORD (*routine)(void*)) {
  HANDLE thread = CreateThread(nullptr, 0, routine, this, 0, nullptr);
  if (thread) CloseHandle(thread);
}

// Once closing_ is set, new items are dropped; the result is 1 either way.
BOOL CStatusMonitorDlg::AddStatusQue(const StatusQueueItem& item) {
  Guard lock(queueLock_);
  if (!closing_) queue_.push_back(item);
  return 1;
}

BOOL CStatusMonitorDlg::PopStatusQue(StatusQueueItem* item) {
  Guard lock(queueLock_);
  if (queue_.empty()) return 0;
  *item = queue_.front();
  queue_.pop_front();
  return 1;
}

// The closing_ test and the merge share jobLock_, so no merge starts after OnClose clears the map.
// A closing dialog reports 1.
int CStatusMonitorDlg::MergeJobStatus(const _PRINT_STAUTS* record) {
  bool pause = false;
  int result;
  {
    Guard lock(jobLock_);
    if (closing_) return 1;
    result = logic_.MergeJobStatus(record, [this] { return ReadPrinterJobs(printer_); }, &pause);
  }
  // The unreachable printer's pause runs outside the lock.
  if (pause) Pause(2000);
  return result;
}

void CStatusMonitorDlg::OnTimer(UINT_PTR id) {
  if (id == kTimerStart) {
    KillTimer(kTimerStart);
    INT page;
    {
      Guard lock(jobLock_);
      page = logic_.page;
    }
    // With a clear show flag: the first item renders even when its codes
    // are the ones the dialog started with.
    StatusQueueItem item = logic_.ItemFromRecord(record_, page);
    item.bShow = 0;
    AddStatusQue(item);
    SetForegroundWindow();
    // This colour, read when the first item is queued, is what a Restore rendering goes back to.
    savedBackground_ = statusEdit_.GetBkColor();
  } else if (id == kTimerClose) {
    KillTimer(kTimerClose);
    PostMessage(WM_CLOSE);
  } else if (id == kTimerMerge) {
    // Periodic merge with no record; the list is refreshed only when the spooler's jobs could be
    // read.
    if (!closing_ && MergeJobStatus(nullptr)) SetEvent(refreshEvent_);
  }
}

bool CStatusMonitorDlg::OnMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message != UWM_UPDATE_LIST) return false;
  *result = OnUpdateList(lParam);
  return true;
}

// Runs on the dialog's thread while the sending thread is blocked in SendMessageW. The record is
// copied and queued, and the queue worker does the merge later.
LRESULT CStatusMonitorDlg::OnUpdateList(LPARAM lParam) {
  Guard lock(updateLock_);
  const auto* incoming = reinterpret_cast<const _PRINT_STAUTS*>(lParam);
  if (closing_ || !incoming) return 0;
  _PRINT_STAUTS r;
  std::memcpy(&r, incoming, sizeof r);
  // The page comes from the record's szPages text, parsed with base 0.
  StatusQueueItem item = logic_.ItemFromRecord(r, plat::ParseLong(plat::ViewOf(r.szPages), 0).value);
  // The device fields are only overwritten when the record carries a serial number.
  if (r.szDeviceSN[0]) {
    SetDlgItemText(IDC_DEVICE_SN, std::u16string(plat::ViewOf(r.szDeviceSN)));
    SetDlgItemText(IDC_DEVICE_ID, Decimal(r.dwDeviceID));
  }
  AddStatusQue(item);
  return 0;
}

BOOL CStatusMonitorDlg::OnCommand(WPARAM wParam, LPARAM) {
  if (LOWORD(wParam) == IDC_CANCEL_JOB && HIWORD(wParam) == BN_CLICKED) {
    OnCancelJob();
    return TRUE;
  }
  return FALSE;
}

void CStatusMonitorDlg::OnCancelJob() {
  int row = jobList_.GetNextItem(-1, LVNI_SELECTED);
  // With no selected row, catalog text 121 is shown and nothing is cancelled.
  if (row < 0) {
    MessageBoxW(m_hWnd, logic_.Catalog().at(121).c_str(), u"TavrolinSM", MB_OK);
    return;
  }
  // The row's data is its job id: row numbers may be stale.
  DWORD jobId = DWORD(jobList_.GetItemData(row));
  Guard lock(jobLock_);
  _PRINT_STAUTS* entry = logic_.FindJob(jobId);
  // Only one cancel runs at a time. The entry shows the deleting status at once, so the next
  // refresh displays it before the spooler confirms.
  if (!entry || cancelRunning_) return;
  cancelRunning_ = true;
  cancelJobId_ = jobId;
  ResetEvent(cancelDoneEvent_);
  plat::CopyBounded(entry->szJobStatus, JobStatusText(JOB_STATUS_DELETING, logic_.Catalog()));
  StartThread(CancelJobThread);
}

// Disables the button and asks the spooler to delete the job. It then polls every 200 ms, at most
// 50 times, until the job is gone, the queue is empty, the query fails or the dialog closes. The
// map entry is removed only when the printer could be opened.
DWORD CStatusMonitorDlg::CancelJobThread(void* p) {
  auto* d = static_cast<CStatusMonitorDlg*>(p);
  HWND button = d->GetDlgItem(IDC_CANCEL_JOB);
  ::EnableWindow(button, FALSE);
  HANDLE printer = nullptr;
  if (OpenPrinterW(d->printer_.c_str(), &printer, nullptr)) {
    SetJobW(printer, d->cancelJobId_, 0, nullptr, JOB_CONTROL_DELETE);
    // Poll until the job leaves the queue, at most 10 s or until closing.
    for (int i = 0; i < 50 && !d->closing_; ++i) {
      d->Pause(200);
      PRINTER_INFO_2W* info;
      JOB_INFO_2W* jobs;
      DWORD count;
      if (!QueryPrinterJobs(printer, &info, &jobs, &count)) break;
      bool present = false;
      for (DWORD k = 0; k < count; ++k) present = present || jobs[k].JobId == d->cancelJobId_;
      ReleasePrinterJobs(info, jobs);
      if (!present || count == 0) break;
    }
    ClosePrinter(printer);
    Guard lock(d->jobLock_);
    d->logic_.RemoveJob(d->cancelJobId_);
  }
  SetEvent(d->refreshEvent_);
  // cancelRunning_ is cleared before the event is set, and OnClose waits on the event only while
  // the flag is set.
  d->cancelRunning_ = false;
  SetEvent(d->cancelDoneEvent_);
  ::EnableWindow(button, TRUE);
  return 0;
}

BOOL CStatusMonitorDlg::PreTranslateMessage(MSG* msg) {
  // Escape and Enter are swallowed, so keys never end the dialog.
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CStatusMonitorDlg::OnPaint() {}

HICON CStatusMonitorDlg::OnQueryDragIcon() { return MainIcon(); }

// A test hook run during the close, after closing_ is set and before any worker is awaited.
std::function<void()>& CStatusMonitorDlg::WhileClosingForTests() {
  static std::function<void()> hook;
  return hook;
}

void CStatusMonitorDlg::OnClose() {
  // WM_CLOSE can arrive from timer 3, RefreshList and CloseAllStatusDialogs. closed_ makes every
  // call after the first do nothing.
  if (closed_) return;
  closed_ = true;
  closing_ = true;
  if (closingEvent_) SetEvent(closingEvent_);
  KillTimer(kTimerMerge);
  if (WhileClosingForTests()) WhileClosingForTests()();
  // Each worker is woken and awaited while this thread keeps serving what
  // the workers send to the dialog.
  plat::ui::WaitServingMessages(checkQueEnded_, INFINITE);
  if (cancelRunning_) plat::ui::WaitServingMessages(cancelDoneEvent_, INFINITE);
  // Clearing blinking_ ends BlinkThread's loop; it then restores the colour and sets blinkEnded_.
  if (blinking_) {
    blinking_ = false;
    plat::ui::WaitServingMessages(blinkEnded_, INFINITE);
  }
  // The rendering and list workers wait on their events without a timeout, so each is woken and
  // then sees closing_ and exits.
  SetEvent(statusEvent_);
  plat::ui::WaitServingMessages(errorDealEnded_, INFINITE);
  SetEvent(refreshEvent_);
  plat::ui::WaitServingMessages(jobListEnded_, INFINITE);
  {
    Guard lock(jobLock_);
    logic_.Clear();
  }
  {
    Guard lock(queueLock_);
    queue_.clear();
  }
  // The printer name is released here, so another dialog for the same printer can open before this
  // object is destroyed.
  if (ownsPrinter_) {
    std::lock_guard<std::mutex> lock(g_printersMutex);
    OpenPrinters().erase(printer_);
    OpenDialogs().erase(m_hWnd);
    ownsPrinter_ = false;
  }
  CDialog::OnClose();
}

// Each round pops items until one finds its job in the map, so at most one such item is applied
// every 500 ms.
DWORD CStatusMonitorDlg::CheckQueThread(void* p) {
  auto* d = static_cast<CStatusMonitorDlg*>(p);
  while (!d->closing_) {
    StatusQueueItem item;
    while (!d->closing_ && d->PopStatusQue(&item)) {
      _PRINT_STAUTS record = d->logic_.RecordFromItem(item);
      {
        Guard lock(d->jobLock_);
        d->logic_.page = item.nPage;
      }
      // For a kind other than 3, a failed merge (jobs unreadable) ends the round after the item
      // was popped. Kind 3 is merged and applied whatever the merge returns.
      if (item.nKind != 3 && !d->MergeJobStatus(&record)) break;
      if (item.nKind == 3) d->MergeJobStatus(&record);
      StatusDialogLogic::Effects fx;
      {
        Guard lock(d->jobLock_);
        fx = d->logic_.ApplyItem(item);
      }
      // An item whose job is not in the map signals nothing, and the next item is tried.
      if (!fx.jobFound) continue;
      if (fx.statusChanged) SetEvent(d->statusEvent_);
      if (fx.startCloseTimer) d->SetTimer(kTimerClose, 2000);
      SetEvent(d->refreshEvent_);
      break;
    }
    d->Pause(500);
  }
  SetEvent(d->checkQueEnded_);
  return 0;
}

// Each wake copies the current codes under jobLock_, nested in statusLock_. It then renders them
// outside the job lock, and noError is set when both codes are the no-error values.
DWORD CStatusMonitorDlg::ErrorDealThread(void* p) {
  auto* d = static_cast<CStatusMonitorDlg*>(p);
  for (;;) {
    WaitForSingleObject(d->statusEvent_, INFINITE);
    if (d->closing_) break;
    ResetEvent(d->statusEvent_);
    Guard lock(d->statusLock_);
    DWORD err, wrn, msg, box;
    INT kind;
    std::u16string boxText;
    {
      Guard jobs(d->jobLock_);
      err = d->logic_.errorCode;
      wrn = d->logic_.warningCode;
      msg = d->logic_.messageCode;
      kind = d->logic_.kind;
      box = d->logic_.boxCode;
      boxText = d->logic_.boxText;
      if (err == kNoErrorCode && wrn == kNoWarningCode) d->logic_.noError = 1;
    }
    StatusRendering r = RenderStatus(err, wrn, msg, kind, box, boxText);
    switch (r.background) {
      case StatusBackground::Restore:
        d->SetDlgItemText(IDC_STATUS_TEXT, u"");
        if (d->blinking_) {
          d->blinking_ = false;
          // While blinking, BlinkThread restores the saved colour and the transparent mode itself;
          // the wait for it is capped at 2 s.
          WaitForSingleObject(d->blinkEnded_, 2000);
        } else {
          d->statusEdit_.SetBkColor(d->savedBackground_);
          d->statusEdit_.SetBkMode(TRANSPARENT);
        }
        break;
      case StatusBackground::Module:
        d->statusEdit_.SetBkColor(kModuleBackground);
        break;
      case StatusBackground::Warning:
        d->statusEdit_.SetBkColor(kWarningBackground);
        break;
      case StatusBackground::Blink:
        // Only one blink thread runs; a repeated Blink rendering keeps the current one.
        if (!d->blinking_) {
          d->blinking_ = true;
          ResetEvent(d->blinkEnded_);
          d->StartThread(BlinkThread);
        }
        break;
      case StatusBackground::Unchanged:
        break;
    }
    if (r.text) d->SetDlgItemText(IDC_STATUS_TEXT, *r.text);
  }
  SetEvent(d->errorDealEnded_);
  return 0;
}

// Toggles the edit's background each second between kBlinkColour and the colour it had on entry,
// then restores that colour and the transparent mode.
DWORD CStatusMonitorDlg::BlinkThread(void* p) {
  auto* d = static_cast<CStatusMonitorDlg*>(p);
  ResetEvent(d->blinkEnded_);
  COLORREF saved = d->statusEdit_.GetBkColor();
  d->statusEdit_.SetBkMode(OPAQUE);
  bool orange = true;
  // The pause ends at once on the close: so does the loop.
  while (d->blinking_ && !d->closing_) {
    d->statusEdit_.SetBkColor(orange ? kBlinkColour : saved);
    orange = !orange;
    d->Pause(1000);
  }
  d->statusEdit_.SetBkColor(saved);
  d->statusEdit_.SetBkMode(TRANSPARENT);
  SetEvent(d->blinkEnded_);
  return 0;
}

void CStatusMonitorDlg::RefreshList() {
  // Rows are read under the job-map lock; the list is changed after it.
  std::vector<StatusDialogLogic::Row> rows;
  bool rebuild;
  {
    Guard lock(jobLock_);
    if (logic_.Empty()) {
      // After three refreshes in a row find an empty map, the dialog closes itself, and
      // JobListThread stops too.
      if (++emptyRefreshes_ >= 3) PostMessage(WM_CLOSE);
      rows.clear();
    } else {
      emptyRefreshes_ = 0;
    }
    std::vector<DWORD> ids;
    for (int i = 0, n = jobList_.GetItemCount(); i < n; ++i) ids.push_back(DWORD(jobList_.GetItemData(i)));
    rebuild = logic_.ListNeedsRebuild(ids);
    rows = logic_.Rows();
  }
  // A rebuild inserts rows in Rows order, storing the job id as item data for OnCancelJob and the
  // row index back in the map. Otherwise only the status and pages columns are rewritten in place.
  if (rebuild) {
    jobList_.DeleteAllItems();
    for (size_t i = 0; i < rows.size(); ++i) {
      int at = jobList_.InsertItem(int(i), rows[i].document);
      if (at < 0) break;
      jobList_.SetItemData(at, LPARAM(rows[i].jobId));
      jobList_.SetItemText(at, 1, rows[i].status);
      jobList_.SetItemText(at, 2, rows[i].owner);
      jobList_.SetItemText(at, 3, rows[i].pages);
      jobList_.SetItemText(at, 4, rows[i].submitted);
      Guard lock(jobLock_);
      logic_.SetListIndex(rows[i].jobId, at);
    }
  } else {
    for (size_t i = 0; i < rows.size(); ++i) {
      jobList_.SetItemText(int(i), 1, rows[i].status);
      jobList_.SetItemText(int(i), 3, rows[i].pages);
    }
  }
}

DWORD CStatusMonitorDlg::JobListThread(void* p) {
  auto* d = static_cast<CStatusMonitorDlg*>(p);
  for (;;) {
    WaitForSingleObject(d->refreshEvent_, INFINITE);
    // The event is reset before closing_ is checked, so a refresh signalled during RefreshList
    // still triggers another pass.
    ResetEvent(d->refreshEvent_);
    if (d->closing_) break;
    d->RefreshList();
    if (d->emptyRefreshes_ >= 3) break;
  }
  SetEvent(d->jobListEnded_);
  return 0;
}

}  // namespace statusmon
