#include "formatter/planefiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "formatter/testhooks.h"
#include "platform/threads.h"

namespace fm {

const char* const kPlaneTags[kPlaneFileCount] = {"C1", "M1", "Y1", "K1", "K12", "H1", "I1",
                                                 "C2", "M2", "Y2", "K2", "K22", "H2", "I2"};

std::string PlaneFileName(const JobRecord& job, int slot) {
  if (job.TempFileBase.empty() || slot < 0 || slot >= kPlaneFileCount) return {};
  char tail[32];
  std::snprintf(tail, sizeof tail, "%s%08x.tmp", kPlaneTags[slot], unsigned(GetCurrentThreadId()));
  return job.TempFileBase + tail;
}

int MakePlaneFilesOf(JobRecord& job) {
  for (int i = 0; i < kPlaneFileCount; ++i) {
    if (job.PlaneFiles[i].IsOpen()) continue;
    std::string name = PlaneFileName(job, i);
    bool ok = !name.empty() && !testhooks::Hit(testhooks::ThreadFaults().PlaneCreateFailAt);
    if (ok) {
      std::error_code why;
      job.PlaneFiles[i] = plat::FileHandle::CreateNew(name, &why);
      // A stale file of the name goes first, and the file starts empty.
      if (!job.PlaneFiles[i].IsOpen() && plat::DeleteFileAt(name))
        job.PlaneFiles[i] = plat::FileHandle::CreateNew(name, &why);
      ok = job.PlaneFiles[i].IsOpen();
      if (!ok) plat::SetFileProblem("cannot create", name, why);
    }
    if (!ok) {
      for (int k = i; k >= 0; --k) job.PlaneFiles[k].Close();
      return 0;
    }
  }
  return 1;
}

void ClosePlaneFilesOf(JobRecord& job) {
  job.StagedRows = 0;
  job.StagedSkip = 0;
  job.PlaneWriteFailed = false;
  for (plat::FileHandle& file : job.PlaneFiles) file.Close();
}

void DeletePlaneFilesOf(JobRecord& job) {
  ClosePlaneFilesOf(job);
  for (int i = 0; i < kPlaneFileCount; ++i) {
    std::string name = PlaneFileName(job, i);
    if (!name.empty()) plat::DeleteFileAt(name);
  }
}

int MakePlaneFiles() {
  JobRecord* job = LookupJob();
  return job ? MakePlaneFilesOf(*job) : 0;
}

int DeletePlaneFiles() {
  JobRecord* job = LookupJob();
  if (!job) return 0;
  DeletePlaneFilesOf(*job);
  return 1;
}

namespace {

constexpr int kAllPlanes[] = {0, 1, 2, 3, 4, 5, 6};
constexpr int kBlackPlanes[] = {3, 5, 6};
constexpr BYTE kZeros[65536] = {};

bool AllZero(const BYTE* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// A plane file refused rows: the page fails, and the first refusal of the
// page is the thread's file problem.
void PlaneWriteFailure(JobRecord& job, int slot, const std::error_code& why) {
  if (!job.PlaneWriteFailed) plat::SetFileProblem("cannot write", PlaneFileName(job, slot), why);
  job.PlaneWriteFailed = true;
}

// Moves the file position n bytes on: the bytes skipped read as zeros
// once a later byte is written. Writes the zeros when the file cannot seek.
bool SkipZeros(plat::FileHandle& file, size_t n, std::error_code* why) {
  if (n == 0 || file.SeekBy(int64_t(n))) return true;
  for (size_t done = 0; done < n;) {
    const size_t len = std::min(n - done, sizeof kZeros);
    if (!file.WriteAll(kZeros, len, why)) return false;
    done += len;
  }
  return true;
}

// Appends n zero bytes as a gap that the last byte closes: the file reads
// the same, and the system keeps no pages for the gap (most planes of a
// page are blank: the second Black, the special panels without a
// watermark, the Black outside the text).
bool AppendZeros(plat::FileHandle& file, size_t n, std::error_code* why) {
  if (n == 0) return true;
  return SkipZeros(file, n - 1, why) && file.WriteAll(kZeros, 1, why);
}

// The selected planes of a row: all seven, or Black and the special panels.
struct PlaneSelection {
  const int* planes;
  int count;
};
PlaneSelection Selected(bool all) { return all ? PlaneSelection{kAllPlanes, 7} : PlaneSelection{kBlackPlanes, 3}; }

// Writes the staged bytes [begin, cut) of the selected planes: each run of
// inked rows in one write, the blank rows between as gaps. A blank end is
// closed (the file reaches its length) unless more rows follow.
void WriteStaged(JobRecord& job, size_t begin, size_t cut, bool closeEnd) {
  const size_t rowLength = job.RowLength, plane = size_t(kStagedRows) * rowLength;
  const PlaneSelection sel = Selected(job.StagedAll);
  for (int k = 0; k < sel.count; ++k) {
    const int i = sel.planes[k];
    const BYTE bit = BYTE(1u << i);
    plat::FileHandle& file = job.PlaneFiles[job.StagedHandle + i];
    const BYTE* rows = job.PlaneStage.Data + size_t(i) * plane;
    std::error_code why;
    size_t blank = 0;
    for (size_t r = begin / rowLength; r * rowLength < cut;) {
      const bool ink = job.StagedInk[r] & bit;
      size_t end = r + 1;
      while (end < job.StagedRows && bool(job.StagedInk[end] & bit) == ink) ++end;
      const size_t from = std::max(r * rowLength, begin), to = std::min(end * rowLength, cut);
      if (!ink) {
        blank += to - from;
      } else {
        if (!SkipZeros(file, blank, &why) || !file.WriteAll(rows + from, to - from, &why))
          PlaneWriteFailure(job, job.StagedHandle + i, why);
        blank = 0;
      }
      r = end;
    }
    if (!(closeEnd ? AppendZeros(file, blank, &why) : SkipZeros(file, blank, &why)))
      PlaneWriteFailure(job, job.StagedHandle + i, why);
  }
}

// A full group: written up to the last multiple of kPlaneWriteAlign in the
// files, the rows after it moved to the front of the stage (the first of
// them partly written). Everything when that would keep half the group.
void FlushFullGroup(JobRecord& job) {
  const size_t rowLength = job.RowLength, plane = size_t(kStagedRows) * rowLength;
  const size_t end = size_t(job.StagedRows) * rowLength;
  // Row 0's offset in the Black file, which every row reaches.
  const size_t base = size_t(job.PlaneRowsWritten - job.StagedRows) * rowLength;
  const size_t aligned = (base + end) / kPlaneWriteAlign * kPlaneWriteAlign;
  if (aligned <= base + job.StagedSkip || aligned >= base + end) return FlushPlaneLines(job);
  const size_t cut = aligned - base, keepFrom = cut / rowLength;
  if (job.StagedRows - keepFrom > kStagedRows / 2) return FlushPlaneLines(job);
  WriteStaged(job, job.StagedSkip, cut, false);
  const DWORD kept = job.StagedRows - DWORD(keepFrom);
  const PlaneSelection sel = Selected(job.StagedAll);
  BYTE inked = 0;
  for (DWORD r = DWORD(keepFrom); r < job.StagedRows; ++r) inked |= job.StagedInk[r];
  for (int k = 0; k < sel.count; ++k) {
    const int i = sel.planes[k];
    // Bytes of a blank row are never read: only inked planes move.
    if (!(inked & (1u << i))) continue;
    BYTE* rows = job.PlaneStage.Data + size_t(i) * plane;
    std::memmove(rows, rows + keepFrom * rowLength, size_t(kept) * rowLength);
  }
  std::memmove(job.StagedInk, job.StagedInk + keepFrom, kept);
  job.StagedRows = kept;
  job.StagedSkip = DWORD(cut - keepFrom * rowLength);
}

}  // namespace

void FlushPlaneLines(JobRecord& job) {
  if (job.StagedRows == 0) return;
  WriteStaged(job, job.StagedSkip, size_t(job.StagedRows) * job.RowLength, true);
  job.StagedRows = 0;
  job.StagedSkip = 0;
}

bool BeginPlaneRow(JobRecord& job, bool all, int firstHandle, BYTE* (&planes)[kPlanesPerSet]) {
  if (!job.LineBuffer || firstHandle < 0 || firstHandle + kPlanesPerSet > kPlaneFileCount) return false;
  if (job.StagedRows && (job.StagedHandle != firstHandle || job.StagedAll != all)) FlushPlaneLines(job);
  const size_t rowLength = job.RowLength, plane = size_t(kStagedRows) * rowLength;
  // Every staged byte that is read was written first: the stage needs no
  // clearing.
  if (job.PlaneStage.Size < plane * kPlanesPerSet) {
    job.PlaneStage.Release();
    try {
      job.PlaneStage.Data = static_cast<BYTE*>(plat::AllocateLarge(plane * kPlanesPerSet));
      job.PlaneStage.Size = plane * kPlanesPerSet;
    } catch (const std::bad_alloc&) {
    }
  }
  const bool staged = job.PlaneStage.Data != nullptr;
  job.StagedHandle = firstHandle;
  job.StagedAll = all;
  job.RowUnstaged = !staged;
  for (int i = 0; i < kPlanesPerSet; ++i)
    planes[i] = staged ? job.PlaneStage.Data + size_t(i) * plane + size_t(job.StagedRows) * rowLength
                       : job.LineBuffer + size_t(i) * rowLength;
  return true;
}

DWORD EndPlaneRow(JobRecord& job, BYTE ink) {
  if (!job.RowUnstaged) {
    job.StagedInk[job.StagedRows] = ink;
    ++job.PlaneRowsWritten;
    if (++job.StagedRows == kStagedRows) FlushFullGroup(job);
    return job.PlaneRowsWritten;
  }
  // No room to gather: the row goes straight to the files.
  FlushPlaneLines(job);
  const size_t rowLength = job.RowLength;
  const PlaneSelection sel = Selected(job.StagedAll);
  for (int k = 0; k < sel.count; ++k) {
    const int i = sel.planes[k];
    plat::FileHandle& file = job.PlaneFiles[job.StagedHandle + i];
    std::error_code why;
    const bool written = (ink & (1u << i)) ? file.WriteAll(job.LineBuffer + size_t(i) * rowLength, rowLength, &why)
                                           : AppendZeros(file, rowLength, &why);
    if (!written) PlaneWriteFailure(job, job.StagedHandle + i, why);
  }
  return ++job.PlaneRowsWritten;
}

DWORD GatherPlaneLine(JobRecord& job, int a, int b, int firstHandle) {
  const bool all = a != b;
  BYTE* planes[kPlanesPerSet];
  if (!BeginPlaneRow(job, all, firstHandle, planes)) return ++job.PlaneRowsWritten;
  const size_t rowLength = job.RowLength;
  const PlaneSelection sel = Selected(all);
  BYTE ink = 0;
  for (int k = 0; k < sel.count; ++k) {
    const int i = sel.planes[k];
    const BYTE* row = job.LineBuffer + size_t(i) * rowLength;
    if (AllZero(row, rowLength)) continue;
    ink |= BYTE(1u << i);
    if (planes[i] != row) std::memcpy(planes[i], row, rowLength);
  }
  return EndPlaneRow(job, ink);
}

DWORD WritePlaneLine(int a, int b, int firstHandle) {
  JobRecord* job = LookupJob();
  if (!job) return 0;
  const DWORD rows = GatherPlaneLine(*job, a, b, firstHandle);
  FlushPlaneLines(*job);
  return rows;
}

BYTE* ClearLineBuffer(JobRecord& job) {
  if (!job.LineBuffer) return nullptr;
  std::memset(job.LineBuffer, 0, size_t(kPlanesPerSet) * job.RowLength);
  return job.LineBuffer;
}

BYTE* ClearLineBuffer() {
  JobRecord* job = LookupJob();
  return job ? ClearLineBuffer(*job) : nullptr;
}

DWORD AppendBlankRows(DWORD count) {
  JobRecord* job = LookupJob();
  if (!job) return 0;
  FlushPlaneLines(*job);
  if (job->LineBuffer) {
    std::memset(job->LineBuffer, 0, job->RowLength);
    std::error_code why;
    for (DWORD r = 0; r < count; ++r)
      for (int i = 0; i < 4; ++i)
        if (!job->PlaneFiles[i].WriteAll(job->LineBuffer, job->RowLength, &why)) PlaneWriteFailure(*job, i, why);
  }
  job->PlaneRowsWritten += count;
  return job->PlaneRowsWritten;
}

}  // namespace fm
