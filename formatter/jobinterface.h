// The nine exports and the internal operations behind them.
#pragma once
#include "drivercommon/records.h"

#define FM_EXPORT extern "C" __attribute__((visibility("default")))

FM_EXPORT INT ZStartJob();
FM_EXPORT INT ZStartDoc(const fm::DocBlock* doc, HANDLE printer, ULONGLONG value);
FM_EXPORT INT ZStartPage(const fm::PageBlock* page);
FM_EXPORT INT ZOutputStrip(BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes, INT unused);
FM_EXPORT INT ZEndPage(INT lastPage);
FM_EXPORT INT ZEndDoc();
FM_EXPORT INT ZEndJob();
FM_EXPORT INT ZAbortJob();
FM_EXPORT INT ZGetLastError();

namespace fm {

struct JobRecord;

// Releases the open page's resources (job states 2 and 3 only).
void AbortJob(JobRecord& job);
// The unloading thread's part of the library's unload.
void ExitInstance();
// Makes sure the job table exists (called at load).
void InitInstance();
// Nothing calls it.
INT ReservedCall(INT a, INT b, INT c, INT d);

}  // namespace fm
