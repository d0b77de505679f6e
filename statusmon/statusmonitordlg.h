// The status monitor's per-printer window.
#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "platform/resources.h"
#include "platform/sync.h"
#include "platform/ui/afxwin.h"
#include "statusmon/statusdialoglogic.h"

namespace statusmon {

// A record for an open status dialog: wParam 0, lParam the record.
constexpr UINT UWM_UPDATE_LIST = WM_USER + 910;

// An edit that paints its own colours.
class CEditEx : public CEdit {
 public:
  CEditEx();
  ~CEditEx() override;
  void SetTextColor(COLORREF colour);
  void SetBkColor(COLORREF colour);
  void SetBkMode(int mode);  // TRANSPARENT or OPAQUE only
  COLORREF GetBkColor() const;
  int GetBkMode() const;
  HBRUSH CtlColor(HDC dc, UINT ctlColor) override;

 private:
  // Workers change the colours while the window thread paints.
  mutable std::mutex m_mutex;
  COLORREF m_crTextColour = 0;
  COLORREF m_crBkColour;
  int m_nBkMode = TRANSPARENT;
  HBRUSH m_brBkgnd;
};

// The dialog's template, icon and caption text, as the program keeps them.
const plat::ui::DialogTemplate& StatusDialogTemplate();
constexpr WORD IDD_STATUSMONITOR_DIALOG = 102;
constexpr WORD IDR_MAINFRAME = 128;
// The program's own resource table (template 102, icon 128, string 103).
const RESOURCE_TABLE* StatusMonitorResources();

// Posts WM_CLOSE to every open status dialog.
void CloseAllStatusDialogs();

class CStatusMonitorDlg : public CDialog {
 public:
  explicit CStatusMonitorDlg(const _PRINT_STAUTS& record);
  ~CStatusMonitorDlg() override;

  BOOL AddStatusQue(const StatusQueueItem& item);
  BOOL PopStatusQue(StatusQueueItem* item);
  // For tests: the dialog's state.
  StatusDialogLogic& Logic() { return logic_; }
  bool Blinking() const { return blinking_; }
  // For tests: runs on the window thread while the dialog closes, after the
  // workers were told and before they are awaited.
  static std::function<void()>& WhileClosingForTests();

 protected:
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnClose() override;
  void OnPaint() override;
  HICON OnQueryDragIcon() override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void DoDataExchange(CDataExchange* dx) override;

 private:
  LRESULT OnUpdateList(LPARAM lParam);
  void OnCancelJob();
  int MergeJobStatus(const _PRINT_STAUTS* record);
  void StartThread(DWORD (*routine)(void*));
  static DWORD CheckQueThread(void* self);
  static DWORD ErrorDealThread(void* self);
  static DWORD BlinkThread(void* self);
  static DWORD JobListThread(void* self);
  static DWORD CancelJobThread(void* self);
  // A worker's pause, cut short when the dialog closes.
  void Pause(DWORD milliseconds);
  void RefreshList();

  std::u16string printer_, port_, serial_, deviceId_;
  _PRINT_STAUTS record_;
  StatusDialogLogic logic_;
  std::deque<StatusQueueItem> queue_;
  CEditEx statusEdit_;
  CListCtrl jobList_;

  std::atomic<bool> closing_{false};
  std::atomic<bool> blinking_{false};
  std::atomic<bool> cancelRunning_{false};
  bool closed_ = false;
  bool ownsPrinter_ = false;
  std::atomic<DWORD> cancelJobId_{0};
  std::atomic<COLORREF> savedBackground_{0};
  std::atomic<int> emptyRefreshes_{0};

  CRITICAL_SECTION updateLock_, jobLock_, statusLock_, queueLock_;
  HANDLE refreshEvent_ = nullptr, statusEvent_ = nullptr, cancelDoneEvent_ = nullptr;
  HANDLE jobListEnded_ = nullptr, errorDealEnded_ = nullptr, blinkEnded_ = nullptr, checkQueEnded_ = nullptr;
  // Set when the dialog closes: the workers' pauses end at once.
  HANDLE closingEvent_ = nullptr;
};

}  // namespace statusmon
