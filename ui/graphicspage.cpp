#include "ui/graphicspage.h"

#include <memory>

#include "drivercommon/settings.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/prsht.h"
#include "ui/graphicsdraw.h"
#include "ui/module.h"
#include "ui/unitdialog.h"

namespace ui {

namespace {

enum : int {
  kUnitButton = 105, kReset = 106, kBrightnessValue = 1057, kBrightnessBar = 1061, kBlackOn = 1066, kBlackOff = 1067,
  kWatermarkOn = 1068, kWatermarkOff = 1069, kContrastBar = 1271, kContrastValue = 1272, kChromaBar = 1314,
  kChromaValue = 1315, kSharpnessBar = 1318, kSharpnessValue = 1319, kBefore = 1410, kAfter = 1411,
  kBlackSetting = 1414, kWatermarkSetting = 1415, kProtectedSetting = 1416, kGammaSetting = 1417, kColorStyle = 1463,
  kTwiceTransfer = 1521, kScreenType = 1522, kScreenLabel = 1525,
};
// Trackbar messages the dialog model does not act on.
constexpr UINT kTbmSetTicFreq = WM_USER + 20, kTbmSetPageSize = WM_USER + 21;

struct Text {
  int id;
  const WCHAR* text;
};
constexpr Text kTexts[] = {
    {1303, u"Color settings"}, {1310, u"Color Style(&S):"}, {1308, u"Brightness:"}, {1309, u"Contrast:"},
    {1312, u"Chroma:"}, {1317, u"Sharpness:"}, {1358, u"Before setting change(Sample)"},
    {1311, u"After setting change(Sample)"}, {1304, u"Black settings"}, {kBlackOn, u"Be used(&O)"},
    {kBlackOff, u"Not be used(&F)"}, {kBlackSetting, u"Setting(&D)"}, {1305, u"Watermarks Setting"},
    {kWatermarkOn, u"Be used"}, {kWatermarkOff, u"Not be used"}, {kWatermarkSetting, u"Setting"},
    {kUnitButton, u"Unit Setting(&U)"}, {kReset, u"Reset(&R)"}, {1523, u"Twice Transfer Print Setting"},
    {1306, u"Protected Area Setting"}, {kProtectedSetting, u"Setting"}, {1307, u"Gamma Adjust"},
    {kGammaSetting, u"Setting"},
};
constexpr const WCHAR* kStyles[] = {u"Colourful", u"Normal", u"User Defined"};
constexpr const WCHAR* kTwiceTransferItems[] = {u"Disable", u"Blank - Content", u"Content - Blank"};
constexpr const WCHAR* kScreenItems[] = {u"直线120LPI", u"直线150LPI", u"椭圆170LPI"};

// The controls the page enables when active, refined by the rules after.
constexpr int kActiveControls[] = {1304, kBlackOn, kBlackOff, kBlackSetting, kUnitButton, kReset, 1303, 1358, 1311,
                                   kColorStyle, 1310, kTwiceTransfer, 1523, 1306, kProtectedSetting, 1307,
                                   kGammaSetting};
constexpr int kWatermarkControls[] = {kWatermarkOn, kWatermarkOff, kWatermarkSetting, 1305};
// The colour adjustment: labels, bars, values and range labels.
constexpr int kAdjustControls[] = {1308, kBrightnessBar, 1291, 1292, 1309, kContrastBar, 1293, 1294, 1312,
                                   kChromaBar, 1313, 1316, 1317, kSharpnessBar, kSharpnessValue, 1320, 1321};
// Disabled when the sheet was opened without the right to change settings.
constexpr int kLockedControls[] = {1308, kBrightnessBar, 1309, kContrastBar, 1312, kChromaBar, kBlackOn, kBlackOff,
                                   kWatermarkOn, kWatermarkOff, kWatermarkSetting, kUnitButton, kReset};

// One colour adjustment: its bar, value text, range and field.
struct Adjustment {
  int bar;
  int value;
  int low, high, step;
  SHORT fm::SideSettings::*field;
  SHORT fm::StylePreset::*preset;
};
constexpr Adjustment kAdjustments[] = {
    {kBrightnessBar, kBrightnessValue, -100, 100, 10, &fm::SideSettings::Brightness, &fm::StylePreset::Brightness},
    {kContrastBar, kContrastValue, -100, 100, 10, &fm::SideSettings::Contrast, &fm::StylePreset::Contrast},
    {kChromaBar, kChromaValue, -100, 100, 10, &fm::SideSettings::Chroma, &fm::StylePreset::Chroma},
    {kSharpnessBar, kSharpnessValue, 0, 10, 1, &fm::SideSettings::Sharpness, &fm::StylePreset::Sharpness},
};

PageContext* ContextOf(HWND page) { return reinterpret_cast<PageContext*>(GetWindowLongPtrW(page, DWLP_USER)); }
void MarkChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
void InvalidateAfter(HWND page) { InvalidateRect(GetDlgItem(page, kAfter), nullptr, FALSE); }

SHORT Duplex(PageContext* ctx) {
  SHORT duplex = DMDUP_SIMPLEX;
  GetPublicField(ctx, DM_DUPLEX, &duplex);
  return duplex;
}
// Active: two-sided, or the page shows the front block.
bool IsActive(PageContext* ctx, const SideAccess& side) { return Duplex(ctx) != DMDUP_SIMPLEX || side.index == 0; }
SHORT Ribbon(PageContext* ctx) {
  SHORT ribbon = 0;
  GetPrivateField(ctx, "Ribbon", &ribbon, sizeof ribbon);
  return ribbon;
}

void WriteBack(PageContext* ctx, const SideAccess& side) {
  if (SUCCEEDED(side.readResult)) WriteSideBlock(ctx, side);
}

void ApplyEnabling(HWND page, PageContext* ctx, const fm::SideSettings& b, bool active) {
  for (int id : kActiveControls) Enable(page, id, active);
  const bool layers = active && dc::RibbonLayerSlot(Ribbon(ctx)) != -1;
  for (int id : kWatermarkControls) Enable(page, id, layers);
  const bool black = active && b.ColorPanelOn && b.BlackPanelOn;
  Enable(page, kBlackOn, black);
  Enable(page, kBlackOff, black);
  Enable(page, kBlackSetting, active && b.BlackPanelOn && b.UseBlackRibbon != 0);
  for (int id : kAdjustControls) Enable(page, id, active && b.ColorStyle == 2);
}

template <INT pageNumber>
void Refresh(HWND page, PageContext* ctx) {
  SideAccess side = ReadSideBlock(ctx, pageNumber);
  const fm::SideSettings& b = side.Block();
  SendDlgItemMessageW(page, kColorStyle, CB_SETCURSEL, WPARAM(b.ColorStyle), 0);
  for (const Adjustment& a : kAdjustments) {
    SetDlgItemInt(page, a.value, UINT(INT(b.*a.field)), TRUE);
    SendDlgItemMessageW(page, a.bar, TBM_SETPOS, TRUE, LPARAM(b.*a.field));
  }
  InvalidateAfter(page);
  CheckDlgButton(page, b.UseBlackRibbon ? kBlackOn : kBlackOff, BST_CHECKED);
  CheckDlgButton(page, b.UseBlackRibbon ? kBlackOff : kBlackOn, BST_UNCHECKED);
  CheckDlgButton(page, b.UseWatermark ? kWatermarkOn : kWatermarkOff, BST_CHECKED);
  CheckDlgButton(page, b.UseWatermark ? kWatermarkOff : kWatermarkOn, BST_UNCHECKED);
  SendDlgItemMessageW(page, kTwiceTransfer, CB_SETCURSEL, WPARAM(b.TwiceTransfer), 0);
  SendDlgItemMessageW(page, kScreenType, CB_SETCURSEL, WPARAM(b.ScreenType), 0);
  ApplyEnabling(page, ctx, b, IsActive(ctx, side));
}

void FillList(HWND page, int id, const WCHAR* const (&items)[3]) {
  SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < 3; ++i) SendDlgItemMessageW(page, id, CB_INSERTSTRING, WPARAM(i), LPARAM(items[i]));
}

// Both pictures 190 x 160: the before picture keeps its corner, the after
// picture sits 10 pixels right of it.
void SizePreviews(HWND page) {
  RECT pageRect{}, before{};
  GetWindowRect(page, &pageRect);
  GetWindowRect(GetDlgItem(page, kBefore), &before);
  const int x = before.left - pageRect.left, y = before.top - pageRect.top;
  MoveWindow(GetDlgItem(page, kBefore), x, y, 190, 160, TRUE);
  MoveWindow(GetDlgItem(page, kAfter), x + 190 + 10, y, 190, 160, TRUE);
}

template <INT pageNumber>
void OnInit(HWND page, PageContext* ctx) {
  ctx->pageNumber = pageNumber;
  for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, t.text);
  ShowWindow(GetDlgItem(page, kScreenLabel), SW_HIDE);
  ShowWindow(GetDlgItem(page, kScreenType), SW_HIDE);
  for (const Adjustment& a : kAdjustments) {
    SendDlgItemMessageW(page, a.bar, TBM_SETRANGE, TRUE, LPARAM(MAKELONG(WORD(a.low), WORD(a.high))));
    SendDlgItemMessageW(page, a.bar, kTbmSetTicFreq, WPARAM(a.step), 0);
    SendDlgItemMessageW(page, a.bar, kTbmSetPageSize, 0, LPARAM(a.step));
  }
  SendDlgItemMessageW(page, kColorStyle, CB_RESETCONTENT, 0, 0);
  for (const WCHAR* style : kStyles) SendDlgItemMessageW(page, kColorStyle, CB_ADDSTRING, 0, LPARAM(style));
  WriteSampleFile(kColourSample, u"vrncolor.bmp");
  WriteSampleFile(kGreySample, u"vrngray.bmp");
  FillList(page, kTwiceTransfer, kTwiceTransferItems);
  FillList(page, kScreenType, kScreenItems);
  Refresh<pageNumber>(page, ctx);
  SizePreviews(page);
}

