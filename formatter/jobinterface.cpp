/*
 * Implements the nine exports over the calling thread's JobRecord, each one run through Guard, so
 * that a thrown exception returns 0 like any failure. ZStartDoc, ZStartPage and ZOutputStrip check
 * JobState to enforce the order job, document, then pages of strips. An out-of-order call sets
 * LastError to kErrorOutOfOrder and returns 0, and ZGetLastError reads it back. ZStartPage makes
 * the page's plane files, line buffer, track item copies and, in CMS halftone mode 2, grey plane
 * writers. ZEndPage or AbortJob releases them, and ZEndJob erases the record, so no export may use
 * it afterwards.
 */
#include "formatter/jobinterface.h"

#include <cstdio>
#include <cstring>

#include "formatter/colourlib.h"
#include "formatter/frames.h"
#include "formatter/greywriter.h"
#include "formatter/job.h"
#include "formatter/pagework.h"
#include "formatter/panelstore.h"
#include "formatter/planefiles.h"
#include "formatter/sink.h"
#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/module.h"
#include "platform/tempfiles.h"

namespace fm {

namespace {

// Every export ends here when something threw (an allocation).
template <typename Fn>
INT Guard(Fn fn) {
  try {
    // Catching everything also turns std::bad_alloc into the ordinary 0 result.
    return fn();
  } catch (...) {
    return 0;
  }
}

// The job's private folder and TempFileBase; TempFileBase stays empty when
// the folder cannot be made (the thread's file problem says why).
void MakeJobFolder(JobRecord& job) {
  std::error_code why;
  // The folder is made once per record and reused by later documents of the same job.
  if (job.JobFolder.empty()) job.JobFolder = plat::MakePrivateTempFolder("vrnfm-", &why);
  if (job.JobFolder.empty()) {
    // The plane files cannot be made: the first page fails for this.
    plat::SetFileProblem("cannot make a folder in", plat::TempFolder(), why);
    job.TempFileBase.clear();
    return;
  }
  char hex[16];
  // Only the low 32 bits of the module handle name the files; for example, a handle 0x7FF612340000
  // gives "12340000".
  std::snprintf(hex, sizeof hex, "%08x", unsigned(uintptr_t(job.ModuleHandle) & 0xFFFFFFFFu));
  job.TempFileBase = job.JobFolder.string() + "/" + hex;
}

// Copies the caller's track items of one side; false (nothing kept) when a
// copy cannot be allocated.
bool CopyTrackItems(const PageBlock& page, int side, MagneticTrackItem* (&copies)[kTracks], DWORD (&counts)[kTracks]) {
  // Every slot is cleared first, so the clean-up loop below can free all of them, including those
  // not reached yet.
  for (int t = 0; t < kTracks; ++t) {
    copies[t] = nullptr;
    counts[t] = 0;
  }
  for (int t = 0; t < kTracks; ++t) {
    int idx = TrackIndex(t, side);
    // A count is trusted only when its item pointer is set.
    DWORD n = page.TrackItems[idx] ? page.TrackItemCount[idx] : 0;
    if (n == 0) continue;
    size_t bytes = size_t(n) * sizeof(MagneticTrackItem);
    copies[t] = static_cast<MagneticTrackItem*>(AllocZeroed(bytes));
    if (!copies[t]) {
      for (auto& c : copies) {
        FreeMemory(c);
        c = nullptr;
      }
      return false;
    }
    std::memcpy(copies[t], page.TrackItems[idx], bytes);
    counts[t] = n;
  }
  return true;
}

}  // namespace

void AbortJob(JobRecord& job) {
  // Only states 2 and 3 hold page resources; in any other state the call does nothing.
  if (job.JobState != kPageOpen && job.JobState != kStripsArriving) return;
  if (job.ColourLib) job.ColourLib->EndNXKCMS(0);
  FreeLineBuffer(job);
  if (CmsHalftoneMode == 2) CloseGreyPlaneWriters(job);
  DeletePlaneFilesOf(job);
}

void InitInstance() { LookupJob(); }

void ExitInstance() { EraseJob(); }

INT ReservedCall(INT, INT, INT, INT) { return 0; }

}  // namespace fm

