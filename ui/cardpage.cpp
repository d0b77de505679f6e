/*
 * Runs the card, ribbon and print-side property page of a card printer's settings sheet.
 * CardRibbonPage receives the page's messages and hands them to OnInit, OnCommand, the up-down and
 * apply notifications, sample drawing, timers and the permission rule; nothing runs unless the
 * kept PageContext has both a private and a public record. Controls are filled from the public
 * DEVMODEW and the private record, read through the named-field helpers. Each handler writes its
 * change back and then calls MarkChanged. Ribbon, split and side changes go through FreshCopy and
 * ReconcileSettings, so the record is replaced whole rather than edited in place.
 */
#include "ui/cardpage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drivercommon/printerstatus.h"
#include "drivercommon/publicsettings.h"
#include "drivercommon/settings.h"
#include "platform/devcaps.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/prsht.h"
#include "ui/cardsize.h"
#include "ui/drawing.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"
#include "ui/unitdialog.h"

namespace ui {

namespace {

// A ribbon's code is its index here. Bit `code` of SupportedRibbons decides whether the name is
// listed, and RibbonCodeOf maps a list name back to its index, so the order must not change.
constexpr const WCHAR* kRibbonNames[] = {
    u"YMCK",     u"YMCKK",    u"YMCK-Half",  u"YMCKK-Half", u"YMCKO",       u"YMCKH",     u"YMCFK",   u"YMCKI",
    u"YMCKIKI",  u"YMCKU",    u"K-Only",     u"YMCKT",      u"YMCKOK",      u"YMCKO-HALF", u"YMCKO-Thick",
    u"YMCPgKO",  u"YMCKOKO",  u"YMCPsKO",    u"YMCUKO",     u"YMCKOO",      u"YMCKO300",  u"YMCKO300E", u"YMCKO500",
    u"YMCKO350", u"YMCS",     u"YMCSK",      u"YMCKS",      u"White",       u"YMCKSI"};
// The count fixes the valid code range used by RibbonName, RibbonCodeOf and the shift over the
// 64-bit SupportedRibbons mask in InitRibbonControls.
constexpr INT kRibbonCount = INT(sizeof kRibbonNames / sizeof kRibbonNames[0]);
static_assert(kRibbonCount == 29);

// The form selected when the current form cannot be found, when no list entry matches on the first
// fill, and before a form is deleted.
constexpr WCHAR kFallbackForm[] = u"CR80-Extra(56.0 x 89.4 mm)";

// Control ids of the page. Several of them are also the ids of the static texts in kTexts, so
// setting those texts relabels these controls.
enum : int {
  kOrientGroup = 101, kSideGroup = 102, kRotateGroup = 103, kVersion = 104, kUnitButton = 105, kReset = 106,
  kPortrait = 107, kLandscape = 108, kSimplex = 109, kDuplex = 110, kFrontRotate = 111, kBackRotate = 112,
  kLockOrient = 114, kLockSide = 115, kCopies = 1010, kCopiesUpDown = 1011, kCardList = 1041, kThickness = 1042,
  kRibbonList = 1043, kColorOrder = 1044, kCardSample = 1411, kBackFront = 1457, kPrintBack = 1458,
  kSplitPanels = 1459, kAutoCheck = 1462, kWidth = 1491, kHeight = 1494, kCreate = 1504, kDelete = 1505,
  kEdit = 1506, kRibbonLabel = 1168, kColorOrderLabel = 1526,
};

struct Text {
  int id;
  const WCHAR* text;
};
// Labels written onto the page's controls in OnInit, keyed by control id.
constexpr Text kTexts[] = {
    {1166, u"Name"}, {1165, u"Copies(&C)"}, {101, u"Orientation"}, {108, u"Landscape(&L)"}, {107, u"Portrait(&P)"},
    {102, u"Print Side"}, {109, u"Simplex(&S)"}, {110, u"Duplex(&D)"}, {103, u"Rotation"},
    {111, u"Front side rotate 180 deg(&1)"}, {112, u"Back side rotate 180 deg(&8)"}, {1461, u"Sample"},
    {105, u"Unit Setting(&U)"}, {1167, u"Card Thickness(&T)"}, {1168, u"Ribbon Type(&R)"},
    {1462, u"Detect printer's Ribbon type every print job"}, {1458, u"Print to Back Side of Card"},
    {1459, u"Split 1 Set of Ribbon Panels"}, {1457, u"The Back Image Print on Front Side of Card"},
    {1318, u"Ribbon Option"}, {114, u"Lock Orientation"}, {104, u"Driver Version(&N)"}, {106, u"Reset(&R)"},
    {1493, u"Height"}, {1490, u"Width"}, {1504, u"Create"}, {1505, u"Delete"}, {1506, u"Edit"}, {1508, u"Card"},
    {115, u"Lock Print Side"},
};

// Returns `fallback` whenever the named private field cannot be read, so a missing field reads as
// that value, not as garbage.
SHORT GetShort(PageContext* ctx, const char* name, SHORT fallback = 0) {
  SHORT v = fallback;
  if (FAILED(GetPrivateField(ctx, name, &v, sizeof v))) return fallback;
  return v;
}
void SetShort(PageContext* ctx, const char* name, SHORT v) { SetPrivateField(ctx, name, &v, sizeof v); }
// Starts from 0, and its result is ignored, so a field that cannot be read comes back as 0 as far
// as this code does.
BYTE GetByte(PageContext* ctx, const char* name) {
  BYTE v = 0;
  GetPrivateField(ctx, name, &v, sizeof v);
  return v;
}
INT GetInt(PageContext* ctx, const char* name) {
  INT v = 0;
  GetPrivateField(ctx, name, &v, sizeof v);
  return v;
}
// Starts from `fallback`, and GetPublicField's result is not checked; callers pass the value they
// treat as the default, such as 1 for copies, duplex or orientation.
SHORT Public(PageContext* ctx, DWORD flag, SHORT fallback) {
  SHORT v = fallback;
  GetPublicField(ctx, flag, &v);
  return v;
}

// PSM_CHANGED tells the sheet this page has unsaved changes, which enables its Apply button.
void MarkChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0); }
// Sends this page a synthetic PSN_APPLY from the sheet, so CardRibbonPage runs ApplySettings at
// once instead of waiting for the user to apply.
void ApplyNow(HWND page) {
  PSHNOTIFY n{};
  n.hdr.hwndFrom = GetParent(page);
  n.hdr.code = PSN_APPLY;
  SendMessageW(page, WM_NOTIFY, 0, LPARAM(&n));
}
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
void Redraw(HWND page) { InvalidateRect(GetDlgItem(page, kCardSample), nullptr, TRUE); }
// Codes 10, 24 and 27 index "K-Only", "YMCS" and "White" in kRibbonNames. With these ribbons the
// split option is disabled and cleared.
bool IsPanelOnly(SHORT ribbon) { return ribbon == 10 || ribbon == 24 || ribbon == 27; }
// Duplex values 2 and 3 count as two-sided; 1 and anything else count as one side.
bool TwoSided(SHORT duplex) { return duplex == 2 || duplex == 3; }

