/*
 * Gives the pages typed access to the two settings records. The private record is reached by field
 * name through a table of sizes and offsets. The public DEVMODE is reached by DM_ flag, with range
 * repair on read and the context's lock on write. The file also holds the apply and help handlers,
 * a digit parser and the side rule that maps a page to a block of Graphic. Pages find their
 * PageContext through DWLP_USER, set by KeepPageContext. Lookups use the context's own copy of the
 * field table.
 */
#include "ui/settings.h"

#include <cstring>
#include <string>

#include "drivercommon/monitorpipe.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/htmlhelp.h"
#include "ui/features.h"

namespace ui {

// Stringizing makes each table name equal the member name; sizeof and offsetof give its byte
// range. A caller's length must match that size exactly, as ReadSideBlock's two-block buffer does
// for Graphic.
#define V350_FIELD(name) \
  { #name, INT(sizeof(dc::PrivateDevMode::name)), INT(offsetof(dc::PrivateDevMode, name)) }
// Six rows of four and one of two give the 26 entries kDevModeFieldCount requires.
const DevModeField kDevModeFields[kDevModeFieldCount] = {
    V350_FIELD(PaperSize),    V350_FIELD(ColorMode),     V350_FIELD(Duplex),       V350_FIELD(Rotate),
    V350_FIELD(Unit),         V350_FIELD(Graphic),       V350_FIELD(Ribbon),       V350_FIELD(ColorPrint),
    V350_FIELD(BlackPrint),   V350_FIELD(TransferPrint), V350_FIELD(UVPrint),      V350_FIELD(AdjumentmentEdge),
    V350_FIELD(ColorQuality), V350_FIELD(BlackQuality),  V350_FIELD(CardType),     V350_FIELD(Balance),
    V350_FIELD(UseBack),      V350_FIELD(Password),      V350_FIELD(Changed),      V350_FIELD(RibbonMode),
    V350_FIELD(RibbonHVal),   V350_FIELD(AutoRbCheck),   V350_FIELD(IsRbTypeSycn), V350_FIELD(IsSmEnable),
    V350_FIELD(SpcPrnSide),   V350_FIELD(IsMnlEjectCrd),
};
#undef V350_FIELD

namespace {

// The scan is linear and the first entry whose name matches in the first `compared` characters
// wins; a null context or name yields nullptr and so E_INVALIDARG.
const DevModeField* FindField(const PageContext* ctx, const char* name, size_t compared) {
  if (!ctx || !name) return nullptr;
  for (const DevModeField& field : ctx->fieldTable)
    if (std::strncmp(field.name, name, compared) == 0) return &field;
  return nullptr;
}

// Checks a field access; the field or the failure.
HRESULT CheckAccess(const PageContext* ctx, const DevModeField* field, const void* bytes, INT length) {
  if (!field) return E_INVALIDARG;
  if (length != field->size) return kInsufficientBuffer;
  if (!bytes) return E_INVALIDARG;
  if (!ctx->privateDM) return E_FAIL;
  return S_OK;
}

// Reads *value, repairing it in place when it lies outside [low, high].
SHORT Repaired(SHORT& value, SHORT low, SHORT high, SHORT fallback) {
  // The fallback is written into the DEVMODE itself; for example, a dmScale of 0 becomes 100 there
  // and 100 is returned.
  if (value < low || value > high) value = fallback;
  return value;
}

}  // namespace

HRESULT GetPrivateField(const PageContext* ctx, const char* name, void* out, INT length) {
  // This compares the whole 32-byte name, so only an exact name matches.
  const DevModeField* field = FindField(ctx, name, sizeof field->name);
  const HRESULT hr = CheckAccess(ctx, field, out, length);
  if (FAILED(hr)) return hr;
  std::memcpy(out, reinterpret_cast<const BYTE*>(ctx->privateDM) + field->offset, size_t(field->size));
  return S_OK;
}

HRESULT SetPrivateField(PageContext* ctx, const char* name, const void* value, INT length) {
  // A context without a record fails before the lookup; a null context gets past this and fails in
  // FindField with E_INVALIDARG.
  if (ctx && !ctx->privateDM) return E_FAIL;
  const DevModeField* field = FindField(ctx, name, 30);
  const HRESULT hr = CheckAccess(ctx, field, value, length);
  if (FAILED(hr)) return hr;
  std::memcpy(reinterpret_cast<BYTE*>(ctx->privateDM) + field->offset, value, size_t(field->size));
  return S_OK;
}

HRESULT GetPublicField(PageContext* ctx, DWORD flag, SHORT* out) {
  DEVMODEW* dm = ctx ? ctx->publicDM : nullptr;
  // This returns S_OK even without a DEVMODE or `out`, leaving *out alone. Callers preset a
  // default, as ReadSideBlock does with DMDUP_SIMPLEX.
  if (!dm || !out) return S_OK;
  switch (flag) {
    case DM_ORIENTATION: *out = Repaired(dm->dmOrientation, 1, 2, 2); break;
    case DM_PAPERSIZE: *out = dm->dmPaperSize; break;
    case DM_PAPERLENGTH: *out = dm->dmPaperLength; break;
    case DM_PAPERWIDTH: *out = dm->dmPaperWidth; break;
    case DM_SCALE: *out = Repaired(dm->dmScale, 25, 400, 100); break;
    case DM_COPIES: *out = Repaired(dm->dmCopies, 1, 999, 1); break;
    case DM_DEFAULTSOURCE: *out = dm->dmDefaultSource; break;
    case DM_COLOR: *out = dm->dmColor; break;
    case DM_DUPLEX: *out = Repaired(dm->dmDuplex, 1, 3, 1); break;
    default: break;
  }
  return S_OK;
}

namespace {

// Runs `write` on the DEVMODE under the context's lock.
template <typename Write>
HRESULT WritePublic(PageContext* ctx, Write write) {
  if (!ctx || !ctx->publicDM) return E_FAIL;
  // lockReady is set only by the document sheet, so device-sheet writes run without the lock.
  if (ctx->lockReady) EnterCriticalSection(&ctx->lock);
  const bool written = write(*ctx->publicDM);
  if (ctx->lockReady) LeaveCriticalSection(&ctx->lock);
  return written ? S_OK : E_FAIL;
}

}  // namespace

HRESULT SetPublicField(PageContext* ctx, DWORD flag, INT value) {
  return WritePublic(ctx, [&](DEVMODEW& dm) {
    // Short fields keep only the low 16 bits; the two DWORD fields below take the full value.
    const SHORT v = SHORT(value);
    switch (flag) {
      case DM_ORIENTATION: dm.dmOrientation = v; return true;
      case DM_PAPERSIZE: dm.dmPaperSize = v; return true;
      case DM_PAPERLENGTH: dm.dmPaperLength = v; return true;
      case DM_PAPERWIDTH: dm.dmPaperWidth = v; return true;
      case DM_SCALE: dm.dmScale = v; return true;
      case DM_COPIES: dm.dmCopies = v; return true;
      case DM_DEFAULTSOURCE: dm.dmDefaultSource = v; return true;
      case DM_PRINTQUALITY: dm.dmPrintQuality = v; return true;
      case DM_DUPLEX: dm.dmDuplex = v; return true;
      case DM_YRESOLUTION: dm.dmYResolution = v; return true;
      case DM_TTOPTION: dm.dmTTOption = v; return true;
      case DM_COLLATE: dm.dmCollate = v; return true;
      case DM_ICMMETHOD: dm.dmICMMethod = DWORD(value); return true;
      // For example, a value of 3 is stored as 259.
      case DM_MEDIATYPE: dm.dmMediaType = DWORD(value) + 256; return true;
      // This only ORs the form flags into dmFields; `value` is ignored and no other case touches
      // dmFields.
      case kFormFieldsFlag: dm.dmFields |= DM_FORMNAME | DM_PAPERLENGTH | DM_PAPERWIDTH; return true;
      default: return false;
    }
  });
}

HRESULT SetPublicField(PageContext* ctx, DWORD flag, const WCHAR* text) {
  if (flag != DM_FORMNAME || !text) return E_FAIL;
  return WritePublic(ctx, [&](DEVMODEW& dm) {
    plat::CopyBounded(dm.dmFormName, plat::ViewOf(text, SIZE_MAX));
    return true;
  });
}

PageContext* KeepPageContext(HWND page, LPARAM initParam) {
  const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(initParam);
  // A null initParam stores 0, so PageContextOf later returns nullptr.
  SetWindowLongPtrW(page, DWLP_USER, sheetPage ? sheetPage->lParam : 0);
  return PageContextOf(page);
}

PageContext* PageContextOf(HWND page) { return reinterpret_cast<PageContext*>(GetWindowLongPtrW(page, DWLP_USER)); }

INT_PTR ApplySettings(HWND page, PageContext* ctx) {
  if (!ctx) return 0;
  DEVMODEW before{};
  // A snapshot taken before SyncOptions, so the paper fields can be put back.
  if (ctx->publicDM) before = *ctx->publicDM;
  if (ctx->optionSyncOff == 0) {
    SyncOptions(ctx->coreHelper, ctx);
    DEVMODEW* dm = ctx->publicDM;
    // When syncing changed the paper size, the paper size, form name, width and length are
    // restored together; the other fields changed by the sync stay.
    if (dm && dm->dmPaperSize != before.dmPaperSize) {
      dm->dmPaperSize = before.dmPaperSize;
      std::memcpy(dm->dmFormName, before.dmFormName, sizeof dm->dmFormName);
      dm->dmPaperWidth = before.dmPaperWidth;
      dm->dmPaperLength = before.dmPaperLength;
    }
  }
  SetWindowLongPtrW(page, DWLP_MSGRESULT, PSNRET_NOERROR);

  INT enabled = 0;
  // The read fails unless the field's size equals sizeof(INT). Then "UnshowSM/" is sent and
  // CPSFUNC_SET_RESULT is skipped.
  const bool read = SUCCEEDED(GetPrivateField(ctx, "IsSmEnable", &enabled, sizeof enabled));
  // The status monitor keeps its records by the full queue name.
  std::u16string name(plat::ViewOf(ctx->printerName));
  if (name.empty() && ctx->publicDM) name = plat::ViewOf(ctx->publicDM->dmDeviceName);
  // For example, monitoring enabled on printer "P1" gives "ShowSM/P1/".
  const std::u16string message = (read && enabled ? u"ShowSM/" : u"UnshowSM/") + name + u"/";
  dc::SendMonitorMessage(message.c_str(), TRUE);
  if (read && ctx->pfnComPropSheet) ctx->pfnComPropSheet(ctx->hComPropSheet, CPSFUNC_SET_RESULT, 0, CPSUI_OK);
  return 1;
}

INT_PTR ShowDriverHelp(HWND page) {
  WCHAR folder[260] = {};
  DWORD needed = 0;
  // The size passed is in bytes, 520 for 260 characters. On failure the folder is empty and the
  // help path starts with "/3/".
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed))
    folder[0] = 0;
  const std::u16string path = std::u16string(plat::ViewOf(folder)) + u"/3/hv470hhe.chm";
  HtmlHelpW(page, path.c_str(), HH_DISPLAY_TOPIC, 0);
  return 1;
}

