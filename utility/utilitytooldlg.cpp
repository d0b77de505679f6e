/*
 * Runs the main dialog for one printer queue. OnInitDialog builds the store, catalog and text
 * tables, then the exchange that talks to the printer, the workers, the gate and the status poll.
 * It then starts the poll thread, the job-pipe thread and a first customer-text read. Worker
 * threads reach the dialog through the host interfaces and hand display text to members guarded by
 * textMutex_, which timer 1's UpdateData copies into the controls. The gate sets the controls
 * through EnablePrinterControls when a job reserves the printer or the tool's own operations run.
 * Shutdown sets closing_ first, wakes the waiting threads and joins the pipe, poll and worker
 * threads before it frees the objects they use.
 */
#include "utility/utilitytooldlg.h"

#include <algorithm>
#include <iterator>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/threads.h"
#include "platform/ui/raster.h"
#include "printerlink/printerport.h"
#include "utility/maindialogtemplate.h"
#include "utility/passworddlg.h"
#include "utility/toolmessages.h"

namespace utility {

namespace {

// Title ids of two groups that only service mode nests in the tree: BuildTree puts the first under
// the item one place before it and the second under the item two places before it.
constexpr uint32_t kFrontPositionTitle = 533, kBackPositionTitle = 534;

// Controls that a job's reservation turns off.
constexpr int kReservedControls[] = {IDC_READ,         IDC_WRITE,     IDC_GROUP_TREE,   IDC_PARAM_LIST,  IDC_USER_MODE,
                                     IDC_SERVICE_MODE, IDC_USER_MENU, IDC_FACTORY_MENU, IDC_RESTORE_ALL, IDC_REFRESH};
// DisableDialogControls and EnableDialogControls.
constexpr int kDisabledControls[] = {IDC_READ,         IDC_WRITE,     IDC_GROUP_TREE,    IDC_PARAM_LIST,  IDC_USER_MODE,
                                     IDC_SERVICE_MODE, IDC_USER_MENU, IDC_FACTORY_MENU,  IDC_RESTORE_ALL, IDC_IMPORT,
                                     IDC_EXPORT,       IDC_REFRESH,   IDC_WRITE_PRESENT, IDC_WRITE_ALL};
// Set when no operation runs; Write, Export and the two write-imported buttons follow the store
// instead, and the factory menu follows the mode.
constexpr int kEnabledControls[] = {IDC_READ,      IDC_GROUP_TREE,  IDC_PARAM_LIST, IDC_USER_MODE, IDC_SERVICE_MODE,
                                    IDC_USER_MENU, IDC_RESTORE_ALL, IDCANCEL,       IDC_REFRESH,   IDC_IMPORT};

// The program's icons, loaded once: they live as long as the process.
HICON ToolIcon(WORD id) {
  // Built on the first call only: a function-local static is initialised once even across threads,
  // so later calls just search the four pairs.
  static const std::array<std::pair<WORD, HICON>, 4> icons = [] {
    HMODULE resources = GetModuleHandleW(nullptr);
    std::array<std::pair<WORD, HICON>, 4> loaded{};
    const WORD ids[] = {IDR_MAINFRAME, IDI_REFRESH, IDI_APPLY, IDI_CANCEL};
    // LoadIconW gives shared icons that need no DestroyIcon; a failed load leaves nullptr in its
    // pair.
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i] = {ids[i], LoadIconW(resources, MAKEINTRESOURCEW(ids[i]))};
    return loaded;
  }();
  for (const auto& [key, icon] : icons)
    if (key == id) return icon;
  // An id not among the four gives no icon.
  return nullptr;
}

// Carries the dialog and the member to run through CreateThread's single void* argument; the
// thread procedure takes ownership and deletes it.
struct ThreadStart {
  CV350UtilityToolDlg* dialog;
  void (CV350UtilityToolDlg::*fn)();
};

}  // namespace