// The working copy of the live record that a ribbon or side change edits
// before it replaces the live record whole. Taken fresh for every change so
// that fields set by name since the page opened are kept.
dc::PrivateDevMode& FreshCopy(PageContext* ctx) {
  static WorkingCopyMap<dc::PrivateDevMode> copies;
  return copies.Begin(*ctx->privateDM);
}

void ShowCardSize(HWND page, PageContext* ctx, INT width, INT height) {
  const SHORT unit = GetShort(ctx, "Unit");
  WCHAR text[64];
  auto put = [&](int id, INT thousandths, INT dpi) {
    char narrow[64];
    switch (unit) {
      case 0: std::snprintf(narrow, sizeof narrow, "%.03f %s", thousandths / 25400.0, "inch"); break;
      case 1: std::snprintf(narrow, sizeof narrow, "%.01f %s", thousandths / 1000.0, "mm"); break;
      case 2:
        std::snprintf(narrow, sizeof narrow, "%d %s", INT(thousandths * double(UsableResolution(dpi)) / 25400 + 0.5),
                      "pixels");
        break;
      default: narrow[0] = 0; break;
    }
    plat::CopyBounded(text, plat::Utf8ToUtf16(narrow));
    SetDlgItemTextW(page, id, text);
  };
  // Width uses the horizontal print quality and height the vertical resolution; both fall back to
  // 600 when there is no public record.
  put(kWidth, width, ctx->publicDM ? ctx->publicDM->dmPrintQuality : 600);
  put(kHeight, height, ctx->publicDM ? ctx->publicDM->dmYResolution : 600);
  // Ids 1490 and 1493 are the "Width" and "Height" labels from kTexts.
  Enable(page, 1490, true);
  Enable(page, 1493, true);
}

// Compares the full fixed-width name slots byte for byte, so trailing characters after a
// terminator also count.
bool SameName64(const WCHAR* a, const WCHAR* b) {
  return std::memcmp(a, b, dc::kPaperNameLength * sizeof(WCHAR)) == 0;
}

// Only forms that are neither built in nor supplied by the printer can be edited or deleted.
void EnableEditDelete(HWND page, DWORD flags) {
  const bool own = (flags & (FORM_BUILTIN | FORM_PRINTER)) == 0;
  Enable(page, kEdit, own);
  Enable(page, kDelete, own);
}

void SetForm(PageContext* ctx, const WCHAR* name) {
  DEVMODEW* dm = ctx->publicDM;
  dc::SetDevModeForm(ctx->hPrinter, name, &dm);
}

// Refills the card list from the driver's paper names and selects the current form. When nothing
// matches on the first pass, the fallback form is written into the public record, applied, and the
// list is built again with `refilled` set. On that second pass a failed match selects the first
// name instead, so the recursion stops after one level.
void FillCardSizeList(HWND page, PageContext* ctx, bool refilled = false) {
  SendDlgItemMessageW(page, kCardList, CB_RESETCONTENT, 0, 0);
  if (!ctx->hPrinter || ctx->hPrinter == INVALID_HANDLE_VALUE || !ctx->publicDM) return;
  // The first call only counts the names. Each name takes kPaperNameLength characters in the
  // buffer; one extra zero is added, and a negative count is treated as no names.
  const INT count = DeviceCapabilitiesW(ctx->printerName, nullptr, DC_PAPERNAMES, nullptr, nullptr);
  std::vector<WCHAR> names(size_t(count > 0 ? count : 0) * dc::kPaperNameLength + 1, 0);
  if (count > 0) DeviceCapabilitiesW(ctx->printerName, nullptr, DC_PAPERNAMES, names.data(), nullptr);
  const INT n = count > 0 ? count : 0;
  // The private record keeps how many paper names the driver reported on this fill.
  ctx->privateDM->PaperNameCount = n;
  auto nameAt = [&](INT i) { return names.data() + size_t(i) * dc::kPaperNameLength; };

  WCHAR formName[dc::kPaperNameLength + 1] = {};
  FORM_INFO_1W form{};
  // Only a result of exactly 1 counts as the current paper index having a form name. `form`
  // supplies the flags used later for the edit and delete buttons.
  bool found = dc::PaperIndexToFormName(ctx->hPrinter, formName, ctx->publicDM->dmPaperSize, &form) == 1;
  if (!found) {
    // With no known form, the public record is first pointed at the fallback form. A user-defined
    // size is then pointed at the first listed name instead, and the result is applied at once.
    SetForm(ctx, kFallbackForm);
    if (ctx->publicDM->dmPaperSize == dc::kUserPaperIndex && n > 0) {
      WCHAR first[dc::kPaperNameLength + 1] = {};
      std::memcpy(first, nameAt(0), dc::kPaperNameLength * sizeof(WCHAR));
      SetForm(ctx, first);
    }
    ApplyNow(page);
  }
  INT selected = -1;
  for (INT i = 0; i < n; ++i) {
    // Paper names are not terminated inside their slot, so each one is copied into a buffer one
    // character longer that was zeroed first.
    WCHAR item[dc::kPaperNameLength + 1] = {};
    std::memcpy(item, nameAt(i), dc::kPaperNameLength * sizeof(WCHAR));
    SendDlgItemMessageW(page, kCardList, CB_ADDSTRING, 0, LPARAM(item));
    // The first exact match wins, and none is sought when the current form was not found.
    if (selected < 0 && found && SameName64(nameAt(i), formName)) selected = i;
  }
  if (selected >= 0) {
    SendDlgItemMessageW(page, kCardList, CB_SETCURSEL, WPARAM(selected), 0);
    dc::FormRecord record{};
    const INT index = LookUpForm(ctx->hPrinter, formName, dc::kPaperNameLength, &record);
    // A user-defined size takes its dimensions from the public record in tenths of a millimetre,
    // so it is scaled by 100 into the thousandths that ShowCardSize expects. Other forms use the
    // width and length from their form record.
    if (index == dc::kUserPaperIndex)
      ShowCardSize(page, ctx, ctx->publicDM->dmPaperWidth * 100, ctx->publicDM->dmPaperLength * 100);
    else
      ShowCardSize(page, ctx, record.Width, record.Length);
  } else if (!refilled) {
    // Resets the public record to the fallback form: its paper index, and its size converted from
    // thousandths back to tenths of a millimetre.
    dc::FormRecord record{};
    plat::CopyBounded(ctx->publicDM->dmFormName, kFallbackForm);
    ctx->publicDM->dmPaperSize =
        SHORT(LookUpForm(ctx->hPrinter, kFallbackForm, dc::kPaperNameLength, &record));
    ctx->publicDM->dmPaperWidth = SHORT(record.Width / 100);
    ctx->publicDM->dmPaperLength = SHORT(record.Length / 100);
    SendDlgItemMessageW(page, kCardList, CB_RESETCONTENT, 0, 0);
    ApplyNow(page);
    FillCardSizeList(page, ctx, true);
    return;
  } else if (n > 0) {
    WCHAR first[dc::kPaperNameLength + 1] = {};
    std::memcpy(first, nameAt(0), dc::kPaperNameLength * sizeof(WCHAR));
    SetForm(ctx, first);
    SendDlgItemMessageW(page, kCardList, CB_SETCURSEL, 0, 0);
    ShowCardSize(page, ctx, ctx->publicDM->dmPaperWidth * 100, ctx->publicDM->dmPaperLength * 100);
  }
  // When the current form was not found, flags 0 leave Edit and Delete enabled.
  EnableEditDelete(page, found ? form.Flags : 0);
}

