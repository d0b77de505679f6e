/*
 * Runs the modal dialog that edits the black-conversion settings of one page side: the print mode,
 * the black print method, the object types, one conversion area, three excluded areas and three
 * black levels. WM_INITDIALOG loads the side block into a working copy, with Left and Width
 * multiplied by the resolution factor. It registers that copy in a shared state map and fills the
 * controls. Commands and trackbar moves change only that copy. OK validates every area edit,
 * converts shown units back to dots and writes the copy back to the side block, and WM_DESTROY
 * ends the state.
 */
#include "ui/blackdialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "drivercommon/publicsettings.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/msgbox.h"
#include "ui/cardpage.h"
#include "ui/cardsize.h"
#include "ui/halftonedialog.h"
#include "ui/module.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

// Control identifiers used with the Check, Enable and SetText helpers below.
enum : int {
  kColorMode = 1369, kMonoMode = 1444, kHalftone = 1375, kMethodLabel = 1456, kKOnly = 1453, kCmyAndK = 1469,
  kCmy = 1452, kText = 1062, kFigure = 1063, kMonoImage = 1064, kColorImage = 1065, kNoBlackLabel = 1454,
  kLevelLabel = 1475, kLevelNote = 1476,
};
// kUnitStrings is a base: Display adds the unit number 0 to 2 to it to load the unit name; the
// other two are the caption and text of the area warning.
constexpr UINT kUnitStrings = 115, kWarningCaption = 118, kWarningText = 124;
// Upper end of every black level: the trackbar range is 0 to 25 and OnLevelText caps typed values
// at it.
constexpr INT kMaxLevel = 25;
// Trackbar messages the dialog model does not act on.
constexpr UINT kSetTicFrequency = WM_USER + 20, kSetPageSize = WM_USER + 21;

// The controls of one area: four labels, edits and unit labels, the range
// labels of the conversion area and the switch of an excluded one.
struct AreaControls {
  int labels[4];
  int edits[4];
  int units[4];
  int ranges[4];
  int check;
};
// Only the conversion area has range labels; its check is 0 because it cannot be switched off.
constexpr AreaControls kConversion = {{1395, 1396, 1397, 1398}, {1069, 1070, 1071, 1072}, {1180, 1182, 1184, 1186},
                                      {1181, 1183, 1185, 1187}, 0};
// Excluded areas show no ranges of their own, so their range slots stay zero; each has a switch
// check box.
constexpr AreaControls kExcluded[3] = {
    {{1399, 1400, 1401, 1402}, {1073, 1074, 1075, 1076}, {1188, 1189, 1190, 1191}, {}, 1192},
    {{1403, 1404, 1405, 1406}, {1077, 1078, 1079, 1080}, {1193, 1194, 1195, 1196}, {}, 1197},
    {{1407, 1408, 1409, 1410}, {1081, 1082, 1083, 1084}, {1198, 1199, 1200, 1201}, {}, 1202},
};
// Access keys of the excluded areas' labels.
constexpr const char* kExcludedKeys[3] = {"WRET", "UOIP", "SFDG"};
// Order matches the Side enum and the four slots of every AreaControls array.
constexpr const char* kSideNames[4] = {"Left", "Top", "Width", "Height"};

// One black level: its label, track bar and edit, and its index in BlackLevel.
struct LevelControls {
  int label, trackbar, edit, index;
};
// The rows run in reverse of BlackLevel: the first row edits BlackLevel[2], the last
// BlackLevel[0].
constexpr LevelControls kLevels[3] = {{1471, 1464, 1465, 2}, {1472, 1466, 1467, 1}, {1473, 1468, 1470, 0}};

// Edit slots: the conversion area, then the three excluded ones, four each.
constexpr int kAreaCount = 4;
// Area 0 is the conversion area, and areas 1 to 3 map to NoBlackArea[0..2]; the index is not
// range-checked.
fm::Rect16& AreaOf(BlackWorkingCopy& c, int area) { return area == 0 ? c.BlackArea : c.NoBlackArea[area - 1]; }
const AreaControls& ControlsOf(int area) { return area == 0 ? kConversion : kExcluded[area - 1]; }

