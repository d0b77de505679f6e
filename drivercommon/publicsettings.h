// The public half of the settings: DEVMODEW defaults, the printable area of
// a card side, and card-size forms (spooler forms by name or number, within
// the printer's extents).
#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>

#include "drivercommon/privatedevmode.h"
#include "platform/devmode.h"
#include "platform/types.h"

struct FORM_INFO_1W;
struct PRINTER_INFO_2W;

namespace dc {

inline constexpr char16_t kDefaultFormName[] = u"CR80-Extra(56.0 x 89.4 mm)";
inline constexpr char16_t kUserFormName[] = u"User Defined";
constexpr size_t kPaperNameLength = 64;  // characters per DC_PAPERNAMES entry
constexpr INT kUserPaperIndex = 256;
// Card extents in 0.1 mm.
constexpr INT kMinCardWidth = 500, kMaxCardWidth = 600, kMinCardLength = 800, kMaxCardLength = 950;

struct PrintableArea {
  INT Width;   // dots
  INT Height;  // dots
  SHORT Margins[4];
};

// A spooler form as the settings keep it; sizes in 0.001 mm.
struct FormRecord {
  DWORD Flags;
  WCHAR Name[32];
  INT Width;
  INT Length;
  INT ImageableLeft, ImageableTop, ImageableRight, ImageableBottom;
};

// 0; fills the public defaults. With a printer handle (not 0 or -1) the
// default card form's number and size are looked up; without, the paper
// size is left and the paper width and length become 0.
INT DefaultPublicDevMode(HANDLE printer, DEVMODEW* devMode);

// Orientation 1: 1324 x 2112r, 2: 2112r x 1324 (r = Resolution / 600, 0
// below 600 dpi), margins 0. Any other orientation leaves `out` untouched.
INT GetPrintableArea(const PrivateDevMode* record, INT paperCode, INT orientation, PrintableArea* out);

// 1 when dmFormName is one of the printer's paper names, or after it was
// reset to the default card form; 0 when a lookup fails.
INT CheckFormAvailable(HANDLE printer, DEVMODEW* devMode);

// The form's position among the spooler forms + 1, or 256 when absent; then
// `out` (when given) holds the user size 54000 x 85600.
INT FormNameToPaperIndex(HANDLE printer, const WCHAR* name, size_t nameLength, FormRecord* out);

// Index 0 or 256: "User Defined" (1). Else the name of form index - 1 into
// `name` (64 characters) and, when `form` is given, its FORM_INFO_1W with
// pName pointing at `name`: 1 only when that copy was asked for.
INT PaperIndexToFormName(HANDLE printer, WCHAR* name, INT index, FORM_INFO_1W* form);

// Sets dmFormName (at most 31 characters), dmPaperSize and the paper size.
// 1, or 0 for a bad handle or a null argument.
INT SetDevModeForm(HANDLE printer, const WCHAR* formName, DEVMODEW** devMode);

// DC_MAXEXTENT and DC_MINEXTENT: MAKELONG(width, length) in 0.1 mm. True
// when both were read.
bool GetPaperExtents(HANDLE printer, DWORD* maxExtent, DWORD* minExtent);
INT IsSizeWithinExtents(const FormRecord* form, HANDLE printer);

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using PrinterInfo2Ptr = std::unique_ptr<PRINTER_INFO_2W, FreeDeleter>;
// GetPrinterW level 2 in a block of its own; null (and a debug line) on
// failure.
PrinterInfo2Ptr GetPrinterInfo2(HANDLE printer);

}  // namespace dc
