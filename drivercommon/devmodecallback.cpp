/*
 * Answers the plug-in's DevMode callback. OemDevModeDispatch wraps Dispatch, which checks the mode
 * and buffer size, then fills, copies or validates the private record, and finally merges the
 * public in block into the public out block. MergePublicAndPrivate copies the public fields it
 * handles under their dmFields flags. It then brings the private record's card size and locked
 * orientation into line with the result. ConvertPrivateDevMode copies a record only when both
 * records carry the signature; otherwise it defaults the target.
 */
#include "drivercommon/devmodecallback.h"

#include <algorithm>
#include <cstring>

#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/errors.h"
#include "platform/text.h"

namespace dc {

namespace {

bool IsOurs(const PrivateDevMode* record) {
  return record && record->Header.dwSignature == kPrivateDevModeSignature;
}

bool InRange(INT v, INT lo, INT hi) { return v >= lo && v <= hi; }

// `member` is a pointer to a DEVMODEW member. When in's flag is clear, out keeps both its value
// and its flag.
void CopyUnderFlag(const DEVMODEW& in, DEVMODEW& out, DWORD flag, auto member) {
  if (in.dmFields & flag) {
    out.*member = in.*member;
    out.dmFields |= flag;
  }
}

// The merge of the public parts, then what it means for the private out.
void MergePublicAndPrivate(DEVMODEW& in, DEVMODEW& out, PrivateDevMode* privateOut) {
  // When the sizes differ, in's flags are rewritten before the copies below read them. A user
  // paper size carries width and length and drops the form name. Any other size carries the form
  // name and drops the explicit dimensions.
  if (in.dmPaperWidth != out.dmPaperWidth || in.dmPaperLength != out.dmPaperLength) {
    if (in.dmPaperSize == DMPAPER_USER) {
      in.dmFields &= ~DM_FORMNAME;
      in.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    } else {
      in.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
      in.dmFields |= DM_FORMNAME | DM_PAPERSIZE;
    }
  }
  CopyUnderFlag(in, out, DM_COPIES, &DEVMODEW::dmCopies);
  CopyUnderFlag(in, out, DM_ORIENTATION, &DEVMODEW::dmOrientation);
  if (in.dmFields & DM_FORMNAME) {
    std::memcpy(out.dmFormName, in.dmFormName, sizeof out.dmFormName);
    out.dmFields |= DM_FORMNAME;
  }
  CopyUnderFlag(in, out, DM_PAPERSIZE, &DEVMODEW::dmPaperSize);

  // The differences are taken before the assignment overwrites out. Width and length are always
  // copied, but a flag in out is cleared only when its value changed and in did not set the flag.
  const bool widthDiffered = in.dmPaperWidth != out.dmPaperWidth;
  const bool lengthDiffered = in.dmPaperLength != out.dmPaperLength;
  out.dmPaperWidth = in.dmPaperWidth;
  out.dmPaperLength = in.dmPaperLength;
  if (in.dmFields & DM_PAPERWIDTH)
    out.dmFields |= DM_PAPERWIDTH;
  else if (widthDiffered)
    out.dmFields &= ~DM_PAPERWIDTH;
  if (in.dmFields & DM_PAPERLENGTH)
    out.dmFields |= DM_PAPERLENGTH;
  else if (lengthDiffered)
    out.dmFields &= ~DM_PAPERLENGTH;

  // Collate is cleared whatever in asks for.
  out.dmFields &= ~DM_COLLATE;
  out.dmCollate = DMCOLLATE_FALSE;
  CopyUnderFlag(in, out, DM_ICMMETHOD, &DEVMODEW::dmICMMethod);
  CopyUnderFlag(in, out, DM_DUPLEX, &DEVMODEW::dmDuplex);

  if (!privateOut) return;
  PrivateDevMode& p = *privateOut;
  p.Resolution = out.dmYResolution;
  // An in-range size from out is remembered in the private record. Otherwise the remembered size
  // is written back to out. If the remembered size is out of range too, both become 540 by 856.
  if (out.dmPaperSize == DMPAPER_USER || out.dmPaperSize == 0) {
    if (InRange(out.dmPaperWidth, kMinCardWidth, kMaxCardWidth) &&
        InRange(out.dmPaperLength, kMinCardLength, kMaxCardLength)) {
      p.UserCardWidth = out.dmPaperWidth;
      p.UserCardLength = out.dmPaperLength;
    } else {
      if (!InRange(p.UserCardWidth, kMinCardWidth, kMaxCardWidth) ||
          !InRange(p.UserCardLength, kMinCardLength, kMaxCardLength)) {
        p.UserCardWidth = 540;
        p.UserCardLength = 856;
      }
      out.dmPaperWidth = SHORT(p.UserCardWidth);
      out.dmPaperLength = SHORT(p.UserCardLength);
    }
    // Only the length is compared: a name whose length differs from kUserFormName's is zeroed and
    // replaced.
    if (plat::WcsLen(out.dmFormName, CCHFORMNAME) != std::size(kUserFormName) - 1) {
      std::memset(out.dmFormName, 0, sizeof out.dmFormName);
      plat::CopyBounded(out.dmFormName, kUserFormName);
    }
  }
  if (p.LockOrientation) out.dmOrientation = p.LockedOrientation;
}

HRESULT Dispatch(DWORD mode, OEMDMPARAM* param) {
  if (!param || mode < OEMDM_SIZE || mode > OEMDM_MERGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return E_FAIL;
  }
  OEMDMPARAM& p = *param;
  if (mode == OEMDM_SIZE) {
    p.cbBufSize = kPrivateDevModeSize;
  } else if (p.cbBufSize < kPrivateDevModeSize) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return E_FAIL;
  }
  // The size query gives no room for a private part.
  auto* privateIn = mode == OEMDM_SIZE ? nullptr : static_cast<const PrivateDevMode*>(p.pOEMDMIn);
  auto* privateOut = mode == OEMDM_SIZE ? nullptr : static_cast<PrivateDevMode*>(p.pOEMDMOut);