// The dialog's state: the working copy and what each area edit showed, so
// that an edit the user left alone keeps its exact dot value at OK.
struct BlackDialogState {
  BlackWorkingCopy copy;
  // Raw DM_ORIENTATION value; only portrait and landscape are shown or stored by the area code.
  INT orientation;
  INT dx, dy;  // dmPrintQuality and dmYResolution, usable
  // Exact text ShowArea put into each area edit, per area and side, bounded to 32 characters.
  WCHAR shownText[kAreaCount][4][32];
  // Dot value behind shownText, returned unchanged by EditDots when the edit text still matches.
  INT shownDots[kAreaCount][4];
};
// Begin is called in OnInit, Current in each message handler, End in WM_DESTROY.
WorkingCopyMap<BlackDialogState>& States() {
  static WorkingCopyMap<BlackDialogState> states;
  return states;
}

// Reads the record pointer that WM_INITDIALOG stored in DWLP_USER.
PageDialogRecord* RecordOf(HWND dialog) {
  return reinterpret_cast<PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

std::u16string ResourceString(UINT id) {
  // Zero-filled, so a failed LoadStringW yields an empty string.
  WCHAR text[256] = {};
  LoadStringW(static_cast<HINSTANCE>(Module().resources), id, text, 256);
  return text;
}

void SetText(HWND dialog, int id, const char* narrow) {
  SetDlgItemTextW(dialog, id, plat::Utf8ToUtf16(narrow).c_str());
}
void Enable(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }
void Check(HWND dialog, int id, bool on) { CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// r: Resolution / 600, at least 1.
INT ScaleOf(const PageContext* ctx) {
  const INT resolution = ctx && ctx->privateDM ? ctx->privateDM->Resolution : 600;
  // Resolutions below 1200 give 1; for example 1200 gives 2 and 2400 gives 4.
  return resolution >= 1200 ? resolution / 600 : 1;
}

// Thousandths of an inch or a millimetre that `dots` show.
INT Thousandths(INT dots, SHORT unit, INT dpi) {
  // Unit 1 converts to millimetres: 600 dots at 600 dpi give 1000 thousandths of an inch, and with
  // unit 1 they give 25400.
  const double per = unit == 1 ? double(dots) * 1000 / dpi * 25.4 : double(dots) * 1000 / dpi;
  // Adding 0.5 before truncation rounds halves up for non-negative values.
  return INT(per + 0.5);
}

// Thousandths as "%d.%03d", the sign before the whole number.
std::string Decimal(INT k) {
  char text[32];
  // Widening to int64_t before negating keeps the most negative INT from overflowing; -1500 prints
  // as "-1.500" and 25 as "0.025".
  const int64_t magnitude = k < 0 ? -int64_t(k) : k;
  std::snprintf(text, sizeof text, "%s%d.%03d", k < 0 ? "-" : "", int(magnitude / 1000), int(magnitude % 1000));
  return text;
}

std::string UnitValue(INT dots, SHORT unit, INT dpi) {
  // Unit 2 shows whole dots; the other units show three decimals.
  return unit == 2 ? std::to_string(dots) : Decimal(Thousandths(dots, unit, dpi));
}

// A shown field of an area: the orientation decides which stored value it
// shows and on which axis.
enum Side { kLeft, kTop, kWidth, kHeight };
// Portrait maps the shown Top and Height onto dx, and landscape maps the shown Left and Width onto
// dx; the other sides use dy.
bool OnLongAxis(INT orientation, int side) {
  const bool along = side == kLeft || side == kWidth;
  return orientation == DMORIENT_PORTRAIT ? !along : along;
}
INT AxisDpi(const BlackDialogState& s, int side) { return OnLongAxis(s.orientation, side) ? s.dx : s.dy; }

// Portrait rotates the stored rectangle. With PrintableWidth 4000, Top 100 and Height 500, the
// shown Left is 3400. TakeAxis applies the inverse mapping.
INT ShownDots(const BlackDialogState& s, const fm::Rect16& a, int side) {
  if (s.orientation == DMORIENT_PORTRAIT) {
    switch (side) {
      case kLeft: return s.copy.PrintableWidth - a.Top - a.Height;
      case kTop: return a.Left;
      case kWidth: return a.Height;
      default: return a.Width;
    }
  }
  switch (side) {
    case kLeft: return a.Left;
    case kTop: return a.Top;
    case kWidth: return a.Width;
    default: return a.Height;
  }
}

void ShowRanges(HWND dialog, const BlackDialogState& s) {
  const SHORT unit = s.copy.Unit;
  const INT p = s.copy.PrintableWidth, q = s.copy.PrintableHeight;
  // Positions may start at 0 and sizes at 1. Left and width are bounded by PrintableWidth, and top
  // and height by PrintableHeight, the same bounds OnOk checks.
  const INT lowest[4] = {0, 0, 1, 1}, highest[4] = {p - 1, q - 1, p, q};
  for (int side = 0; side < 4; ++side) {
    const INT dpi = AxisDpi(s, side);
    char text[64];
    if (unit == 2) {
      std::snprintf(text, sizeof text, "(%d-%d)", lowest[side], highest[side]);
    } else {
      // One dot's thousandths, by whole-number division.
      const INT low = lowest[side] == 0 ? 0 : (unit == 1 ? 25400 : 1000) / dpi;
      std::string range(1, '(');
      range += Decimal(low);
      range += '-';
      range += Decimal(Thousandths(highest[side], unit, dpi));
      range += ')';
      plat::CopyBounded(text, range);
    }
    SetText(dialog, kConversion.ranges[side], text);
  }
}

void ShowArea(HWND dialog, BlackDialogState& s, int area) {
  // Any other orientation leaves the edits and the shown cache as they were.
  if (s.orientation != DMORIENT_PORTRAIT && s.orientation != DMORIENT_LANDSCAPE) return;
  const fm::Rect16 a = AreaOf(s.copy, area);
  for (int side = 0; side < 4; ++side) {
    const INT dots = ShownDots(s, a, side);
    const std::u16string text = plat::Utf8ToUtf16(UnitValue(dots, s.copy.Unit, AxisDpi(s, side)));
    // The text is cached before it is set, so EditDots can tell whether the user changed it.
    plat::CopyBounded(s.shownText[area][side], text);
    s.shownDots[area][side] = dots;
    SetDlgItemTextW(dialog, ControlsOf(area).edits[side], s.shownText[area][side]);
  }
}

// Switches one excluded area's labels, edits and unit labels; its check box is handled separately.
void EnableExcluded(HWND dialog, int i, bool on) {
  const AreaControls& c = kExcluded[i];
  for (int k = 0; k < 4; ++k) {
    Enable(dialog, c.labels[k], on);
    Enable(dialog, c.edits[k], on);
    Enable(dialog, c.units[k], on);
  }
}

// Refills every control from the copy, then sets enabled states. The per-switch excluded state is
// applied first, so that monochrome mode can override it.
void Display(HWND dialog, BlackDialogState& s) {
  BlackWorkingCopy& c = s.copy;
  Check(dialog, kColorMode, c.BlackMode == 0);
  Check(dialog, kMonoMode, c.BlackMode == 1);
  Enable(dialog, kColorMode, c.ColorPanelOn == 1);
  // Reads the radio button just checked, so Setting is enabled only when BlackMode is 1.
  Enable(dialog, kHalftone, Checked(dialog, kMonoMode));

  Check(dialog, kKOnly, c.BlackKOnly == 1);
  Check(dialog, kCmyAndK, c.BlackCmyAndK == 1);
  Check(dialog, kCmy, c.BlackCmy == 1);
  Check(dialog, kText, c.BlackText == 1);
  Check(dialog, kFigure, c.BlackFigure == 1);
  Check(dialog, kColorImage, c.BlackInColorImage == 1);
  Check(dialog, kMonoImage, c.BlackInMonoImage == 1);
  for (int i = 0; i < 3; ++i) Check(dialog, kExcluded[i].check, c.NoBlackAreaOn[i] != 0);

  ShowRanges(dialog, s);
  // A unit outside 0 to 2 leaves the unit labels empty.
  const std::u16string unitName = c.Unit >= 0 && c.Unit <= 2 ? ResourceString(kUnitStrings + UINT(c.Unit)) : u"";
  for (int area = 0; area < kAreaCount; ++area)
    for (int id : ControlsOf(area).units) SetDlgItemTextW(dialog, id, unitName.c_str());

  for (const LevelControls& l : kLevels) {
    SetDlgItemInt(dialog, l.edit, UINT(c.BlackLevel[l.index]), FALSE);
    SendDlgItemMessageW(dialog, l.trackbar, TBM_SETPOS, TRUE, c.BlackLevel[l.index]);
  }
  for (int area = 0; area < kAreaCount; ++area) ShowArea(dialog, s, area);
  for (int i = 0; i < 3; ++i) EnableExcluded(dialog, i, c.NoBlackAreaOn[i] != 0);

  // Any BlackMode other than 1 counts as colour. The figure and image checks are not in
  // kColourOnly and stay enabled in both modes.
  const bool colour = c.BlackMode != 1;
  if (!colour)
    for (int i = 0; i < 3; ++i) EnableExcluded(dialog, i, false);
  static constexpr int kColourOnly[] = {kExcluded[0].check, kExcluded[1].check, kExcluded[2].check, kCmy, kCmyAndK,
                                         kKOnly, kMethodLabel, kNoBlackLabel, kText, kLevelNote};
  for (int id : kColourOnly)
    Enable(dialog, id, colour);
  for (const LevelControls& l : kLevels) {
    Enable(dialog, l.label, colour);
    Enable(dialog, l.trackbar, colour);
    Enable(dialog, l.edit, colour);
  }
}

// Sets the fixed English captions and access keys and configures the trackbars; OnInit calls it
// before Display.
void SetTexts(HWND dialog) {
  SetWindowTextW(dialog, u"Detailed setting of BLACK");
  static constexpr struct {
    int id;
    const char* text;
  } kTexts[] = {
      {kColorMode, "Color Mode Print(&H)"}, {kMonoMode, "Monochrome (Black) Mode Print(&C)"},
      {kHalftone, "Setting"}, {kMethodLabel, "Black data print method"}, {kKOnly, "K only(&N)"},
      {kCmyAndK, "CMY and K(&B)"}, {kCmy, "CMY(&B)"}, {1455, "BLACK Conversion Area"},
      {1248, "Applicable Object:"}, {kText, "Black text data(&5)"}, {kFigure, "Black figure data(&7)"},
      {kColorImage, "Black data in color image(&8)"}, {kMonoImage, "Black data in monochrome image(&6)"},
      {kNoBlackLabel, "No-BLACK Conversion Area"},
      {1411, "*Max/Min setting value for No-BLACK Area is same as BLACK Area."}, {kLevelLabel, "Black level"},
      {kLevelNote, "Set limits on RGB value define as Black(0 to 25)."}, {IDOK, "OK"}, {IDCANCEL, "Cancel"},
  };
  for (const auto& t : kTexts) SetText(dialog, t.id, t.text);
  char text[64];
  for (int k = 0; k < 4; ++k) {
    // Produces labels such as "Left(&1):" through "Height(&4):".
    std::snprintf(text, sizeof text, "%s(&%d):", kSideNames[k], k + 1);
    SetText(dialog, kConversion.labels[k], text);
  }
  static constexpr char kSwitchKeys[3] = {'Q', 'Y', 'A'};
  for (int i = 0; i < 3; ++i) {
    // Produces "Invalid Area1(&Q):" and so on; the key comes from kSwitchKeys.
    std::snprintf(text, sizeof text, "%s%d(&%c):", "Invalid Area", i + 1, kSwitchKeys[i]);
    SetText(dialog, kExcluded[i].check, text);
    for (int k = 0; k < 4; ++k) {
      std::snprintf(text, sizeof text, "%s(&%c):", kSideNames[k], kExcludedKeys[i][k]);
      SetText(dialog, kExcluded[i].labels[k], text);
    }
  }
  for (const LevelControls& l : kLevels) {
    SendDlgItemMessageW(dialog, l.trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, kMaxLevel));
    SendDlgItemMessageW(dialog, l.trackbar, kSetTicFrequency, 1, 0);
    SendDlgItemMessageW(dialog, l.trackbar, kSetPageSize, 0, 1);
  }
}

// The black settings the dialog edits, from the side block to the working
// copy or back; `area` converts each rectangle.
template <typename To, typename From, typename Area>
void CopyBlackFields(To& to, const From& from, Area area) {
  to.BlackMode = from.BlackMode;
  to.HalftoneMethod = from.HalftoneMethod;
  to.BlackKOnly = from.BlackKOnly;
  to.BlackCmyAndK = from.BlackCmyAndK;
  to.BlackCmy = from.BlackCmy;
  for (int i = 0; i < 3; ++i) {
    to.NoBlackAreaOn[i] = from.NoBlackAreaOn[i];
    to.NoBlackArea[i] = area(from.NoBlackArea[i]);
  }
  to.BlackArea = area(from.BlackArea);
  to.BlackText = from.BlackText;
  to.BlackFigure = from.BlackFigure;
  to.BlackInColorImage = from.BlackInColorImage;
  to.BlackInMonoImage = from.BlackInMonoImage;
  // Copies as many bytes as the destination level array holds.
  std::memcpy(to.BlackLevel, from.BlackLevel, sizeof to.BlackLevel);
  to.HalftoneParam = from.HalftoneParam;
}

// ctx must be non-null: it is dereferenced at once. Fields without a source stay zero from the
// value-initialised copy.
BlackWorkingCopy Load(PageContext* ctx, INT* orientation) {
  BlackWorkingCopy c{};
  const SideAccess side = ReadSideBlock(ctx, ctx->pageNumber);
  const fm::SideSettings& b = side.blocks[side.index];
  const INT r = ScaleOf(ctx);
  auto scaled = [r](const fm::Rect16& a) {
    // Only Left and Width are multiplied by r; with r 2, Left 100 becomes 200.
    return fm::Rect16{SHORT(a.Left * r), a.Top, SHORT(a.Width * r), a.Height};
  };
  CopyBlackFields(c, b, scaled);
  c.ColorPanelOn = b.ColorPanelOn;
  GetPrivateField(ctx, "Unit", &c.Unit, sizeof c.Unit);

  SHORT orient = 0;
  GetPublicField(ctx, DM_ORIENTATION, &orient);
  *orientation = orient;
  // Without a private devmode, the printable width and height stay 0.
  if (ctx->privateDM) {
    // The printable area at the same r the areas are scaled by.
    dc::PrintableArea area{};
    // Below 600, a heap copy with Resolution 600 is measured, so ctx->privateDM itself is not
    // changed.
    if (ctx->privateDM->Resolution >= 600) {
      dc::GetPrintableArea(ctx->privateDM, ctx->privateDM->PaperSize, orient, &area);
    } else {
      auto usable = std::make_unique<dc::PrivateDevMode>(*ctx->privateDM);
      usable->Resolution = 600;
      dc::GetPrintableArea(usable.get(), usable->PaperSize, orient, &area);
    }
    c.PrintableWidth = area.Width;
    c.PrintableHeight = area.Height;
    std::memcpy(c.PrintableMargins, area.Margins, sizeof c.PrintableMargins);
  }
  return c;
}

void OnInit(HWND dialog, PageDialogRecord* record) {
  // Without a record, the copy stays zeroed and both resolutions default to 600.
  PageContext* ctx = record ? record->ctx : nullptr;
  BlackDialogState initial{};
  if (ctx) {
    initial.copy = Load(ctx, &initial.orientation);
    initial.dx = UsableResolution(ctx->publicDM ? ctx->publicDM->dmPrintQuality : 600);
    initial.dy = UsableResolution(ctx->publicDM ? ctx->publicDM->dmYResolution : 600);
  } else {
    initial.dx = initial.dy = 600;
  }
  // The state is registered before the controls are filled, because Display and later messages
  // work on the registered one.
  BlackDialogState& s = States().Begin(initial);
  SetTexts(dialog);
  Display(dialog, s);
}

// Runs on EN_CHANGE of a level edit. Text that does not parse restores the stored level in both
// the edit and the trackbar.
void OnLevelText(HWND dialog, BlackDialogState& s, const LevelControls& l) {
  SHORT& stored = s.copy.BlackLevel[l.index];
  WCHAR text[64] = {};
  const UINT length = GetDlgItemTextW(dialog, l.edit, text, 64);
  INT value = 0;
  if (!ParseDigitText(text, length, &value)) {
    SetDlgItemInt(dialog, l.edit, UINT(stored), FALSE);
    SendDlgItemMessageW(dialog, l.trackbar, TBM_SETPOS, TRUE, stored);
    return;
  }
  // Values above 25 are rewritten as "25" and stored as 25.
  if (value > kMaxLevel) {
    SetDlgItemTextW(dialog, l.edit, u"25");
    value = kMaxLevel;
  }
  if (value == stored) return;
  stored = SHORT(value);
  SendDlgItemMessageW(dialog, l.trackbar, TBM_SETPOS, TRUE, value);
  // Rewrites text that is longer than the value's digit count: a typed "07" for a stored 3 becomes
  // 7 and is shown as "7".
  const UINT digits = value >= 10 ? 2 : 1;
  if (value != 0 && digits < length) SetDlgItemInt(dialog, l.edit, UINT(value), FALSE);
}

// Matches the scrolled trackbar to its level by control id; other trackbars are ignored.
void OnTrackbar(HWND dialog, BlackDialogState& s, HWND trackbar) {
  const int id = GetDlgCtrlID(trackbar);
  for (const LevelControls& l : kLevels) {
    if (l.trackbar != id) continue;
    const INT position = INT(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
    if (position != s.copy.BlackLevel[l.index]) {
      // The level is stored before the edit is written, so OnLevelText, if it is reached through
      // that edit change, finds an equal value and returns early.
      s.copy.BlackLevel[l.index] = SHORT(position);
      SetDlgItemInt(dialog, l.edit, UINT(position), TRUE);
    }
  }
}

// After the warning, focus returns to the edit that failed, so the user can correct it.
void Warn(HWND dialog, int edit) {
  const std::u16string text = ResourceString(kWarningText), caption = ResourceString(kWarningCaption);
  MessageBoxW(dialog, text.c_str(), caption.c_str(), MB_ICONWARNING);
  SetFocus(GetDlgItem(dialog, edit));
}

// The dots an area edit stands for; false when its text is no number.
bool EditDots(HWND dialog, const BlackDialogState& s, int area, int side, INT* dots) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, ControlsOf(area).edits[side], text, 64);
  if (std::u16string_view(text) == std::u16string_view(s.shownText[area][side])) {
    *dots = s.shownDots[area][side];
    return true;
  }
  return ParseAreaText(text, s.copy.Unit, AxisDpi(s, side), dots) != 0;
}