void InitThickness(HWND page, PageContext* ctx) {
  SendDlgItemMessageW(page, kThickness, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessageW(page, kThickness, CB_ADDSTRING, 0, LPARAM(u"Thick(≥0.5mm)"));
  SendDlgItemMessageW(page, kThickness, CB_ADDSTRING, 0, LPARAM(u"Thin(<0.5mm)"));
  // The CardType value is the item index: 0 is thick and 1 is thin.
  SendDlgItemMessageW(page, kThickness, CB_SETCURSEL, WPARAM(GetShort(ctx, "CardType")), 0);
}

// The combo item of ribbon `code`: its name's first prefix match, else 0.
LRESULT RibbonItem(HWND page, INT code) {
  const WCHAR* name = RibbonName(code);
  if (!name) return 0;
  const LRESULT item = SendDlgItemMessageW(page, kRibbonList, CB_FINDSTRING, WPARAM(-1), LPARAM(name));
  return item == CB_ERR ? 0 : item;
}

// A name mapped back to its code by exact comparison; 0 when unknown.
SHORT RibbonCodeOf(const std::u16string& name) {
  for (INT i = 0; i < kRibbonCount; ++i)
    if (name == kRibbonNames[i]) return SHORT(i);
  return 0;
}

// Lists the supported ribbons, selects the current one, and sets the auto-detect and split
// controls. When auto-detect is on and this is not a connection, the printer is asked for its
// ribbon first. The outcome is reported by a zero-delay timer, so the message box comes from
// OnTimer after initialisation rather than during it.
void InitRibbonControls(HWND page, PageContext* ctx) {
  const SHORT ribbon = GetShort(ctx, "Ribbon");
  const INT autoCheck = GetInt(ctx, "AutoRbCheck");
  SendDlgItemMessageW(page, kRibbonList, CB_RESETCONTENT, 0, 0);
  dc::PrivateDevMode& copy = FreshCopy(ctx);
  if (!ctx->isConnection && autoCheck == 1 && ctx->publicDM) {
    DEVMODEW before = *ctx->publicDM;
    // The queue's full name: dmDeviceName holds only its first 31 characters.
    const WCHAR* queue = ctx->printerName[0] ? ctx->printerName : ctx->publicDM->dmDeviceName;
    // On a result of 1, `copy` carries what the printer reported.
    const INT result = dc::QueryPrinterStatus(&copy, ctx->publicDM, ctx->hPrinter, queue);
    if (result == 1) {
      // The record is reconciled and replaced only when the printer's ribbon differs from the
      // stored one. If the detected ribbon is code 1, "YMCKK", the split option is turned on
      // first.
      if (copy.AutoRbCheck == 1 && copy.Ribbon != ribbon) {
        if (copy.Ribbon == 1) copy.RibbonMode = 1;
        dc::ReconcileSettings(ctx->publicDM, &before, &copy, ctx->privateDM);
        *ctx->privateDM = copy;
        SetTimer(page, 3, 0, nullptr);
      }
      // These hardware fields are taken from the printer's reply even when the ribbon is
      // unchanged, and the result is applied at once.
      ctx->privateDM->DuplexUnit = copy.DuplexUnit;
      ctx->privateDM->PrinterInfoWord = copy.PrinterInfoWord;
      ctx->privateDM->LaminatorCode = copy.LaminatorCode;
      ApplyNow(page);
    } else if (result == 0) {
      SetTimer(page, 1, 0, nullptr);
    } else if (result == -1) {
      SetTimer(page, 2, 0, nullptr);
    }
  }
  // Bit i of the supported mask adds kRibbonNames[i]. The selection is found afterwards by name,
  // so it does not depend on list positions.
  const uint64_t supported = ctx->privateDM->SupportedRibbons.Get();
  for (INT code = 0; code < kRibbonCount; ++code)
    if (supported & (uint64_t(1) << code))
      SendDlgItemMessageW(page, kRibbonList, CB_ADDSTRING, 0, LPARAM(kRibbonNames[code]));
  // The ribbon is read again because the query above may have replaced the record.
  const SHORT live = GetShort(ctx, "Ribbon");
  SendDlgItemMessageW(page, kRibbonList, CB_SETCURSEL, WPARAM(RibbonItem(page, live)), 0);
  // A panel-only ribbon cannot be split, so a stored split flag is cleared.
  if (IsPanelOnly(live) && GetByte(ctx, "RibbonMode") == 1) {
    BYTE zero = 0;
    SetPrivateField(ctx, "RibbonMode", &zero, 1);
  }
  // On a connection the auto-detect box is hidden and unchecked and the ribbon list is always
  // usable. A stored auto-detect flag is cleared and applied so it does not persist.
  if (ctx->isConnection) {
    Enable(page, kRibbonLabel, true);
    Enable(page, kRibbonList, true);
    Enable(page, kAutoCheck, false);
    Check(page, kAutoCheck, false);
    ShowWindow(GetDlgItem(page, kAutoCheck), SW_HIDE);
    if (GetInt(ctx, "AutoRbCheck")) {
      INT zero = 0;
      SetPrivateField(ctx, "AutoRbCheck", &zero, sizeof zero);
      ApplyNow(page);
    }
  } else {
    // While auto-detect is on, the ribbon list and its label are disabled because the printer
    // decides the ribbon.
    const bool automatic = GetInt(ctx, "AutoRbCheck") == 1;
    Enable(page, kRibbonLabel, !automatic);
    Enable(page, kRibbonList, !automatic);
    Check(page, kAutoCheck, automatic);
  }
  Check(page, kSplitPanels, GetByte(ctx, "RibbonMode") == 1);
  // The colour order controls are hidden but still filled, so the stored ColorOrder index, 0 for
  // YMC and 1 for CMY, stays selectable.
  ShowWindow(GetDlgItem(page, kColorOrder), SW_HIDE);
  ShowWindow(GetDlgItem(page, kColorOrderLabel), SW_HIDE);
  SendDlgItemMessageW(page, kColorOrder, CB_RESETCONTENT, 0, 0);
  SendDlgItemMessageW(page, kColorOrder, CB_ADDSTRING, 0, LPARAM(u"YMC"));
  SendDlgItemMessageW(page, kColorOrder, CB_ADDSTRING, 0, LPARAM(u"CMY"));
  SendDlgItemMessageW(page, kColorOrder, CB_SETCURSEL, WPARAM(ctx->privateDM->ColorOrder), 0);
}

void InitCopies(HWND page, PageContext* ctx) {
  SendDlgItemMessageW(page, kCopies, EM_LIMITTEXT, 3, 0);
  // Three digits and a range of 1 to 250, matching the checks in OnCopies and OnCopiesStep.
  SendDlgItemMessageW(page, kCopiesUpDown, UDM_SETRANGE32, 1, 250);
  const SHORT copies = Public(ctx, DM_COPIES, 1);
  SendDlgItemMessageW(page, kCopiesUpDown, UDM_SETPOS32, 0, copies);
  SetDlgItemInt(page, kCopies, UINT(copies), FALSE);
}

void InitPrintSide(HWND page, PageContext* ctx) {
  dc::PrivateDevMode* r = ctx->privateDM;
  // A locked print side takes its duplex value from LockedDuplex rather than from the public
  // record.
  SHORT d = r->LockPrintSide == 1 ? r->LockedDuplex : Public(ctx, DM_DUPLEX, 1);
  SetShort(ctx, "Duplex", TwoSided(d) ? 1 : 0);
  // Without a duplex unit, the page forces one side, records 1 as the locked value, and disables
  // the Duplex button.
  if (r->DuplexUnit == 0) {
    if (d != 1) {
      SetPublicField(ctx, DM_DUPLEX, 1);
      r->LockedDuplex = 1;
      SetShort(ctx, "Duplex", 0);
      d = 1;
    }
    Enable(page, kDuplex, false);
  } else {
    Enable(page, kDuplex, true);
  }
  const SHORT useBack = GetShort(ctx, "UseBack");
  const SHORT ribbon = GetShort(ctx, "Ribbon");
  // When two-sided, "print to back" does not apply and both rotation boxes are available. Split is
  // offered only for ribbons that are not panel-only.
  if (TwoSided(d)) {
    CheckRadioButton(page, kSimplex, kDuplex, kDuplex);
    Enable(page, kPrintBack, false);
    Enable(page, kFrontRotate, true);
    Enable(page, kBackRotate, true);
    Enable(page, kBackFront, true);
    Enable(page, kSplitPanels, !IsPanelOnly(ribbon));
  } else {
    CheckRadioButton(page, kSimplex, kDuplex, kSimplex);
    // When one-sided, only the rotation box of the side being printed is enabled. That side is the
    // back when UseBack is 1 or 3.
    Enable(page, kPrintBack, true);
    const bool back = useBack == 1 || useBack == 3;
    Enable(page, kFrontRotate, !back);
    Enable(page, kBackRotate, back);
    Enable(page, kSplitPanels, false);
    Enable(page, kBackFront, false);
  }
  // UseBack holds two flags: 1 means print to the back and 2 means put the back image on the
  // front. A value of 3 sets both.
  Check(page, kBackFront, useBack == 2 || useBack == 3);
  Check(page, kPrintBack, useBack == 1 || useBack == 3);
  Check(page, kLockSide, r->LockPrintSide != 0);
}

void InitOrientation(HWND page, PageContext* ctx) {
  CheckRadioButton(page, kPortrait, kLandscape, Public(ctx, DM_ORIENTATION, 1) == 2 ? kLandscape : kPortrait);
  Check(page, kLockOrient, ctx->privateDM->LockOrientation != 0);
}

// Derives the two rotation boxes from Rotate and UseBack. On one side, the printed side is checked
// when Rotate is 1 or 3. Two-sided, Rotate 0 rotates only the back and only in portrait; 1 rotates
// the front and 2 the back, swapped when UseBack has the back-on-front flag; 3 rotates both and 4
// neither. For example, Rotate 1 with UseBack 2 checks the back box only.
void InitRotation(HWND page, PageContext* ctx) {
  const SHORT rotate = GetShort(ctx, "Rotate");
  const SHORT u = GetShort(ctx, "UseBack");
  const bool uBack = u == 1 || u == 3, uSwap = u == 2 || u == 3;
  const bool r13 = rotate == 1 || rotate == 3;
  INT f = -1, b = -1;
  if (!TwoSided(Public(ctx, DM_DUPLEX, 1))) {
    f = !uBack && r13;
    b = uBack && r13;
  } else {
    switch (rotate) {
      case 0: f = 0; b = Public(ctx, DM_ORIENTATION, 1) != 2; break;
      case 1: f = !uSwap; b = uSwap; break;
      case 2: f = uSwap; b = !uSwap; break;
      case 3: f = b = 1; break;
      case 4: f = b = 0; break;
      // An unknown Rotate value leaves both boxes as they are.
      default: return;
    }
  }
  Check(page, kFrontRotate, f == 1);
  Check(page, kBackRotate, b == 1);
}

// Re-reads every control except the card list. This re-runs the ribbon query when auto-detect is
// on.
void RefreshCardPage(HWND page, PageContext* ctx) {
  InitThickness(page, ctx);
  InitRibbonControls(page, ctx);
  InitCopies(page, ctx);
  InitPrintSide(page, ctx);
  InitOrientation(page, ctx);
  InitRotation(page, ctx);
  Redraw(page);
}

void OnInit(HWND page, PageContext* ctx) {
  for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, t.text);
  // Control 1502 and the lock print side box are hidden. The kLockSide handler therefore runs only
  // if the box is shown elsewhere.
  ShowWindow(GetDlgItem(page, 1502), SW_HIDE);
  ShowWindow(GetDlgItem(page, kLockSide), SW_HIDE);
  // The card list is filled first; it may apply the fallback form before the other controls read
  // the record.
  FillCardSizeList(page, ctx);
  InitThickness(page, ctx);
  InitRibbonControls(page, ctx);
  InitCopies(page, ctx);
  InitPrintSide(page, ctx);
  InitOrientation(page, ctx);
  InitRotation(page, ctx);
  // The auto-detect box is shown only when not a connection, matching InitRibbonControls, which
  // hides it on a connection.
  if (!ctx->isConnection) ShowWindow(GetDlgItem(page, kAutoCheck), SW_SHOW);
}

