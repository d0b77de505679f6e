/*
 * Holds a status dialog's state for one printer: the codes shown in its status area and a map of
 * job entries keyed by job ID. It also turns codes and spooler jobs into display text.
 * MergeJobStatus folds an incoming record, then the spooler's job list, into the map. ApplyItem
 * takes a queued item for a known job and updates the shown codes, reporting through Effects
 * whether the status changed or a close timer should start. RenderStatus derives the background
 * and text from the codes, and Rows and ListNeedsRebuild feed the job list.
 */
#include "statusmon/statusdialoglogic.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/text.h"

namespace statusmon {

namespace {
// These are local job status bits, read only by JobStatusText.
constexpr DWORD JOB_STATUS_PAUSED = 0x01;
constexpr DWORD JOB_STATUS_ERROR = 0x02;
constexpr DWORD JOB_STATUS_DELETING = 0x04;
constexpr DWORD JOB_STATUS_PRINTING = 0x10;
constexpr DWORD JOB_STATUS_OFFLINE = 0x20;
constexpr DWORD JOB_STATUS_PAPEROUT = 0x40;
constexpr DWORD JOB_STATUS_PRINTED = 0x80;
constexpr DWORD JOB_STATUS_DELETED = 0x100;
constexpr size_t kLongNameLimit = 130;

// Output longer than the 64-byte buffer is cut off before conversion to UTF-16.
std::u16string Format(const char* format, unsigned value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return plat::Utf8ToUtf16(buffer);
}

std::u16string Decimal(long long value) { return plat::Utf8ToUtf16(std::to_string(value)); }

// A name of 130 or more units becomes empty: a 129-unit name is copied as far as CopyBounded
// allows, while a 130-unit name leaves the field empty.
template <size_t N>
void CopyName(WCHAR (&field)[N], const std::u16string& text) {
  // Names this long are not shown at all.
  plat::CopyBounded(field, text.size() >= kLongNameLimit ? std::u16string() : text);
}

// For example, Heading(u"Error Status", d) gives "Error Status:\r\n\t" followed by d.
std::u16string Heading(const char16_t* heading, const std::u16string& detail) {
  return std::u16string(heading) + u":\r\n\t" + detail;
}
}  // namespace

// Later checks override earlier ones, so precedence runs from error, then paper-out with error, up
// through printing, printed, offline, deleting and deleted, to paused. For example, bits 0x12
// (error and printing) give entry 112. Non-zero bits with none of these flags set give an empty
// string.
std::u16string JobStatusText(DWORD bits, const MonitorTextCatalog& catalog) {
  if (bits == 0) return catalog.at(120);
  std::u16string text;
  if (bits & JOB_STATUS_ERROR) {
    text = catalog.at(117);
    if (bits & JOB_STATUS_PAPEROUT) text = catalog.at(118);
  }
  if (bits & JOB_STATUS_PRINTING) text = catalog.at(112);
  if (bits & JOB_STATUS_PRINTED) text = catalog.at(113);
  if (bits & JOB_STATUS_OFFLINE) text = catalog.at(119);
  if (bits & JOB_STATUS_DELETING) text = catalog.at(115);
  if (bits & JOB_STATUS_DELETED) text = catalog.at(116);
  if (bits & JOB_STATUS_PAUSED) text = catalog.at(114);
  return text;
}

// The spooler's submit time is UTC: timegm turns it into seconds, and localtime_r turns those into
// local fields printed as year/month/day hour:minute:second.
std::u16string SubmittedText(const SYSTEMTIME& utc) {
  std::tm t{};
  t.tm_year = utc.wYear - 1900;
  t.tm_mon = utc.wMonth - 1;
  t.tm_mday = utc.wDay;
  t.tm_hour = utc.wHour;
  t.tm_min = utc.wMinute;
  t.tm_sec = utc.wSecond;
  time_t seconds = timegm(&t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return plat::Utf8ToUtf16(buffer);
}

// Any error other than kNoErrorCode wins, with the blinking background and its looked-up text, or
// the code in hex when the lookup fails. Next comes any warning other than the two neutral ones;
// kind 5 shows the box code and text instead of a looked-up warning.
StatusRendering RenderStatus(DWORD err, DWORD wrn, DWORD msg, INT kind, DWORD boxCode, const std::u16string& boxText) {
  std::u16string detail;
  if (err != kNoErrorCode) {
    if (!LookupStatusText(err, detail)) detail = Format("Erro code : 0x%04x", err);
    return {StatusBackground::Blink, Heading(u"Error Status", detail)};
  }
  if (wrn != kNoWarningCode && wrn != kOpenDialogWarningCode) {
    if (kind == 5)
      return {StatusBackground::Module,
              Heading(u"Nexo-Tag Status", Format("Nexo-Tag Status Code : %#.4x -- ", boxCode) + boxText)};
    if (!LookupStatusText(wrn, detail)) detail = Format("Warn code : 0x%04x", wrn);
    return {StatusBackground::Warning, Heading(u"Warning Status", detail)};
  }
  // Here err is kNoErrorCode. kNoWarningCode restores the background, while the open-dialog
  // warning leaves it unchanged. kNothingToShowCode gives empty text on restore and no text at all
  // otherwise.
  const StatusBackground background = wrn == kNoWarningCode ? StatusBackground::Restore : StatusBackground::Unchanged;
  if (msg == kNothingToShowCode) return {background, wrn == kNoWarningCode ? std::optional<std::u16string>(u"") : std::nullopt};
  if (!LookupStatusText(err, detail)) return {background, std::u16string(u"Main Status:\r\n")};
  return {background, Heading(u"Main Status", detail)};
}

// The printer name and the shown codes come from the first record. The text catalog is built once
// here and serves every later status text.
StatusDialogLogic::StatusDialogLogic(const _PRINT_STAUTS& r)
    : printer_(plat::ViewOf(r.szPrinterName)), catalog_(BuildMonitorTextCatalog()) {
  jobId = r.dwJobID;
  errorCode = r.dwErrCode;
  messageCode = r.dwMsgCode;
  warningCode = r.dwWrnCode;
  auxCode = r.dwAuxCode;
  noError = r.bNoError;
  kind = r.nKind;
  boxCode = r.dwBoxCode;
  boxText = plat::ViewOf(r.szBoxText);
}

StatusQueueItem StatusDialogLogic::ItemFromRecord(const _PRINT_STAUTS& r, INT pageNumber) const {
  StatusQueueItem item;
  // Zeroing the whole item first makes every field not copied below read as zero.
  std::memset(&item, 0, sizeof item);
  item.dwJobID = r.dwJobID;
  item.nKind = r.nKind;
  item.dwErrCode = r.dwErrCode;
  item.dwMsgCode = r.dwMsgCode;
  item.dwWrnCode = r.dwWrnCode;
  item.dwAuxCode = r.dwAuxCode;
  item.bShow = r.bShow;
  item.dwBoxCode = r.dwBoxCode;
  plat::CopyBounded(item.szBoxText, plat::ViewOf(r.szBoxText));
  item.nPage = pageNumber;
  return item;
}

// The item carries no printer name, so it comes back from printer_; fields the item lacks stay
// zero.
_PRINT_STAUTS StatusDialogLogic::RecordFromItem(const StatusQueueItem& item) const {
  _PRINT_STAUTS r;
  std::memset(&r, 0, sizeof r);
  plat::CopyBounded(r.szPrinterName, printer_);
  r.dwJobID = item.dwJobID;
  r.dwErrCode = item.dwErrCode;
  r.dwMsgCode = item.dwMsgCode;
  r.dwWrnCode = item.dwWrnCode;
  r.dwAuxCode = item.dwAuxCode;
  r.bShow = item.bShow;
  r.dwBoxCode = item.dwBoxCode;
  plat::CopyBounded(r.szBoxText, plat::ViewOf(item.szBoxText));
  r.nKind = item.nKind;
  return r;
}

// The record, if any, first adds or updates its job entry; then the spooler's jobs refresh names,
// times, status text and pages. Returns 0 only when the reader is absent or fails. Otherwise it
// returns 1, including for an unreachable printer, which skips the spooler read.
int StatusDialogLogic::MergeJobStatus(const _PRINT_STAUTS* record, const JobReader& readJobs,
                                      bool* pauseForUnreachable) {
  if (pauseForUnreachable) *pauseForUnreachable = false;
  if (record) {
    auto it = jobs_.find(record->dwJobID);
    if (it == jobs_.end()) {
      // A new job's entry is a whole copy of the record and becomes the current job. An existing
      // entry takes only the codes, box text and flags, and keeps its names and list index.
      it = jobs_.emplace(record->dwJobID, *record).first;
      jobId = record->dwJobID;
    } else {
      auto& e = it->second;
      e.dwErrCode = record->dwErrCode;
      e.dwMsgCode = record->dwMsgCode;
      e.dwWrnCode = record->dwWrnCode;
      e.dwAuxCode = record->dwAuxCode;
      e.dwBoxCode = record->dwBoxCode;
      std::memcpy(e.szBoxText, record->szBoxText, sizeof e.szBoxText);
      e.bNoError = record->bNoError;
      e.bJobEnded = record->bJobEnded;
      e.nKind = record->nKind;
    }
    auto& e = it->second;
    // The open-dialog warning with no error is stored as kJobWarningErrorCode, so the entry then
    // counts as in error.
    if (e.dwWrnCode == kOpenDialogWarningCode && e.dwErrCode == kNoErrorCode) e.dwErrCode = kJobWarningErrorCode;
    if (e.dwErrCode == kNoErrorCode && e.dwWrnCode != kOpenDialogWarningCode) {
      e.bNoError = 1;
      noError = 1;
    }
    // An unreachable printer shows the error job text (bit 0x02) and asks the caller to pause.
    if (e.dwErrCode == kPrinterUnreachableCode) {
      plat::CopyBounded(e.szJobStatus, JobStatusText(0x02, catalog_));
      if (pauseForUnreachable) *pauseForUnreachable = true;
      return 1;
    }
  }
  const std::optional<std::vector<SpoolJob>> spool = readJobs ? readJobs() : std::nullopt;
  if (!spool) return 0;
  // An empty spooler list clears every entry, including one just added from the record.
  if (spool->empty()) {
    jobs_.clear();
    return 1;
  }
  // Entries for jobs missing from a non-empty spooler list are kept.
  for (const auto& job : *spool) {
    auto it = jobs_.find(job.id);
    const bool isNew = it == jobs_.end();
    if (isNew) {
      _PRINT_STAUTS e;
      std::memset(&e, 0, sizeof e);
      plat::CopyBounded(e.szPrinterName, printer_);
      e.dwJobID = job.id;
      e.dwErrCode = kNoErrorCode;
      e.dwWrnCode = kNoWarningCode;
      it = jobs_.emplace(job.id, e).first;
    }
    auto& e = it->second;
    e.dwJobStatus = job.status;
    CopyName(e.szDocument, job.document);
    CopyName(e.szOwner, job.user);
    plat::CopyBounded(e.szSubmitted, SubmittedText(job.submitted));
    // Only the current job, when already known, shows the dialog's own page count. A recorded
    // error makes its status read as bit 0x02 whatever the spooler reports. Every other job uses
    // the spooler's status and printed pages.
    if (!isNew && job.id == jobId) {
      plat::CopyBounded(e.szJobStatus,
                        JobStatusText(e.dwErrCode != kNoErrorCode ? 0x02 : job.status, catalog_));
      plat::CopyBounded(e.szPages, Decimal(page));
    } else {
      plat::CopyBounded(e.szJobStatus, JobStatusText(job.status, catalog_));
      plat::CopyBounded(e.szPages, Decimal(job.pagesPrinted));
    }
  }
  return 1;
}

// An item for a job not in the map changes nothing and leaves jobFound false. Every found item
// sets kind.
StatusDialogLogic::Effects StatusDialogLogic::ApplyItem(const StatusQueueItem& item) {
  Effects fx;
  auto it = jobs_.find(item.dwJobID);
  if (it == jobs_.end()) return fx;
  fx.jobFound = true;
  auto& e = it->second;
  kind = item.nKind;
  switch (item.nKind) {
    // This case makes the job current and shows its entry's codes, resetting the page and the box.
    case 0:
      page = 0;
      jobId = e.dwJobID;
      errorCode = e.dwErrCode;
      messageCode = e.dwMsgCode;
      warningCode = e.dwWrnCode;
      auxCode = e.dwAuxCode;
      boxCode = 0;
      boxText.clear();
      break;
    case 1:
    case 2:
      boxCode = 0;
      boxText.clear();
      // An all-clear item changes nothing while no error and no warning are shown. Otherwise it
      // clears the error, takes the entry's other codes, and starts the close timer when the item
      // is not to be shown.
      if (item.dwErrCode == kNoErrorCode && item.dwWrnCode == kNoWarningCode) {
        if (errorCode == kNoErrorCode && warningCode == kNoWarningCode) break;
        errorCode = kNoErrorCode;
        noError = 1;
        e.bNoError = 1;
        messageCode = e.dwMsgCode;
        auxCode = e.dwAuxCode;
        warningCode = e.dwWrnCode;
        fx.statusChanged = true;
        fx.startCloseTimer = !item.bShow;
      } else {
        // A shown item repeating the current codes changes nothing. Otherwise the entry's codes,
        // not the item's, are shown.
        if (errorCode == item.dwErrCode && messageCode == item.dwMsgCode && warningCode == item.dwWrnCode &&
            auxCode == item.dwAuxCode && item.bShow)
          break;
        noError = 0;
        e.bNoError = 0;
        errorCode = e.dwErrCode;
        messageCode = e.dwMsgCode;
        warningCode = e.dwWrnCode;
        auxCode = e.dwAuxCode;
        fx.statusChanged = true;
      }
      break;
    // This case removes the job and resets the codes, so RenderStatus restores the background with
    // empty text (kNothingToShowCode with kNoWarningCode).
    case 3:
      jobs_.erase(it);
      errorCode = kNoErrorCode;
      messageCode = kNothingToShowCode;
      warningCode = kNoWarningCode;
      auxCode = 0;
      boxCode = 0;
      boxText.clear();
      break;
    // This case shows the item's error code with the entry's other codes while marking the dialog
    // as error free.
    case 4:
      errorCode = item.dwErrCode;
      noError = 1;
      messageCode = e.dwMsgCode;
      auxCode = e.dwAuxCode;
      warningCode = e.dwWrnCode;
      boxCode = 0;
      boxText.clear();
      fx.statusChanged = true;
      break;
    // With kModuleStatusCode as the warning and no error shown, RenderStatus takes its kind 5
    // branch and shows this box code and text.
    case 5:
      boxCode = item.dwBoxCode;
      boxText = plat::ViewOf(item.szBoxText);
      warningCode = kModuleStatusCode;
      fx.statusChanged = true;
      break;
    default:
      break;
  }
  return fx;
}

std::vector<StatusDialogLogic::Row> StatusDialogLogic::Rows() const {
  std::vector<Row> rows;
  for (const auto& [id, e] : jobs_)
    rows.push_back({id, std::u16string(plat::ViewOf(e.szDocument)), std::u16string(plat::ViewOf(e.szJobStatus)),
                    std::u16string(plat::ViewOf(e.szOwner)), std::u16string(plat::ViewOf(e.szPages)),
                    std::u16string(plat::ViewOf(e.szSubmitted))});
  return rows;
}

// The counts are compared first, so when the sizes are equal, any row ID missing from the map
// forces a rebuild.
bool StatusDialogLogic::ListNeedsRebuild(const std::vector<DWORD>& rowJobIds) const {
  if (rowJobIds.size() != jobs_.size()) return true;
  for (DWORD id : rowJobIds)
    if (!jobs_.count(id)) return true;
  return false;
}

// IDs not in the map are ignored.
void StatusDialogLogic::SetListIndex(DWORD id, INT index) {
  if (auto it = jobs_.find(id); it != jobs_.end()) it->second.nListIndex = index;
}

// Returns nullptr for an ID not in the map.
_PRINT_STAUTS* StatusDialogLogic::FindJob(DWORD id) {
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : &it->second;
}

}  // namespace statusmon
