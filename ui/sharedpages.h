// Windows the card and graphics pages share with the preview, watermark,
// protected-area, version and tool-launch code: the sample preview and its
// picture files, the watermark sheet, the protected-area and version dialogs,
// and the launcher of the outside tools.
#pragma once
#include "platform/ui/ownerdraw.h"
#include "platform/ui/winuser.h"

// As platform/ui/raster.h declares it; the pages also see the printing
// core's headers, whose bitmap types clash with that header's.
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

namespace ui {

struct PageContext;

// The colour adjustment a preview paints with, each -100..100.
struct PreviewAdjustment {
  INT Brightness;
  INT Contrast;
  INT Chroma;
  INT Sharpness;
};
// Gamma values {red, green, blue}, each -100..100.
struct PreviewGamma {
  INT red;
  INT green;
  INT blue;
};

// Paints the sample picture ("vrncolor.bmp" for mode 1, else "vrngray.bmp"
// from the temporary folder) with `adjust` and `gamma` (or none) into `dc`,
// for an ODA_DRAWENTIRE of `item` only. 1.
INT SamplePreview(HWND page, HDC dc, const PreviewAdjustment* adjust, WORD mode, const DRAWITEMSTRUCT* item,
                  const PreviewGamma* gamma);
// Writes a DIB section to a .bmp file. 1 when the file was written whole.
INT SaveBitmapFile(const WCHAR* path, HBITMAP bitmap);

// The record the graphics page hands its dialogs: the changed byte, set to 1
// when a dialog stored a change, and the sheet's context.
struct PageDialogRecord {
  BYTE changed;
  PageContext* ctx;
};

// The modal "Watermarks Setting" sheet, one page per special panel of the
// ribbon. 1 after it closed, 0 when a page's template is missing.
INT WatermarkSheet(PageDialogRecord* record, HWND parent);
// Template 1184; lParam is a PageDialogRecord*. Ends with 1 after OK, 0
// after Cancel.
INT_PTR ProtectedAreaDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 1132, "Detailed setting of BLACK"; lParam is a PageDialogRecord*.
// Ends with 1 after OK, 0 after Cancel.
INT_PTR BlackSettingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 1254; lParam is a PageDialogRecord*. Edits the side's gamma live
// and restores it on Cancel. Ends with 1 after OK, 0 after Cancel.
INT_PTR GammaAdjustDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Template 1151; lParam is the PageContext*. Ends with 0.
INT_PTR DriverVersionDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The outside programs the plug-in starts: at most one of each per printer.
enum class ToolProgram {
  UtilityTool,      // "Tavrolin UtilityTool.exe", title "%s_UtilityTool"
  EncodingTool,     // "TavrolinEncodingTool.exe", title "%s Encoding Tool"
  FirmwareUpdater,  // "Tavrolin FWUpdate.exe", title "%s_FW Update"
};
class ToolLauncher {
 public:
  // Starts `program` from the resource library's folder with the printer
  // name `argument` as its one argument (by argv: no shell, no inherited
  // descriptor), or, while one runs for that printer, brings its window
  // forward. TRUE when a program was started.
  static BOOL Launch(ToolProgram program, const WCHAR* argument);
  // Ends the programs of `program` that the calling thread started: asks
  // each to end, waits up to the end wait, then ends it.
  static void TerminateForThisThread(ToolProgram program);
  // How long a program asked to end may take (5000 ms unless set).
  static void SetEndWait(DWORD milliseconds);
  // Whether a program started for that printer is still tracked.
  static BOOL IsTracked(ToolProgram program, const WCHAR* argument);
};

}  // namespace ui
