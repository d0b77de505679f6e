#include "formatter/planefiles.h"

#include <cstdio>
#include <cstring>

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
      // The file is emptied if it exists: a stale one goes first.
      plat::DeleteFileAt(name);
      job.PlaneFiles[i] = plat::FileHandle::CreateNew(name);
      ok = job.PlaneFiles[i].IsOpen();
    }
    if (!ok) {
      for (int k = i; k >= 0; --k) job.PlaneFiles[k].Close();
      return 0;
    }
  }
  return 1;
}

void DeletePlaneFilesOf(JobRecord& job) {
  job.StagedRows = 0;
  job.PlaneWriteFailed = false;
  for (int i = 0; i < kPlaneFileCount; ++i) {
    job.PlaneFiles[i].Close();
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

// Rows gathered before a write: one write a plane for every 64 rows in
// place of one a row.
constexpr DWORD kStagedRows = 64;
constexpr int kAllPlanes[] = {0, 1, 2, 3, 4, 5, 6};
constexpr int kBlackPlanes[] = {3, 5, 6};

}  // namespace

namespace {

bool AllZero(const BYTE* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// Appends n bytes to the file. Zeros are appended as a gap that the last
// byte closes: the file reads the same, and the system keeps no pages for
// the gap (most planes of a page are blank: the second Black, the special
// panels without a watermark, the Black outside the text).
bool AppendRows(plat::FileHandle& file, const BYTE* p, size_t n) {
  if (n > 1 && AllZero(p, n) && file.SeekBy(int64_t(n - 1))) {
    if (file.WriteAll(p, 1)) return true;
    file.SeekBy(-int64_t(n - 1));
  }
  return file.WriteAll(p, n);
}

}  // namespace

void FlushPlaneLines(JobRecord& job) {
  if (job.StagedRows == 0) return;
  const size_t plane = size_t(kStagedRows) * job.RowLength;
  const int* planes = job.StagedAll ? kAllPlanes : kBlackPlanes;
  const int count = job.StagedAll ? 7 : 3;
  for (int k = 0; k < count; ++k) {
    const int i = planes[k];
    if (!AppendRows(job.PlaneFiles[job.StagedHandle + i], job.PlaneStage.data() + size_t(i) * plane,
                    size_t(job.StagedRows) * job.RowLength))
      job.PlaneWriteFailed = true;
  }
  job.StagedRows = 0;
}

DWORD GatherPlaneLine(JobRecord& job, int a, int b, int firstHandle) {
  const bool all = a != b;
  if (job.LineBuffer && firstHandle >= 0 && firstHandle + kPlanesPerSet <= kPlaneFileCount) {
    if (job.StagedRows && (job.StagedHandle != firstHandle || job.StagedAll != all)) FlushPlaneLines(job);
    const size_t rowLength = job.RowLength, plane = size_t(kStagedRows) * rowLength;
    try {
      job.PlaneStage.resize(plane * kPlanesPerSet);
    } catch (...) {
      // No room to gather: the row goes straight to the files.
      FlushPlaneLines(job);
      for (int k = 0; k < (all ? 7 : 3); ++k) {
        const int i = (all ? kAllPlanes : kBlackPlanes)[k];
        if (!job.PlaneFiles[firstHandle + i].WriteAll(job.LineBuffer + size_t(i) * rowLength, rowLength))
          job.PlaneWriteFailed = true;
      }
      return ++job.PlaneRowsWritten;
    }
    job.StagedHandle = firstHandle;
    job.StagedAll = all;
    for (int k = 0; k < (all ? 7 : 3); ++k) {
      const int i = (all ? kAllPlanes : kBlackPlanes)[k];
      std::memcpy(job.PlaneStage.data() + size_t(i) * plane + size_t(job.StagedRows) * rowLength,
                  job.LineBuffer + size_t(i) * rowLength, rowLength);
    }
    if (++job.StagedRows == kStagedRows) FlushPlaneLines(job);
  }
  return ++job.PlaneRowsWritten;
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
    for (DWORD r = 0; r < count; ++r)
      for (int i = 0; i < 4; ++i)
        if (!job->PlaneFiles[i].WriteAll(job->LineBuffer, job->RowLength)) job->PlaneWriteFailed = true;
  }
  job->PlaneRowsWritten += count;
  return job->PlaneRowsWritten;
}

}  // namespace fm
