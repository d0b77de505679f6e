/*
 * Runs the dialog that creates or edits a custom card form for a printer. Sizes are held in
 * thousandths of a millimetre and shown in inches, millimetres or pixels, depending on the page
 * context's Unit field. WM_INITDIALOG looks up the DEVMODE's form into a working state. Typing
 * updates that state through ParseUnitValue and Take, leaving an edit clamps and redisplays it,
 * and OK passes the state to ApplyCardForm, which adds or sets the spooler form and writes the
 * result back into the DEVMODE. Bit 0 of the record's changed byte selects create mode, and bit 2
 * reports that the form was applied.
 */
#include "ui/cardsize.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drivercommon/systemhelpers.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/msgbox.h"
#include "ui/cardpage.h"

namespace ui {

namespace {

// Control ids of the name edit and the six value edits.
enum : int {
  kName = 1510, kWidth = 1513, kHeight = 1515, kLeft = 1519, kRight = 1522, kTop = 1525, kBottom = 1528,
};
// Limits in thousandths of a millimetre, so widths run from 50 to 60 mm and heights from 80 to 95
// mm.
constexpr INT kMaxWidth = 60000, kMinWidth = 50000, kMaxHeight = 95000, kMinHeight = 80000;

// The dialog's working state: its form and the guard that keeps text the
// dialog writes itself from being parsed as typing.
struct CardSizeState {
  dc::FormRecord form;
  bool writing;
};
// One map shared by every call in this file, so all dialog code reads the same working state.
WorkingCopyMap<CardSizeState>& States() {
  static WorkingCopyMap<CardSizeState> states;
  return states;
}
// Falls back to beginning an empty state when none is current, so callers always get a usable
// reference.
CardSizeState& State() {
  if (CardSizeState* s = States().Current()) return *s;
  return States().Begin(CardSizeState{});
}

PageDialogRecord* RecordOf(HWND dialog) {
  return reinterpret_cast<PageDialogRecord*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

SHORT UnitOf(PageContext* ctx) {
  SHORT unit = 0;
  GetPrivateField(ctx, "Unit", &unit, sizeof unit);
  return unit;
}
// Read straight from the DEVMODE: GetPublicField knows no resolution flag.
INT WidthResolution(PageContext* ctx) { return UsableResolution(ctx->publicDM ? ctx->publicDM->dmPrintQuality : 600); }
INT HeightResolution(PageContext* ctx) { return UsableResolution(ctx->publicDM ? ctx->publicDM->dmYResolution : 600); }

// Converts thousandths of a millimetre to the current unit. For 85600 that gives 3.370 in inches,
// 85.6 in mm, and 2022 pixels at 600 dpi (85600*600/25400 = 2022.05, plus 0.5, truncated). The
// writing flag makes the EN_CHANGE this text raises be ignored rather than parsed back.
void ShowValue(HWND dialog, int id, PageContext* ctx, INT thousandths, INT dpi) {
  char narrow[48];
  switch (UnitOf(ctx)) {
    case 0: std::snprintf(narrow, sizeof narrow, "%.03f", thousandths / 25400.0); break;
    case 1: std::snprintf(narrow, sizeof narrow, "%.01f", thousandths / 1000.0); break;
    case 2: std::snprintf(narrow, sizeof narrow, "%d", INT(thousandths * double(dpi) / 25400 + 0.5)); break;
    default: narrow[0] = 0; break;
  }
  WCHAR text[48];
  plat::CopyBounded(text, plat::Utf8ToUtf16(narrow));
  CardSizeState& state = State();
  state.writing = true;
  SetDlgItemTextW(dialog, id, text);
  state.writing = false;
}

struct EditRow {
  int id;
  bool vertical;  // resolution dmYResolution
};
constexpr EditRow kRows[] = {{kWidth, false}, {kHeight, true}, {kLeft, false},
                             {kRight, false}, {kTop, true},    {kBottom, true}};

// The value edit `id` shows, and its upper bound while typing.
INT ValueOf(const dc::FormRecord& f, int id) {
  switch (id) {
    case kWidth: return f.Width;
    case kHeight: return f.Length;
    case kLeft: return f.ImageableLeft;
    case kRight: return f.Width - f.ImageableRight;
    case kTop: return f.ImageableTop;
    case kBottom: return f.Length - f.ImageableBottom;
    default: return 0;
  }
}
// Each margin is bounded by its opposite imageable edge, so left and right (or top and bottom) can
// never cross.
INT UpperOf(const dc::FormRecord& f, int id) {
  switch (id) {
    case kWidth: return kMaxWidth;
    case kHeight: return kMaxHeight;
    case kLeft: return f.ImageableRight;
    case kRight: return f.Width - f.ImageableLeft;
    case kTop: return f.ImageableBottom;
    case kBottom: return f.Length - f.ImageableTop;
    default: return 0;
  }
}
// A width or height change moves the right or bottom imageable edge by the same delta. For
// example, Width 54000 with ImageableRight 52000 becomes Width 60000 with ImageableRight 58000,
// keeping the 2000 right margin.
void Take(dc::FormRecord& f, int id, INT value) {
  switch (id) {
    case kWidth: f.ImageableRight += value - f.Width; f.Width = value; break;
    case kHeight: f.ImageableBottom += value - f.Length; f.Length = value; break;
    case kLeft: f.ImageableLeft = value; break;
    case kRight: f.ImageableRight = f.Width - value; break;
    case kTop: f.ImageableTop = value; break;
    case kBottom: f.ImageableBottom = f.Length - value; break;
    default: break;
  }
}

// Ids outside kRows get 600, matching UsableResolution's default.
INT ResolutionFor(PageContext* ctx, int id) {
  for (const EditRow& row : kRows)
    if (row.id == id) return row.vertical ? HeightResolution(ctx) : WidthResolution(ctx);
  return 600;
}

void ShowAll(HWND dialog, PageContext* ctx) {
  const dc::FormRecord& f = State().form;
  for (const EditRow& row : kRows) ShowValue(dialog, row.id, ctx, ValueOf(f, row.id), ResolutionFor(ctx, row.id));
}

// A set bit 0 in changed means create mode. The looked-up form then serves only as starting
// dimensions, with its flags cleared and its name replaced.
void InitCardSizeData(HWND dialog, PageDialogRecord* record) {
  PageContext* ctx = record->ctx;
  dc::FormRecord form{};
  LookUpForm(ctx->hPrinter, ctx->publicDM->dmFormName, 32, &form);
  const bool create = (record->changed & 1) != 0;
  if (create) {
    form.Flags = 0;
    std::memset(form.Name, 0, sizeof form.Name);
    plat::CopyBounded(form.Name, u"Create");
  }
  // Begin replaces any earlier working state, so each dialog starts from the freshly looked-up
  // form.
  States().Begin(CardSizeState{form, false});
  State().writing = true;
  SetDlgItemTextW(dialog, kName, create ? u"Create" : ctx->publicDM->dmFormName);
  State().writing = false;
  ShowAll(dialog, ctx);
}

// The name edit is enabled only in create mode, so an existing form keeps the name it is stored
// under.
void SetTexts(HWND dialog, PageDialogRecord* record, PageContext* ctx) {
  const bool create = (record->changed & 1) != 0;
  SetWindowTextW(dialog, create ? u"Card_Create" : u"Card_Edit");
  static constexpr struct {
    int id;
    const WCHAR* text;
  } kTexts[] = {{1509, u"Name"},  {1166, u"Card size"}, {1512, u"Width"}, {1514, u"Height"},
                {1167, u"Print magin"}, {1518, u"Left"}, {1521, u"Right"}, {1524, u"Top"},
                {1527, u"Bottom"}, {IDOK, u"OK"},     {IDCANCEL, u"Cancel"}};
  for (const auto& t : kTexts) SetDlgItemTextW(dialog, t.id, t.text);
  const SHORT unit = UnitOf(ctx);
  const std::u16string label =
      std::u16string(u"Unit( ") + (unit == 0 ? u"inch" : unit == 1 ? u"mm" : unit == 2 ? u"pixels" : u"") + u" )";
  SetDlgItemTextW(dialog, 1520, label.c_str());
  EnableWindow(GetDlgItem(dialog, kName), create ? TRUE : FALSE);
}

// Text longer than 62 characters is rejected by writing the stored name back. Otherwise at most 31
// characters are copied into a zeroed name.
void OnName(HWND dialog) {
  WCHAR text[80] = {};
  const UINT length = GetDlgItemTextW(dialog, kName, text, 80);
  CardSizeState& state = State();
  if (length > 62) {
    state.writing = true;
    SetDlgItemTextW(dialog, kName, state.form.Name);
    state.writing = false;
    return;
  }
  // Skips the copy when the edit already matches, as happens right after a rejected text is
  // written back.
  if (std::u16string_view(text) == std::u16string_view(state.form.Name)) return;
  std::memset(state.form.Name, 0, sizeof state.form.Name);
  std::memcpy(state.form.Name, text, std::min<size_t>(length, 31) * sizeof(WCHAR));
}

// The form changes only when parsing succeeds, so a half-typed or bad value leaves the previous
// one in place.
void OnValue(HWND dialog, PageContext* ctx, int id) {
  dc::FormRecord& f = State().form;
  INT value = 0;
  if (ParseUnitValue(dialog, id, ResolutionFor(ctx, id), ValueOf(f, id), &value, UpperOf(f, id))) Take(f, id, value);
}

// Runs on EN_KILLFOCUS. A width or height that fails the printer's extents, or has no valid
// printer to check against, is clamped to the fixed limits. For example, 70000 becomes 60000.
void OnLeave(HWND dialog, PageContext* ctx, int id) {
  dc::FormRecord& f = State().form;
  const bool valid = ctx->hPrinter && ctx->hPrinter != INVALID_HANDLE_VALUE;
  if (id == kWidth || id == kHeight) {
    if (!valid || !dc::IsSizeWithinExtents(&f, ctx->hPrinter)) {
      if (id == kWidth) Take(f, kWidth, std::clamp(f.Width, kMinWidth, kMaxWidth));
      else Take(f, kHeight, std::clamp(f.Length, kMinHeight, kMaxHeight));
    }
    // The dependent margin is redisplayed together with the size it belongs to.
    const int margin = id == kWidth ? kRight : kBottom;
    ShowValue(dialog, id, ctx, ValueOf(f, id), ResolutionFor(ctx, id));
    ShowValue(dialog, margin, ctx, ValueOf(f, margin), ResolutionFor(ctx, margin));
  } else {
    ShowValue(dialog, id, ctx, ValueOf(f, id), ResolutionFor(ctx, id));
  }
}

// Maps ApplyCardForm's results to messages. E_NOTIMPL means the name is already taken, E_ABORT
// means the size is out of range, and anything else is a generic failure.
void ShowFailure(HWND dialog, PageDialogRecord* record, HRESULT result) {
  const bool create = (record->changed & 1) != 0;
  const WCHAR* mode = create ? u"Create" : u"Edit";
  if (result == E_NOTIMPL) {
    MessageBoxW(dialog, u"The card is exist. [Create]fail", nullptr, MB_OK);
  } else if (result == E_ABORT) {
    HANDLE printer = record->ctx->hPrinter;
    DWORD maxExtent = 0, minExtent = 0;
    // Shows nothing when the printer or its extents are unavailable.
    if (!printer || printer == INVALID_HANDLE_VALUE || !dc::GetPaperExtents(printer, &maxExtent, &minExtent)) return;
    // Extents are in tenths of a millimetre, with width in the low word and height in the high
    // word. A low word of 540 prints as 54.0 mm.
    char text[160];
    std::snprintf(text, sizeof text, "%s.\n%s:%d.%01d ~ %d.%01d mm\n%s:%d.%d ~ %d.%d mm", "Range of card size",
                  "Width", LOWORD(minExtent) / 10, LOWORD(minExtent) % 10, LOWORD(maxExtent) / 10,
                  LOWORD(maxExtent) % 10, "Height", HIWORD(minExtent) / 10, HIWORD(minExtent) % 10,
                  HIWORD(maxExtent) / 10, HIWORD(maxExtent) % 10);
    MessageBoxW(dialog, plat::Utf8ToUtf16(text).c_str(), u"Card size error", MB_OK);
  } else {
    const std::u16string text = std::u16string(u"[") + mode + u"]fail";
    MessageBoxW(dialog, text.c_str(), nullptr, MB_OK);
  }
}

}  // namespace

// The name's length is bounded by limit, and a null name is passed with length 0.
INT LookUpForm(HANDLE printer, const WCHAR* name, size_t limit, dc::FormRecord* out) {
  return dc::FormNameToPaperIndex(printer, name, name ? plat::WcsLen(name, limit) : 0, out);
}

// Reads digits up to a dot, then at most three fraction digits weighted 100, 10 and 1. For
// example, "12.5" gives 12000 + 500 = 12500.
INT ParseThousandths(const WCHAR* text) {
  if (!text) return 0;
  constexpr int64_t kMax = 0x7FFFFFFF;
  int64_t whole = 0;
  size_t i = 0;
  for (; text[i] && text[i] != u'.'; ++i) {
    whole = whole * 10 + (text[i] - u'0');
    // Saturates while accumulating so the 64-bit value stays bounded before the multiply, and the
    // result is clamped again at the end.
    if (whole > kMax) whole = kMax;
    if (whole < -kMax) whole = -kMax;
  }
  int64_t value = whole * 1000;
  if (text[i] == u'.') {
    static constexpr int kPlace[] = {100, 10, 1};
    for (int d = 0; d < 3 && text[i + 1 + size_t(d)]; ++d) value += int64_t(text[i + 1 + size_t(d)] - u'0') * kPlace[d];
  }
  return INT(std::clamp<int64_t>(value, -kMax, kMax));
}

// Returns 0 when the text is empty or cannot be parsed, in which case the edit is reset to
// current. Returns 1 with a value in out otherwise.
INT ParseUnitValue(HWND dialog, int editId, INT resolution, INT current, INT* out, INT upper) {
  WCHAR text[64] = {};
  const UINT length = GetDlgItemTextW(dialog, editId, text, 64);
  if (length == 0 || !out) return 0;
  PageDialogRecord* record = RecordOf(dialog);
  const SHORT unit = record && record->ctx ? UnitOf(record->ctx) : 0;
  // Allowed decimal places per unit: 3 for inches, 1 for mm, 0 for pixels.
  const INT after = unit == 0 ? 3 : unit == 1 ? 1 : 0;
  double parsed = 0;
  CardSizeState& state = State();
  if (!dc::ParseDecimalText(text, length, &parsed, after, 10)) {
    PageContext* ctx = record ? record->ctx : nullptr;
    if (ctx) ShowValue(dialog, editId, ctx, current, UsableResolution(resolution));
    return 0;
  }
  // Converts to thousandths of a millimetre. 85.6 mm gives 85600, and 600 pixels at 600 dpi gives
  // 25400.
  const double thousandths =
      unit == 0 ? parsed * 25400 : unit == 1 ? parsed * 1000 : parsed * 25400 / UsableResolution(resolution);
  // Only the upper bound is checked here. A larger value is replaced by upper and shown back in
  // the edit, and the call still succeeds.
  if (thousandths <= upper) {
    *out = INT(thousandths);
    return 1;
  }
  *out = upper;
  if (record && record->ctx) ShowValue(dialog, editId, record->ctx, upper, UsableResolution(resolution));
  (void)state;
  return 1;
}

// Returns E_FAIL without a working state. Every failure clears bit 2 of changed, and success sets
// it.
HRESULT ApplyCardForm(PageDialogRecord* record) {
  CardSizeState* state = States().Current();
  if (!record || !record->ctx || !state) return E_FAIL;
  PageContext* ctx = record->ctx;
  dc::FormRecord& f = state->form;
  HANDLE printer = ctx->hPrinter;
  const bool valid = printer && printer != INVALID_HANDLE_VALUE;
  const bool create = (record->changed & 1) != 0;
  auto fail = [&](HRESULT r) {
    record->changed &= BYTE(~4);
    return r;
  };
  FORM_INFO_1W info{};
  info.pName = f.Name;
  info.Size = {f.Width, f.Length};
  info.ImageableArea = {f.ImageableLeft, f.ImageableTop, f.ImageableRight, f.ImageableBottom};
  if (create) {
    // A name that already resolves to an index other than 0 or the user paper index is treated as
    // an existing form.
    const INT found = LookUpForm(printer, f.Name, 32, nullptr);
    if (found != 0 && found != dc::kUserPaperIndex) return fail(E_NOTIMPL);
    f.Flags = 0;
    info.Flags = 0;
    if (!valid || !dc::IsSizeWithinExtents(&f, printer)) return fail(E_ABORT);
    if (!AddFormW(printer, 1, reinterpret_cast<BYTE*>(&info))) return fail(E_FAIL);
  } else {
    info.Flags = f.Flags;
    if (!valid || !dc::IsSizeWithinExtents(&f, printer)) return fail(E_ABORT);
    if (!SetFormW(printer, f.Name, 1, reinterpret_cast<BYTE*>(&info))) return fail(E_FAIL);
  }
  // The form is looked up again after being stored, to get the index the DEVMODE must refer to.
  dc::FormRecord stored{};
  const INT index = LookUpForm(printer, f.Name, 32, &stored);
  if (index == 0 || index == dc::kUserPaperIndex) return fail(E_FAIL);
  DEVMODEW* dm = ctx->publicDM;
  dm->dmPaperSize = SHORT(index);
  // DEVMODE sizes are in tenths of a millimetre, so 85600 thousandths becomes 856.
  dm->dmPaperWidth = SHORT(stored.Width / 100);
  dm->dmPaperLength = SHORT(stored.Length / 100);
  std::memset(dm->dmFormName, 0, sizeof dm->dmFormName);
  std::memcpy(dm->dmFormName, f.Name, sizeof dm->dmFormName);
  record->changed |= 4;
  return S_OK;
}

INT_PTR CardSizeDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* record = reinterpret_cast<PageDialogRecord*>(lParam);
    // The record is stored before it is checked, so RecordOf works for every later message even
    // when initialisation is skipped.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    if (!record || !record->ctx || !record->ctx->publicDM) return TRUE;
    InitCardSizeData(dialog, record);
    SetTexts(dialog, record, record->ctx);
    return TRUE;
  }
  if (message == WM_DESTROY) {
    // Ends the working state when the dialog closes. A later State() call begins a new empty one.
    States().End();
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  PageDialogRecord* record = RecordOf(dialog);
  // Without a full record, Cancel is the only command that does anything.
  if (!record || !record->ctx || !record->ctx->publicDM) {
    if (LOWORD(wParam) == IDCANCEL) EndDialog(dialog, 0);
    return TRUE;
  }
  PageContext* ctx = record->ctx;
  const int id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  switch (id) {
    case IDOK: {
      const HRESULT result = ApplyCardForm(record);
      // On failure the dialog stays open after the message so the user can correct the values.
      if (result == S_OK) EndDialog(dialog, IDOK);
      else ShowFailure(dialog, record, result);
      return TRUE;
    }
    case IDCANCEL:
      // Cancel clears bit 2 so the caller sees that no form was applied.
      record->changed &= BYTE(~4);
      EndDialog(dialog, 0);
      return TRUE;
    case kName:
      if (code == EN_CHANGE && !State().writing) OnName(dialog);
      return TRUE;
    default: break;
  }
  for (const EditRow& row : kRows) {
    if (row.id != id) continue;
    // EN_CHANGE parses while typing and EN_KILLFOCUS normalises the shown value. Changes raised by
    // the dialog's own writes are skipped.
    if (code == EN_CHANGE && !State().writing) OnValue(dialog, ctx, id);
    else if (code == EN_KILLFOCUS) OnLeave(dialog, ctx, id);
    return TRUE;
  }
  (void)lParam;
  return FALSE;
}

}  // namespace ui
