// A snapshot of one job: the records and counters of a JobRecord, without
// its files, buffers or bindings. Nothing constructs it.
#pragma once
#include "formatter/job.h"

namespace fm {

class CRibbon {
 public:
  explicit CRibbon(const JobRecord& job);
  virtual ~CRibbon();
  int Ready() const { return 1; }
  const DocBlock& Doc() const { return doc_; }
  const PageBlock& Page() const { return page_; }
  const SideSettings& Front() const { return front_; }
  const SideSettings& Back() const { return back_; }
  WORD PageNumber() const { return pageNumber_; }
  BYTE JobState() const { return jobState_; }
  WORD LastError() const { return lastError_; }

 private:
  DocBlock doc_;
  PageBlock page_;
  SideSettings front_;
  SideSettings back_;
  WORD pageNumber_;
  BYTE jobState_;
  WORD lastError_;
};

}  // namespace fm