// Checks one axis of an area (left and width, or top and height) against
// `bound`; stores the pair when it passes. False after the warning.
bool TakeAxis(HWND dialog, BlackDialogState& s, int area, int start, int size, INT bound) {
  const int* edits = ControlsOf(area).edits;
  INT position = 0, extent = 0;
  if (!EditDots(dialog, s, area, start, &position)) return Warn(dialog, edits[start]), false;
  if (!EditDots(dialog, s, area, size, &extent)) return Warn(dialog, edits[size]), false;
  if (extent < 1 || extent > bound) return Warn(dialog, edits[size]), false;
  if (position < 0 || position > bound - extent) return Warn(dialog, edits[start]), false;
  fm::Rect16& a = AreaOf(s.copy, area);
  const INT p = s.copy.PrintableWidth;
  if (s.orientation == DMORIENT_LANDSCAPE) {
    if (start == kLeft) a.Left = SHORT(position), a.Width = SHORT(extent);
    else a.Top = SHORT(position), a.Height = SHORT(extent);
  } else if (s.orientation == DMORIENT_PORTRAIT) {
    if (start == kLeft) a.Height = SHORT(extent), a.Top = SHORT(p - position - extent);
    else a.Width = SHORT(extent), a.Left = SHORT(position);
  }
  return true;
}

