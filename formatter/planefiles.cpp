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

DWORD WritePlaneLine(int a, int b, int firstHandle) {
  JobRecord* job = LookupJob();
  if (!job) return 0;
  static const int kAll[] = {0, 1, 2, 3, 4, 5, 6};
  static const int kBlack[] = {3, 5, 6};
  const int* planes = a != b ? kAll : kBlack;
  int count = a != b ? 7 : 3;
  if (job->LineBuffer && firstHandle >= 0 && firstHandle + kPlanesPerSet <= kPlaneFileCount) {
    for (int k = 0; k < count; ++k) {
      int i = planes[k];
      job->PlaneFiles[firstHandle + i].WriteAll(job->LineBuffer + size_t(i) * job->RowLength, job->RowLength);
    }
  }
  return ++job->PlaneRowsWritten;
}

BYTE* ClearLineBuffer() {
  JobRecord* job = LookupJob();
  if (!job || !job->LineBuffer) return nullptr;
  std::memset(job->LineBuffer, 0, size_t(kPlanesPerSet) * job->RowLength);
  return job->LineBuffer;
}

DWORD AppendBlankRows(DWORD count) {
  JobRecord* job = LookupJob();
  if (!job) return 0;
  if (job->LineBuffer) {
    std::memset(job->LineBuffer, 0, job->RowLength);
    for (DWORD r = 0; r < count; ++r)
      for (int i = 0; i < 4; ++i) job->PlaneFiles[i].WriteAll(job->LineBuffer, job->RowLength);
  }
  job->PlaneRowsWritten += count;
  return job->PlaneRowsWritten;
}

}  // namespace fm