// Replaces the live record with `copy` after reconciling it.
void Reconcile(PageContext* ctx, dc::PrivateDevMode& copy, const DEVMODEW* previousPublic) {
  dc::ReconcileSettings(ctx->publicDM, previousPublic, &copy, ctx->privateDM);
  *ctx->privateDM = copy;
}

// Does nothing when the selection is the ribbon already stored. A name of 63 characters or more is
// not read, leaving the name empty, and an empty name maps to code 0.
void OnRibbon(HWND page, PageContext* ctx) {
  const LRESULT item = SendDlgItemMessageW(page, kRibbonList, CB_GETCURSEL, 0, 0);
  if (item == CB_ERR || item == RibbonItem(page, GetShort(ctx, "Ribbon"))) return;
  WCHAR name[64] = {};
  if (SendDlgItemMessageW(page, kRibbonList, CB_GETLBTEXTLEN, WPARAM(item), 0) < 63)
    SendDlgItemMessageW(page, kRibbonList, CB_GETLBTEXT, WPARAM(item), LPARAM(name));
  const SHORT code = RibbonCodeOf(std::u16string(plat::ViewOf(name)));
  dc::PrivateDevMode& copy = FreshCopy(ctx);
  copy.Ribbon = code;
  // A panel-only ribbon turns the split off and locks it. Code 1, "YMCKK", turns the split on. Any
  // other ribbon leaves the split value as stored, and the box is enabled only when printing
  // two-sided.
  if (IsPanelOnly(code)) {
    Enable(page, kSplitPanels, false);
    Check(page, kSplitPanels, false);
    copy.RibbonMode = 0;
  } else {
    if (code == 1) {
      Check(page, kSplitPanels, true);
      copy.RibbonMode = 1;
    }
    Enable(page, kSplitPanels, Public(ctx, DM_DUPLEX, 1) != 1);
  }
  Reconcile(ctx, copy, ctx->publicDM);
  MarkChanged(page);
}