// The name is cut to kPrinterNameMax (259) characters; the exchange, workers, gate and poll are
// made later, in OnInitDialog, once the window exists.
CV350UtilityToolDlg::CV350UtilityToolDlg(const std::u16string& printerName, ToolTimings timings, CWnd* parent)
    : CDialog(&UtilityDialogTemplate(), parent),
      printer_(printerName.substr(0, kPrinterNameMax)),
      timings_(timings),
      listCtrl_(std::make_unique<CEditAbleListCtrl>()) {
  // ioLock_ is handed by reference to the exchange and the gate, so it must outlive both, which
  // Shutdown resets before the destructor deletes it.
  InitializeCriticalSection(&ioLock_);
}

CV350UtilityToolDlg::~CV350UtilityToolDlg() {
  // Shutdown does its work only once, so running it here after OnDestroy changes nothing.
  Shutdown();
  DeleteCriticalSection(&ioLock_);
}

// ---- Data exchange and messages --------------------------------------------------

void CV350UtilityToolDlg::DoDataExchange(CDataExchange* dx) {
  // listCtrl_ is null after Shutdown, so the list binding is skipped then.
  if (listCtrl_) DDX_Control(dx, IDC_PARAM_LIST, *listCtrl_);
  // Workers write these strings under the same mutex, so the copy into the controls never sees one
  // half-updated.
  std::lock_guard<std::mutex> lock(textMutex_);
  DDX_Text(dx, IDC_HEAD_TEMP, headTemperature_);
  DDX_Text(dx, IDC_ROLLER_TEMP, rollerTemperature_);
  DDX_Text(dx, IDC_MAIN_STATUS, mainStatus_);
  DDX_Text(dx, IDC_ERROR_STATUS, errorStatus_);
  DDX_Text(dx, IDC_IMPORTED_FILE, importedFile_);
}

BOOL CV350UtilityToolDlg::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN) {
    // Escape and Return are swallowed, so neither key closes the dialog through IDCANCEL or IDOK.
    if (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) return TRUE;
    // Arrow keys in the group tree are dropped, so the keyboard never moves the selected group.
    if ((msg->wParam == VK_UP || msg->wParam == VK_DOWN) && msg->hwnd == GetDlgItem(IDC_GROUP_TREE)) return TRUE;
  }
  return CDialog::PreTranslateMessage(msg);
}

void CV350UtilityToolDlg::RefreshSoon(UINT ms) {
  // Reusing timer id 1 replaces a pending timer, so several quick requests give a single refresh
  // after the last delay.
  if (m_hWnd) ::SetTimer(m_hWnd, 1, ms, nullptr);
}

void CV350UtilityToolDlg::OnTimer(UINT_PTR id) {
  switch (id) {
    // Timer 1 is one-shot: killing it and falling through to UpdateData(FALSE) copies the text
    // members into their controls.
    case 1: KillTimer(1); break;
    case 2:
      KillTimer(2);
      Enable(IDC_GROUP_TREE, false);
      Enable(IDC_PARAM_LIST, false);
      break;
    case 3:
      KillTimer(3);
      Check(IDC_USER_MODE, true);
      Check(IDC_SERVICE_MODE, false);
      Enable(IDC_FACTORY_MENU, false);
      // The exchange clears the flag, so only the first such timer puts the user menu back.
      if (workers_ && workers_->factoryMenuSelected.exchange(false)) Check(IDC_USER_MENU, true);
      break;
    default: CDialog::OnTimer(id); return;
  }
  // Every handled timer ends by pushing member values to the controls; unknown ids go to the base
  // class alone.
  UpdateData(FALSE);
}

bool CV350UtilityToolDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    // Reserve sends this from other threads, so the flags and the gate change on the UI thread.
    case UWM_PRINTER_RESERVED:
      reserved_ = true;
      gate_->Reserve();
      UpdateData(FALSE);
      *result = 0;
      return true;
    case UWM_CUSTOMER_EDIT:
      // Only while service mode lasts: the user may have left it meanwhile.
      if (ServiceMode()) OnCustomerModify();
      *result = 0;
      return true;
    // Clearing startReservation_ stops WaitJobEnded from polling the spooler for the start-up job.
    case UWM_PRINTER_RELEASED:
      startReservation_ = false;
      reserved_ = false;
      gate_->Release();
      UpdateData(FALSE);
      *result = 0;
      return true;
    default: return CDialog::OnMessage(message, wParam, lParam, result);
  }
}

