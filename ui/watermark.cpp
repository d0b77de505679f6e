/*
 * Shows a property sheet with one page per layer row (H, I, S, F) that the ribbon's panel mask and
 * layer slots allow, each page editing one layer record of the private devmode. WatermarkSheet
 * builds the pages and hands each the same PageDialogRecord; at WM_INITDIALOG a page allocates its
 * LayerPage, keeps it in DWLP_USER and begins a working copy in its row's static map. Edits,
 * browsing and the owner-drawn preview read and write that copy, PSN_APPLY moves the edited layer
 * record into the live devmode when it differs, and WM_DESTROY ends the copy and frees the
 * LayerPage.
 */
#include "ui/watermark.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "drivercommon/settings.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/prsht.h"
#include "ui/module.h"
#include "ui/pictures.h"
#include "ui/protectedarea.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

// Rows index kRows, Copies and kRowProcs, and kRowCount sizes all three.
enum Row { kRowH, kRowI, kRowS, kRowF, kRowCount };

// bit must be wholly present in the PanelMaskTable result for the row to get a page; letter
// replaces '#' in the page's texts.
struct LayerRow {
  DWORD bit;
  const WCHAR* title;
  char16_t letter;
  WORD stringId;  // carried, never loaded
};
constexpr LayerRow kRows[kRowCount] = {
    {kPanelH, u"H layer setting", u'H', 143},
    {kPanelI, u"I layer setting", u'I', 144},
    {kPanelS, u"S layer setting", u'S', 145},
    {kPanelF, u"F layer setting", u'F', 146},
};

constexpr WORD kCardPicture = kBlankCardPicture;
// Pairs of display text and pattern separated by nulls; the literal's own terminator supplies the
// second null that ends the list.
constexpr WCHAR kZqxFilter[] = u"ZQ files(*.zqx)\0*.zqx\0";

// The layer slot a row edits for a ribbon; -1 when it has none.
INT RowSlot(Row row, INT ribbon) {
  switch (row) {
    case kRowH: return 0;
    case kRowI: return dc::RibbonLayerSlot(ribbon == 28 ? 7 : ribbon);
    case kRowS: return dc::RibbonLayerSlot(ribbon == 28 ? 26 : ribbon);
    default: return dc::RibbonLayerSlot(ribbon);
  }
}

// What a layer page keeps: its dialog record, side block and layer slot.
struct LayerPage {
  Row row;
  PageDialogRecord* record;
  PageContext* ctx;
  // side comes from ReadSideBlock; slot is checked to be 0..3 before a LayerPage is made, so it
  // always indexes Layers within that range.
  INT side;
  INT slot;
};

WorkingCopyMap<dc::PrivateDevMode>& Copies(Row row) {
  // One static map per row, so a row's working copy outlives the page window and is shared by
  // every sheet showing that row.
  static WorkingCopyMap<dc::PrivateDevMode> maps[kRowCount];
  return maps[row];
}

// Null before WM_INITDIALOG stores a LayerPage, when initialisation gave up, and after WM_DESTROY.
LayerPage* PageOf(HWND page) { return reinterpret_cast<LayerPage*>(GetWindowLongPtrW(page, DWLP_USER)); }

// The page's working copy, taken from the live record when missing.
dc::PrivateDevMode& WorkingCopy(const LayerPage& p) {
  WorkingCopyMap<dc::PrivateDevMode>& map = Copies(p.row);
  // When Current has no copy, one is begun from the live devmode, so handlers and painting always
  // have a record to work on.
  if (dc::PrivateDevMode* copy = map.Current()) return *copy;
  return map.Begin(*p.ctx->privateDM);
}
fm::LayerRecord& Layer(dc::PrivateDevMode& record, const LayerPage& p) { return record.Graphic[p.side].Layers[p.slot]; }

std::u16string Lettered(const LayerPage& p, std::u16string text) {
  for (char16_t& c : text)
    if (c == u'#') c = kRows[p.row].letter;
  return text;
}

void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
void Redraw(HWND page) { InvalidateRect(GetDlgItem(page, kLayerPreview), nullptr, TRUE); }