// Ignores a click that leaves the stored split flag unchanged. Otherwise the flag goes through a
// reconcile like a ribbon change.
void OnSplit(HWND page, PageContext* ctx) {
  const BYTE state = Checked(page, kSplitPanels) ? 1 : 0;
  if (state == GetByte(ctx, "RibbonMode")) return;
  dc::PrivateDevMode& copy = FreshCopy(ctx);
  copy.RibbonMode = state;
  Reconcile(ctx, copy, ctx->publicDM);
  MarkChanged(page);
}

// Both radio buttons send clicks, so only the one now checked acts. Choosing one side when already
// one-sided does nothing.
void OnSide(HWND page, PageContext* ctx, bool twoSided) {
  if (!Checked(page, twoSided ? kDuplex : kSimplex)) return;
  if (!twoSided && Public(ctx, DM_DUPLEX, 1) == 1) return;
  // The public record is captured before duplex changes, so the reconcile compares the new side
  // setting against the old one.
  const DEVMODEW before = *ctx->publicDM;
  SetShort(ctx, "Duplex", twoSided ? 1 : 0);
  SetPublicField(ctx, DM_DUPLEX, twoSided ? 2 : 1);
  dc::PrivateDevMode& copy = FreshCopy(ctx);
  Reconcile(ctx, copy, &before);
  // A locked print side follows the new choice, so InitPrintSide below reads the value just set.
  if (ctx->privateDM->LockPrintSide) ctx->privateDM->LockedDuplex = ctx->publicDM->dmDuplex;
  InitPrintSide(page, ctx);
  Redraw(page);
  MarkChanged(page);
}

// Toggles the print-to-back flag (value 1) in UseBack. The rotation boxes move to the side that
// will print, and a check is kept only when Rotate is 1 or 3. For example, UseBack 2 with the box
// checked becomes 3. A value that already matches the box's state is left alone.
void OnPrintBack(HWND page, PageContext* ctx) {
  SHORT useBack = GetShort(ctx, "UseBack");
  SHORT rotate = GetShort(ctx, "Rotate");
  const bool r13 = rotate == 1 || rotate == 3;
  if (Checked(page, kPrintBack)) {
    if (useBack != 0 && useBack != 2) return;
    Enable(page, kFrontRotate, false);
    Enable(page, kBackRotate, true);
    Check(page, kBackRotate, r13);
    Check(page, kFrontRotate, false);
    // Only one side prints, so Rotate 3 (both sides) becomes 1.
    if (rotate == 3) rotate = 1;
    useBack += 1;
  } else {
    if (useBack != 1 && useBack != 3) return;
    Enable(page, kFrontRotate, true);
    Enable(page, kBackRotate, false);
    Check(page, kFrontRotate, r13);
    Check(page, kBackRotate, false);
    useBack -= 1;
  }
  SetShort(ctx, "UseBack", useBack);
  SetShort(ctx, "Rotate", rotate);
  Redraw(page);
  MarkChanged(page);
}

// Used when the sides trade places: front-only rotation (1) and back-only rotation (2) swap, and
// the other values stay as they are.
SHORT SwapOneTwo(SHORT r) { return r == 1 ? 2 : r == 2 ? 1 : r; }

// Toggles the back-on-front flag (value 2) in UseBack and swaps the per-side rotation to match.
// For example, UseBack 0 and Rotate 2 become UseBack 2 and Rotate 1. When switching on in
// portrait, a Rotate of 0 becomes 1.
void OnBackOnFront(HWND page, PageContext* ctx) {
  SHORT useBack = GetShort(ctx, "UseBack");
  SHORT rotate = GetShort(ctx, "Rotate");
  if (Checked(page, kBackFront)) {
    if (useBack != 0 && useBack != 1) return;
    rotate = SwapOneTwo(rotate);
    if (rotate == 0 && Public(ctx, DM_ORIENTATION, 1) != 2) rotate = 1;
    useBack += 2;
  } else {
    if (useBack != 2 && useBack != 3) return;
    rotate = SwapOneTwo(rotate);
    useBack -= 2;
  }
  SetShort(ctx, "UseBack", useBack);
  SetShort(ctx, "Rotate", rotate);
  Redraw(page);
  MarkChanged(page);
}