void CV350UtilityToolDlg::EnableWriteAndExport() {
  // The gate is null before OnInitDialog and after Shutdown.
  if (gate_) gate_->Refresh();
}

void CV350UtilityToolDlg::EnablePrinterControls(bool reserved, bool busy) {
  // Reached through the gate's callback; without a window there are no controls to change.
  if (!m_hWnd) return;
  HoldCustomerControls(reserved);
  if (busy) {
    // The tool's own operation turns off its wider list, a job's among it.
    for (int id : kDisabledControls) Enable(id, false);
    return;
  }
  // A job turns off exactly its list: Exit, Import and Export keep the
  // state they have without it.
  for (int id : kEnabledControls) Enable(id, true);
  Enable(IDC_FACTORY_MENU, ServiceMode());
  // Write and Export need a finished first read, the two write-imported buttons an imported
  // configuration.
  const bool read = store_.firstReadDone;
  bool imported;
  {
    std::lock_guard hold(store_.lock);
    imported = store_.configImported;
  }
  Enable(IDC_WRITE, read);
  Enable(IDC_EXPORT, read);
  Enable(IDC_WRITE_PRESENT, imported);
  Enable(IDC_WRITE_ALL, imported);
  // A reservation overrides the enables above, leaving Exit, Import and Export as just set.
  if (reserved)
    for (int id : kReservedControls) Enable(id, false);
}

void CV350UtilityToolDlg::HoldCustomerControls(bool reserved) {
  // Acts only on a change, so repeated calls with the same state leave the customer controls as
  // the user left them.
  if (reserved == customerHeld_) return;
  customerHeld_ = reserved;
  // A visible Apply button marks an open edit: then all five controls come back, otherwise only
  // the text box.
  const bool editing = ::IsWindowVisible(GetDlgItem(IDC_CUSTOMER_APPLY)) != FALSE;
  for (int id : {IDC_CUSTOMER_TEXT, IDC_CUSTOMER_ALIGN, IDC_CUSTOMER_SHOW, IDC_CUSTOMER_APPLY, IDC_CUSTOMER_CANCEL})
    Enable(id, !reserved && (id == IDC_CUSTOMER_TEXT || editing));
  // Modify needs service mode and a customer-text block that did not fail.
  Enable(IDC_MODIFY, !reserved && ServiceMode() && (store_.failedBlockMask & kBitCustomerText) == 0);
}

// ---- Start-up ---------------------------------------------------------------------