using namespace fm;

V350_EXPORT INT ZStartJob() {
  return Guard([] {
    JobRecord* job = LookupJob();
    if (!job) {
      job = CreateJob();
      if (!job) return 0;
      // The module handle is set only when the record is created; a record found again keeps its
      // own.
      job->ModuleHandle = V350_THIS_MODULE_BASE();
    }
    // A second ZStartJob releases the earlier binding first.
    DestroyColourLibrary(job->ColourLib);
    job->ColourLib = CreateColourLibrary();
    if (job->ColourLib) job->ColourLib->Load(ColourLibraryFolder());
    job->JobState = kJobStarted;
    job->LastError = kErrorNone;
    return 1;
  });
}

// Returns the record's ByteCount as it stands; this call does not reset it.
V350_EXPORT INT ZStartDoc(const DocBlock* doc, HANDLE printer, ULONGLONG) {
  return Guard([&] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    if (job->JobState != kJobStarted) {
      job->LastError = kErrorOutOfOrder;
      return 0;
    }
    // A null document fails without setting LastError or changing the state.
    if (!doc) return 0;
    job->PrinterHandle = printer;
    job->JobState = kDocOpen;
    job->PageNumber = 0;
    job->PageHasInk = 0;
    std::memset(job->PlaneUsed, 0, sizeof job->PlaneUsed);
    job->SinkMode = kSinkCopy;
    job->CopiesLost = false;
    job->Doc = *doc;
    MakeJobFolder(*job);
    return INT(job->ByteCount);
  });
}

V350_EXPORT INT ZStartPage(const PageBlock* page) {
  return Guard([&] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    if (job->JobState != kDocOpen && job->JobState != kPageEnded) {
      job->LastError = kErrorOutOfOrder;
      return 0;
    }
    if (!page) return 0;
    // The new number is applied only after the track items are copied, so a failed copy leaves
    // PageNumber and the record's items unchanged. On a two-sided document, even pages are backs:
    // page 1 is a front, page 2 a back.
    const WORD pageNumber = WORD(job->PageNumber + 1);
    const int side = (job->Doc.Sides >= 2 && pageNumber % 2 == 0) ? 1 : 0;
    MagneticTrackItem* copies[kTracks];
    DWORD counts[kTracks];
    if (!CopyTrackItems(*page, side, copies, counts)) {
      job->LastError = kErrorLineBuffer;
      return 0;
    }
    ReleaseAllTrackItems(*job);
    job->Page = *page;
    for (int t = 0; t < kTracks; ++t) {
      for (int s = 0; s < kSides; ++s) {
        // Only the side being printed keeps track items; the other side's entries are cleared.
        job->Page.TrackItems[TrackIndex(t, s)] = s == side ? copies[t] : nullptr;
        job->Page.TrackItemCount[TrackIndex(t, s)] = s == side ? counts[t] : 0;
      }
    }
    job->ByteCount = 0;
    job->SinkMode = kSinkCopy;
    job->PageNumber = pageNumber;

    job->JobState = kPageOpen;
    job->PrintableWidth = page->PrintableWidth;
    job->PrintableHeight = page->PrintableHeight;
    job->Width = page->Width;
    job->Lines = page->Lines;
    job->StripStride = page->StripStride;
    job->ColorPage = page->ColorPage;
    job->FirstColourRow = job->LastColourRow = -1;
    (side ? job->BackSettings : job->FrontSettings) = page->Settings;
    job->PlaneRowsWritten = 0;
    job->RowLength = job->Width;

    if (!MakePlaneFilesOf(*job)) {
      job->LastError = kErrorPlaneFiles;
      // The page number is taken back, so a retried ZStartPage gets the same number.
      job->PageNumber -= 1;
      DeletePlaneFilesOf(*job);
      return 0;
    }
    FreeLineBuffer(*job);
    // One row for each of the seven planes of a set.
    job->LineBuffer = static_cast<BYTE*>(AllocZeroed(size_t(kPlanesPerSet) * job->RowLength));
    if (!job->LineBuffer) {
      job->LastError = kErrorLineBuffer;
      job->PageNumber -= 1;
      DeletePlaneFilesOf(*job);
      return 0;
    }
    OutputDebugStringW(u"FM: Using CMS to halftone: Off\n");
    if (CmsHalftoneMode == 2) {
      // Writers left over from an earlier page are freed without writing before new ones are made.
      for (auto& w : job->GreyPlaneWriters) {
        DiscardGreyPlaneWriter(w);
        w = nullptr;
      }
      CreateGreyPlaneWriters(*job);
    }
    return 1;
  });
}