// Each digit's place value is built by multiplying by 10 once per later position, stopping once it
// passes kMax. Any term above kMax saturates the sum, so "99999999999" gives 0x7FFFFFFF. "409"
// gives 400 + 0 + 9 = 409. Count 0 gives 1 with *out 0, even for null text.
INT ParseDigitText(const WCHAR* text, size_t count, INT* out) {
  if (!out) return 0;
  *out = 0;
  if (!text) return count == 0 ? 1 : 0;
  constexpr uint64_t kMax = 0x7FFFFFFF;
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    const WCHAR c = text[i];
    if (c < u'0' || c > u'9') return 0;
    const size_t place = count - 1 - i;
    uint64_t term = uint64_t(c - u'0');
    for (size_t p = 0; p < place && term != 0 && term <= kMax; ++p) term *= 10;
    value = term > kMax ? kMax + 1 : value + term;
    if (value > kMax) value = kMax;
    *out = INT(value);
  }
  return 1;
}

// Page 3 edits block 1 and any other page block 0, unless UseBack swaps them. For simplex that
// happens with UseBack 1 or 3, otherwise with 2 or 3. For example, simplex with UseBack 1 makes
// page 2 edit block 1.
INT SideBlockIndex(SHORT dmDuplex, SHORT useBack, INT pageNumber) {
  const bool swapped = dmDuplex == DMDUP_SIMPLEX ? (useBack == 1 || useBack == 3) : (useBack == 2 || useBack == 3);
  const INT shown = pageNumber == 3 ? 1 : 0;
  return swapped ? 1 - shown : shown;
}

SideAccess ReadSideBlock(PageContext* ctx, INT pageNumber) {
  SideAccess side{};
  // A failed read leaves zeroed blocks, so callers must check readResult before writing them back.
  side.readResult = GetPrivateField(ctx, "Graphic", side.blocks, sizeof side.blocks);
  if (FAILED(side.readResult)) std::memset(side.blocks, 0, sizeof side.blocks);
  SHORT duplex = DMDUP_SIMPLEX;
  // Duplex stays simplex without a DEVMODE, and UseBack stays 0 when its read fails.
  GetPublicField(ctx, DM_DUPLEX, &duplex);
  SHORT useBack = 0;
  GetPrivateField(ctx, "UseBack", &useBack, sizeof useBack);
  side.index = SideBlockIndex(duplex, useBack, pageNumber);
  return side;
}

HRESULT WriteSideBlock(PageContext* ctx, const SideAccess& side) {
  // Both blocks are written, so the side that was not edited goes back as it was read.
  return SetPrivateField(ctx, "Graphic", side.blocks, sizeof side.blocks);
}

}  // namespace ui