// Acts only for the radio button now checked and only when the orientation changes. A locked
// orientation follows the new value.
void OnOrientation(HWND page, PageContext* ctx, SHORT orientation) {
  if (!Checked(page, orientation == 1 ? kPortrait : kLandscape)) return;
  if (Public(ctx, DM_ORIENTATION, 1) == orientation) return;
  SetPublicField(ctx, DM_ORIENTATION, orientation);
  if (ctx->privateDM->LockOrientation) ctx->privateDM->LockedOrientation = orientation;
  // Portrait when two-sided checks back rotation only, and landscape clears both boxes. This
  // matches InitRotation's case 0 for those orientations, but Rotate itself is not rewritten here.
  if (orientation == 1 && TwoSided(Public(ctx, DM_DUPLEX, 1))) {
    Check(page, kBackRotate, true);
    Check(page, kFrontRotate, false);
  } else if (orientation == 2) {
    Check(page, kBackRotate, false);
    Check(page, kFrontRotate, false);
  }
  Redraw(page);
  MarkChanged(page);
}

// Maps the two boxes back to Rotate. Both checked gives 3 and neither gives 4. With front only,
// two-sided gives 1, or 2 when back-on-front is set. With one side, front only gives 1 when the
// front prints, otherwise 4. With back only, two-sided gives 2, or 1 when back-on-front is set.
// With one side, back only gives 4 if the click was on the front box, else 1 when printing to the
// back, else 4.
void OnRotateBox(HWND page, PageContext* ctx, int clicked) {
  const bool f = Checked(page, kFrontRotate), b = Checked(page, kBackRotate);
  const SHORT u = GetShort(ctx, "UseBack");
  const bool two = TwoSided(Public(ctx, DM_DUPLEX, 1));
  SHORT rotate;
  if (f && b) rotate = 3;
  else if (!f && !b) rotate = 4;
  else if (f) rotate = two ? ((u == 0 || u == 1) ? 1 : 2) : ((u == 0 || u == 2) ? 1 : 4);
  else if (two) rotate = (u == 0 || u == 1) ? 2 : 1;
  else rotate = clicked == kFrontRotate ? 4 : ((u == 1 || u == 3) ? 1 : 4);
  // The page is marked changed only when Rotate actually changes; the sample is redrawn either
  // way.
  if (rotate != GetShort(ctx, "Rotate")) {
    SetShort(ctx, "Rotate", rotate);
    MarkChanged(page);
  }
  Redraw(page);
}

// Reads up to 7 characters from the copies box. Text that ParseDigitText cannot read leaves 0,
// which the callers treat as no number.
INT EditNumber(HWND page, bool* empty) {
  WCHAR text[8] = {};
  const UINT length = GetDlgItemTextW(page, kCopies, text, 8);
  *empty = length == 0;
  INT value = 0;
  ParseDigitText(text, length, &value);
  return value;
}

// Edits only mark the page while typing; the value is checked when the box loses focus. An empty
// box takes the up-down position, and is accepted only when focus moved to the up-down control, so
// clicking its arrows is not treated as a bad entry.
void OnCopies(HWND page, PageContext* ctx, WORD code) {
  const SHORT stored = Public(ctx, DM_COPIES, 1);
  bool empty = false;
  INT value = EditNumber(page, &empty);
  if (code == EN_CHANGE) {
    if (value != stored) MarkChanged(page);
    return;
  }
  if (code != EN_KILLFOCUS) return;
  const bool upDownFocus = GetFocus() == GetDlgItem(page, kCopiesUpDown);
  if (empty) value = INT(SendDlgItemMessageW(page, kCopiesUpDown, UDM_GETPOS32, 0, 0));
  // Out of range, or empty without the up-down focused, the stored count is written back and focus
  // returns to the box.
  if (value >= 1 && value <= 250 && (!empty || upDownFocus)) {
    WCHAR text[8] = {};
    GetDlgItemTextW(page, kCopies, text, 8);
    // Text with a leading zero, such as "007", is rewritten as the parsed number.
    if (text[0] == u'0') SetDlgItemInt(page, kCopies, UINT(value), FALSE);
    if (value != stored) {
      SetPublicField(ctx, DM_COPIES, value);
      SendDlgItemMessageW(page, kCopiesUpDown, UDM_SETPOS32, 0, value);
      MarkChanged(page);
    }
  } else {
    SetDlgItemInt(page, kCopies, UINT(stored), FALSE);
    SetFocus(GetDlgItem(page, kCopies));
  }
}

// Steps from the number typed in the box, or from the stored count when the box has none. For
// example, 250 plus a delta of 1 gives 251, which puts the stored count back in both controls.
void OnCopiesStep(HWND page, PageContext* ctx, const NMUPDOWN* step) {
  const SHORT stored = Public(ctx, DM_COPIES, 1);
  bool empty = false;
  INT value = EditNumber(page, &empty);
  if (value == 0) value = stored;
  value += step->iDelta;
  if (value < 1 || value > 250) {
    SetDlgItemInt(page, kCopies, UINT(stored), FALSE);
    SendDlgItemMessageW(page, kCopiesUpDown, UDM_SETPOS32, 0, stored);
  } else if (value != stored) {
    SetPublicField(ctx, DM_COPIES, value);
    SetDlgItemInt(page, kCopies, UINT(value), FALSE);
    MarkChanged(page);
  }
  HWND upDown = GetDlgItem(page, kCopiesUpDown);
  // Focus moves to the up-down control, which lets OnCopies accept an empty box when the edit
  // loses focus.
  if (GetFocus() != upDown) SetFocus(upDown);
}

// A name longer than 63 characters is ignored. A user-defined size takes its dimensions from the
// private record's user card size in tenths, times 100. Every size is stored in the public record
// divided by 100 again.
void OnCardSelected(HWND page, PageContext* ctx) {
  const LRESULT item = SendDlgItemMessageW(page, kCardList, CB_GETCURSEL, 0, 0);
  if (item == CB_ERR || SendDlgItemMessageW(page, kCardList, CB_GETLBTEXTLEN, WPARAM(item), 0) > 63) return;
  WCHAR name[dc::kPaperNameLength + 1] = {};
  SendDlgItemMessageW(page, kCardList, CB_GETLBTEXT, WPARAM(item), LPARAM(name));
  dc::FormRecord record{};
  const INT index = LookUpForm(ctx->hPrinter, name, dc::kPaperNameLength, &record);
  INT width = record.Width, length = record.Length;
  if (index == dc::kUserPaperIndex) {
    width = ctx->privateDM->UserCardWidth * 100;
    length = ctx->privateDM->UserCardLength * 100;
  }
  EnableEditDelete(page, record.Flags);
  DEVMODEW* dm = ctx->publicDM;
  dm->dmPaperSize = SHORT(index);
  dm->dmPaperWidth = SHORT(width / 100);
  dm->dmPaperLength = SHORT(length / 100);
  // The form name field is zeroed before the new name is set, so no tail of a longer old name
  // remains.
  std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  SetPublicField(ctx, DM_FORMNAME, name);
  ShowCardSize(page, ctx, width, length);
  MarkChanged(page);
}

