/*
 * Maps between the spooler's forms and the form fields of a DEVMODEW for a card printer. A form
 * name resolves to its 1-based position in the spooler's form enumeration, or to 256 with the user
 * size; a position resolves back to a name. SetDevModeForm, CheckFormAvailable and
 * DefaultPublicDevMode then write dmFormName, dmPaperSize, dmPaperWidth and dmPaperLength from the
 * result. Paper names and extents come from DeviceCapabilitiesW, addressed by the printer and port
 * names that GetPrinterInfo2 reads. Each enumeration is made afresh into its own buffer, which is
 * freed when the call returns.
 */
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "drivercommon/debuglog.h"
#include "drivercommon/publicsettings.h"
#include "platform/devcaps.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace dc {

namespace {

// Both null and INVALID_HANDLE_VALUE count as no printer.
bool ValidHandle(HANDLE printer) { return printer != nullptr && printer != INVALID_HANDLE_VALUE; }

// Zeroes the record and fills the user size, 54000 x 85600 in 0.001 mm (54.0 x 85.6 mm), with the
// whole card imageable; a null out is left alone.
void UserSize(FormRecord* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  out->Width = 54000;
  out->Length = 85600;
  out->ImageableRight = 54000;
  out->ImageableBottom = 85600;
}

// The spooler's forms in a block of their own.
struct FormList {
  // The block holds count FORM_INFO_1W entries followed by the strings they point at, so forms()
  // and every pName are valid only while bytes lives.
  std::unique_ptr<BYTE[]> bytes;
  DWORD count = 0;
  const FORM_INFO_1W* forms() const { return reinterpret_cast<const FORM_INFO_1W*>(bytes.get()); }
};

// The sizing call with no buffer succeeding means there are no forms; any error other than
// ERROR_INSUFFICIENT_BUFFER, a zero size or a failed allocation returns false.
bool EnumForms(HANDLE printer, FormList& list) {
  DWORD needed = 0;
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, &list.count)) {
    list.count = 0;
    return true;
  }
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return false;
  list.bytes.reset(new (std::nothrow) BYTE[needed]);
  return list.bytes && EnumFormsW(printer, 1, list.bytes.get(), needed, &needed, &list.count);
}

// Form sizes are in 0.001 mm and DEVMODE paper sizes in 0.1 mm, so 54000 becomes 540.
void SetPaperSize(DEVMODEW& dm, const FormRecord& form) {
  dm.dmPaperWidth = SHORT(form.Width / 100);
  dm.dmPaperLength = SHORT(form.Length / 100);
}

// The printer's paper names, 64 characters each.
bool PaperNames(HANDLE printer, std::u16string& names, INT& count) {
  PrinterInfo2Ptr info = GetPrinterInfo2(printer);
  if (!info || !info->pPrinterName) return false;
  // The call without a buffer only counts; names is then zero-filled to count entries of 64
  // characters each.
  count = DeviceCapabilitiesW(info->pPrinterName, info->pPortName, DC_PAPERNAMES, nullptr, nullptr);
  if (count < 0) return false;
  try {
    names.assign(size_t(count) * kPaperNameLength, u'\0');
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (count == 0) return true;
  // The second call may report fewer names, which then becomes count; more than the first count is
  // taken as failure.
  const INT again = DeviceCapabilitiesW(info->pPrinterName, info->pPortName, DC_PAPERNAMES, names.data(), nullptr);
  if (again < 0 || again > count) return false;
  count = again;
  return true;
}

}  // namespace

