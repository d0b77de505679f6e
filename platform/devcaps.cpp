/*
 * Answers DeviceCapabilitiesW for the card printer's queues. Paper names come from the spooler
 * forms whose sizes lie within the card extents. The extents are fixed constants, reported only
 * when the printer opens, and resolutions come from the queue's spooler record. Every other
 * capability fails with ERROR_NOT_SUPPORTED.
 */
#include "platform/devcaps.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"

namespace {

constexpr size_t kPaperName = 64;

bool Fits(const FORM_INFO_1W& f) {
  // Form sizes are compared after scaling the 0.1 mm card extents by 100; e.g. a form 54,000 wide
  // passes between 50,000 and 60,000.
  return f.Size.cx >= LONG(plat::kCardMinWidth) * 100 && f.Size.cx <= LONG(plat::kCardMaxWidth) * 100 &&
         f.Size.cy >= LONG(plat::kCardMinLength) * 100 && f.Size.cy <= LONG(plat::kCardMaxLength) * 100;
}

INT PaperNames(const WCHAR* device, WCHAR* output) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(device, &printer, nullptr)) return -1;
  DWORD needed = 0, count = 0;
  INT result = -1;
  // The first call only learns the byte size needed; the buffer gets at least one byte so a zero
  // size still allocates.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[needed ? needed : 1]);
  if (buffer && EnumFormsW(printer, 1, buffer.get(), needed, &needed, &count)) {
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.get());
    result = 0;
    for (DWORD i = 0; i < count; ++i) {
      if (!Fits(forms[i])) continue;
      if (output) {
        // The slot index is the number of fitting forms so far, so skipped forms leave no gaps;
        // output must hold 64 WCHARs for each fitting form.
        WCHAR* slot = output + size_t(result) * kPaperName;
        std::memset(slot, 0, kPaperName * sizeof(WCHAR));
        const auto name = plat::ViewOf(forms[i].pName, kPaperName);
        // Names are cut to 64 characters over a zeroed slot, so a full-length name has no
        // terminator.
        std::memcpy(slot, name.data(), name.size() * sizeof(WCHAR));
      }
      ++result;
    }
  }
  ClosePrinter(printer);
  return result;
}

bool PrinterExists(const WCHAR* device) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(device, &printer, nullptr)) return false;
  ClosePrinter(printer);
  return true;
}

}  // namespace

INT DeviceCapabilitiesW(const WCHAR* pDevice, const WCHAR* /*pPort*/, WORD fwCapability, WCHAR* pOutput,
                        const DEVMODEW* /*pDevMode*/) {
  if (!pDevice) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  switch (fwCapability) {
    case DC_PAPERNAMES:
      return PaperNames(pDevice, pOutput);
    case DC_MINEXTENT:
      // MAKELONG puts the width in the low word and the length in the high word: 500 and 800 give
      // 800 * 65536 + 500.
      return PrinterExists(pDevice) ? INT(MAKELONG(plat::kCardMinWidth, plat::kCardMinLength)) : -1;
    case DC_MAXEXTENT:
      return PrinterExists(pDevice) ? INT(MAKELONG(plat::kCardMaxWidth, plat::kCardMaxLength)) : -1;
    case DC_ENUMRESOLUTIONS: {
      plat::SpoolPrinter printer;
      // The device name is read up to 260 characters.
      if (!plat::ReadSpoolPrinter(plat::ViewOf(pDevice, 260), printer)) return -1;
      if (pOutput)
        for (size_t i = 0; i < printer.resolutions.size(); ++i) {
          const LONG pair[2] = {printer.resolutions[i].first, printer.resolutions[i].second};
          // Each pair is two LONGs, 8 bytes, written at byte offset i * 8 whatever the WCHAR type
          // of pOutput.
          std::memcpy(reinterpret_cast<BYTE*>(pOutput) + i * sizeof pair, pair, sizeof pair);
        }
      return INT(printer.resolutions.size());
    }
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return -1;
  }
}