BOOL CV350UtilityToolDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  // Manual-reset and initially clear: once set it stays set, so every thread waiting in
  // WaitTreeReady wakes.
  treeReadyEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  icon_ = ToolIcon(IDR_MAINFRAME);
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  const std::pair<int, WORD> buttonIcons[] = {
      {IDC_REFRESH, IDI_REFRESH}, {IDC_CUSTOMER_CANCEL, IDI_CANCEL}, {IDC_CUSTOMER_APPLY, IDI_APPLY}};
  for (auto [id, icon] : buttonIcons)
    SendMessageW(GetDlgItem(id), BM_SETIMAGE, IMAGE_ICON, LPARAM(reinterpret_cast<uintptr_t>(ToolIcon(icon))));
  // For a queue named P the title becomes P_UtilityTool; an empty name gives UtilityTool.
  SetWindowText(printer_.empty() ? std::u16string(u"UtilityTool") : printer_ + u"_UtilityTool");

  // Order matters: the workers take the exchange by reference, and the gate takes ioLock_, so the
  // exchange comes first.
  exchange_ = std::make_unique<PrinterExchange>(store_, printer_, ioLock_, timings_);
  exchange_->owner = m_hWnd;
  // Lets the exchange query closing_ from any thread.
  exchange_->closing = [this] { return closing_.load(); };
  workers_ = std::make_unique<ParamWorkers>(static_cast<WorkerHost&>(*this), *exchange_);
  gate_ = std::make_unique<PrinterGate>(ioLock_, [this](bool reserved, bool busy) { EnablePrinterControls(reserved, busy); });

  // A short read (a HID port, a module that answers neither request) counts
  // as a failed one: the set-up goes on without ribbon and laminator.
  {
    BYTE block[256] = {};
    int32_t length = 0;
    printerlink::CPrinterPort link;
    // Only a result of 1 with a positive length is kept, and the length is clamped to the 256-byte
    // buffer before KeepStatusBlock gets it.
    if (link.ReadStatusBlock(printer_.c_str(), block, int32_t(sizeof block), &length) == 1 && length > 0)
      KeepStatusBlock(block, size_t(std::min<int32_t>(length, int32_t(sizeof block))), store_);
  }
  BuildTextCatalog(texts_);
  portKind_ = ClassifyPrinterPort(printer_);
  // The tables depend on store_.ribbonType and the port kind, so this follows the status read and
  // the classification.
  catalog_.BuildParamTables(false, store_.ribbonType, portKind_);
  // A job already printing at start reserves the printer at once; startReservation_ lets
  // WaitJobEnded release it when the spooler stops showing it printing.
  if (IsJobPrinting(printer_)) {
    reserved_ = true;
    startReservation_ = true;
    gate_->Reserve();
  }

  poll_ = std::make_unique<StatusPoll>(static_cast<StatusPollHost&>(*this), *exchange_, texts_);
  pipe_ = std::make_unique<JobPipeServer>(
      static_cast<JobPipeHost&>(*this), printer_,
      JobPipeServer::Timing{DWORD(timings_.pipeClientTimeoutMs), DWORD(timings_.startJobStepMs)});
  // Without a pipe no pipe thread starts, and Shutdown skips the pipe steps because pipeThread_
  // stays null.
  if (pipe_->Create()) {
    pipeThread_ = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
          static_cast<JobPipeServer*>(p)->Run();
          return 0;
        },
        pipe_.get(), 0, nullptr);
  }

  SetDlgItemText(IDC_HEAD_LABEL, u"Head Temperature:");
  SetDlgItemText(IDC_ROLLER_LABEL, u"Heater roller Temperature:");
  SetDlgItemText(IDC_STATUS_LABEL, u"Main Status:");
  SetDlgItemText(IDC_HEAD_DEGREE, u"\u2103");
  SetDlgItemText(IDC_ROLLER_DEGREE, u"\u2103");

  Enable(IDC_WRITE_ALL, false);
  Enable(IDC_WRITE_PRESENT, false);
  Check(IDC_USER_MODE, true);
  Check(IDC_SERVICE_MODE, false);
  Check(IDC_USER_MENU, true);
  Check(IDC_FACTORY_MENU, false);
  Enable(IDC_FACTORY_MENU, false);
  Check(IDC_WRITE_ALL, true);
  Check(IDC_WRITE_PRESENT, false);

  CEditAbleListCtrl& list = *listCtrl_;
  list.SetExtendedStyle(0x54861);
  const struct {
    const char16_t* heading;
    int width;
  } columns[] = {{u"Item", 120}, {u"Status", 120}, {u"Units", 60}, {u"Attribute", 60}};
  bool columnsMade = true;
  // Stops at the first column whose returned index differs from c.
  for (int c = 0; c < 4 && columnsMade; ++c)
    columnsMade = list.InsertColumn(c, columns[c].heading, LVCFMT_CENTER, columns[c].width) == c;
  // A failed column ends start-up here, before the poll and worker threads start.
  if (!columnsMade) return FALSE;
  // list_ points into listCtrl_'s object, so Shutdown clears it together with listCtrl_.
  list_ = &list.Editing();
  paramList_ = std::make_unique<ParamList>(catalog_, texts_, store_, *list_);

  catalog_.BuildGroupMaps();
  BuildTree();
  store_.ClearDataBlocks();

  CComboBox align, show;
  align.Attach(GetDlgItem(IDC_CUSTOMER_ALIGN));
  for (const char16_t* s : {u"Left", u"Center", u"Scroll"}) align.AddString(s);
  align.SetCurSel(0);
  // Detach leaves each combo window to the dialog; the local CComboBox objects only borrow them.
  align.Detach();
  show.Attach(GetDlgItem(IDC_CUSTOMER_SHOW));
  for (const char16_t* s : {u"Hide", u"Show"}) show.AddString(s);
  show.SetCurSel(1);
  show.Detach();

  // The dialog opens on the tree, focused before the start-up poll and read
  // turn it off for a while; with a job holding the printer the dialog
  // manager chooses.
  const HWND tree = GetDlgItem(IDC_GROUP_TREE);
  // Checked before the poll and first read start; a start-up reservation may already have turned
  // the tree off.
  const bool onTree = ::IsWindowEnabled(tree) != FALSE;
  if (onTree) ::SetFocus(tree);
  pollThread_ = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        static_cast<StatusPoll*>(p)->Run();
        return 0;
      },
      poll_.get(), 0, nullptr);
  StartWorker(&CV350UtilityToolDlg::ReadCustomerTextThread);
  initialised_ = true;

  // Set only after the tree, list and threads exist; callers of WaitTreeReady block until here.
  treeReady_ = true;
  SetEvent(treeReadyEvent_);
  // With a job holding the printer the gate sets the controls; otherwise the poll runs at once.
  if (reserved_) gate_->Refresh();
  else poll_->Wake();
  Enable(IDC_CLEAR_CLEAN, false);
  Show(IDC_CLEAR_CLEAN, false);
  // FALSE tells the dialog manager focus was set here; TRUE lets it choose.
  return onTree ? FALSE : TRUE;
}