INT DefaultPublicDevMode(HANDLE printer, DEVMODEW* dm) {
  if (!dm) return 0;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  dm->dmColor = DMCOLOR_COLOR;
  dm->dmPrintQuality = 600;
  dm->dmYResolution = 600;
  dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY | DM_COLOR | DM_DUPLEX |
                 DM_YRESOLUTION | DM_COLLATE | DM_FORMNAME | DM_ICMMETHOD | DM_MEDIATYPE;
  dm->dmCollate = DMCOLLATE_FALSE;
  dm->dmScale = 100;
  dm->dmCopies = 1;
  dm->dmDuplex = DMDUP_SIMPLEX;
  dm->dmDitherType = 1;
  dm->dmMediaType = 0;
  dm->dmICMMethod = DMICMMETHOD_DRIVER;
  // Zeroing first leaves every character after the copied name NUL.
  std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  plat::CopyBounded(dm->dmFormName, kDefaultFormName);
  if (ValidHandle(printer)) {
    FormRecord form;
    // The length excludes the terminating NUL; form is always filled, from the matching spooler
    // form or with the user size, so SetPaperSize reads set values.
    dm->dmPaperSize = SHORT(FormNameToPaperIndex(printer, kDefaultFormName, std::size(kDefaultFormName) - 1, &form));
    SetPaperSize(*dm, form);
  } else {
    dm->dmPaperWidth = 0;
    dm->dmPaperLength = 0;
  }
  return 0;
}

INT FormNameToPaperIndex(HANDLE printer, const WCHAR* name, size_t nameLength, FormRecord* out) {
  if (!name || !ValidHandle(printer)) {
    UserSize(out);
    return kUserPaperIndex;
  }
  // wanted ends at the first NUL within nameLength; a name with an earlier NUL gives a shorter
  // view, skips the enumeration and gets the user size.
  const std::u16string_view wanted(name, plat::WcsLen(name, nameLength));
  FormList list;
  if (wanted.size() == nameLength && EnumForms(printer, list)) {
    for (DWORD i = 0; i < list.count; ++i) {
      const FORM_INFO_1W& f = list.forms()[i];
      // Reading the spooler name up to nameLength + 1 characters makes a longer name differ from
      // wanted instead of matching on its prefix.
      if (!f.pName || plat::ViewOf(f.pName, nameLength + 1) != wanted) continue;
      if (out) {
        std::memset(out, 0, sizeof *out);
        out->Flags = f.Flags;
        plat::CopyBounded(out->Name, plat::ViewOf(f.pName, SIZE_MAX));
        out->Width = f.Size.cx;
        out->Length = f.Size.cy;
        out->ImageableLeft = f.ImageableArea.left;
        out->ImageableTop = f.ImageableArea.top;
        out->ImageableRight = f.ImageableArea.right;
        out->ImageableBottom = f.ImageableArea.bottom;
      }
      // Positions are 1-based, so the first spooler form is 1 and 0 never names a form.
      return INT(i + 1);
    }
  }
  UserSize(out);
  return kUserPaperIndex;
}

INT PaperIndexToFormName(HANDLE printer, WCHAR* name, INT index, FORM_INFO_1W* form) {
  if (!name) return 0;
  // 0 and 256 both stand for the user size and need no printer handle.
  if (index == 0 || index == kUserPaperIndex) {
    plat::CopyBounded(name, kPaperNameLength, kUserFormName);
    return 1;
  }
  if (!ValidHandle(printer) || index < 0) return 0;
  FormList list;
  // index is 1-based: index equal to count is the last form.
  if (!EnumForms(printer, list) || DWORD(index) > list.count) return 0;
  const FORM_INFO_1W& f = list.forms()[index - 1];
  plat::CopyBounded(name, kPaperNameLength, plat::ViewOf(f.pName, SIZE_MAX));
  // name is filled even without form, but the result is then 0.
  if (!form) return 0;
  *form = f;
  form->pName = name;  // never into the enumeration, which goes now
  return 1;
}

