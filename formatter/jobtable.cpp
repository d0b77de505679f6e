/*
 * Keeps one JobRecord per thread id in a mutex-guarded std::map, held in a function-local static
 * that is made at load. A lookup locks only for the search and returns a pointer into the map.
 * That pointer stays valid until the record is erased, because map nodes never move. Also holds
 * the zeroed allocation helpers and the per-thread fault counters that make CreateJob and
 * AllocZeroed fail on a chosen call.
 */
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <system_error>

#include "formatter/colourlib.h"
#include "formatter/greywriter.h"
#include "formatter/job.h"
#include "formatter/planefiles.h"
#include "formatter/sink.h"
#include "formatter/testhooks.h"
#include "platform/tempfiles.h"
#include "platform/threads.h"

namespace fm {

int CmsHalftoneMode = 0;

namespace {

class JobTable {
 public:
  ~JobTable() {
    // Unload: every record still here is released, not only the
    // unloading thread's.
    for (auto& [id, job] : map_) ReleaseJobResources(job);
  }
  // The lock covers only the search; the record is then used without it, reached only through its
  // own thread's id.
  JobRecord* Find(DWORD id) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
  }
  JobRecord* Insert(DWORD id) {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing record for the id untouched.
    return &map_.try_emplace(id).first->second;
  }
  void Erase(DWORD id) {
    // The node is extracted under the lock but destroyed when it leaves scope after the lock is
    // released, so the record's destructor (files, kept buffers) runs without holding the mutex.
    std::map<DWORD, JobRecord>::node_type node;
    {
      std::lock_guard lock(mutex_);
      node = map_.extract(id);
    }
  }

 private:
  std::mutex mutex_;
  std::map<DWORD, JobRecord> map_;
};

JobTable& Table() {
  static JobTable table;
  return table;
}

// Constructed at load so the table outlives every object built later.
const bool g_tableReady = (Table(), true);

}  // namespace

JobRecord* LookupJob() { return Table().Find(GetCurrentThreadId()); }

JobRecord* CreateJob() {
  DWORD id = GetCurrentThreadId();
  if (JobRecord* job = Table().Find(id)) return job;
  if (testhooks::Hit(testhooks::ThreadFaults().AllocFailAt)) return nullptr;
  try {
    return Table().Insert(id);
  } catch (...) {
    return nullptr;
  }
}

void EraseJob() {
  DWORD id = GetCurrentThreadId();
  JobRecord* job = Table().Find(id);
  if (!job) return;
  // Resources are released before the erase, which then destroys the record; job is invalid
  // afterwards.
  ReleaseJobResources(*job);
  Table().Erase(id);
}

void ReleaseJobResources(JobRecord& job) {
  // In mode 2 the writers are closed, which writes their headers; the loop below then frees any
  // writer still left, without writing.
  if (CmsHalftoneMode == 2) CloseGreyPlaneWriters(job);
  for (auto& w : job.GreyPlaneWriters) {
    DiscardGreyPlaneWriter(w);
    w = nullptr;
  }
  FreeLineBuffer(job);
  for (KeptBuffer* b : {&job.PlaneBuffer, &job.PackBuffer, &job.PackWork, &job.PlaneStage}) b->Release();
  ReleaseAllTrackItems(job);
  // The plane files go with the folder below: a page deletes its own, and
  // only one cut short leaves any.
  ClosePlaneFilesOf(job);
  DeleteSpoolCopy(job);
  if (job.ColourLib) {
    DestroyColourLibrary(job.ColourLib);
    job.ColourLib = nullptr;
  }
  if (!job.JobFolder.empty()) {
    // Mostly empty by now; else removed with what it holds.
    std::error_code ec;
    // Removing fails when the folder still holds files, and the whole tree is then removed.
    if (!std::filesystem::remove(job.JobFolder, ec)) plat::RemoveTree(job.JobFolder);
    job.JobFolder.clear();
  }
  job.TempFileBase.clear();
}

void SetSinkMode(BYTE mode) {
  if (JobRecord* job = LookupJob()) job->SinkMode = mode;
}

void ResetByteCount() {
  if (JobRecord* job = LookupJob()) job->ByteCount = 0;
}

void ReleaseTrackItems(JobRecord& job, int track, int side) {
  int i = TrackIndex(track, side);
  FreeMemory(job.Page.TrackItems[i]);
  job.Page.TrackItems[i] = nullptr;
  job.Page.TrackItemCount[i] = 0;
}

void ReleaseAllTrackItems(JobRecord& job) {
  for (int t = 0; t < kTracks; ++t)
    for (int s = 0; s < kSides; ++s) ReleaseTrackItems(job, t, s);
}

void FreeLineBuffer(JobRecord& job) {
  FreeMemory(job.LineBuffer);
  job.LineBuffer = nullptr;
}

void* AllocZeroed(size_t size) {
  if (testhooks::Hit(testhooks::ThreadFaults().AllocFailAt)) return nullptr;
  // A zero size asks for one byte, so nullptr only ever means failure or an injected fault.
  return std::calloc(size ? size : 1, 1);
}

void FreeMemory(void* p) { std::free(p); }

namespace testhooks {

Faults& ThreadFaults() {
  thread_local Faults faults;
  return faults;
}

// A counter of 0 or less is off. Example: 3 makes the third call fail; the counter then stays 0,
// and later calls succeed.
bool Hit(int& counter) {
  if (counter <= 0) return false;
  if (--counter == 0) return true;
  return false;
}

}  // namespace testhooks

}  // namespace fm