// The public record is moved to the fallback form before the form is deleted, so it never names a
// form that no longer exists. The name comes from the combo's own text.
void OnDelete(HWND page, PageContext* ctx) {
  WCHAR name[64] = {};
  GetWindowTextW(GetDlgItem(page, kCardList), name, 64);
  dc::FormRecord record{};
  DEVMODEW* dm = ctx->publicDM;
  dm->dmPaperSize = SHORT(LookUpForm(ctx->hPrinter, kFallbackForm, dc::kPaperNameLength, &record));
  dm->dmPaperWidth = SHORT(record.Width / 100);
  dm->dmPaperLength = SHORT(record.Length / 100);
  std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  plat::CopyBounded(dm->dmFormName, kFallbackForm);
  DeleteFormW(ctx->hPrinter, name);
  FillCardSizeList(page, ctx);
  ApplyNow(page);
  MarkChanged(page);
}

// Puts copies, duplex and orientation from a default public record, and the page's own fields from
// the driver's default private record, into the live records. Each field is compared byte for byte
// so that `changed` records whether anything differed. The page is refreshed and marked only when
// something did.
void OnReset(HWND page, PageContext* ctx) {
  auto defaults = std::make_unique<dc::PrivateDevMode>();
  dc::DefaultPrivateDevMode(ctx->hPrinter, defaults.get());
  DEVMODEW pub{};
  dc::DefaultPublicDevMode(nullptr, &pub);
  dc::PrivateDevMode* r = ctx->privateDM;
  DEVMODEW* dm = ctx->publicDM;
  const DEVMODEW before = *dm;
  // The record before the reset, given to ReconcileSettings as the previous private state.
  const auto previous = std::make_unique<dc::PrivateDevMode>(*r);
  bool changed = dm->dmCopies != pub.dmCopies || dm->dmDuplex != pub.dmDuplex || dm->dmOrientation != pub.dmOrientation;
  dm->dmCopies = pub.dmCopies;
  dm->dmDuplex = pub.dmDuplex;
  dm->dmOrientation = pub.dmOrientation;
  auto take = [&](auto& field, const auto& value) {
    if (std::memcmp(&field, &value, sizeof field) != 0) changed = true;
    field = value;
  };
  take(r->ColorMode, defaults->ColorMode);
  take(r->UseBack, defaults->UseBack);
  take(r->Rotate, defaults->Rotate);
  take(r->CardType, defaults->CardType);
  take(r->Ribbon, defaults->Ribbon);
  take(r->RibbonMode, defaults->RibbonMode);
  take(r->AutoRbCheck, defaults->AutoRbCheck);
  take(r->SpcPrnSide, defaults->SpcPrnSide);
  take(r->Unit, defaults->Unit);
  take(r->LockOrientation, defaults->LockOrientation);
  // The sides' panel switches follow the ribbon and the split as on any
  // change of them, for both sides: a split's black-only back would
  // otherwise stay when two-sided printing is chosen again.
  if (r->Ribbon != previous->Ribbon || r->RibbonMode != previous->RibbonMode) {
    // Both records are marked as two-sided so the reconcile covers both sides' panels. `copy` is
    // taken after the defaults were written, so it already holds them.
    DEVMODEW twoSided = *dm, previousTwoSided = before;
    twoSided.dmDuplex = previousTwoSided.dmDuplex = DMDUP_VERTICAL;
    dc::PrivateDevMode& copy = FreshCopy(ctx);
    dc::ReconcileSettings(&twoSided, &previousTwoSided, &copy, previous.get());
    *r = copy;
  }
  // Runs even when nothing changed, so a restored auto-detect flag queries the printer again.
  InitRibbonControls(page, ctx);
  if (changed) {
    RefreshCardPage(page, ctx);
    MarkChanged(page);
  }
}

// Refreshing the page re-runs InitRibbonControls, so turning auto-detect on queries the printer at
// once. The page is marked changed even when the stored flag already matched.
void OnAutoCheck(HWND page, PageContext* ctx) {
  const INT state = Checked(page, kAutoCheck) ? 1 : 0;
  if (state != GetInt(ctx, "AutoRbCheck")) SetPrivateField(ctx, "AutoRbCheck", &state, sizeof state);
  RefreshCardPage(page, ctx);
  MarkChanged(page);
}

void OnCommand(HWND page, PageContext* ctx, int id, WORD code) {
  switch (id) {
    case kVersion:
      // The unit, card size and version dialogs return focus to the button that opened them.
      RunLibraryDialog(page, 1151, DriverVersionDialog, LPARAM(ctx));
      SetFocus(GetDlgItem(page, id));
      break;
    case kUnitButton: {
      PageDialogRecord record{0, ctx};
      const INT_PTR result = RunLibraryDialog(page, 1131, UnitSettingDialog, LPARAM(&record));
      SetFocus(GetDlgItem(page, id));
      // A new unit changes the text of the card size fields, so the list is refilled, which
      // redraws the size.
      if (result != 0) {
        FillCardSizeList(page, ctx);
        MarkChanged(page);
      }
      break;
    }
    case kCreate:
    case kEdit: {
      PageDialogRecord record{BYTE(id == kCreate ? 1 : 2), ctx};
      const INT_PTR result = RunLibraryDialog(page, 1182, CardSizeDialog, LPARAM(&record));
      SetFocus(GetDlgItem(page, id));
      // After Create, or after an Edit whose returned change mask has bit 4 set, the list is
      // refilled and the result applied at once.
      if (result != 0 && (id == kCreate || (record.changed & 4))) {
        FillCardSizeList(page, ctx);
        ApplyNow(page);
        MarkChanged(page);
      }
      break;
    }
    case kReset: OnReset(page, ctx); break;
    case kDelete: OnDelete(page, ctx); break;
    case kCardList:
      if (code == CBN_SELCHANGE) OnCardSelected(page, ctx);
      break;
    case kThickness:
      if (code == CBN_SELCHANGE) {
        const LRESULT sel = SendDlgItemMessageW(page, kThickness, CB_GETCURSEL, 0, 0);
        // The item index is stored directly as CardType (see InitThickness).
        if (sel != CB_ERR && sel != GetShort(ctx, "CardType")) {
          SetShort(ctx, "CardType", SHORT(sel));
          MarkChanged(page);
        }
      }
      break;
    case kRibbonList:
      if (code == CBN_SELCHANGE) OnRibbon(page, ctx);
      break;
    case kColorOrder:
      if (code == CBN_SELCHANGE) {
        ctx->privateDM->ColorOrder = SHORT(SendDlgItemMessageW(page, kColorOrder, CB_GETCURSEL, 0, 0));
        MarkChanged(page);
      }
      break;
    case kSplitPanels: OnSplit(page, ctx); break;
    case kAutoCheck: OnAutoCheck(page, ctx); break;
    case kSimplex: OnSide(page, ctx, false); break;
    case kDuplex: OnSide(page, ctx, true); break;
    case kPrintBack: OnPrintBack(page, ctx); break;
    case kBackFront: OnBackOnFront(page, ctx); break;
    case kPortrait: OnOrientation(page, ctx, 1); break;
    case kLandscape: OnOrientation(page, ctx, 2); break;
    case kLockOrient: {
      dc::PrivateDevMode* r = ctx->privateDM;
      // Locking records the current orientation as the locked value; unlocking keeps that value
      // but clears the switch.
      if (Checked(page, kLockOrient) && r->LockOrientation == 0) {
        r->LockOrientation = 1;
        r->LockedOrientation = Public(ctx, DM_ORIENTATION, 1);
        MarkChanged(page);
      } else if (!Checked(page, kLockOrient) && r->LockOrientation == 1) {
        r->LockOrientation = 0;
        MarkChanged(page);
      }
      break;
    }
    case kLockSide: {
      dc::PrivateDevMode* r = ctx->privateDM;
      const INT state = Checked(page, kLockSide) ? 1 : 0;
      // The lock print side box changes the record without marking the page changed.
      if (state != r->LockPrintSide) {
        r->LockPrintSide = state;
        if (state) r->LockedDuplex = Public(ctx, DM_DUPLEX, 1);
      }
      break;
    }
    case kFrontRotate:
    case kBackRotate: OnRotateBox(page, ctx, id); break;
    case kCopies: OnCopies(page, ctx, code); break;
    default: break;
  }
}

