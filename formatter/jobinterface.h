// The nine exports and the internal operations behind them.
#pragma once
#include "drivercommon/records.h"
#include "platform/export.h"

V350_EXPORT INT ZStartJob();
V350_EXPORT INT ZStartDoc(const fm::DocBlock* doc, HANDLE printer, ULONGLONG value);
V350_EXPORT INT ZStartPage(const fm::PageBlock* page);
V350_EXPORT INT ZOutputStrip(BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes, INT unused);
V350_EXPORT INT ZEndPage(INT lastPage);
V350_EXPORT INT ZEndDoc();
V350_EXPORT INT ZEndJob();
V350_EXPORT INT ZAbortJob();
V350_EXPORT INT ZGetLastError();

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