// Path controls are on for coverage 2 and 4, and for 3 on every row but I; None (0) and Full Page
// (1) turn them off.
bool PathEnabled(Row row, SHORT coverage) { return coverage != 0 && coverage != 1 && !(row == kRowI && coverage == 3); }
void EnablePath(HWND page, const LayerPage& p, SHORT coverage) {
  const bool on = PathEnabled(p.row, coverage);
  for (int id : {int(kLayerPathLabel), int(kLayerPath), int(kLayerBrowse)}) Enable(page, id, on);
}

void ShowNumber(HWND page, int id, INT value) {
  SetDlgItemTextW(page, id, plat::Utf8ToUtf16(std::to_string(value)).c_str());
}

void Message(HWND page, const LayerPage& p, const WCHAR* text) { MessageBoxW(page, text, p.ctx->printerName, MB_OK); }

void OnInit(HWND page, LayerPage& p) {
  // Begin rather than WorkingCopy, so each page creation starts from the live devmode instead of
  // an earlier copy of the row.
  dc::PrivateDevMode& copy = Copies(p.row).Begin(*p.ctx->privateDM);
  const fm::LayerRecord& layer = Layer(copy, p);
  std::u16string title(plat::ViewOf(p.ctx->printerName, 260));
  title += u"_";
  title += kRows[p.row].title;
  SetWindowTextW(page, title.c_str());
  struct Text {
    int id;
    const WCHAR* text;
  };
  static constexpr Text kTexts[] = {
      {1169, u"# Value"},
      {1170, u"Coverage areas of # layer:"},
      {1172, u"Bitmap's colors as coverage:"},
      {1173, u"Path of custom bitmap file for define # layer:"},
      {1496, u"Browse"},
      {1497, u"Output"},
      {1498, u"OK"},
      {1499, u"Cancel"},
      {1501, u"Clear"},
      {1174, u"Halftone Method:"},
  };
  for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, Lettered(p, t.text).c_str());
  const SHORT coverage = layer.Coverage;
  const SHORT colour = layer.Color;
  const INT halftone = layer.Halftone;
  const BYTE value = layer.Value;
  // Three characters hold the highest value, 255.
  SendDlgItemMessageW(page, kLayerValue, EM_LIMITTEXT, 3, 0);
  ShowNumber(page, kLayerValue, value);
  static constexpr const WCHAR* kCoverage[] = {u"None", u"Full Page", u"From bitmap file", u"Use protect area setting"};
  for (int i = 0; i < (p.row == kRowI ? 4 : 3); ++i)
    SendDlgItemMessageW(page, kLayerCoverage, CB_ADDSTRING, 0, LPARAM(kCoverage[i]));
  SendDlgItemMessageW(page, kLayerCoverage, CB_SETCURSEL, WPARAM(coverage), 0);
  for (const WCHAR* c : {u"White", u"Black"}) SendDlgItemMessageW(page, kLayerColor, CB_ADDSTRING, 0, LPARAM(c));
  SendDlgItemMessageW(page, kLayerColor, CB_SETCURSEL, WPARAM(colour), 0);
  for (const WCHAR* h : {u"Error Diffusion", u"Threshold Value", u"Ordered-Dithering"})
    SendDlgItemMessageW(page, kLayerHalftone, CB_ADDSTRING, 0, LPARAM(h));
  // Halftone is stored 1-based and the list is 0-based: a stored 1 selects "Error Diffusion".
  SendDlgItemMessageW(page, kLayerHalftone, CB_SETCURSEL, WPARAM(halftone - 1), 0);
  // Coverage 2 shows the bitmap path, 4 the ZQ path; any other coverage leaves the field empty.
  SetDlgItemTextW(page, kLayerPath, coverage == 2 ? layer.BitmapPath : coverage == 4 ? layer.ZqxPath : u"");
  EnablePath(page, p, coverage);
  Redraw(page);
}

