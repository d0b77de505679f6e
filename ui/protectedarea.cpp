/*
 * Runs the modal dialog that sets one card side's print protection and paints its preview. The
 * protection is either the whole side printing or one blocked area, which can be a preset or a
 * user bitmap. On WM_INITDIALOG the PageDialogRecord from lParam goes into DWLP_USER, and a
 * per-thread working copy of the private record is begun. Each control change edits that copy and
 * repaints the owner-drawn preview, which also reads the copy. OK copies the three protection
 * fields into the live record's side block, but only when they differ. Cancel, OK and WM_DESTROY
 * each drop the working copy.
 */
#include "ui/protectedarea.h"

#include <cstring>
#include <string>

#include "drivercommon/settings.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "ui/pictures.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

// The dialog's working copy, one per thread that has it open.
WorkingCopyMap<dc::PrivateDevMode>& Copies() {
  // One map shared by all threads, built on first use; it is keyed by thread id, so two threads
  // with the dialog open never see each other's edits.
  static WorkingCopyMap<dc::PrivateDevMode> map;
  return map;
}

PageDialogRecord* RecordOf(HWND dialog) {
  return reinterpret_cast<PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
// Only the index is used, 0 or 1 by SideBlockIndex for the context's last activated page; the
// Graphic blocks ReadSideBlock also reads are discarded.
INT SideOf(PageContext* ctx) { return ReadSideBlock(ctx, ctx->pageNumber).index; }

// The side of the working copy, taken from the live record when missing.
fm::SideSettings& WorkingSide(PageContext* ctx) {
  // When the copy is missing, for example after End, a new one is begun from the live record.
  // Callers therefore always get a side, but edits made before then are gone.
  dc::PrivateDevMode* copy = Copies().Current();
  if (!copy) copy = &Copies().Begin(*ctx->privateDM);
  return copy->Graphic[SideOf(ctx)];
}

void Redraw(HWND dialog) { InvalidateRect(GetDlgItem(dialog, kProtectPreview), nullptr, TRUE); }

// The user-area controls: shown for blocking over "User Defined"; Clear
// only with a path.
void ShowUserArea(HWND dialog, const fm::SideSettings& side) {
  // Area 3 is the fourth combo entry, "User Defined"; any nonzero mode counts as blocking here.
  const bool user = side.ProtectMode != 0 && side.ProtectArea == 3;
  for (int id : {int(kProtectPath), int(kProtectBrowse), int(kProtectClear)})
    ShowWindow(GetDlgItem(dialog, id), user ? SW_SHOW : SW_HIDE);
  // Clear is enabled whenever a path is stored, even while the controls are hidden.
  EnableWindow(GetDlgItem(dialog, kProtectClear), side.ProtectBitmapPath[0] ? TRUE : FALSE);
}

void OnInit(HWND dialog, PageContext* ctx) {
  // Begin overwrites any copy this thread still had, so each opening starts from the live record.
  dc::PrivateDevMode& copy = Copies().Begin(*ctx->privateDM);
  const fm::SideSettings& side = copy.Graphic[SideOf(ctx)];
  ShowUserArea(dialog, side);
  std::u16string title(plat::ViewOf(ctx->printerName, 260));
  title += u"_Protected Area Setting";
  SetWindowTextW(dialog, title.c_str());
  struct Text {
    int id;
    const WCHAR* text;
  };
  static constexpr Text kTexts[] = {
      {kProtectEntireSide, u"Print entire side of card."},
      {kProtectBlockArea, u"Block printing over this area:"},
      {kProtectBrowse, u"Browse"},
      {kProtectClear, u"Clear"},
      {1497, u"Output"},
      {kProtectOk, u"OK"},
      {kProtectCancel, u"Cancel"},
  };
  for (const Text& t : kTexts) SetDlgItemTextW(dialog, t.id, t.text);
  // Emptied first so a repeated init does not add the entries twice; their order gives the area
  // indices 0..3 that DrawProtectPicture switches on.
  SendDlgItemMessageW(dialog, kProtectArea, CB_RESETCONTENT, 0, 0);
  static constexpr const WCHAR* kAreas[] = {u"ISO Magnetic Stripe", u"ISO 7816 IC Card", u"ISO 7816 IC Card 180°",
                                            u"User Defined"};
  for (const WCHAR* area : kAreas) SendDlgItemMessageW(dialog, kProtectArea, CB_ADDSTRING, 0, LPARAM(area));
  CheckRadioButton(dialog, kProtectEntireSide, kProtectBlockArea,
                   side.ProtectMode != 0 ? kProtectBlockArea : kProtectEntireSide);
  // The stored area is used directly as the combo index.
  SendDlgItemMessageW(dialog, kProtectArea, CB_SETCURSEL, WPARAM(side.ProtectArea), 0);
  SetDlgItemTextW(dialog, kProtectPath, side.ProtectBitmapPath);
  Redraw(dialog);
}

bool SamePath(const WCHAR (&a)[260], const WCHAR (&b)[260]) { return plat::ViewOf(a) == plat::ViewOf(b); }

// The working copy is dropped before EndDialog; `result` becomes the dialog's return value and
// `changed` tells the graphics page whether to store anything.
void End(HWND dialog, PageDialogRecord* record, BYTE changed, INT_PTR result) {
  Copies().End();
  record->changed = changed;
  EndDialog(dialog, result);
}

void OnOk(HWND dialog, PageDialogRecord* record) {
  PageContext* ctx = record->ctx;
  const fm::SideSettings& edited = WorkingSide(ctx);
  fm::SideSettings& live = ctx->privateDM->Graphic[SideOf(ctx)];
  // Unchanged settings end the dialog as after OK, but with the changed byte 0.
  if (edited.ProtectMode == live.ProtectMode && edited.ProtectArea == live.ProtectArea &&
      SamePath(edited.ProtectBitmapPath, live.ProtectBitmapPath)) {
    End(dialog, record, 0, 1);
    return;
  }
  // Blocking over a user area that is no card bitmap, or one cut short (the
  // format library would protect nothing): the dialog stays open.
  if (edited.ProtectMode == 1 && edited.ProtectArea == 3 && !IsUsableCardBitmap(edited.ProtectBitmapPath)) return;
  // Only the three protection fields go back; the whole 260-character path buffer is copied,
  // including what follows its terminator.
  live.ProtectMode = edited.ProtectMode;
  live.ProtectArea = edited.ProtectArea;
  std::memcpy(live.ProtectBitmapPath, edited.ProtectBitmapPath, sizeof live.ProtectBitmapPath);
  End(dialog, record, 1, 1);
}

void OnCommand(HWND dialog, PageDialogRecord* record, int id, WORD code) {
  PageContext* ctx = record->ctx;
  switch (id) {
    case kProtectEntireSide:
    case kProtectBlockArea: {
      // Both radio buttons send BN_CLICKED; acting only for the one that ends up checked keeps the
      // mode from following a button being cleared.
      if (code != BN_CLICKED || IsDlgButtonChecked(dialog, id) != BST_CHECKED) break;
      fm::SideSettings& side = WorkingSide(ctx);
      side.ProtectMode = id == kProtectBlockArea ? 1 : 0;
      ShowUserArea(dialog, side);
      Redraw(dialog);
      break;
    }
    case kProtectArea: {
      if (code != CBN_SELCHANGE) break;
      const LRESULT index = SendDlgItemMessageW(dialog, kProtectArea, CB_GETCURSEL, 0, 0);
      // CB_ERR means no selection; the copy keeps its area.
      if (index == CB_ERR) break;
      fm::SideSettings& side = WorkingSide(ctx);
      // The combo's index 0..3 is stored as the area.
      side.ProtectArea = SHORT(index);
      ShowUserArea(dialog, side);
      Redraw(dialog);
      break;
    }
    case kProtectBrowse: {
      WCHAR chosen[260] = {};
      // When BrowseCardBitmap reports false, the copy and the path field stay as they were.
      if (!BrowseCardBitmap(dialog, ctx->printerName, chosen)) break;
      fm::SideSettings& side = WorkingSide(ctx);
      SetDlgItemTextW(dialog, kProtectPath, chosen);
      // `chosen` starts zeroed, so the copied buffer has no stale characters after the terminator.
      std::memcpy(side.ProtectBitmapPath, chosen, sizeof side.ProtectBitmapPath);
      Redraw(dialog);
      break;
    }
    case kProtectClear: {
      fm::SideSettings& side = WorkingSide(ctx);
      std::memset(side.ProtectBitmapPath, 0, sizeof side.ProtectBitmapPath);
      SetDlgItemTextW(dialog, kProtectPath, u"");
      Redraw(dialog);
      break;
    }
    case kProtectOk: OnOk(dialog, record); break;
    case kProtectCancel:
    // IDCANCEL also comes from Esc and the close box, so these end the dialog like Cancel.
    case IDCANCEL: End(dialog, record, 0, 0); break;
    default: break;
  }
}

}  // namespace

