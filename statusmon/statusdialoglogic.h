// What a status dialog does with its updates, independent of its window:
// the job map, the merge with the spooler's jobs, the queued updates and
// the status rendering.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "statusmon/printstatus.h"
#include "statusmon/statustexts.h"

namespace statusmon {

// One queued status update.
struct StatusQueueItem {
  DWORD dwJobID;
  INT nKind;
  DWORD dwErrCode;
  DWORD dwMsgCode;
  DWORD dwWrnCode;
  DWORD dwAuxCode;
  INT bShow;
  DWORD dwBoxCode;
  WCHAR szBoxText[1024];
  INT nPage;
};

// A job as the spooler lists it.
struct SpoolJob {
  DWORD id = 0;
  DWORD status = 0;
  std::u16string document;
  std::u16string user;
  SYSTEMTIME submitted{};  // UTC
  DWORD pagesPrinted = 0;
};

// The text of a job's status bits.
std::u16string JobStatusText(DWORD bits, const MonitorTextCatalog& catalog);
// "%d/%02d/%02d %02d:%02d:%02d" of a UTC time in local time.
std::u16string SubmittedText(const SYSTEMTIME& utc);

// How the status edit shows the dialog's codes.
enum class StatusBackground { Unchanged, Restore, Blink, Warning, Module };
struct StatusRendering {
  StatusBackground background;
  std::optional<std::u16string> text;  // nothing: the text stays
};
StatusRendering RenderStatus(DWORD errorCode, DWORD warningCode, DWORD messageCode, INT kind, DWORD boxCode,
                             const std::u16string& boxText);

// COLORREF values (0x00BBGGRR) of the dialog.
constexpr DWORD kListBackground = 0x00F7F2CF;    // (207, 242, 247)
constexpr DWORD kWarningBackground = 0x0063E3E1; // (225, 227, 99)
constexpr DWORD kModuleBackground = 0x00EABC26;  // (38, 188, 234)
constexpr DWORD kBlinkColour = 0x00009AFF;       // (255, 154, 0)

// The dialog's current status and its job map. Callers hold the locks the
// dialog keeps around these calls.
class StatusDialogLogic {
 public:
  explicit StatusDialogLogic(const _PRINT_STAUTS& record);

  // The item the dialog queues for its construction record (timer 1) and
  // for a record received later.
  StatusQueueItem ItemFromRecord(const _PRINT_STAUTS& record, INT page) const;

  // Merges a record (or none) and the spooler's jobs (nothing when they
  // could not be read) into the job map. Returns 1, or 0 when the jobs could
  // not be read. pauseForUnreachable is set when the record's printer
  // cannot be reached: the caller pauses 2000 ms after its locks.
  using JobReader = std::function<std::optional<std::vector<SpoolJob>>()>;
  int MergeJobStatus(const _PRINT_STAUTS* record, const JobReader& readJobs, bool* pauseForUnreachable);

  // Applies one dequeued item (steps after the merge). Returns what the
  // caller must do next.
  struct Effects {
    bool jobFound = false;
    bool statusChanged = false;
    bool startCloseTimer = false;
  };
  Effects ApplyItem(const StatusQueueItem& item);
  _PRINT_STAUTS RecordFromItem(const StatusQueueItem& item) const;

  // The job list's rows from the map: the rows to show in order.
  struct Row {
    DWORD jobId;
    std::u16string document, status, owner, pages, submitted;
  };
  std::vector<Row> Rows() const;
  // True when the list (its job ids by row) no longer matches the map.
  bool ListNeedsRebuild(const std::vector<DWORD>& rowJobIds) const;
  void SetListIndex(DWORD jobId, INT index);
  // The entry shown at a list row's job id.
  _PRINT_STAUTS* FindJob(DWORD jobId);
  void RemoveJob(DWORD jobId) { jobs_.erase(jobId); }
  bool Empty() const { return jobs_.empty(); }
  void Clear() { jobs_.clear(); }

  const MonitorTextCatalog& Catalog() const { return catalog_; }
  const std::u16string& Printer() const { return printer_; }

  // Current state (written by the queue worker, read by the renderer).
  DWORD jobId = 0, errorCode = 0, messageCode = 0, warningCode = 0, auxCode = 0;
  INT noError = 0, kind = 0, page = 0;
  DWORD boxCode = 0;
  std::u16string boxText;

 private:
  std::u16string printer_;
  MonitorTextCatalog catalog_;
  std::map<DWORD, _PRINT_STAUTS> jobs_;
};

}  // namespace statusmon
