/*
 * Fills a card side's printable area in dots from orientation and resolution: at 1200 dpi r is 2,
 * so portrait gives 1324 x 4224.
 */
#include "drivercommon/publicsettings.h"

namespace dc {

INT GetPrintableArea(const PrivateDevMode* record, INT /*paperCode*/, INT orientation, PrintableArea* out) {
  if (!record || !out) return 0;
  const INT r = record->Resolution >= 600 ? record->Resolution / 600 : 0;
  if (orientation == DMORIENT_PORTRAIT) {
    *out = {1324, 2112 * r, {0, 0, 0, 0}};
  } else if (orientation == DMORIENT_LANDSCAPE) {
    *out = {2112 * r, 1324, {0, 0, 0, 0}};
  }
  return 0;
}

}  // namespace dc
