/*
 * Strips always report success, and ending a page does nothing.
 */
#include "formatter/pagework.h"

namespace fm {

int OutputStripWork(JobRecord&, BYTE*, INT, INT, BYTE*) { return 1; }

void EndPageWork(JobRecord&, INT) {}

}  // namespace fm