// The reset: the default block of the same position over the shown block,
// then the panel flags made to fit the ribbon again.
void ResetBlock(PageContext* ctx, INT index) {
  if (!ctx->privateDM) return;
  auto defaults = std::make_unique<dc::PrivateDevMode>();
  dc::DefaultPrivateDevMode(ctx->hPrinter, defaults.get());
  ctx->privateDM->Graphic[index] = defaults->Graphic[index];
  dc::ReconcileSettings(ctx->publicDM, ctx->publicDM, ctx->privateDM, ctx->privateDM);
}

// Whether a dialog's result marks the sheet changed: "Graphics" also asks
// for the dialog's changed flag.
template <INT pageNumber>
bool DialogChanged(INT_PTR result, const PageDialogRecord& record) {
  return result != 0 && (pageNumber != 2 || record.changed != 0);
}

template <INT pageNumber>
void OnCommand(HWND page, PageContext* ctx, int id, WORD code) {
  SideAccess side = ReadSideBlock(ctx, pageNumber);
  fm::SideSettings& b = side.Block();
  PageDialogRecord record{0, ctx};
  switch (id) {
    case kUnitButton: {
      const INT_PTR result = RunLibraryDialog(page, 1131, UnitSettingDialog, LPARAM(&record));
      if (result != 0) MarkChanged(page);
      SetFocus(GetDlgItem(page, id));
      break;
    }
    case kReset:
      ResetBlock(ctx, side.index);
      Refresh<pageNumber>(page, ctx);
      MarkChanged(page);
      break;
    case kBlackOn:
    case kBlackOff:
    case kWatermarkOn:
    case kWatermarkOff: {
      const bool on = id == kBlackOn || id == kWatermarkOn;
      const bool black = id == kBlackOn || id == kBlackOff;
      const DWORD current = black ? DWORD(b.UseBlackRibbon) : b.UseWatermark;
      if (current == (on ? 1u : 0u) || !Checked(page, id)) break;
      if (black) b.UseBlackRibbon = on ? 1 : 0;
      else b.UseWatermark = on ? 1 : 0;
      ApplyEnabling(page, ctx, b, IsActive(ctx, side));
      MarkChanged(page);
      WriteBack(ctx, side);
      break;
    }
    case kBlackSetting: {
      WriteBack(ctx, side);
      if (RunLibraryDialog(page, 1132, BlackSettingDialog, LPARAM(&record)) != 0) MarkChanged(page);
      SetFocus(GetDlgItem(page, id));
      break;
    }
    case kWatermarkSetting: {
      WriteBack(ctx, side);
      if (DialogChanged<pageNumber>(WatermarkSheet(&record, page), record)) MarkChanged(page);
      break;
    }
    case kProtectedSetting: {
      WriteBack(ctx, side);
      if (DialogChanged<pageNumber>(RunLibraryDialog(page, 1184, ProtectedAreaDialog, LPARAM(&record)), record))
        MarkChanged(page);
      break;
    }
    case kGammaSetting: {
      WriteBack(ctx, side);
      if (DialogChanged<pageNumber>(RunLibraryDialog(page, 1254, GammaAdjustDialog, LPARAM(&record)), record)) {
        Refresh<pageNumber>(page, ctx);
        MarkChanged(page);
      }
      break;
    }
    case kColorStyle: {
      if (code != CBN_SELCHANGE) break;
      const LRESULT style = SendDlgItemMessageW(page, kColorStyle, CB_GETCURSEL, 0, 0);
      if (style < 0 || style > 2) break;
      b.ColorStyle = SHORT(style);
      const fm::StylePreset& preset = b.StylePresets[style];
      for (const Adjustment& a : kAdjustments) b.*a.field = preset.*a.preset;
      WriteBack(ctx, side);
      Refresh<pageNumber>(page, ctx);
      MarkChanged(page);
      break;
    }
    case kTwiceTransfer:
    case kScreenType: {
      if (code != CBN_SELCHANGE) break;
      const SHORT selection = SHORT(SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0));
      (id == kTwiceTransfer ? b.TwiceTransfer : b.ScreenType) = selection;
      WriteBack(ctx, side);
      Refresh<pageNumber>(page, ctx);
      MarkChanged(page);
      break;
    }
    default: break;
  }
}