  switch (mode) {
    case OEMDM_DEFAULT:
      if (privateOut) {
        DefaultPrivateDevMode(p.hPrinter, privateOut);
        p.cbBufSize = kPrivateDevModeSize;
      }
      // Defaulting without a public in returns here. With both public blocks, it falls through to
      // the merge.
      if (!p.pPublicDMIn) return S_OK;
      DefaultPublicDevMode(p.hPrinter, p.pPublicDMIn);
      break;
    case OEMDM_CONVERT:
      ConvertPrivateDevMode(p.hPrinter, privateIn, privateOut, p.cbBufSize);
      break;
    case OEMDM_MERGE:
      ConvertPrivateDevMode(p.hPrinter, privateIn, privateOut, p.cbBufSize);
      ValidatePrivateDevMode(privateOut, p.pPublicDMIn);
      if (privateOut && p.pPublicDMOut && privateOut->LockOrientation)
        p.pPublicDMOut->dmOrientation = privateOut->LockedOrientation;
      break;
    default:
      break;
  }

  if (!p.pPublicDMIn || !p.pPublicDMOut) return S_OK;
  // Settings are reconciled only when the incoming private record carries the signature.
  if ((mode == OEMDM_CONVERT || mode == OEMDM_MERGE) && IsOurs(privateIn) && privateOut)
    ReconcileSettings(p.pPublicDMIn, p.pPublicDMOut, privateOut, privateOut);
  MergePublicAndPrivate(*p.pPublicDMIn, *p.pPublicDMOut, privateOut);
  return S_OK;
}

}  // namespace

INT ConvertPrivateDevMode(HANDLE printer, const PrivateDevMode* source, PrivateDevMode* target, DWORD limit) {
  if (!source || !target) return 0;
  if (IsOurs(source) && IsOurs(target)) {
    // The smallest of both stored sizes, the full size and `limit` is copied. Neither record is
    // read or written past its stored size, and memmove tolerates overlapping records.
    const size_t count = std::min<size_t>({source->Header.dwSize, target->Header.dwSize, kPrivateDevModeSize, limit});
    std::memmove(target, source, count);
    // The header claims the full size even when fewer bytes were copied.
    target->Header = {kPrivateDevModeSize, kPrivateDevModeSignature, kPrivateDevModeVersion};
  } else {
    DefaultPrivateDevMode(printer, target);
  }
  return 1;
}

HRESULT OemDevModeDispatch(DWORD mode, OEMDMPARAM* param) {
  // Any exception becomes E_FAIL with ERROR_NOT_ENOUGH_MEMORY, so none leaves the callback.
  try {
    return Dispatch(mode, param);
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return E_FAIL;
  }
}

}  // namespace dc
