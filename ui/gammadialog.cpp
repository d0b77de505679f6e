// The "Gamma Adjust" dialog: edits the gamma of the side block the page
// shows, live in the sheet's settings, and restores the block on Cancel.
#include <cstring>

#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/prsht.h"
#include "ui/graphicsdraw.h"
#include "ui/graphicspage.h"

namespace ui {

namespace {

enum : int { kGroup = 1303, kMode = 1608, kBefore = 1410, kAfter = 1411 };
constexpr UINT kTbmSetTicFreq = WM_USER + 20, kTbmSetPageSize = WM_USER + 21;
constexpr UINT kCtlColorScrollBar = 0x0137;

struct Text {
  int id;
  const WCHAR* text;
};
constexpr Text kTexts[] = {
    {kGroup, u"Gamma Adjust"}, {1607, u"Adjust Mode:"}, {1609, u"Red Panel:"}, {1612, u"Green Panel:"},
    {1613, u"Blue Panel:"}, {1614, u"RGB Panel:"}, {1358, u"Before setting change(Sample)"},
    {1311, u"After setting change(Sample)"}, {IDOK, u"OK"}, {IDCANCEL, u"Cancel"},
};
constexpr const WCHAR* kModes[] = {u"Not Used", u"Independent", u"Linked"};

// One gamma value: its bar, value text and field.
struct Channel {
  int bar;
  int value;
  SHORT fm::SideSettings::*field;
};
constexpr Channel kChannels[] = {
    {1610, 1611, &fm::SideSettings::GammaR},
    {1617, 1618, &fm::SideSettings::GammaG},
    {1616, 1619, &fm::SideSettings::GammaB},
    {1615, 1620, &fm::SideSettings::GammaRGB},
};
// The red, green and blue controls with their range labels; the RGB ones.
constexpr int kChannelControls[] = {1609, 1610, 1611, 1612, 1613, 1616, 1617, 1618, 1619,
                                    1291, 1292, 1293, 1294, 1313, 1316};
constexpr int kLinkedControls[] = {1614, 1615, 1620, 1621, 1622};

PageDialogRecord* RecordOf(HWND dialog) {
  return reinterpret_cast<PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}
INT PageOf(const PageContext* ctx) { return ctx ? ctx->pageNumber : 2; }
void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
void InvalidateAfter(HWND dialog) { InvalidateRect(GetDlgItem(dialog, kAfter), nullptr, TRUE); }
void TellOwner(HWND dialog) { SendMessageW(GetParent(dialog), PSM_CHANGED, WPARAM(dialog), 0); }

void LoadValues(HWND dialog, const fm::SideSettings& b) {
  SendDlgItemMessageW(dialog, kMode, CB_SETCURSEL, WPARAM(b.GammaMode), 0);
  for (const Channel& c : kChannels) {
    SetDlgItemInt(dialog, c.value, UINT(INT(b.*c.field)), TRUE);
    SendDlgItemMessageW(dialog, c.bar, TBM_SETPOS, TRUE, LPARAM(b.*c.field));
  }
  InvalidateAfter(dialog);
}

void EnableByMode(HWND dialog, SHORT mode) {
  if (mode < 0 || mode > 2) return;
  for (int id : kChannelControls) Enable(dialog, id, mode == 1);
  for (int id : kLinkedControls) Enable(dialog, id, mode == 2);
}

void OnInit(HWND dialog, PageDialogRecord* record) {
  SetWindowLongPtrW(dialog, DWLP_USER, LPARAM(record));
  PageContext* ctx = record ? record->ctx : nullptr;
  SideAccess side = ReadSideBlock(ctx, PageOf(ctx));
  if (ctx) ctx->sideBackup = side.Block();
  for (const Channel& c : kChannels) {
    SendDlgItemMessageW(dialog, c.bar, TBM_SETRANGE, TRUE, LPARAM(MAKELONG(WORD(-100), WORD(100))));
    SendDlgItemMessageW(dialog, c.bar, kTbmSetTicFreq, 10, 0);
    SendDlgItemMessageW(dialog, c.bar, kTbmSetPageSize, 0, 10);
  }
  for (const WCHAR* mode : kModes) SendDlgItemMessageW(dialog, kMode, CB_ADDSTRING, 0, LPARAM(mode));
  WriteSampleFile(kColourSample, u"vrncolor.bmp");
  LoadValues(dialog, side.Block());
  EnableByMode(dialog, side.Block().GammaMode);
  SetWindowTextW(dialog, u"");
  for (const Text& t : kTexts) SetDlgItemTextW(dialog, t.id, t.text);
}

void OnMode(HWND dialog, PageContext* ctx) {
  SideAccess side = ReadSideBlock(ctx, PageOf(ctx));
  fm::SideSettings& b = side.Block();
  b.GammaMode = SHORT(SendDlgItemMessageW(dialog, kMode, CB_GETCURSEL, 0, 0));
  if (SUCCEEDED(side.readResult)) WriteSideBlock(ctx, side);
  LoadValues(dialog, b);
  EnableByMode(dialog, b.GammaMode);
  TellOwner(dialog);
}

void OnTrackbar(HWND dialog, PageContext* ctx, HWND bar) {
  const int id = GetDlgCtrlID(bar);
  for (const Channel& c : kChannels) {
    if (c.bar != id) continue;
    SideAccess side = ReadSideBlock(ctx, PageOf(ctx));
    fm::SideSettings& b = side.Block();
    const SHORT position = SHORT(SendMessageW(bar, TBM_GETPOS, 0, 0));
    if (position != b.*c.field) {
      b.*c.field = position;
      if (SUCCEEDED(side.readResult)) WriteSideBlock(ctx, side);
      SetDlgItemInt(dialog, c.value, UINT(INT(position)), TRUE);
    }
    InvalidateAfter(dialog);
    TellOwner(dialog);
    return;
  }
}

void OnDrawItem(HWND dialog, PageContext* ctx, const DRAWITEMSTRUCT* item) {
  if (item->CtlID == kBefore) {
    DrawBeforePicture(item, kColourSample);
  } else if (item->CtlID == kAfter) {
    SideAccess side = ReadSideBlock(ctx, PageOf(ctx));
    DrawAfterPicture(dialog, item, AdjustmentOf(side.Block()), 1, GammaOf(side.Block()));
  }
}

// OK: changed when the block differs from the backup in any byte. Cancel:
// the backup goes back over the block.
void OnClose(HWND dialog, PageDialogRecord* record, bool ok) {
  PageContext* ctx = record ? record->ctx : nullptr;
  if (ctx) {
    SideAccess side = ReadSideBlock(ctx, PageOf(ctx));
    if (ok) {
      record->changed = std::memcmp(&side.Block(), &ctx->sideBackup, sizeof ctx->sideBackup) != 0 ? 1 : 0;
    } else {
      record->changed = 0;
      side.Block() = ctx->sideBackup;
      if (SUCCEEDED(side.readResult)) WriteSideBlock(ctx, side);
    }
  }
  EndDialog(dialog, ok ? 1 : 0);
}

}  // namespace

INT_PTR GammaAdjustDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OnInit(dialog, reinterpret_cast<PageDialogRecord*>(lParam));
    return TRUE;
  }
  PageDialogRecord* record = RecordOf(dialog);
  PageContext* ctx = record ? record->ctx : nullptr;
  switch (message) {
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kMode:
          if (HIWORD(wParam) == CBN_SELCHANGE) OnMode(dialog, ctx);
          return TRUE;
        case IDOK: OnClose(dialog, record, true); return TRUE;
        case IDCANCEL: OnClose(dialog, record, false); return TRUE;
        default: return FALSE;
      }
    case WM_HSCROLL:
      if (lParam) OnTrackbar(dialog, ctx, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      if (!lParam) return FALSE;
      OnDrawItem(dialog, ctx, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_NOTIFY: return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case kCtlColorScrollBar:
    case WM_CTLCOLORSTATIC: return INT_PTR(GetStockObject(WHITE_BRUSH));
    default: return FALSE;
  }
}

}  // namespace ui