template <INT pageNumber>
void OnTrackbar(HWND page, PageContext* ctx, HWND bar) {
  const int id = GetDlgCtrlID(bar);
  for (const Adjustment& a : kAdjustments) {
    if (a.bar != id) continue;
    SideAccess side = ReadSideBlock(ctx, pageNumber);
    fm::SideSettings& b = side.Block();
    const SHORT position = SHORT(SendMessageW(bar, TBM_GETPOS, 0, 0));
    if (position != b.*a.field) {
      b.*a.field = position;
      b.StylePresets[2].*a.preset = position;
      SetDlgItemInt(page, a.value, UINT(INT(position)), TRUE);
    }
    WriteBack(ctx, side);
    InvalidateAfter(page);
    MarkChanged(page);
    return;
  }
}

template <INT pageNumber>
void OnDrawItem(PageContext* ctx, HWND page, const DRAWITEMSTRUCT* item) {
  SideAccess side = ReadSideBlock(ctx, pageNumber);
  const bool grey = !IsActive(ctx, side);
  if (item->CtlID == kBefore) {
    DrawBeforePicture(item, grey ? kGreySample : kColourSample);
  } else if (item->CtlID == kAfter) {
    DrawAfterPicture(page, item, AdjustmentOf(side.Block()), grey ? 2 : 1, GammaOf(side.Block()));
  }
}