// Without a context or private devmode, nothing is written and changed stays unset.
void Store(PageDialogRecord* record, const BlackWorkingCopy& c) {
  PageContext* ctx = record->ctx;
  if (!ctx || !ctx->privateDM) return;
  SideAccess side = ReadSideBlock(ctx, ctx->pageNumber);
  fm::SideSettings& b = side.Block();
  const INT r = ScaleOf(ctx);
  auto unscaled = [r](const fm::Rect16& a) {
    // Integer division truncates: with r 2, a Left of 201 is stored as 100.
    return fm::Rect16{SHORT(a.Left / r), a.Top, SHORT(a.Width / r), a.Height};
  };
  CopyBlackFields(b, c, unscaled);
  WriteSideBlock(ctx, side);
  record->changed = 1;
}

// Checks all four areas in order, the horizontal pair before the vertical one, including
// switched-off excluded areas. The first failure keeps the dialog open.
void OnOk(HWND dialog, PageDialogRecord* record, BlackDialogState& s) {
  const INT p = s.copy.PrintableWidth, q = s.copy.PrintableHeight;
  for (int area = 0; area < kAreaCount; ++area) {
    if (!TakeAxis(dialog, s, area, kLeft, kWidth, p)) return;
    if (!TakeAxis(dialog, s, area, kTop, kHeight, q)) return;
  }
  if (record) Store(record, s.copy);
  EndDialog(dialog, IDOK);
}