void OnValue(HWND page, const LayerPage& p) {
  fm::LayerRecord& layer = Layer(WorkingCopy(p), p);
  WCHAR text[16] = {};
  GetDlgItemTextW(page, kLayerValue, text, 16);
  const size_t length = plat::WcsLen(text, 16);
  INT number = 0;
  // Text that ParseDigitText rejects is overwritten with the stored value, so the field does not
  // keep a number the record lacks.
  if (!ParseDigitText(text, length, &number)) {
    ShowNumber(page, kLayerValue, layer.Value);
    return;
  }
  // Typing "300" stores 255 and the field is rewritten to "255".
  if (number > 255) {
    number = 255;
    ShowNumber(page, kLayerValue, 255);
  } else if (length > 1 && text[0] == u'0') {
    ShowNumber(page, kLayerValue, number);  // 007 becomes 7
  }
  if (number == layer.Value) return;
  layer.Value = BYTE(number);
  Redraw(page);
}

// A path and its terminator; the characters after it stay as they were.
void StorePath(WCHAR (&target)[260], const WCHAR* text) {
  // At most 259 characters, so the terminator always fits at target[259].
  const size_t length = plat::WcsLen(text, 259);
  std::memcpy(target, text, length * sizeof(WCHAR));
  target[length] = 0;
}

void OnPath(HWND page, const LayerPage& p) {
  fm::LayerRecord& layer = Layer(WorkingCopy(p), p);
  // Only coverages with a path store typed text: 2 into BitmapPath, 4 into ZqxPath.
  if (layer.Coverage != 2 && layer.Coverage != 4) return;
  WCHAR(&target)[260] = layer.Coverage == 2 ? layer.BitmapPath : layer.ZqxPath;
  WCHAR text[260] = {};
  GetDlgItemTextW(page, kLayerPath, text, 260);
  StorePath(target, text);
  Redraw(page);
}

void OnBrowse(HWND page, const LayerPage& p) {
  fm::LayerRecord& layer = Layer(WorkingCopy(p), p);
  const SHORT coverage = layer.Coverage;
  if (coverage != 2 && coverage != 4) return;
  WCHAR chosen[260] = {};
  if (coverage == 2) {
    if (!BrowseCardBitmap(page, p.ctx->printerName, chosen)) return;
  } else {
    // 0 means nothing was chosen; kBrowsedPathTooLong shows the invalid-path message and keeps the
    // stored path.
    const INT result = BrowseForFile(page, chosen, kZqxFilter);
    if (result == 0) return;
    if (result == kBrowsedPathTooLong) {
      Message(page, p, kInvalidPathMessage);
      return;
    }
  }
  SetDlgItemTextW(page, kLayerPath, chosen);
  StorePath(coverage == 2 ? layer.BitmapPath : layer.ZqxPath, chosen);
  Redraw(page);
}

void OnClear(HWND page, const LayerPage& p) {
  fm::LayerRecord& layer = Layer(WorkingCopy(p), p);
  // Both paths are cleared whatever the coverage, including the characters after each terminator.
  std::memset(layer.BitmapPath, 0, sizeof layer.BitmapPath);
  std::memset(layer.ZqxPath, 0, sizeof layer.ZqxPath);
  SetDlgItemTextW(page, kLayerPath, u"");
  Redraw(page);
}

void OnCommand(HWND page, const LayerPage& p, int id, WORD code) {
  switch (id) {
    case kLayerValue:
      if (code == EN_CHANGE) OnValue(page, p);
      break;
    case kLayerPath:
      if (code == EN_CHANGE) OnPath(page, p);
      break;
    case kLayerCoverage:
    case kLayerColor:
    case kLayerHalftone: {
      if (code != CBN_SELCHANGE) break;
      const LRESULT index = SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0);
      // With no selection the record stays as it is.
      if (index == CB_ERR) break;
      fm::LayerRecord& layer = Layer(WorkingCopy(p), p);
      if (id == kLayerCoverage) {
        layer.Coverage = SHORT(index);
        EnablePath(page, p, layer.Coverage);
      } else if (id == kLayerColor) {
        layer.Color = SHORT(index);
      } else {
        // The list index is 0-based and halftone 1-based: index 0 stores 1.
        layer.Halftone = INT(index) + 1;
      }
      Redraw(page);
      break;
    }
    case kLayerBrowse: OnBrowse(page, p); break;
    case kLayerClear: OnClear(page, p); break;
    default: break;
  }
}

