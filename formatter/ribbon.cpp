#include "formatter/ribbon.h"

namespace fm {

CRibbon::CRibbon(const JobRecord& job)
    : doc_(job.Doc),
      page_(job.Page),
      front_(job.FrontSettings),
      back_(job.BackSettings),
      pageNumber_(job.PageNumber),
      jobState_(job.JobState),
      lastError_(job.LastError) {
  // The track item copies belong to the job.
  for (auto& p : page_.TrackItems) p = nullptr;
  for (auto& n : page_.TrackItemCount) n = 0;
}

CRibbon::~CRibbon() = default;

}  // namespace fm