void ApplyPermissionRule(HWND page, PageContext* ctx) {
  if (!ctx->noPermission) return;
  for (int id : kLockedControls) Enable(page, id, false);
  Enable(page, kBlackSetting, true);
}

}  // namespace

PreviewAdjustment AdjustmentOf(const fm::SideSettings& block) {
  return {block.Brightness, block.Contrast, block.Chroma, block.Sharpness};
}

PreviewGamma GammaOf(const fm::SideSettings& block) {
  if (block.GammaMode == 1) return {block.GammaR, block.GammaG, block.GammaB};
  if (block.GammaMode == 2) return {block.GammaRGB, block.GammaRGB, block.GammaRGB};
  return {0, 0, 0};
}

template <INT pageNumber>
INT_PTR GraphicsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    SetWindowLongPtrW(page, DWLP_USER, sheetPage ? sheetPage->lParam : 0);
    if (PageContext* ctx = ContextOf(page)) OnInit<pageNumber>(page, ctx);
    return TRUE;
  }
  PageContext* ctx = ContextOf(page);
  if (!ctx) return FALSE;
  switch (message) {
    case WM_COMMAND: OnCommand<pageNumber>(page, ctx, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_HSCROLL:
      if (lParam) OnTrackbar<pageNumber>(page, ctx, reinterpret_cast<HWND>(lParam));
      return TRUE;
    case WM_DRAWITEM:
      if (!lParam) return FALSE;
      OnDrawItem<pageNumber>(ctx, page, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      switch (header->code) {
        case PSN_SETACTIVE:
          if (ctx->pageNumber != pageNumber) {
            ctx->pageNumber = pageNumber;
            Refresh<pageNumber>(page, ctx);
          }
          // The refresh enables controls again: the rule goes after it.
          ApplyPermissionRule(page, ctx);
          SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
          return TRUE;
        case PSN_APPLY: return ApplySettings(page, ctx);
        case PSN_HELP: ShowDriverHelp(page); return TRUE;
        default: return FALSE;
      }
    }
    case WM_SHOWWINDOW: ApplyPermissionRule(page, ctx); return FALSE;
    default: return FALSE;
  }
}

template INT_PTR GraphicsPage<2>(HWND, UINT, WPARAM, LPARAM);
template INT_PTR GraphicsPage<3>(HWND, UINT, WPARAM, LPARAM);

}  // namespace ui