// Paths are compared over all 260 characters, including those after the terminator that StorePath
// leaves in place.
bool SameLayer(const fm::LayerRecord& a, const fm::LayerRecord& b) {
  return a.Value == b.Value && a.Coverage == b.Coverage && a.Color == b.Color && a.Halftone == b.Halftone &&
         std::memcmp(a.BitmapPath, b.BitmapPath, sizeof a.BitmapPath) == 0 &&
         std::memcmp(a.ZqxPath, b.ZqxPath, sizeof a.ZqxPath) == 0;
}

// Only this page's layer record moves into the live devmode; nothing else in the working copy is
// copied.
LRESULT OnApply(HWND page, const LayerPage& p) {
  WorkingCopyMap<dc::PrivateDevMode>& map = Copies(p.row);
  const fm::LayerRecord& edited = Layer(WorkingCopy(p), p);
  fm::LayerRecord& live = Layer(*p.ctx->privateDM, p);
  // An unchanged record ends the copy without setting changed.
  if (SameLayer(edited, live)) {
    map.End();
    return PSNRET_NOERROR;
  }
  // The copy is not ended on this path, so the edits are still there for the next try.
  if (edited.Coverage == 2 && !IsUsableCardBitmap(edited.BitmapPath)) {
    // Said, not dropped: the sheet stays open so the path can be mended.
    Message(page, p, RefusedCardBitmapMessage(edited.BitmapPath));
    return PSNRET_INVALID_NOCHANGEPAGE;
  }
  live = edited;
  p.record->changed = 1;
  map.End();
  return PSNRET_NOERROR;
}

// The blank card's rectangle filled black or white.
void FillCard(HDC dc, const RECT& box, bool black) {
  Picture card;
  LoadPngResource(card, kCardPicture);
  FillPictureFitted(dc, box, card, black);
}

void OnDrawItem(const LayerPage& p, const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  const RECT box = item.rcItem;
  PaintPreviewBackground(dc, box);
  dc::PrivateDevMode& copy = WorkingCopy(p);
  const fm::LayerRecord& layer = Layer(copy, p);
  const fm::SideSettings& side = copy.Graphic[p.side];
  // Coverage 1 draws a black card; 2 the chosen file, or if it cannot be drawn a black card on H
  // and the blank card picture elsewhere; 3 a white card except on I, where this side's
  // protect-area picture is drawn; 4 only the background; 0 and any other value a white card.
  switch (layer.Coverage) {
    case 1: FillCard(dc, box, true); break;
    case 2:
      if (DrawFileFitted(dc, box, layer.BitmapPath)) break;
      if (p.row == kRowH) FillCard(dc, box, true);
      else DrawResourceFitted(dc, box, kCardPicture);
      break;
    case 3:
      if (p.row != kRowI) FillCard(dc, box, false);
      else DrawProtectPicture(dc, box, side.ProtectMode, side.ProtectArea, side.ProtectBitmapPath);
      break;
    case 4: break;
    default: FillCard(dc, box, false); break;
  }
}

INT_PTR LayerSettingDialog(Row row, HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // For a sheet page, WM_INITDIALOG's lParam is its PROPSHEETPAGEW, whose own lParam is the
    // record WatermarkSheet stored.
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* record = sheetPage ? reinterpret_cast<PageDialogRecord*>(sheetPage->lParam) : nullptr;
    PageContext* ctx = record ? record->ctx : nullptr;
    if (!ctx || !ctx->privateDM) return TRUE;
    SHORT ribbon = 0;
    // The same ribbon lookup and slot check as in WatermarkSheet; on failure no LayerPage exists
    // and every later message returns FALSE.
    GetPrivateField(ctx, "Ribbon", &ribbon, sizeof ribbon);
    const INT slot = RowSlot(row, ribbon);
    if (slot < 0 || slot > 3) return TRUE;
    // Owned by the page window and freed in WM_DESTROY.
    auto* p = new LayerPage{row, record, ctx, ReadSideBlock(ctx, ctx->pageNumber).index, slot};
    SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(p));
    OnInit(page, *p);
    return TRUE;
  }
  LayerPage* p = PageOf(page);
  if (!p) return FALSE;
  switch (message) {
    case WM_COMMAND: OnCommand(page, *p, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      if (header->code == PSN_APPLY) {
        // A dialog procedure hands notification results back through DWLP_MSGRESULT; returning
        // TRUE makes the sheet read it.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, OnApply(page, *p));
        return TRUE;
      }
      if (header->code == PSN_SETACTIVE) {
        Redraw(page);
        // 0 accepts the activation.
        SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != kLayerPreview) return FALSE;
      OnDrawItem(*p, *item);
      return TRUE;
    }
    case WM_DESTROY:
      // Edits that OnApply did not move into the live record go with the copy, as when the sheet
      // is cancelled.
      Copies(p->row).End();
      SetWindowLongPtrW(page, DWLP_USER, 0);
      delete p;
      return FALSE;
    default: return FALSE;
  }
}