INT_PTR RunHalftone(HWND dialog, BlackWorkingCopy* copy) {
  HMODULE library = Module().resources;
  // Looks up dialog 1180 of the standard dialog resource type. A missing or unloadable template
  // returns 0 without showing anything.
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(1180), MAKEINTRESOURCEW(5));
  if (!found) return 0;
  const auto* resource = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(library, found)));
  if (!resource) return 0;
  PageActivation activation;
  // The working copy is passed as lParam, so the halftone dialog works on the same copy.
  return DialogBoxIndirectParamW(library, resource, dialog, HalftoneDialog, LPARAM(copy));
}

void OnCommand(HWND dialog, PageDialogRecord* record, BlackDialogState& s, int id, WORD code) {
  BlackWorkingCopy& c = s.copy;
  switch (id) {
    case kColorMode:
    case kMonoMode: {
      const SHORT mode = id == kMonoMode ? 1 : 0;
      // Acts only when the clicked button ends up checked and the mode really changes; Display
      // then redraws everything for the new mode.
      if (Checked(dialog, id) && c.BlackMode != mode) {
        c.BlackMode = mode;
        Enable(dialog, kHalftone, mode == 1);
        Display(dialog, s);
      }
      return;
    }
    case kHalftone:
      RunHalftone(dialog, &c);
      SetFocus(GetDlgItem(dialog, kHalftone));
      return;
    case kKOnly:
    case kCmyAndK:
    case kCmy: {
      SHORT& field = id == kKOnly ? c.BlackKOnly : id == kCmyAndK ? c.BlackCmyAndK : c.BlackCmy;
      if (Checked(dialog, id) && field != 1) {
        // Clearing all three before setting one keeps at most one print method set.
        c.BlackKOnly = c.BlackCmyAndK = c.BlackCmy = 0;
        field = 1;
      }
      return;
    }
    case kText:
    case kFigure:
    case kMonoImage:
    case kColorImage: {
      SHORT& field = id == kText ? c.BlackText : id == kFigure ? c.BlackFigure
                                             : id == kMonoImage ? c.BlackInMonoImage : c.BlackInColorImage;
      // Mirrors the check box into its flag.
      const SHORT state = Checked(dialog, id) ? 1 : 0;
      if (field != state) field = state;
      return;
    }
    case IDOK: OnOk(dialog, record, s); return;
    case IDCANCEL: EndDialog(dialog, 0); return;
    default: break;
  }
  // Clicks on an excluded area's switch update its flag and enable or disable that area's fields.
  for (int i = 0; i < 3; ++i) {
    if (id != kExcluded[i].check) continue;
    const SHORT state = Checked(dialog, id) ? 1 : 0;
    if (state != c.NoBlackAreaOn[i]) {
      c.NoBlackAreaOn[i] = state;
      EnableExcluded(dialog, i, state != 0);
    }
    return;
  }
  // Level edits react only to EN_CHANGE; other notifications from them are ignored.
  for (const LevelControls& l : kLevels)
    if (id == l.edit && code == EN_CHANGE) OnLevelText(dialog, s, l);
}

}  // namespace