// The id is cut to 32 bits; an id the catalog lacks gives an empty string.
std::u16string CV350UtilityToolDlg::Text(uint64_t id) const {
  const auto* t = texts_.Find(uint32_t(id));
  return t ? std::u16string(*t) : std::u16string();
}

void CV350UtilityToolDlg::BuildTree() {
  const HWND tree = GetDlgItem(IDC_GROUP_TREE);
  // Deleting TVI_ROOT empties the tree, and groupItems_ is cleared to match, so no stale handle is
  // used.
  SendMessageW(tree, TVM_DELETEITEM, 0, LPARAM(reinterpret_cast<intptr_t>(TVI_ROOT)));
  groupItems_.fill(nullptr);
  const GroupTitleTable& titles = catalog_.titles();
  // Stops at the title count or the array's size, whichever is smaller.
  for (uint32_t i = 0; i < titles.count && i < groupItems_.size(); ++i) {
    const uint32_t title = titles.ids[i];
    const auto* text = texts_.Find(title);
    // A title without text gets no item and leaves a null slot; a child of that slot falls back to
    // the root.
    if (!text) continue;
    HTREEITEM parent = TVI_ROOT;
    // Example: a card-type title at index 5 goes under item 4; in service mode a back-position
    // title at index 7 goes under item 5.
    if (title == kCardTypeTitle && i >= 1) parent = groupItems_[i - 1];
    if (ServiceMode() && title == kFrontPositionTitle && i >= 1) parent = groupItems_[i - 1];
    if (ServiceMode() && title == kBackPositionTitle && i >= 2) parent = groupItems_[i - 2];
    if (!parent) parent = TVI_ROOT;
    std::u16string label(*text);
    // label keeps the text buffer alive during the insert, and the tree control keeps its own copy
    // of the text.
    TVINSERTSTRUCTW insert{parent, TVI_LAST, {TVIF_TEXT, nullptr, 0, 0, label.data(), 0, 0, 0, 0, 0}};
    groupItems_[i] = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, LPARAM(reinterpret_cast<intptr_t>(&insert))));
    // Parents are expanded so nested groups show at once.
    if (parent != TVI_ROOT) SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(reinterpret_cast<intptr_t>(parent)));
  }
}

void CV350UtilityToolDlg::SelectGroup(int index) {
  // Out-of-range indexes and groups that got no tree item are ignored.
  if (index < 0 || size_t(index) >= groupItems_.size() || !groupItems_[size_t(index)]) return;
  SendMessageW(GetDlgItem(IDC_GROUP_TREE), TVM_SELECTITEM, TVGN_CARET,
               LPARAM(reinterpret_cast<intptr_t>(groupItems_[size_t(index)])));
}

