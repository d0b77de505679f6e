// The page work behind ZOutputStrip and ZEndPage. The exports check the
// state and do the bookkeeping; these do the strip separation and the card
// data stream.
#pragma once
#include "formatter/job.h"

namespace fm {

// One strip of rowCount rows from firstRow. 1 on success, 0 on failure.
int OutputStripWork(JobRecord& job, BYTE* pixels, INT firstRow, INT rowCount, BYTE* attributes);
// Sends the page's card data; the export's clean-up follows.
void EndPageWork(JobRecord& job, INT lastPage);

}  // namespace fm
