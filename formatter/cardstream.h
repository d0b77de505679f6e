// The card data stream of a page: card commands, magnetic tracks and the
// used planes as panels, LZO1X-1 compressed when the job asks for it.
#pragma once
#include "formatter/job.h"
#include "platform/types.h"

namespace fm {

// 1 when the track items of tracks 1 to 3 of the side hold any text.
int HasTrackData(const JobRecord& job, int side);
// 1 when the three front colour plane files hold only zero bytes; 0 on a
// non-zero byte or without a job.
int ColourPlanesBlank(JobRecord& job);
int ColourPlanesBlank();

}  // namespace fm

namespace fm::testhooks {
// The n-th compression (1-based) from now on this thread fails; 0: never.
int& CompressFailAt();
}  // namespace fm::testhooks