// ---- Worker threads --------------------------------------------------------------

void CV350UtilityToolDlg::StartWorker(void (CV350UtilityToolDlg::*fn)()) {
  // No new threads once closing, since Shutdown takes the handle list.
  if (closing_) return;
  auto* start = new ThreadStart{this, fn};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        std::unique_ptr<ThreadStart> s(static_cast<ThreadStart*>(p));
        (s->dialog->*(s->fn))();
        return 0;
      },
      start, 0, nullptr);
  // If no thread was made, the start record is freed here; otherwise only the thread procedure
  // frees it.
  if (!thread) {
    delete start;
    return;
  }
  std::lock_guard<std::mutex> lock(workersMutex_);
  // Threads that have ended give their handles back.
  auto ended = std::remove_if(workerThreads_.begin(), workerThreads_.end(), [](HANDLE h) {
    if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return false;
    CloseHandle(h);
    return true;
  });
  workerThreads_.erase(ended, workerThreads_.end());
  workerThreads_.push_back(thread);
}

bool CV350UtilityToolDlg::WaitOperationsDone(DWORD milliseconds) {
  // The deadline is a ClockNow value plus the given milliseconds.
  const uint64_t deadline = plat::ClockNow() + milliseconds;
  for (;;) {
    std::vector<HANDLE> running;
    {
      std::lock_guard<std::mutex> lock(workersMutex_);
      for (HANDLE h : workerThreads_)
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) running.push_back(h);
    }
    // The gate counts operations that are not worker threads of this list.
    const bool busy = gate_ && gate_->Operations() > 0;  // the poll the dialog asked for
    if (running.empty() && !busy) return true;
    const uint64_t now = plat::ClockNow();
    if (now >= deadline) return false;
    // Waiting on the first running thread while serving messages lets workers that send to this
    // thread finish; with only gate operations left it pumps and sleeps 5 ms per round.
    if (!running.empty()) plat::ui::WaitServingMessages(running.front(), DWORD(deadline - now));
    else {
      plat::ui::PumpPendingMessages();
      plat::ClockSleep(5);
    }
  }
}

void CV350UtilityToolDlg::WriteCustomerTextThread() {
  CustomerTextRecord record;
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    // Copied under textMutex_, so the write works on a stable record.
    record = pendingCustomer_;
  }
  // After a failure the characters stay open for editing, as typed.
  if (!workers_->WriteCustomerText(record) && !closing_) SendMessageW(m_hWnd, UWM_CUSTOMER_EDIT, 0, 0);
  EnableWriteAndExport();
}

// ---- Hosts ------------------------------------------------------------------------

void CV350UtilityToolDlg::WaitJobEnded() {
  for (;;) {
    // closing_ or a release ends the wait; Shutdown sets jobEnded so this loop sees closing_
    // promptly.
    if (closing_ || !reserved_) return;
    // A signal while the gate is still reserved, or a timeout after pollMs, goes round again.
    if (WaitForSingleObject(gate_->jobEnded(), DWORD(timings_.pollMs)) == WAIT_OBJECT_0 && !gate_->Reserved()) return;
    // A job found printing at start holds the printer until the spooler
    // no longer shows it printing.
    if (startReservation_ && !closing_ && !IsJobPrinting(printer_)) Release();
  }
}

int CV350UtilityToolDlg::Box(const char16_t* text, const char16_t* caption, UINT type) {
  if (plat::EndRequested()) return IDCANCEL;  // the end cut the operation short: no box, no going on
  // A null caption falls back to the program's name.
  return MessageBoxW(m_hWnd, text, caption ? caption : kAppName, type);
}

const std::vector<ParamRow> CV350UtilityToolDlg::ShownRows(int group) const {
  std::vector<ParamRow> rows;
  // Rows whose blocks overlap any failed block are left out; the count is also bounded by the rows
  // vector.
  if (const ParamGroup* g = catalog_.GroupAt(group))
    for (size_t k = 0; k < g->count && k < g->rows.size(); ++k)
      if ((g->rows[k].blockMask & store_.failedBlockMask) == 0) rows.push_back(g->rows[k]);
  return rows;
}