void DrawProtectPicture(HDC dc, const RECT& box, SHORT mode, SHORT area, const WCHAR* path) {
  if (mode == 0) {
    DrawResourceFitted(dc, box, kBlankCardPicture);
    return;
  }
  switch (area) {
    case 0: DrawResourceFitted(dc, box, kMagneticStripePicture); break;
    case 1: DrawResourceFitted(dc, box, kChipPicture); break;
    case 2: DrawResourceFitted(dc, box, kChipTurnedPicture); break;
    case 3:
      if (!DrawFileFitted(dc, box, path)) DrawResourceFitted(dc, box, kBlankCardPicture);
      break;
    // An area outside 0..3 also draws the blank card.
    default: DrawResourceFitted(dc, box, kBlankCardPicture); break;
  }
}

INT_PTR ProtectedAreaDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<PageDialogRecord*>(lParam);
    // Without a record, context or private record, DWLP_USER stays empty, so RecordOf returns
    // nullptr and every later message is left unhandled.
    if (!record || !record->ctx || !record->ctx->privateDM) return TRUE;
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    OnInit(dialog, record->ctx);
    return TRUE;
  }
  PageDialogRecord* record = RecordOf(dialog);
  if (!record) return FALSE;
  switch (message) {
    case WM_COMMAND: OnCommand(dialog, record, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // Only the preview control is drawn here; other owner-drawn items go to the default
      // handling.
      if (!item || item->CtlID != UINT(kProtectPreview)) return FALSE;
      PaintPreviewBackground(item->hDC, item->rcItem);
      // The preview shows the unsaved working values, not the live record.
      const fm::SideSettings& side = WorkingSide(record->ctx);
      DrawProtectPicture(item->hDC, item->rcItem, side.ProtectMode, side.ProtectArea, side.ProtectBitmapPath);
      return TRUE;
    }
    case WM_DESTROY:
      // Dropping the copy again after End is harmless, since erasing a missing key does nothing.
      Copies().End();
      // Clearing the stored record makes any message after destruction return FALSE.
      SetWindowLongPtrW(dialog, DWLP_USER, 0);
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace ui
