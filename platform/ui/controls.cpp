/*
 * Handles the messages of the dialog model's built-in controls. ControlProc reads or updates a
 * control's Window record under the model mutex, and hands list view and combo box messages to
 * ListViewProc and ComboProc. Anything that reports a change or sends a message is queued in an
 * after list and runs only once the lock is released. NotifyParent carries notifications to the
 * parent: it reflects them to the control first, and posts them, with a heap copy of WM_NOTIFY
 * data, when the parent runs on another thread. RequestColours asks the parent, or a dialog
 * itself, for WM_CTLCOLOR colours. The list geometry helpers also serve other code through
 * ListRowsPerPage and ListRowsTop.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/fonts.h"
#include "platform/ui/gdi.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/ui.h"
#include "platform/windowtitles.h"

using namespace plat::ui::detail;

namespace plat::ui::detail {

// Matches a class name against the table, ignoring case, so "button" gives Kind::Button. Any name
// not in the table is Kind::Generic.
Kind KindOfClass(std::u16string_view c) {
  struct Entry {
    const char16_t* name;
    Kind kind;
  } static const kClasses[] = {
      {u"Button", Kind::Button},
      {u"Edit", Kind::Edit},
      {u"Static", Kind::Static},
      {u"ComboBox", Kind::ComboBox},
      {u"SysListView32", Kind::ListView},
      {u"SysTreeView32", Kind::TreeView},
      {u"msctls_trackbar32", Kind::Trackbar},
      {u"msctls_updown32", Kind::UpDown},
      {u"SysLink", Kind::Link},
      {u"#32770", Kind::Dialog},
  };
  for (const auto& e : kClasses)
    if (plat::EqualNoCase(c, e.name)) return e.kind;
  return Kind::Generic;
}

// Looks up the control and its parent under the lock, then releases it before any call, so
// handlers may re-enter the model. The shared_ptrs keep both records alive meanwhile. A parent on
// this thread gets the message through SendMessageW and its result is returned; otherwise the
// message is posted and the result is 0. nmSize is the byte size of the WM_NOTIFY structure to
// copy.
LRESULT NotifyParent(HWND control, UINT message, WPARAM wParam, LPARAM lParam, size_t nmSize) {
  std::shared_ptr<Window> c, p;
  const DWORD self = GetCurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    c = Find(control);
    if (!c) return 0;
    p = c->parent ? Find(ToHwnd(c->parent)) : nullptr;
  }
  // Reflection happens only on the control's own thread, and a handler returning true ends
  // delivery with its result.
  if (c->thread == self && c->handler) {
    // Reflected to the control first; it may consume the notification.
    LRESULT result = 0;
    if (c->handler(control, WM_REFLECT_BASE + message, wParam, lParam, &result)) return result;
  }
  if (!p) return 0;
  if (p->thread == self) return SendMessageW(ToHwnd(p->handle), message, wParam, lParam);
  // lParam points at the caller's structure, which does not outlive this call, so its bytes are
  // copied to the heap and posted. The copy's ownership passes with the message, and it is deleted
  // here if the post fails.
  if (message == WM_NOTIFY && nmSize) {
    auto* bytes = new std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(lParam),
                                           reinterpret_cast<const uint8_t*>(lParam) + nmSize);
    if (!PostMessageW(ToHwnd(p->handle), plat::ui::WM_V350_POSTED_NOTIFY, wParam,
                      LPARAM(reinterpret_cast<intptr_t>(bytes))))
      delete bytes;
    return 0;
  }
  PostMessageW(ToHwnd(p->handle), message, wParam, lParam);
  return 0;
}

// Packs the control's id into the low word and the code into the high word, with the control's
// handle as lParam. Id 0x480 and EN_CHANGE give a wParam of 0x03000480.
LRESULT CommandToParent(HWND control, WORD code) {
  return NotifyParent(control, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(control)), code),
                      LPARAM(reinterpret_cast<uintptr_t>(control)));
}

void RequestColours(HWND control) {
  std::shared_ptr<Window> c;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    c = Find(control);
    if (!c) return;
  }
  // WM_CTLCOLOR messages must come from the control's own thread. From another thread this posts
  // WM_V350_RECOLOUR, and ControlProc answers that by calling back in here.
  if (c->thread != GetCurrentThreadId()) {
    PostMessageW(control, plat::ui::WM_V350_RECOLOUR, 0, 0);
    return;
  }
  UINT message;
  HDC__ dc;
  // Defaults are window text on window background. The handler gets &dc as its device context, and
  // what it leaves in dc is read back below.
  dc.textColour = GetSysColor(COLOR_WINDOWTEXT);
  dc.bkColour = GetSysColor(COLOR_WINDOW);
  switch (c->kind) {
    case Kind::Edit:
      message = ((c->style & ES_READONLY) || !c->enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
      if (message == WM_CTLCOLORSTATIC) dc.bkColour = GetSysColor(COLOR_BTNFACE);
      break;
    case Kind::Dialog:
      message = WM_CTLCOLORDLG;
      dc.bkColour = GetSysColor(COLOR_BTNFACE);
      break;
    case Kind::Button:
      // Push buttons (kinds 0 and 1) and owner-drawn buttons get WM_CTLCOLORBTN. Every other kind,
      // such as BS_AUTOCHECKBOX (0x3), is coloured as a static.
      message = ((c->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON || (c->style & BS_TYPEMASK) == BS_OWNERDRAW)
                    ? WM_CTLCOLORBTN
                    : WM_CTLCOLORSTATIC;
      dc.bkColour = GetSysColor(COLOR_BTNFACE);
      break;
    case Kind::Static:
      message = WM_CTLCOLORSTATIC;
      dc.bkColour = GetSysColor(COLOR_BTNFACE);
      break;
    // Other kinds ask for no colours and keep the ones they have.
    default: return;
  }
  // A dialog asks itself; a control asks its parent, through reflection first.
  LRESULT brush = c->kind == Kind::Dialog ? SendMessageW(control, message, WPARAM(reinterpret_cast<uintptr_t>(&dc)),
                                                         LPARAM(reinterpret_cast<uintptr_t>(control)))
                                          : NotifyParent(control, message, WPARAM(reinterpret_cast<uintptr_t>(&dc)),
                                                         LPARAM(reinterpret_cast<uintptr_t>(control)));
  // A nonzero result is taken as a brush, and its colour becomes the background. A zero result
  // keeps the background left in dc.
  COLORREF background = brush ? reinterpret_cast<HBRUSH>(brush)->colour.load() : dc.bkColour;
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    // The window may have been destroyed while the colour message was out, so its record is looked
    // up again before writing.
    if (!Find(control)) return;
    changed = c->textColour != dc.textColour || c->bkColour != background || c->bkMode != dc.bkMode;
    c->textColour = dc.textColour;
    c->bkColour = background;
    c->bkMode = dc.bkMode;
    // A switch between having a brush and not having one counts as a change even when the colours
    // are equal.
    changed = changed || c->bkBrush != (brush != 0);
    c->bkBrush = brush != 0;
  }
  if (changed) Changed(control, "colours");
}

// Walks up the parent chain to the first window with a font size of its own; with none, the
// default font's height is used. The 64-step limit ends the walk on a cyclic chain. It reads the
// model's windows without locking, and its callers in this file hold the mutex.
int TextPixelHeightOf(uintptr_t handle) {
  auto& m = TheModel();
  for (int depth = 0; handle != 0 && depth < 64; ++depth) {
    auto it = m.windows.find(handle);
    if (it == m.windows.end()) break;
    if (it->second->fontPoints > 0) return FontPixelHeight(0, it->second->fontPoints);
    handle = it->second->parent;
  }
  return FontPixelHeight(0, 0);
}

namespace {

// Text a list view's LVITEMW asks for, copied into its buffer.
void CopyOut(const std::u16string& text, WCHAR* buffer, int size) {
  // Copies nothing when there is no buffer or no room.
  if (buffer && size > 0) plat::CopyBounded(buffer, size_t(size), text);
}

// The width that shows a column's widest text (and its header's), measured
// with the font the drawing uses. With the header, the last column also
// fills what is left of the list's width.
int AutosizeWidth(const Window& w, size_t column, bool header) {
  constexpr int kMargin = 12;
  const int pixels = TextPixelHeightOf(w.handle);
  const auto measure = [pixels](const std::u16string& text) {
    return DrawTextLine(nullptr, RECT{}, 0, 0, text, 0, pixels) + kMargin;
  };
  // Without the header the starting width is just the margin, measured from empty text.
  int width = measure(header ? w.columns[column].text : std::u16string());
  for (const ListRow& r : w.rows)
    if (column < r.cells.size()) width = std::max(width, measure(r.cells[column]));
  if (header && column + 1 == w.columns.size()) {
    // Example: in a list 300 pixels wide whose earlier columns are 100 and 80, the last column
    // gets at least 300 - 2 - 180 = 118.
    int rest = int(w.rect.right - w.rect.left) - 2;  // inside the border
    for (size_t c = 0; c < column; ++c) rest -= w.columns[c].width;
    width = std::max(width, rest);
  }
  return width;
}

// kListLineWidth is the horizontal line step in pixels; kScrollBar is a scroll bar's thickness.
constexpr int kListLineWidth = 8, kScrollBar = 17;

// A list's rows as they are drawn: inside a 1-pixel border, below the
// header (a report list's, one text line and 5 pixels tall), a text line
// and 2 pixels apart.
struct ListRowsGeometry {
  // top is the y of the first row in the window; height is the pitch from one row to the next.
  int top, height;
};
ListRowsGeometry RowsGeometry(const Window& w) {
  const int line = TextLineHeight(TextPixelHeightOf(w.handle));
  const bool header =
      (w.style & LVS_TYPEMASK) == LVS_REPORT && !(w.style & LVS_NOCOLUMNHEADER) && !w.columns.empty();
  // With a 16-pixel text line, a report list with a header has top = 1 + 21 = 22 and height = 18.
  return {1 + (header ? line + 5 : 0), line + 2};
}

// Whole rows a page shows between the header and the bottom border, or
// the horizontal scroll bar the window shows while the columns pass the
// list's width (less the vertical bar while the rows pass a page).
int RowsPerPage(const Window& w) {
  const ListRowsGeometry g = RowsGeometry(w);
  const int width = int(w.rect.right - w.rect.left), height = int(w.rect.bottom - w.rect.top);
  int content = 0;
  for (const auto& c : w.columns) content += c.width;
  const bool report = (w.style & LVS_TYPEMASK) == LVS_REPORT;
  // Whole rows below top that fit above the horizontal bar, or above the bottom border when there
  // is no bar. A page is never less than 1.
  auto page = [&](bool wideBar) { return std::max(1, (height - (wideBar ? kScrollBar : 1) - g.top) / g.height); };
  bool tallBar = false, wideBar = false;
  // The bars depend on each other: a vertical bar narrows the list and may call for a horizontal
  // bar, which shortens the page and may call for a vertical bar. Three passes let this settle. A
  // bar appears only in a window wider than 34 or taller than 51 pixels.
  for (int pass = 0; pass < 3; ++pass) {
    tallBar = int(w.rows.size()) > page(wideBar) && width > 2 * kScrollBar;
    wideBar = report && content > width - (tallBar ? kScrollBar : 0) - 2 && height > 3 * kScrollBar;
  }
  return page(wideBar);
}

// Scrolls so that row top is the first shown, as far as the rows go.
void ScrollRowsTo(Window& w, int top) {
  // Clamps into 0 to rows minus page. With 50 rows and 10 per page, the top can be at most 40;
  // with fewer rows than a page, it is 0.
  w.topIndex = std::clamp(top, 0, std::max(0, int(w.rows.size()) - RowsPerPage(w)));
}

// Scrolls the columns left by x pixels, as far as they reach past the list.
void ScrollColumnsTo(Window& w, int x) {
  int width = 0;
  for (const auto& c : w.columns) width += c.width;
  // Allows scrolling only as far as the columns' total width passes the list's width, and 0 when
  // they fit.
  w.scrollX = std::clamp(x, 0, std::max(0, width - int(w.rect.right - w.rect.left)));
}

// The scroll bar's request: the new first row (vertical) or pixel offset.
int ScrollTarget(WORD request, WORD thumb, int now, int line, int page, int end) {
  // Steps by line or page, jumps to the thumb, or returns end for SB_BOTTOM; the callers clamp the
  // result. Any other request keeps the current value.
  switch (request) {
    case SB_LINEUP: return now - line;
    case SB_LINEDOWN: return now + line;
    case SB_PAGEUP: return now - page;
    case SB_PAGEDOWN: return now + page;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: return thumb;
    case SB_TOP: return 0;
    case SB_BOTTOM: return end;
    default: return now;
  }
}

// Runs inside ControlProc with the model mutex held. It changes the record directly and queues
// Changed calls in after, to run once the lock is released.
LRESULT ListViewProc(Window& w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                     std::vector<std::function<void()>>& after) {
  switch (message) {
    case LVM_SETBKCOLOR:
      w.lvBk = COLORREF(lParam);
      after.push_back([hwnd] { Changed(hwnd, "colours"); });
      return TRUE;
    case LVM_SETTEXTCOLOR: w.lvText = COLORREF(lParam); return TRUE;
    case LVM_SETTEXTBKCOLOR: w.lvTextBk = COLORREF(lParam); return TRUE;
    case LVM_GETITEMCOUNT: return LRESULT(w.rows.size());
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = w.lvExStyle;
      // Returns the previous extended style. Only a real change of the style queues a repaint.
      DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFFu;
      w.lvExStyle = (w.lvExStyle & ~mask) | (DWORD(lParam) & mask);
      if (w.lvExStyle != old) after.push_back([hwnd] { Changed(hwnd, "paint"); });
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return w.lvExStyle;
    case LVM_INSERTCOLUMNW: {
      auto* col = reinterpret_cast<const LVCOLUMNW*>(lParam);
      if (!col) return -1;
      // An index past the end appends the column.
      size_t at = std::min<size_t>(size_t(std::max<WPARAM>(wParam, 0)), w.columns.size());
      Window::Column c;
      if (col->mask & LVCF_TEXT) c.text = plat::ViewOf(col->pszText, SIZE_MAX);
      if (col->mask & LVCF_WIDTH) c.width = col->cx;
      if (col->mask & LVCF_FMT) c.fmt = col->fmt;
      w.columns.insert(w.columns.begin() + at, c);
      // Rows that already have a cell at the new position get an empty cell inserted, so their
      // text stays under the right column; shorter rows are left as they are.
      for (auto& r : w.rows)
        if (r.cells.size() > at) r.cells.insert(r.cells.begin() + at, u"");
      return LRESULT(at);
    }
    case LVM_GETCOLUMNW: {
      auto* col = reinterpret_cast<LVCOLUMNW*>(lParam);
      if (!col || wParam >= w.columns.size()) return FALSE;
      const Window::Column& c = w.columns[wParam];
      if (col->mask & LVCF_FMT) col->fmt = c.fmt;
      if (col->mask & LVCF_WIDTH) col->cx = c.width;
      if (col->mask & LVCF_TEXT) CopyOut(c.text, col->pszText, col->cchTextMax);
      if (col->mask & LVCF_SUBITEM) col->iSubItem = int(wParam);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return wParam < w.columns.size() ? w.columns[wParam].width : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (wParam >= w.columns.size()) return FALSE;
      // The signed low word of lParam is the width: 0xFFFF is -1, which autosizes. Any other
      // negative width becomes 0.
      const int width = SHORT(LOWORD(uintptr_t(lParam)));
      if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER)
        w.columns[wParam].width = AutosizeWidth(w, wParam, width == LVSCW_AUTOSIZE_USEHEADER);
      else w.columns[wParam].width = std::max(width, 0);
      return TRUE;
    }
    case LVM_DELETECOLUMN:
      if (wParam >= w.columns.size()) return FALSE;
      w.columns.erase(w.columns.begin() + wParam);
      return TRUE;
    case LVM_INSERTITEMW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // Only the first cell can be set on insertion; the result is -1 on refusal, or the row index
      // on success.
      if (!item || item->iSubItem != 0) return -1;
      size_t at = std::min<size_t>(size_t(std::max(item->iItem, 0)), w.rows.size());
      ListRow row;
      // Each new row gets one cell per column, and at least one cell.
      row.cells.resize(std::max<size_t>(w.columns.size(), 1));
      if (item->mask & LVIF_TEXT) row.cells[0] = plat::ViewOf(item->pszText, SIZE_MAX);
      if (item->mask & LVIF_PARAM) row.data = item->lParam;
      if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
      w.rows.insert(w.rows.begin() + at, std::move(row));
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return LRESULT(at);
    }
    case LVM_SETITEMTEXTW:
    case LVM_SETITEMW: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      // LVM_SETITEMTEXTW takes the row from wParam, LVM_SETITEMW from iItem. A negative iItem
      // becomes a huge size_t and is refused.
      size_t row = message == LVM_SETITEMTEXTW ? wParam : (item ? size_t(item->iItem) : SIZE_MAX);
      if (!item || row >= w.rows.size() || item->iSubItem < 0) return FALSE;
      auto& r = w.rows[row];
      if (message == LVM_SETITEMTEXTW || (item->mask & LVIF_TEXT)) {
        // The row's cells grow to reach the sub-item named.
        if (r.cells.size() <= size_t(item->iSubItem)) r.cells.resize(item->iSubItem + 1);
        r.cells[item->iSubItem] = plat::ViewOf(item->pszText, SIZE_MAX);
      }
      if (message == LVM_SETITEMW && (item->mask & LVIF_PARAM)) r.data = item->lParam;
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return TRUE;
    }
    case LVM_GETITEMTEXTW:
    case LVM_GETITEMW: {
      auto* item = reinterpret_cast<LVITEMW*>(lParam);
      size_t row = message == LVM_GETITEMTEXTW ? wParam : (item ? size_t(item->iItem) : SIZE_MAX);
      if (!item || row >= w.rows.size() || item->iSubItem < 0) return message == LVM_GETITEMW ? FALSE : 0;
      const auto& r = w.rows[row];
      // A cell the row does not have reads as empty text.
      std::u16string text = size_t(item->iSubItem) < r.cells.size() ? r.cells[item->iSubItem] : u"";
      if (message == LVM_GETITEMTEXTW || (item->mask & LVIF_TEXT)) CopyOut(text, item->pszText, item->cchTextMax);
      if (message == LVM_GETITEMW) {
        if (item->mask & LVIF_PARAM) item->lParam = r.data;
        if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
        return TRUE;
      }
      // Returns the characters copied, capped at the buffer size less the terminator. Text of 10
      // characters into a 4-character buffer returns 3.
      return LRESULT(std::min<size_t>(text.size(), item->cchTextMax > 0 ? item->cchTextMax - 1 : 0));
    }
    case LVM_DELETEITEM:
      if (wParam >= w.rows.size()) return FALSE;
      w.rows.erase(w.rows.begin() + wParam);
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return TRUE;
    case LVM_DELETEALLITEMS:
      w.rows.clear();
      w.topIndex = 0;
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return TRUE;
    case LVM_GETNEXTITEM: {
      // A start of -1 scans from row 0. With LVNI_SELECTED, only selected rows match, and -1 means
      // no row was found.
      int start = int(intptr_t(wParam));
      for (size_t i = size_t(std::max(start + 1, 0)); i < w.rows.size(); ++i)
        if ((LOWORD(uintptr_t(lParam)) & LVNI_SELECTED) == 0 || (w.rows[i].state & LVIS_SELECTED)) return LRESULT(i);
      return -1;
    }
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(w.rows.begin(), w.rows.end(), [](const ListRow& r) { return r.state & LVIS_SELECTED; });
    case LVM_GETITEMSTATE: return wParam < w.rows.size() ? LRESULT(w.rows[wParam].state & UINT(lParam)) : 0;
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEMW*>(lParam);
      if (!item) return FALSE;
      auto apply = [&](ListRow& r) { r.state = (r.state & ~item->stateMask) | (item->state & item->stateMask); };
      // A wParam of -1 applies the state to every row.
      if (intptr_t(wParam) == -1)
        for (auto& r : w.rows) apply(r);
      else if (wParam < w.rows.size()) apply(w.rows[wParam]);
      else return FALSE;
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return TRUE;
    }
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (!r || wParam >= w.rows.size()) return FALSE;
      const ListRowsGeometry g = RowsGeometry(w);
      // Rows above the top row get negative offsets, so their rectangles lie above the list.
      const int top = g.top + (int(wParam) - w.topIndex) * g.height;
      // A sub-item's rectangle is its column's; an item's spans all columns.
      const size_t first = message == LVM_GETSUBITEMRECT ? size_t(std::max<LONG>(r->top, 0)) : 0;
      const size_t end = message == LVM_GETSUBITEMRECT ? std::min(first + 1, w.columns.size()) : w.columns.size();
      // Starts inside the 1-pixel border and moves with the horizontal scroll.
      int left = 1 - w.scrollX, width = 0;
      for (size_t i = 0; i < w.columns.size(); ++i) {
        if (i < first) left += w.columns[i].width;
        else if (i < end) width += w.columns[i].width;
      }
      *r = RECT{left, top, left + width, top + g.height};
      return TRUE;
    }
    case LVM_GETTOPINDEX: return w.topIndex;
    case LVM_GETCOUNTPERPAGE: return RowsPerPage(w);
    case LVM_ENSUREVISIBLE: {
      if (wParam >= w.rows.size()) return FALSE;
      const int row = int(wParam), page = RowsPerPage(w), top = w.topIndex;
      // A row above the page is scrolled to the top; a row below it is scrolled to the bottom
      // line.
      if (row < top) ScrollRowsTo(w, row);
      else if (row >= top + page) ScrollRowsTo(w, row - page + 1);
      if (w.topIndex != top) after.push_back([hwnd] { Changed(hwnd, "paint"); });
      return TRUE;
    }
    case LVM_SCROLL:
      ScrollColumnsTo(w, w.scrollX + int(intptr_t(wParam)));
      // wParam scrolls by pixels; lParam scrolls by pixels truncated to whole rows. With 18-pixel
      // rows, 40 pixels scroll 2 rows.
      ScrollRowsTo(w, w.topIndex + int(intptr_t(lParam)) / RowsGeometry(w).height);
      after.push_back([hwnd] { Changed(hwnd, "paint"); });
      return TRUE;
    case WM_VSCROLL:
      // Vertical scrolling counts rows: a line is one row, a page is RowsPerPage, and the bottom
      // is the row count, which ScrollRowsTo clamps.
      ScrollRowsTo(w, ScrollTarget(LOWORD(wParam), HIWORD(wParam), w.topIndex, 1, RowsPerPage(w), int(w.rows.size())));
      after.push_back([hwnd] { Changed(hwnd, "paint"); });
      return 0;
    case WM_HSCROLL:
      // Horizontal scrolling counts pixels: a line is 8 pixels, a page is the list's width, and
      // the bottom is INT16_MAX, which ScrollColumnsTo clamps.
      ScrollColumnsTo(w, ScrollTarget(LOWORD(wParam), HIWORD(wParam), w.scrollX, kListLineWidth,
                                      int(w.rect.right - w.rect.left), INT16_MAX));
      after.push_back([hwnd] { Changed(hwnd, "paint"); });
      return 0;
    default: return 0;
  }
}

// Runs with the model mutex held. items pairs each entry's text with its data, and curSel is -1
// when nothing is selected.
LRESULT ComboProc(Window& w, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                  std::vector<std::function<void()>>& after) {
  // The search starts after wParam and wraps around; a negative wParam searches from item 0. With
  // 3 items and wParam 1, the order is 2, 0, 1. A non-exact search matches a prefix, ignoring
  // case. An empty list skips the loop and gives CB_ERR.
  auto find = [&](bool exact) -> LRESULT {
    std::u16string want(plat::ViewOf(reinterpret_cast<const WCHAR*>(lParam), SIZE_MAX));
    size_t n = w.items.size();
    size_t start = intptr_t(wParam) < 0 ? 0 : size_t(wParam) + 1;
    for (size_t k = 0; k < n; ++k) {
      size_t i = (start + k) % n;
      const auto& text = w.items[i].first;
      bool hit = exact ? plat::EqualNoCase(text, want)
                       : text.size() >= want.size() &&
                             plat::EqualNoCase(std::u16string_view(text).substr(0, want.size()), want);
      if (hit) return LRESULT(i);
    }
    return CB_ERR;
  };
  switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      std::u16string text(plat::ViewOf(reinterpret_cast<const WCHAR*>(lParam), SIZE_MAX));
      // CB_ADDSTRING and a negative CB_INSERTSTRING index append to the list. An index past the
      // end gives CB_ERR.
      size_t at = message == CB_ADDSTRING || intptr_t(wParam) < 0 ? w.items.size() : size_t(wParam);
      if (at > w.items.size()) return CB_ERR;
      w.items.insert(w.items.begin() + at, {text, 0});
      // A selection at or after the insert point moves down one, so it stays on the same item.
      if (w.curSel >= int(at)) ++w.curSel;
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return LRESULT(at);
    }
    case CB_DELETESTRING:
      if (wParam >= w.items.size()) return CB_ERR;
      w.items.erase(w.items.begin() + wParam);
      // Deleting the selected item clears the selection. The result is the number of items left.
      if (w.curSel == int(wParam)) w.curSel = -1;
      else if (w.curSel > int(wParam)) --w.curSel;
      return LRESULT(w.items.size());
    case CB_RESETCONTENT:
      w.items.clear();
      w.curSel = -1;
      after.push_back([hwnd] { Changed(hwnd, "items"); });
      return TRUE;
    case CB_GETCOUNT: return LRESULT(w.items.size());
    case CB_GETCURSEL: return w.curSel;
    case CB_SETCURSEL:
      // An index out of range, -1 included, clears the selection and returns CB_ERR. Every kind
      // except a drop-down list also loses its text.
      if (intptr_t(wParam) < 0 || wParam >= w.items.size()) {
        w.curSel = -1;
        if ((w.style & 3) != CBS_DROPDOWNLIST) w.text.clear();
        return CB_ERR;
      }
      w.curSel = int(wParam);
      w.text = w.items[wParam].first;
      after.push_back([hwnd] { Changed(hwnd, "text"); });
      return LRESULT(wParam);
    case CB_GETLBTEXT:
      if (wParam >= w.items.size()) return CB_ERR;
      if (lParam)
        plat::CopyBounded(reinterpret_cast<WCHAR*>(lParam), w.items[wParam].first.size() + 1, w.items[wParam].first);
      return LRESULT(w.items[wParam].first.size());
    case CB_GETLBTEXTLEN: return wParam < w.items.size() ? LRESULT(w.items[wParam].first.size()) : CB_ERR;
    case CB_SETITEMDATA:
      if (wParam >= w.items.size()) return CB_ERR;
      w.items[wParam].second = lParam;
      return TRUE;
    case CB_GETITEMDATA: return wParam < w.items.size() ? w.items[wParam].second : CB_ERR;
    case CB_FINDSTRING: return find(false);
    case CB_FINDSTRINGEXACT: return find(true);
    case CB_SELECTSTRING: {
      // Selects the first prefix match after wParam and takes its text.
      LRESULT i = find(false);
      if (i != CB_ERR) {
        w.curSel = int(i);
        w.text = w.items[i].first;
      }
      return i;
    }
    case CB_LIMITTEXT: w.limit = int(wParam); return TRUE;
    default: return 0;
  }
}

// A list view tells its owner before all its items go.
void NotifyDeleteAll(HWND hwnd) {
  // Sends the notification outside the lock, because NotifyParent may send messages. ControlProc
  // calls this before the rows are cleared, so the parent still sees them. Only list views notify.
  UINT_PTR id;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w || w->kind != Kind::ListView) return;
    id = UINT_PTR(w->id);
  }
  NMLISTVIEW nm{{hwnd, id, LVN_DELETEALLITEMS}, -1, 0, 0, 0, 0, {}, 0};
  NotifyParent(hwnd, WM_NOTIFY, id, LPARAM(&nm), sizeof nm);
}

}  // namespace

// Handles a message for any built-in control, in the order the overview describes. Results default
// to 0.
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == plat::ui::WM_V350_RECOLOUR) {
    RequestColours(hwnd);
    return 0;
  }
  if (message == WM_PAINT) {
    PaintControl(hwnd);
    return 0;
  }
  // Tree view messages are handled entirely elsewhere, without this lock.
  if (message >= 0x1100 && message < 0x1200) return TreeViewProc(hwnd, message, wParam, lParam);  // TV_FIRST
  if (message == LVM_DELETEALLITEMS) NotifyDeleteAll(hwnd);
  std::vector<std::function<void()>> after;
  LRESULT result = 0;
  bool textChanged = false;
  Kind kind;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    if (!w) return 0;
    kind = w->kind;
    switch (message) {
      case WM_SETTEXT: {
        std::u16string text(plat::ViewOf(reinterpret_cast<const WCHAR*>(lParam), SIZE_MAX));
        // An edit counts as changed even when its new text equals the old, so every WM_SETTEXT on
        // an edit sends EN_CHANGE.
        textChanged = w->text != text || kind == Kind::Edit;
        w->text = std::move(text);
        result = TRUE;
        break;
      }
      case WM_GETTEXT:
        // wParam is the buffer size including the terminator; the result is what CopyBounded
        // reports.
        if (wParam > 0 && lParam)
          result = LRESULT(plat::CopyBounded(reinterpret_cast<WCHAR*>(lParam), wParam, w->text));
        break;
      case WM_GETTEXTLENGTH: result = LRESULT(w->text.size()); break;
      case WM_SETICON: {
        // Icon kinds other than big and small are ignored, and the result is 0.
        if (wParam != ICON_BIG && wParam != ICON_SMALL) break;
        uintptr_t& icon = wParam == ICON_BIG ? w->icon : w->smallIcon;
        result = LRESULT(icon);
        icon = uintptr_t(lParam);
        // Returns the previous icon, and reports a change only when the icon differs.
        if (uintptr_t(result) != icon) after.push_back([hwnd] { Changed(hwnd, "icon"); });
        break;
      }
      case WM_GETICON:
        result = LRESULT(wParam == ICON_BIG ? w->icon
                         : wParam == ICON_SMALL ? w->smallIcon
                         : wParam == ICON_SMALL2 ? (w->smallIcon ? w->smallIcon : w->icon)
                                                 : 0);
        break;
      case STM_SETICON:  // the icon in wParam
      case STM_SETIMAGE:
      case BM_SETIMAGE:
        result = LRESULT(w->icon);
        w->icon = uintptr_t(message == STM_SETICON ? LPARAM(wParam) : lParam);
        break;
      case BM_GETCHECK: result = w->check; break;
      case BM_SETCHECK:
        // Compares before storing, so that only a real change is reported.
        if (w->check != UINT(wParam)) after.push_back([hwnd] { Changed(hwnd, "check"); });
        w->check = UINT(wParam);
        break;
      case BM_SETSTYLE: w->style = (w->style & ~0xFFFFu) | DWORD(wParam & 0xFFFF); break;
      case EM_LIMITTEXT: w->limit = wParam ? int(wParam) : 0x7FFFFFFE; break;
      case EM_GETLIMITTEXT: result = w->limit ? w->limit : 30000; break;
      case EM_SETREADONLY:
        w->style = wParam ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
        // Read-only edits take static colours, so the colours are asked for again after the style
        // change.
        after.push_back([hwnd] {
          Changed(hwnd, "style");  // the window's widget follows
          RequestColours(hwnd);
        });
        result = TRUE;
        break;
      case EM_SETSEL: {
        int len = int(w->text.size());
        int a = int(intptr_t(wParam)), b = int(lParam);
        // A negative start selects nothing at 0. An end that is negative or past the text becomes
        // the text's end, so (0, -1) selects everything.
        if (a < 0) a = b = 0;
        if (b < 0 || b > len) b = len;
        w->selStart = DWORD(std::min(a, len));
        w->selEnd = DWORD(b);
        break;
      }
      case EM_GETSEL:
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = w->selStart;
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = w->selEnd;
        // The packed result holds each offset in 16 bits, while the pointer outputs give the full
        // values.
        result = LRESULT(MAKELPARAM(WORD(w->selStart), WORD(w->selEnd)));
        break;
      case EM_SETCUEBANNER:
        w->cue = plat::ViewOf(reinterpret_cast<const WCHAR*>(lParam), SIZE_MAX);
        w->cueWhenFocused = wParam != 0;
        after.push_back([hwnd] { Changed(hwnd, "paint"); });
        result = TRUE;
        break;
      case TBM_GETPOS: result = w->pos; break;
      case TBM_GETRANGEMIN: result = w->rangeMin; break;
      case TBM_GETRANGEMAX: result = w->rangeMax; break;
      case TBM_SETPOS:
        w->pos = std::clamp(int(lParam), w->rangeMin, w->rangeMax);
        after.push_back([hwnd] { Changed(hwnd, "position"); });
        break;
      case TBM_SETRANGE:
        // Each half is a signed 16-bit value: an lParam of 0x00640000 gives a range of 0 to 100.
        w->rangeMin = SHORT(LOWORD(uintptr_t(lParam)));
        w->rangeMax = SHORT(HIWORD(uintptr_t(lParam)));
        break;
      case TBM_SETRANGEMIN: w->rangeMin = int(lParam); break;
      case TBM_SETRANGEMAX: w->rangeMax = int(lParam); break;
      case UDM_SETRANGE32:
        w->rangeMin = int(intptr_t(wParam));
        w->rangeMax = int(lParam);
        break;
      case UDM_GETRANGE32:
        if (wParam) *reinterpret_cast<int*>(wParam) = w->rangeMin;
        if (lParam) *reinterpret_cast<int*>(lParam) = w->rangeMax;
        break;
      case UDM_SETPOS32:
        result = w->pos;
        // Returns the previous position.
        w->pos = std::clamp(int(lParam), std::min(w->rangeMin, w->rangeMax), std::max(w->rangeMin, w->rangeMax));
        break;
      case UDM_GETPOS32: result = w->pos; break;
      case UDM_SETBUDDY:
        result = LRESULT(w->buddy);
        w->buddy = uintptr_t(wParam);
        break;
      case UDM_GETBUDDY: result = LRESULT(w->buddy); break;
      default:
        // Any message not handled above goes to the list view or combo box handler; other kinds
        // return 0.
        if (kind == Kind::ListView) result = ListViewProc(*w, hwnd, message, wParam, lParam, after);
        if (kind == Kind::ComboBox) result = ComboProc(*w, hwnd, message, wParam, lParam, after);
        break;
    }
  }
  // The click runs after the lock is released.
  if (message == BM_CLICK) plat::ui::Click(hwnd);
  if (textChanged && kind == Kind::Dialog && !GetParent(hwnd)) {
    // Other processes find top-level windows by their current title.
    WCHAR title[512] = {};
    // The title is read back through GetWindowTextW, at most 511 characters of it.
    GetWindowTextW(hwnd, title, 512);
    plat::RegisterWindowTitle(FromHwnd(hwnd), plat::ViewOf(title));
  }
  if (textChanged) {
    // Changed runs outside the lock, after the text has been stored.
    Changed(hwnd, "text");
    // Text a program sets on an edit notifies as typing does.
    if (kind == Kind::Edit) CommandToParent(hwnd, EN_CHANGE);
  }
  // The queued actions run in the order they were added, with no lock held.
  for (auto& f : after) f();
  return result;
}

// Give other code the same page size and first-row offset that the list's scrolling uses.
int ListRowsPerPage(const Window& w) { return RowsPerPage(w); }
int ListRowsTop(const Window& w) { return RowsGeometry(w).top; }

}  // namespace plat::ui::detail

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  // Only the record's size is checked, since every class is already registered.
  return init && init->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