uint64_t CV350UtilityToolDlg::GroupReadMask() {
  uint64_t mask = 0;
  if (const ParamGroup* g = catalog_.GroupAt(currentGroup_))
    for (size_t k = 0; k < g->count && k < g->rows.size(); ++k) mask |= g->rows[k].blockMask;
  return mask;
}

uint64_t CV350UtilityToolDlg::GroupWriteMask() {
  // Only rows that are shown and can be edited: a block that read-only
  // rows alone show is never written back.
  std::lock_guard hold(store_.lock);
  uint64_t mask = 0;
  for (const ParamRow& row : ShownRows(currentGroup_))
    if (row.access != kAccessReadOnly && store_.firstReadDone && store_.HoldsData(row.blockMask)) mask |= row.blockMask;
  return mask;
}

void CV350UtilityToolDlg::FillList() {
  if (closing_ || !paramList_) return;
  paramList_->FillParamList(currentGroup_);
  EnableWriteAndExport();
}

bool CV350UtilityToolDlg::CollectList() {
  // The Write button committed an open edit before the worker started.
  Refusal refusal;
  if (paramList_->CollectParamList(currentGroup_, &refusal)) return true;
  if (!refusal.text.empty()) {
    // Shown without the printer lock, which the caller holds: another thread shows it.
    const std::u16string text = refusal.text, caption = refusal.caption;
    HWND owner = m_hWnd;
    plat::Thread box;
    box.Start([=] { MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK); });
  }
  return false;
}

void CV350UtilityToolDlg::ClearImportedConfig() {
  {
    std::lock_guard hold(store_.lock);
    store_.configImported = false;
    store_.importedPath.clear();
  }
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    importedFile_.clear();
  }
  // The store and text are cleared even without a window; only the controls need one.
  if (!m_hWnd) return;
  SetDlgItemText(IDC_IMPORTED_FILE, u"");
  Enable(IDC_WRITE_PRESENT, false);
  Enable(IDC_WRITE_ALL, false);
}

void CV350UtilityToolDlg::ShowCustomerText(const CustomerTextRecord& record) {
  if (closing_ || !m_hWnd) return;
  SetDlgItemText(IDC_CUSTOMER_TEXT, CustomerText(record));
  // record[0] picks Hide or Show and record[1] the alignment; an out-of-range value sends -1,
  // which clears the combo's selection.
  SendMessageW(GetDlgItem(IDC_CUSTOMER_SHOW), CB_SETCURSEL, WPARAM(record[0] < 2 ? int(record[0]) : -1), 0);
  SendMessageW(GetDlgItem(IDC_CUSTOMER_ALIGN), CB_SETCURSEL, WPARAM(record[1] < 3 ? int(record[1]) : -1), 0);
  if (!workers_->reading) EnableWriteAndExport();
  // The text members reach their controls 200 ms later through timer 1.
  RefreshSoon(200);
}

void CV350UtilityToolDlg::ClearFirstReadDone() { store_.firstReadDone = false; }

// Only stores text under the mutex; timer 1 copies it into the controls on the UI thread.
void CV350UtilityToolDlg::ShowStatus(const StatusView& view) {
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    headTemperature_ = view.headTemperature;
    rollerTemperature_ = view.rollerTemperature;
    mainStatus_ = view.mainText;
    errorStatus_ = view.errorText;
  }
  RefreshSoon(100);
}

// A null pointer leaves its field as it was, so one value can change alone.
void CV350UtilityToolDlg::ShowJobStatus(const std::u16string* mainText, const std::u16string* errorText,
                                        const std::u16string* headTemperature,
                                        const std::u16string* rollerTemperature) {
  {
    std::lock_guard<std::mutex> lock(textMutex_);
    if (mainText) mainStatus_ = *mainText;
    if (errorText) errorStatus_ = *errorText;
    if (headTemperature) headTemperature_ = *headTemperature;
    if (rollerTemperature) rollerTemperature_ = *rollerTemperature;
  }
  RefreshSoon(100);
}