// Returns null when no black dialog state is registered.
BlackWorkingCopy* CurrentBlackWorkingCopy() {
  BlackDialogState* s = States().Current();
  return s ? &s->copy : nullptr;
}

size_t OpenBlackDialogs() { return States().Size(); }

// Returns 0 for null arguments. It also returns 0 for empty dot text, for any character other than
// digits and '.', for text with no digit and for more than one point; so a minus sign is rejected.
INT ParseAreaText(const WCHAR* text, SHORT unit, INT dpi, INT* dots) {
  if (!text || !dots) return 0;
  const std::u16string_view view(text);
  if (unit == 2) {
    if (view.empty()) return 0;
    return ParseDigitText(text, view.size(), dots);
  }
  size_t digits = 0, points = 0;
  for (WCHAR ch : view) {
    if (ch == u'.') ++points;
    else if (ch >= u'0' && ch <= u'9') ++digits;
    else return 0;
  }
  if (digits == 0 || points > 1) return 0;
  const double k = ParseThousandths(text);
  // k is taken as thousandths of the unit. With k 1500, unit 0 and a usable resolution of 600, n
  // is 900, and unit 1 divides by 25.4 first.
  const double n = std::trunc((unit == 1 ? k / 1000 / 25.4 : k / 1000) * UsableResolution(dpi) + 0.5);
  *dots = n >= double(0x7FFFFFFF) ? 0x7FFFFFFF : INT(n);
  return 1;
}

INT_PTR BlackSettingDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // The record pointer is stored before OnInit, so RecordOf works in every later message.
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      OnInit(dialog, reinterpret_cast<PageDialogRecord*>(lParam));
      return TRUE;
    case WM_DESTROY: States().End(); return FALSE;
    case WM_COMMAND: {
      BlackDialogState* s = States().Current();
      // Commands that arrive without a registered state are left to default handling.
      if (!s) return FALSE;
      OnCommand(dialog, RecordOf(dialog), *s, LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    }
    case WM_HSCROLL: {
      BlackDialogState* s = States().Current();
      // A null lParam means a window scroll bar rather than a trackbar, so it is skipped.
      if (s && lParam) OnTrackbar(dialog, *s, reinterpret_cast<HWND>(lParam));
      return TRUE;
    }
    default: return FALSE;
  }
}

}  // namespace ui