// Picks the sample picture's resource id. One side uses the printed side, rotation 1 or 3, and
// orientation. Two-sided uses kTwoSided with a row for Rotate and a column of 2 when back-on-front
// is set, plus 1 for portrait. For example, Rotate 2 with UseBack 3 in landscape reads [2][2].
// Values out of range give 0, and nothing is drawn.
WORD SampleBitmap(PageContext* ctx) {
  const SHORT u = GetShort(ctx, "UseBack");
  const SHORT rotate = GetShort(ctx, "Rotate");
  const bool landscape = Public(ctx, DM_ORIENTATION, 1) == 2;
  if (Public(ctx, DM_DUPLEX, 1) == 1) {
    const bool back = u == 1 || u == 3, r13 = rotate == 1 || rotate == 3;
    if (back) return r13 ? (landscape ? 1122 : 1127) : (landscape ? 1121 : 1128);
    return r13 ? (landscape ? 1120 : 1126) : (landscape ? 1119 : 1124);
  }
  if (u < 0 || u > 3 || rotate < 0 || rotate > 4) return 0;
  static constexpr WORD kTwoSided[5][4] = {{1191, 1192, 1201, 1208},
                                           {1194, 1198, 1202, 1208},
                                           {1196, 1192, 1204, 1206},
                                           {1195, 1197, 1203, 1205},
                                           {1191, 1199, 1201, 1207}};
  return kTwoSided[rotate][(u >= 2 ? 2 : 0) + (landscape ? 0 : 1)];
}

// Each timer fires once because it is killed first. Ids 1, 2 and 3 are the query outcomes set in
// InitRibbonControls, and any other id shows nothing.
void OnTimer(HWND page, PageContext* ctx, UINT_PTR id) {
  KillTimer(page, id);
  const WCHAR* text = id == 1   ? u"Current port have no printer online."
                      : id == 2 ? u"Ribbon type synchronized fail."
                      : id == 3 ? u"Ribbon type synchronized successful. "
                                : nullptr;
  if (text) MessageBoxW(page, text, ctx->publicDM->dmDeviceName, MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
}

// Runs on every WM_SHOWWINDOW. Without permission, the listed controls are disabled. Back rotation
// stays available only when duplex is above 1, and the version button always stays enabled.
void ApplyPermissionRule(HWND page, PageContext* ctx) {
  if (!ctx->noPermission) return;
  static constexpr int kDisabled[] = {1166, 1041, 1165, 1010, 1011, 101,  107,  108,  1411, 1409, 102,  109, 110,
                                      1412, 1413, 103,  111,  105,  106,  1462, 1043, 1012, 1458, 1459, 1457};
  for (int id : kDisabled) Enable(page, id, false);
  Enable(page, kBackRotate, Public(ctx, DM_DUPLEX, 1) > 1);
  Enable(page, kVersion, true);
}

}  // namespace

// Gives nullptr for codes outside the table, which RibbonItem turns into item 0.
const WCHAR* RibbonName(INT code) { return code >= 0 && code < kRibbonCount ? kRibbonNames[code] : nullptr; }

INT_PTR CardRibbonPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // WM_INITDIALOG returns TRUE even when the context is unusable, but the controls are only
    // initialised when both records exist.
    if (PageContext* ctx = KeepPageContext(page, lParam); ctx && ctx->privateDM && ctx->publicDM) OnInit(page, ctx);
    return TRUE;
  }
  PageContext* ctx = PageContextOf(page);
  if (!ctx || !ctx->privateDM || !ctx->publicDM) return FALSE;
  switch (message) {
    case WM_COMMAND: OnCommand(page, ctx, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      // Up-down steps are handled before the sheet notifications. Returning TRUE without setting a
      // message result leaves the control's own position change allowed.
      if (header->code == UDN_DELTAPOS && header->idFrom == kCopiesUpDown) {
        OnCopiesStep(page, ctx, reinterpret_cast<const NMUPDOWN*>(lParam));
        return TRUE;
      }
      switch (header->code) {
        case PSN_HELP: ShowDriverHelp(page); return TRUE;
        case PSN_APPLY: {
          // optionSyncOff is 0 only while ApplySettings runs and is set back to 1 afterwards.
          ctx->optionSyncOff = 0;
          const INT_PTR result = ApplySettings(page, ctx);
          ctx->optionSyncOff = 1;
          SetFocus(page);
          return result;
        }
        case PSN_SETACTIVE:
          // Marks this as page 1 of the sheet. A message result of 0 accepts the activation.
          ctx->pageNumber = 1;
          SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
          return TRUE;
        default: return FALSE;
      }
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != kCardSample) return FALSE;
      if (const WORD id = SampleBitmap(ctx)) DrawLibraryBitmapCentred(item->hDC, Module().resources, id, item->rcItem);
      return TRUE;
    }
    case WM_TIMER: OnTimer(page, ctx, wParam); return TRUE;
    // Returning FALSE lets default processing still show or hide the page.
    case WM_SHOWWINDOW: ApplyPermissionRule(page, ctx); return FALSE;
    default: return FALSE;
  }
}

}  // namespace ui