// A DLGPROC has no parameter for the row, so each row gets its own instantiation with R fixed at
// compile time.
template <Row R>
INT_PTR LayerPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  return LayerSettingDialog(R, page, message, wParam, lParam);
}
constexpr DLGPROC kRowProcs[kRowCount] = {LayerPageProc<kRowH>, LayerPageProc<kRowI>, LayerPageProc<kRowS>,
                                          LayerPageProc<kRowF>};

}  // namespace

DWORD PanelMaskTable(INT ribbon) {
  switch (ribbon) {
    case 5: return kPanelH;
    case 6: return kPanelF;
    case 7:
    case 8: return kPanelI;
    case 24:
    case 25:
    case 26: return kPanelS;
    case 28: return kPanelI | kPanelS;
    default: return 0;
  }
}

INT WatermarkSheet(PageDialogRecord* record, HWND parent) {
  if (!record || !record->ctx || !record->ctx->privateDM) return 0;
  PageContext* ctx = record->ctx;
  SHORT ribbon = 0;
  GetPrivateField(ctx, "Ribbon", &ribbon, sizeof ribbon);
  const DWORD mask = PanelMaskTable(ribbon);
  HMODULE library = Module().resources;
  PROPSHEETPAGEW pages[kRowCount] = {};
  UINT count = 0;
  for (int r = 0; r < kRowCount; ++r) {
    const Row row = Row(r);
    if ((kRows[row].bit & mask) != kRows[row].bit) continue;
    // A ribbon whose layer records have no slot for the row gets no page.
    const INT slot = RowSlot(row, ribbon);
    if (slot < 0 || slot > 3) continue;
    // Checked only once a row qualifies; a missing library or template returns 0 without showing a
    // sheet.
    if (!library || !FindResourceW(library, MAKEINTRESOURCEW(kLayerTemplate), MAKEINTRESOURCEW(5))) return 0;
    PROPSHEETPAGEW& page = pages[count++];
    page.dwSize = sizeof page;
    page.dwFlags = PSP_USETITLE | PSP_USEHEADERSUBTITLE;
    page.hInstance = library;
    page.pszTemplate = MAKEINTRESOURCEW(kLayerTemplate);
    page.pszTitle = kRows[row].title;
    page.pfnDlgProc = kRowProcs[row];
    // Every page gets the same record, found again through PROPSHEETPAGEW::lParam in
    // LayerSettingDialog.
    page.lParam = LPARAM(record);
  }
  // With no qualifying row nothing is shown, yet 1 is still returned.
  if (count == 0) return 1;
  PROPSHEETHEADERW header{};
  header.dwSize = sizeof header;
  // Without an Apply button, PSN_APPLY reaches the pages only when the sheet closes with OK.
  header.dwFlags = PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP;
  header.hwndParent = parent;
  header.pszCaption = u"Watermarks Setting";
  header.nPages = count;
  header.nStartPage = 0;
  header.ppsp = pages;
  PageActivation activation;
  // pages lives on the stack, which suffices because PropertySheetW is modal; its result is not
  // used and 1 is returned either way.
  PropertySheetW(&header);
  return 1;
}

}  // namespace ui
