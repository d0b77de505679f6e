// The "Detailed setting of BLACK" dialog (BlackSettingDialog, declared with
// the shared windows) and its working record, which the halftone dialog
// edits too.
#pragma once
#include "drivercommon/records.h"
#include "platform/types.h"

namespace ui {

// The dialog's copy of the black settings of the side it edits. Left and
// width are device dots (the stored value times r = Resolution / 600, at
// least 1); top and height are as stored.
struct BlackWorkingCopy {
  SHORT BlackKOnly;
  SHORT BlackCmyAndK;
  SHORT BlackCmy;
  SHORT NoBlackAreaOn[3];
  fm::Rect16 NoBlackArea[3];
  fm::Rect16 BlackArea;
  SHORT BlackText;
  SHORT BlackFigure;
  SHORT BlackInColorImage;
  SHORT BlackInMonoImage;
  SHORT HalftoneMethod;
  SHORT BlackMode;
  SHORT BlackLevel[3];  // blue, green, red
  SHORT Unit;
  INT PrintableWidth;   // P, dots of the current orientation
  INT PrintableHeight;  // Q
  SHORT PrintableMargins[4];
  DWORD ColorPanelOn;
  INT HalftoneParam;
};

// The calling thread's working copy while its dialog is open, or nullptr.
BlackWorkingCopy* CurrentBlackWorkingCopy();
// How many threads have the dialog open.
size_t OpenBlackDialogs();

// The area a text of the display unit stands for, in dots of an axis of
// `dpi` dots per inch: 1 and *dots, or 0 for a text that is no number in
// that unit (inch and mm: digits with at most one point; pixel: digits).
// A value too large for an INT counts as INT_MAX.
INT ParseAreaText(const WCHAR* text, SHORT unit, INT dpi, INT* dots);

}  // namespace ui