INT CheckFormAvailable(HANDLE printer, DEVMODEW* dm) {
  if (!dm || !ValidHandle(printer)) return 0;
  WCHAR formName[kPaperNameLength] = {};
  FORM_INFO_1W form{};
  // dmPaperSize is read as a 1-based form position; 0 or 256 yields "User Defined".
  if (!PaperIndexToFormName(printer, formName, dm->dmPaperSize, &form)) return 0;
  std::u16string names;
  INT count = 0;
  if (!PaperNames(printer, names, count)) return 0;
  const std::u16string_view wanted = plat::ViewOf(formName, kPaperNameLength);
  // Entries are 64 characters and need not end in NUL, so each is compared as a view of at most
  // 64.
  for (INT i = 0; i < count; ++i) {
    if (plat::ViewOf(names.data() + size_t(i) * kPaperNameLength, kPaperNameLength) == wanted) return 1;
  }
  // With no match the DEVMODE is reset to the default card form and 1 is returned as for a match.
  std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  plat::CopyBounded(dm->dmFormName, kDefaultFormName);
  FormRecord record;
  dm->dmPaperSize = SHORT(FormNameToPaperIndex(printer, kDefaultFormName, std::size(kDefaultFormName) - 1, &record));
  SetPaperSize(*dm, record);
  return 1;
}

INT SetDevModeForm(HANDLE printer, const WCHAR* formName, DEVMODEW** devMode) {
  if (!ValidHandle(printer) || !formName || !devMode || !*devMode) return 0;
  DEVMODEW& dm = **devMode;
  std::memset(dm.dmFormName, 0, sizeof dm.dmFormName);
  // The name is read unbounded: dmFormName keeps a truncated copy, while the lookup below uses the
  // full length.
  const std::u16string_view name = plat::ViewOf(formName, SIZE_MAX);
  plat::CopyBounded(dm.dmFormName, name);
  FormRecord record;
  dm.dmPaperSize = SHORT(FormNameToPaperIndex(printer, formName, name.size(), &record));
  SetPaperSize(dm, record);
  return 1;
}

bool GetPaperExtents(HANDLE printer, DWORD* maxExtent, DWORD* minExtent) {
  if (!maxExtent || !minExtent || !ValidHandle(printer)) return false;
  PrinterInfo2Ptr info = GetPrinterInfo2(printer);
  if (!info || !info->pPrinterName) return false;
  const INT max = DeviceCapabilitiesW(info->pPrinterName, info->pPortName, DC_MAXEXTENT, nullptr, nullptr);
  const INT min = DeviceCapabilitiesW(info->pPrinterName, info->pPortName, DC_MINEXTENT, nullptr, nullptr);
  // -1 is the failure result; 0 is treated as no extents as well.
  if (max == -1 || max == 0 || min == -1 || min == 0) return false;
  *maxExtent = DWORD(max);
  *minExtent = DWORD(min);
  return true;
}

INT IsSizeWithinExtents(const FormRecord* form, HANDLE printer) {
  DWORD max = 0, min = 0;
  if (!form || !GetPaperExtents(printer, &max, &min)) return 0;
  // Extents are MAKELONG(width, length) in 0.1 mm and the form is in 0.001 mm, hence the factor
  // 100, in 64 bits. With min 500/800 and max 600/950 the width must lie in 50000..60000 and the
  // length in 80000..95000, so the user size 54000 x 85600 passes.
  const int64_t w = form->Width, l = form->Length;
  return w >= int64_t(LOWORD(min)) * 100 && w <= int64_t(LOWORD(max)) * 100 && l >= int64_t(HIWORD(min)) * 100 &&
                 l <= int64_t(HIWORD(max)) * 100
             ? 1
             : 0;
}

PrinterInfo2Ptr GetPrinterInfo2(HANDLE printer) {
  DWORD needed = 0;
  if (ValidHandle(printer)) {
    // Only needed is used from the sizing call; below the size of the struct it counts as failure.
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed >= sizeof(PRINTER_INFO_2W)) {
      // Allocated with malloc to match the FreeDeleter of PrinterInfo2Ptr.
      PrinterInfo2Ptr info(static_cast<PRINTER_INFO_2W*>(std::malloc(needed)));
      if (!info) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      } else if (GetPrinterW(printer, 2, reinterpret_cast<BYTE*>(info.get()), needed, &needed)) {
        return info;
      }
    }
  } else {
    SetLastError(ERROR_INVALID_HANDLE);
  }
  // Every failure path ends here with the last error set, by the spooler call or by the two
  // SetLastError calls above.
  DebugLog("Registry_GetHL fail, level:%d, error code is %d", 2, int(GetLastError()));
  return nullptr;
}

}  // namespace dc