V350_EXPORT INT ZOutputStrip(BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes, INT) {
  return Guard([&] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    if (job->JobState != kPageOpen && job->JobState != kStripsArriving) {
      job->LastError = kErrorOutOfOrder;
      return 0;
    }
    return OutputStripWork(*job, pixels, firstRow, rowCount, attributes);
  });
}

// Unlike the start exports, this checks no state; its clean-up runs whatever EndPageWork did.
V350_EXPORT INT ZEndPage(INT lastPage) {
  return Guard([&] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    EndPageWork(*job, lastPage);
    // The page's ink records are cleared so that the next page starts from none.
    job->PageHasInk = 0;
    std::memset(job->PlaneUsed, 0, sizeof job->PlaneUsed);
    DeletePlaneFilesOf(*job);
    FreeLineBuffer(*job);
    ReleaseAllTrackItems(*job);
    job->JobState = kPageEnded;
    // The page's frames went out, but not the copies the job asked for: the
    // page fails, so that the caller does not take the job as printed.
    if (job->CopiesLost) {
      job->CopiesLost = false;
      job->LastError = kErrorPlaneFiles;
      return 0;
    }
    return INT(job->ByteCount);
  });
}

V350_EXPORT INT ZEndDoc() {
  return Guard([] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    EndDocumentPanelData(*job);
    // A page left open is aborted, so its plane files and buffers are released before the document
    // ends.
    if (job->JobState != kPageEnded) {
      AbortJob(*job);
      job->JobState = kPageEnded;
    }
    job->ByteCount = 0;
    job->SinkMode = kSinkPrinterOnly;
    job->JobState = kDocEnded;
    return INT(job->ByteCount);
  });
}

V350_EXPORT INT ZEndJob() {
  return Guard([] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    // Order matters: the open page is aborted and the colour library destroyed, then the collated
    // copies are replayed and the end-of-job command sent, and only then is the record erased,
    // after which job is invalid.
    if (job->JobState != kDocEnded) AbortJob(*job);
    DestroyColourLibrary(job->ColourLib);
    job->ColourLib = nullptr;
    job->JobState = kJobClosing;
    ReplayCollatedCopies(*job);
    // The end-of-job command is never copied.
    job->SinkMode = kSinkPrinterOnly;
    CardParamCommand(*job, 0, 1);
    EraseJob();
    return 1;
  });
}

V350_EXPORT INT ZAbortJob() {
  return Guard([] {
    JobRecord* job = LookupJob();
    if (!job) return 0;
    // The state is left unchanged, so the job can still be ended with the end exports.
    AbortJob(*job);
    return 1;
  });
}

V350_EXPORT INT ZGetLastError() {
  return Guard([] {
    JobRecord* job = LookupJob();
    // A thread without a record reads 0, the same as kErrorNone.
    return job ? INT(job->LastError) : 0;
  });
}