bool CV350UtilityToolDlg::WaitTreeReady() {
  // Waits in 200 ms steps so closing_ is seen; false means the dialog is closing.
  while (!closing_) {
    if (treeReady_) return true;
    WaitForSingleObject(treeReadyEvent_, 200);
  }
  return false;
}

void CV350UtilityToolDlg::Reserve() {
  // SendMessageW blocks until the UI thread has handled it, so the reservation is in force on
  // return.
  if (!closing_) SendMessageW(m_hWnd, UWM_PRINTER_RESERVED, 0, 0);
}

void CV350UtilityToolDlg::Release() {
  if (!closing_) SendMessageW(m_hWnd, UWM_PRINTER_RELEASED, 0, 0);
}

void CV350UtilityToolDlg::ServerEnded() {
  // Clears the reservation directly, without going through the UI thread as Release does.
  reserved_ = false;
  gate_->Release();
}

// ---- Shutdown ---------------------------------------------------------------------

void CV350UtilityToolDlg::CancelModalDialogs() {
  // Innermost first: the change dialog runs inside the verify dialog.
  if (!openVerify_ || !openVerify_->m_hWnd) return;
  // The change dialog is found by its title within the process and ended before the verify dialog
  // it runs inside.
  if (HWND change = plat::ui::FindProcessWindow(u"Change Password")) ::EndDialog(change, IDCANCEL);
  ::EndDialog(openVerify_->m_hWnd, IDCANCEL);
}

void CV350UtilityToolDlg::OnClose() {
  // A signal or the close box: as "Exit", open modal dialogs cancelled first.
  CancelModalDialogs();
  // WaitTreeReady no longer reports the tree as ready from here on.
  treeReady_ = false;
  CDialog::OnClose();
}

void CV350UtilityToolDlg::OnCancel() { CDialog::OnCancel(); }

void CV350UtilityToolDlg::OnDestroy() {
  // Runs before the base destroys the window, so threads that send messages to it are joined while
  // it still exists.
  Shutdown();
  CDialog::OnDestroy();
}

void CV350UtilityToolDlg::Shutdown() {
  // The exchange makes the work run once even when OnDestroy and the destructor both call it.
  if (closing_.exchange(true)) return;
  treeReady_ = false;
  if (treeReadyEvent_) SetEvent(treeReadyEvent_);
  // These wake threads in WaitTreeReady, WaitJobEnded and the poll so they see closing_.
  if (gate_) SetEvent(gate_->jobEnded());
  if (poll_) poll_->Wake();
  if (pipeThread_) {
    // The exit message to the pipe's name comes before Stop; the join serves messages so a pipe
    // thread sending to the dialog can end.
    SendPipeExit(pipe_->PipeName());
    pipe_->Stop();
    plat::ui::WaitServingMessages(pipeThread_, INFINITE);
    CloseHandle(pipeThread_);
    pipeThread_ = nullptr;
  }
  // A reservation still held is released once here.
  if (reserved_.exchange(false) && gate_) gate_->Release();
  if (pollThread_) {
    poll_->Wake();
    plat::ui::WaitServingMessages(pollThread_, INFINITE);
    CloseHandle(pollThread_);
    pollThread_ = nullptr;
  }
  // The handles are swapped out under the mutex and joined outside it, as StartWorker adds none
  // once closing_ is set.
  std::vector<HANDLE> threads;
  {
    std::lock_guard<std::mutex> lock(workersMutex_);
    threads.swap(workerThreads_);
  }
  for (HANDLE h : threads) {
    plat::ui::WaitServingMessages(h, INFINITE);
    CloseHandle(h);
  }
  // Editors close first; the helpers are freed only after the joins above, as the threads used
  // them.
  if (list_) list_->CloseEditors();
  paramList_.reset();
  list_ = nullptr;
  listCtrl_.reset();
  poll_.reset();
  pipe_.reset();
  workers_.reset();
  gate_.reset();
  exchange_.reset();
  texts_.clear();
  if (treeReadyEvent_) {
    CloseHandle(treeReadyEvent_);
    treeReadyEvent_ = nullptr;
  }
}

}  // namespace utility
