// The utility tool's main dialog: the parameter tree and list of one
// printer queue, the printer's state, the customer characters, and the
// buttons that start the printer operations on worker threads.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/treeview.h"
#include "utility/blocktransfer.h"
#include "utility/editablelist.h"
#include "utility/editablelistctrl.h"
#include "utility/jobpipe.h"
#include "utility/paramcatalog.h"
#include "utility/paramlist.h"
#include "utility/paramstore.h"
#include "utility/paramworkers.h"
#include "utility/printergate.h"
#include "utility/statuspoll.h"
#include "utility/textcatalog.h"

namespace utility {

constexpr UINT UWM_PRINTER_RELEASED = WM_USER + 908;
constexpr UINT UWM_PRINTER_RESERVED = WM_USER + 909;
// A worker asks for the customer characters' editing state again.
constexpr UINT UWM_CUSTOMER_EDIT = WM_USER + 910;
constexpr WORD IDR_MAINFRAME = 402, IDI_REFRESH = 404, IDI_APPLY = 422, IDI_CANCEL = 423;
constexpr UINT IDS_NO_SOCKETS = 103;
constexpr size_t kPrinterNameMax = 259;

class CDlgPasswordVerify;

class CV350UtilityToolDlg : public CDialog, private WorkerHost, private StatusPollHost, private JobPipeHost {
 public:
  CV350UtilityToolDlg(const std::u16string& printerName, ToolTimings timings = {}, CWnd* parent = nullptr);
  ~CV350UtilityToolDlg() override;

  // For tests and the signal path: waits (serving this thread's sent
  // messages) until no printer operation runs; false after the time.
  bool WaitOperationsDone(DWORD milliseconds);
  bool ServiceMode() const { return workers_ && workers_->serviceMode; }
  const ParamStore& Store() const { return store_; }
  int CurrentGroup() const { return currentGroup_; }
  bool Reserved() const { return reserved_; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnClose() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;
  HICON OnQueryDragIcon() override { return icon_; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  static constexpr char16_t kAppName[] = u"Tavrolin UtilityTool";
  static constexpr uint32_t kCardTypeTitle = 246;  // its group sits under the one before

  // WorkerHost, StatusPollHost, JobPipeHost.
  bool Closing() override { return closing_; }
  bool PrinterReserved() override { return reserved_; }
  void WaitJobEnded() override;
  void BeginOperation() override { gate_->BeginOperation(); }
  void EndOperation() override { gate_->EndOperation(); }
  int Box(const char16_t* text, const char16_t* caption, UINT type) override;
  uint64_t AllBlocksMask() override { return catalog_.allBlocksMask(); }
  uint64_t GroupReadMask() override;
  uint64_t GroupWriteMask() override;
  void FillList() override;
  bool CollectList() override;
  void ClearImportedConfig() override;
  void ShowCustomerText(const CustomerTextRecord& record) override;
  void BeginBusy() override { gate_->BeginOperation(); }
  void EndBusy() override { gate_->EndOperation(); }
  void ClearFirstReadDone() override;
  void ShowStatus(const StatusView& view) override;
  bool WaitTreeReady() override;
  void Reserve() override;
  void Release() override;
  void ShowJobStatus(const std::u16string* mainText, const std::u16string* errorText,
                     const std::u16string* headTemperature, const std::u16string* rollerTemperature) override;
  void ServerEnded() override;
  std::u16string StatusText(uint32_t code) override { return StatusCodeText(code, texts_); }

  // Runs fn on a tracked worker thread.
  void StartWorker(void (CV350UtilityToolDlg::*fn)());
  void ReadParamsThread() { workers_->ReadParams(); }
  void WriteParamsThread() { workers_->WriteParams(); }
  void RestorePrinterThread() { workers_->RestorePrinter(); }
  void ClearCleanInfoThread() { workers_->ClearCleanInfo(); }
  void ReadCustomerTextThread() { workers_->ReadCustomerText(); }
  void WriteCustomerTextThread();

  // The printer controls for a job holding the printer and for the tool's
  // own operations running.
  void EnablePrinterControls(bool reserved, bool busy);
  // A job turns the customer characters off; its end gives them back as
  // they were (Modify in service mode, or the open edit).
  void HoldCustomerControls(bool reserved);
  // The controls again after Write's and Export's data changed.
  void EnableWriteAndExport();
  void Enable(int id, bool enable) const { ::EnableWindow(GetDlgItem(id), enable ? TRUE : FALSE); }
  void Show(int id, bool show) const { ::ShowWindow(GetDlgItem(id), show ? SW_SHOW : SW_HIDE); }
  void Check(int id, bool check) const { CheckDlgButton(m_hWnd, id, check ? 1 : 0); }
  void RefreshSoon(UINT ms);

  void BuildTree();
  void SelectGroup(int index);
  void RebuildMode(bool service);
  void OnGroupChanged(const NMTREEVIEWW& nm);
  void OnRowChanged(const NMLISTVIEW& nm);
  void OnServiceMode();
  void OnUserMode();
  void OnMenuType(bool factory);
  void OnCustomerModify();
  void OnCustomerCancel();
  void OnCustomerTyped();
  void OnCustomerApply();
  void OnImport();
  void OnExport();
  void FocusListThenTree();
  std::u16string Text(uint64_t id) const;
  const std::vector<ParamRow> ShownRows(int group) const;
  void CancelModalDialogs();
  void Shutdown();

  std::u16string printer_;
  const ToolTimings timings_;
  HICON icon_ = nullptr;
  CRITICAL_SECTION ioLock_;
  ParamStore store_;
  ParamCatalog catalog_;
  TextCatalog texts_;
  int32_t portKind_ = -1;
  std::unique_ptr<CEditAbleListCtrl> listCtrl_;  // control 1002
  EditableList* list_ = nullptr;                 // its editing rules
  std::unique_ptr<ParamList> paramList_;
  std::unique_ptr<PrinterExchange> exchange_;
  std::unique_ptr<ParamWorkers> workers_;
  std::unique_ptr<PrinterGate> gate_;
  std::unique_ptr<StatusPoll> poll_;
  std::unique_ptr<JobPipeServer> pipe_;
  HANDLE pollThread_ = nullptr, pipeThread_ = nullptr;
  HANDLE treeReadyEvent_ = nullptr;

  std::mutex workersMutex_;
  std::vector<HANDLE> workerThreads_;

  std::array<HTREEITEM, kMaxGroups> groupItems_{};
  std::atomic<int> currentGroup_{0};
  std::atomic<bool> treeReady_{false}, closing_{false}, reserved_{false}, startReservation_{false};
  bool initialised_ = false;
  bool customerHeld_ = false;  // by a job (under the gate's lock)
  CustomerTextRecord pendingCustomer_{};
  CDlgPasswordVerify* openVerify_ = nullptr;

  // The text members the workers write; timer 1 copies them to the controls.
  std::mutex textMutex_;
  std::u16string headTemperature_, rollerTemperature_, mainStatus_, errorStatus_, importedFile_;
};

}  // namespace utility
