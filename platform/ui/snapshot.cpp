/*
 * Draws the model's windows into 32-bit bitmaps and writes them as PNG pictures. DrawTree copies a
 * window's tree from the model into a Node tree under the model's lock, then paints it without the
 * lock. DrawNode paints each control by its kind through a Painter, and DrawChildren moves the
 * DC's origin and clip onto each child before recursing. When a folder is set (V350_UI_SNAPSHOTS
 * or SetSnapshotFolder), an observer writes a picture of each top-level window when it is shown
 * and when it closes. While the display is shown it also writes a screenshot and a list of visible
 * controls beside each picture. Pictures named "#id" are loaded from a module that is swapped
 * under a shared lock.
 */
#include "platform/ui/snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <utility>

#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/display.h"
#include "platform/ui/fonts.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/snapshot_internal.h"
#include "platform/ui/treeview.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"

namespace plat::ui {

namespace drawn {

// The pixel height for every text measure and draw on this thread. DrawTree sets it from the
// window before painting, so threads drawing different windows do not disturb each other. It is 11
// until that first happens.
thread_local int t_fontHeight = 11;

// A null bitmap makes DrawTextLine only measure, so this returns the advance width in the current
// font height.
int TextWidth(std::u16string_view s) { return detail::DrawTextLine(nullptr, RECT{}, 0, 0, s, 0, t_fontHeight); }

// The caller holds the model's mutex, as DrawTree does. Returns false for an unknown or destroyed
// handle, and for a hidden window unless it is the root. A hidden child is therefore dropped with
// all its descendants, while a hidden root is still drawn.
bool Copy(uintptr_t handle, Node* out, bool isRoot) {
  auto& m = detail::TheModel();
  auto it = m.windows.find(handle);
  if (it == m.windows.end() || it->second->destroyed) return false;
  const detail::Window& w = *it->second;
  if (!w.visible && !isRoot) return false;
  out->hwnd = detail::ToHwnd(w.handle);
  out->kind = w.kind;
  out->text = w.text;
  out->cue = detail::ShownCue(w);
  out->style = w.style;
  out->rect = w.rect;
  out->id = w.id;
  out->enabled = w.enabled;
  out->check = w.check;
  out->items = w.items;
  out->curSel = w.curSel;
  out->columns = w.columns;
  out->rows = w.rows;
  out->lvBk = w.lvBk, out->lvText = w.lvText, out->lvTextBk = w.lvTextBk, out->lvExStyle = w.lvExStyle;
  out->topIndex = w.topIndex, out->scrollX = w.scrollX, out->pos = w.pos, out->rangeMin = w.rangeMin,
  out->rangeMax = w.rangeMax;
  out->textColour = w.textColour, out->bkColour = w.bkColour, out->bkMode = w.bkMode, out->bkBrush = w.bkBrush;
  out->image = w.icon;
  // Only the one window holding the model's focus is marked focused. DrawTabs reads this to draw
  // its focus dots.
  out->focused = m.focus == w.handle;
  for (uintptr_t c : w.children) {
    Node child;
    if (Copy(c, &child, false)) out->children.push_back(std::move(child));
  }
  return true;
}

// "&&" becomes one "&", and any other "&" is dropped, including a trailing one. For example,
// "&File && Edit" gives "File & Edit".
std::u16string StripMnemonics(std::u16string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') out += u'&', ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Drops each "<...>" tag through its ">". A "<" with no later ">" is kept as text. For example,
// "See <a>help</a>" gives "See help".
std::u16string StripLinks(std::u16string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'<') {
      const size_t end = s.find(u'>', i);
      if (end != std::u16string_view::npos) {
        i = end;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Lines that fit the width, as a static control breaks them.
std::vector<std::u16string> Wrap(std::u16string_view s, int width) { return detail::WrapText(s, width, t_fontHeight); }

}  // namespace drawn

namespace {

using namespace drawn;
using detail::Kind;

// These are COLORREF values, so the bytes read as 0xBBGGRR, not RGB.
constexpr COLORREF kFace = 0xF0F0F0, kShadow = 0xA0A0A0, kDark = 0x696969, kGrey = 0x6D6D6D, kBlue = 0xD77800;
// The selected bit of a list row's state.
constexpr UINT kLvisSelected = 2;
constexpr COLORREF kGridLine = 0xD0D0D0;

// The module pictures come from. A draw reads it under the shared lock, so
// once another is set no draw reads the old one, which may then unload.
std::shared_mutex g_resourcesLock;
// When null, LoadImageW reads the program's own resources.
HMODULE g_resources = nullptr;

// The exclusive lock waits until no draw is loading from the old module. The returned module lets
// a caller restore it, as DrawTemplateToPng does.
HMODULE SwapDrawingResources(HMODULE module) {
  std::unique_lock<std::shared_mutex> writing(g_resourcesLock);
  return std::exchange(g_resources, module);
}

// Fill and Frame work in the coordinates of the control being drawn, through the DC's origin. Each
// builds a one-colour brush on the stack for a single call.
struct Painter {
  HBITMAP surface;
  HDC dc;

  void Fill(const RECT& r, COLORREF c) {
    HBRUSH__ b{c};
    FillRect(dc, &r, &b);
  }
  void Frame(const RECT& r, COLORREF c) {
    HBRUSH__ b{c};
    FrameRect(dc, &r, &b);
  }
  // DrawTextLine works in surface coordinates. So the control-relative clip is shifted by the
  // origin and cut to the DC's clip, which keeps text inside the control's visible part.
  int Text(int x, int y, std::u16string_view s, COLORREF c, const RECT& clip) {
    const RECT abs{clip.left + dc->origin.x, clip.top + dc->origin.y, clip.right + dc->origin.x,
                   clip.bottom + dc->origin.y};
    RECT bounded{std::max(abs.left, dc->clip.left), std::max(abs.top, dc->clip.top),
                 std::min(abs.right, dc->clip.right), std::min(abs.bottom, dc->clip.bottom)};
    return detail::DrawTextLine(surface, bounded, x + dc->origin.x, y + dc->origin.y, s, c, t_fontHeight);
  }
  // Fills each pixel whose centre lies within r of (cx, cy). With cx = 6.5 and r = 6.5, columns 0
  // to 13 are scanned. Pixel 0 has its centre 6 from the middle, so it is filled on the middle
  // row.
  void Disc(double cx, double cy, double r, COLORREF c) {
    for (int y = int(cy - r); y <= int(cy + r); ++y)
      for (int x = int(cx - r); x <= int(cx + r); ++x) {
        const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
        if (dx * dx + dy * dy <= r * r) Fill(RECT{x, y, x + 1, y + 1}, c);
      }
  }
  static int Width(std::u16string_view s) { return TextWidth(s); }
};

// Where the "&" letter stands once the marks are taken out, or npos.
size_t MnemonicIndex(std::u16string_view s) {
  // shown counts displayed characters: "&&" adds one and a lone "&" adds none. For "Save &As", the
  // "&" is at i = 5 with shown = 5, so 5 is returned, the index of "A" in "Save As". A trailing
  // "&" gives npos.
  size_t shown = 0;
  for (size_t i = 0; i < s.size(); ++i, ++shown) {
    if (s[i] != u'&') continue;
    if (i + 1 < s.size() && s[i + 1] == u'&') {
      ++i;
      continue;
    }
    return i + 1 < s.size() ? shown : std::u16string::npos;
  }
  return std::u16string::npos;
}

// Each point fills a 1 x 2 column at an offset from the box's top-left corner.
void DrawCheckMark(Painter& p, int x, int y, COLORREF c) {
  // A tick in a 13 x 13 box.
  const int pts[][2] = {{3, 6}, {4, 7}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {9, 4}};
  for (auto& pt : pts) p.Fill(RECT{x + pt[0], y + pt[1], x + pt[0] + 1, y + pt[1] + 2}, c);
}

// A bitmap is blitted at its own size, never scaled, either centred or at the top-left. If it is
// larger, it is cut by the DC's clip. An icon is drawn square, as large as the smallest of its
// width and the rectangle's sides, and centred. Other handles draw nothing.
void DrawImage(Painter& p, uintptr_t image, const RECT& r, bool centre) {
  void* object = reinterpret_cast<void*>(image);
  if (IsBitmap(object)) {
    auto* b = static_cast<HBITMAP>(object);
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(src, b);
    const int x = centre ? r.left + (r.right - r.left - b->width) / 2 : r.left;
    const int y = centre ? r.top + (r.bottom - r.top - b->height) / 2 : r.top;
    BitBlt(p.dc, x, y, b->width, b->height, src, 0, 0, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
  } else if (IsIcon(object)) {
    auto* icon = static_cast<HICON>(object);
    const SIZE size = IconSize(icon);
    const int side = std::min({int(size.cx), int(r.right - r.left), int(r.bottom - r.top)});
    DrawIconEx(p.dc, r.left + (r.right - r.left - side) / 2, r.top + (r.bottom - r.top - side) / 2, icon, side, side, 0,
               nullptr, DI_NORMAL);
  }
}

// An image named by "#id" in the text, loaded from the drawing resources.
uintptr_t NamedImage(const Node& n, bool icon, std::vector<std::unique_ptr<void, void (*)(void*)>>* owned) {
  // The node's own image wins. Otherwise the text must be "#" followed by decimal digits. A lone
  // "#" returns the image field, which is 0 here. Any non-digit returns 0.
  if (n.image != 0 || n.text.size() < 2 || n.text[0] != u'#') return n.image;
  int id = 0;
  // The loop stops once id passes 0xFFFF, so long digit strings cannot overflow int. They are then
  // refused below.
  for (size_t i = 1; i < n.text.size() && id <= 0xFFFF; ++i) {
    if (n.text[i] < u'0' || n.text[i] > u'9') return 0;
    id = id * 10 + (n.text[i] - u'0');
  }
  if (id > 0xFFFF) return 0;
  const RECT& r = n.rect;
  HANDLE h;
  {
    std::shared_lock<std::shared_mutex> reading(g_resourcesLock);
    // Icons are loaded at the control's size, bitmaps at their own (0 x 0).
    h = LoadImageW(g_resources, MAKEINTRESOURCEW(WORD(id)), icon ? IMAGE_ICON : IMAGE_BITMAP,
                   icon ? r.right - r.left : 0, icon ? r.bottom - r.top : 0, 0);
  }
  if (h == nullptr) return 0;
  // Each loaded handle is kept in owned with its own deleter. It is freed when DrawTree's vector
  // dies, after the whole tree is drawn.
  if (icon) owned->emplace_back(h, [](void* o) { DestroyIcon(static_cast<HICON>(o)); });
  else owned->emplace_back(h, [](void* o) { DeleteObject(o); });
  return reinterpret_cast<uintptr_t>(h);
}

// Set while drawing a control for a display: nothing is sent.
thread_local bool t_noOwnerDraw = false;

// The parent gets the painter's DC, whose origin sits at the control's corner, so rcItem starts at
// 0, 0. The item ID is always 0 with ODA_DRAWENTIRE. Nothing is sent while t_noOwnerDraw is set.
void OwnerDraw(Painter& p, const Node& n, UINT type) {
  if (t_noOwnerDraw) return;
  HWND parent = GetParent(n.hwnd);
  DRAWITEMSTRUCT dis{type,
                     UINT(n.id),
                     0,
                     ODA_DRAWENTIRE,
                     n.enabled ? 0u : ODS_DISABLED,
                     n.hwnd,
                     p.dc,
                     RECT{0, 0, n.rect.right - n.rect.left, n.rect.bottom - n.rect.top},
                     0};
  SendMessageW(parent, WM_DRAWITEM, WPARAM(n.id), reinterpret_cast<LPARAM>(&dis));
}

// Declared ahead because DrawChildren and DrawNode call each other.
void DrawNode(Painter& p, const Node& n, std::vector<std::unique_ptr<void, void (*)(void*)>>* owned);

// Each child gets an origin at its corner in surface coordinates and a clip equal to its rectangle
// cut by the parent's clip. With parent origin (10,20), clip {10,20,110,70} and child rect
// {90,0,130,30}, abs is {100,20,140,50} and the clip becomes {100,20,110,50}. A child left with an
// empty clip is skipped with its subtree.
void DrawChildren(Painter& p, const Node& n, std::vector<std::unique_ptr<void, void (*)(void*)>>* owned) {
  const POINT origin = p.dc->origin;
  const RECT clip = p.dc->clip;
  for (const Node& c : n.children) {
    const RECT abs{origin.x + c.rect.left, origin.y + c.rect.top, origin.x + c.rect.right, origin.y + c.rect.bottom};
    const RECT cl{std::max(abs.left, clip.left), std::max(abs.top, clip.top), std::min(abs.right, clip.right),
                  std::min(abs.bottom, clip.bottom)};
    if (cl.right <= cl.left || cl.bottom <= cl.top) continue;
    SetDcOrigin(p.dc, abs.left, abs.top, &cl);
    DrawNode(p, c, owned);
  }
  // Each child's DrawNode moved the origin and clip, so the parent's are put back for the caller.
  SetDcOrigin(p.dc, origin.x, origin.y, &clip);
}

// What every kind of control is drawn with: its size, its whole area, its text
// colour and label, and the height of a text line.
struct Cell {
  // w and h are the control's size, and all is the rectangle {0, 0, w, h}.
  int w, h;
  RECT all;
  // Grey when the control is disabled, else its own text colour.
  COLORREF text;
  // Mnemonic marks are removed unless it is a static with SS_NOPREFIX.
  std::u16string label;
  int lineH;
};

// The static's type is the low five bits of its style. Text statics are centred for type 1 and
// right-aligned for type 2. Without a picture, SS_BITMAP draws a shadow frame with its raw text.
void DrawStatic(Painter& p, const Node& n, const Cell& c, std::vector<std::unique_ptr<void, void (*)(void*)>>* owned) {
  const int w = c.w;
  const RECT& all = c.all;
  const COLORREF text = c.text;
  const std::u16string& label = c.label;
  const int lineH = c.lineH;
  const DWORD type = n.style & 0x1F;
  if (type == 0xE) {  // SS_BITMAP
    if (uintptr_t img = NamedImage(n, false, owned)) DrawImage(p, img, all, false);
    else p.Frame(all, kShadow), p.Text(2, 2, n.text, kGrey, all);
  } else if (type == 0x3) {  // SS_ICON
    if (uintptr_t img = NamedImage(n, true, owned)) DrawImage(p, img, all, true);
  } else if (type == 0xD) {  // SS_OWNERDRAW
    OwnerDraw(p, n, ODT_STATIC);
  } else if (type >= 0x4 && type <= 0x9) {  // rectangles and frames
    // Types 4 and 7 get a black frame (COLORREF 0), and the other frame types get the shadow
    // colour.
    p.Frame(all, type == 0x7 || type == 0x4 ? 0 : kShadow);
  } else {
    // The owner's brush paints the background whatever the text's mode.
    if ((n.bkBrush || n.bkMode == OPAQUE) && n.bkColour != 0xFFFFFF) p.Fill(all, n.bkColour);
    // The "&" letter is underlined (not with SS_NOPREFIX).
    const size_t mark = (n.style & 0x80) ? std::u16string::npos : MnemonicIndex(n.text);
    int y = 0;
    size_t from = 0;
    // Wrapping the stripped label keeps mark and line positions in the same text: mark is an index
    // among the shown characters.
    for (const std::u16string& line : Wrap(label, w)) {
      const int x = type == 0x1 ? (w - Painter::Width(line)) / 2 : type == 0x2 ? w - Painter::Width(line) : 0;
      p.Text(x, y, line, text, all);
      // The search starts at the end of the previous line, so a repeated line maps to its own
      // place. Empty lines are not searched.
      const size_t at = line.empty() ? std::u16string::npos : label.find(line, from);
      if (at != std::u16string::npos) {
        if (mark >= at && mark < at + line.size()) {
          const int left = x + Painter::Width(line.substr(0, mark - at));
          const int right = x + Painter::Width(line.substr(0, mark - at + 1));
          // Two pixels above the line's bottom, but never below the control's last row.
          const int under = std::min(y + lineH - 2, c.h - 1);  // inside a label as tall as its line
          // Ends a pixel before the next letter, yet is always at least one pixel wide.
          p.Fill(RECT{left, under, std::max(left + 1, right - 1), under + 1}, text);
        }
        from = at + line.size();
      }
      y += lineH;
    }
  }
}

// The button's type is the low four bits of its style. Labels of check boxes and radio buttons
// start at x = 17, beside a 13-pixel box.
void DrawButton(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const RECT& all = c.all;
  const COLORREF text = c.text;
  const std::u16string& label = c.label;
  const int lineH = c.lineH;
  const DWORD type = n.style & 0xF;
  if (type == 0x7) {  // group box
    // The frame starts half a line down, so the label, over a face-coloured patch, breaks its top
    // edge.
    p.Frame(RECT{0, lineH / 2, w, h}, kShadow);
    const int tw = Painter::Width(label);
    if (tw > 0) p.Fill(RECT{6, 0, 10 + tw, lineH}, kFace), p.Text(8, 0, label, text, all);
  } else if (type == 0xB) {
    OwnerDraw(p, n, ODT_BUTTON);
  } else if (type == 0x2 || type == 0x3 || type == 0x5 || type == 0x6) {  // check boxes
    const int top = (h - 13) / 2;
    p.Fill(RECT{0, top, 13, top + 13}, n.enabled ? 0xFFFFFF : kFace);
    p.Frame(RECT{0, top, 13, top + 13}, kDark);
    if (n.check == 1) DrawCheckMark(p, 0, top, n.enabled ? 0 : kGrey);
    // check 2 is shown as a grey square inside the box.
    if (n.check == 2) p.Fill(RECT{3, top + 3, 10, top + 10}, kGrey);
    p.Text(17, (h - lineH) / 2, label, text, all);
  } else if (type == 0x4 || type == 0x9) {  // radio buttons
    const int top = (h - 13) / 2;
    // The dark disc with a disc one pixel smaller over it leaves a one-pixel ring.
    p.Disc(6.5, top + 6.5, 6.5, kDark);
    p.Disc(6.5, top + 6.5, 5.5, n.enabled ? 0xFFFFFF : kFace);
    if (n.check == 1) p.Disc(6.5, top + 6.5, 3, n.enabled ? 0 : kGrey);
    p.Text(17, (h - lineH) / 2, label, text, all);
  } else {  // push buttons
    p.Fill(all, 0xE1E1E1);
    // Type 1 has the blue frame, and every other push button a grey one.
    p.Frame(all, type == 0x1 ? kBlue : 0xADADAD);
    if ((n.style & (0x40 | 0x80)) != 0) {  // BS_ICON, BS_BITMAP
      DrawImage(p, n.image, all, true);
    } else {
      // Push-button text is black or grey by the enabled state, not by the control's text colour.
      p.Text((w - Painter::Width(label)) / 2, (h - lineH) / 2, label, n.enabled ? 0 : kGrey, all);
    }
  }
}

}  // namespace

// An owner brush always gives its colour. Otherwise an OPAQUE colour is used when the edit is
// plain (enabled and editable) or the colour is not white. Failing that, it is white for plain
// edits and the face colour for others. A read-only edit with OPAQUE white is therefore drawn on
// kFace.
COLORREF EditBackground(bool ownerBrush, int bkMode, COLORREF bkColour, bool plain) {
  if (ownerBrush) return bkColour;
  return bkMode == OPAQUE && (plain || bkColour != 0xFFFFFF) ? bkColour : (plain ? 0xFFFFFF : kFace);
}

namespace {

// Style 0x800 is read-only, 0x20 password and 0x4 multi-line. Text is clipped to inner, inside the
// frame.
void DrawEdit(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const RECT& all = c.all;
  const COLORREF text = c.text;
  const int lineH = c.lineH;
  const bool readOnly = (n.style & 0x800) != 0;
  const COLORREF bk = EditBackground(n.bkBrush, n.bkMode, n.bkColour, n.enabled && !readOnly);
  p.Fill(all, bk);
  p.Frame(all, 0x7A7A7A);
  const RECT inner{2, 1, w - 2, h - 1};
  std::u16string shown = n.text;
  // One dot per UTF-16 unit of the text.
  if ((n.style & 0x20) != 0) shown.assign(n.text.size(), u'\u25CF');  // ES_PASSWORD
  // The cue is shown only while the shown text is empty.
  if (shown.empty() && !n.cue.empty()) {
    p.Text(3, (h - lineH) / 2 + 1, n.cue, kGrey, inner);
  } else if ((n.style & 0x4) != 0) {  // multi-line
    int y = 2;
    for (const std::u16string& line : Wrap(shown, w - 6)) p.Text(3, y, line, text, inner), y += lineH;
  } else {
    p.Text(3, (h - lineH) / 2 + 1, shown, text, inner);
  }
}

void DrawComboBox(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const COLORREF text = c.text;
  const int lineH = c.lineH;
  // At most 21 pixels tall, so a combo whose rectangle includes its list draws only the closed
  // field.
  const int boxH = std::min(h, 21);
  const RECT box{0, 0, w, boxH};
  p.Fill(box, n.enabled ? 0xFFFFFF : kFace);
  p.Frame(box, 0x7A7A7A);
  // The selected item is shown when curSel is in range. Otherwise the text is shown unless the low
  // style bits are 3 (CBS_DROPDOWNLIST). The text clip stops 18 pixels short of the right edge,
  // leaving room for the arrow.
  if (n.curSel >= 0 && size_t(n.curSel) < n.items.size())
    p.Text(3, (boxH - lineH) / 2 + 1, n.items[size_t(n.curSel)].first, text, RECT{2, 1, w - 18, boxH - 1});
  else if ((n.style & 3) != 3) p.Text(3, (boxH - lineH) / 2 + 1, n.text, text, RECT{2, 1, w - 18, boxH - 1});
  p.Text(w - 14, (boxH - lineH) / 2 + 1, u"\u25BC", kDark, box);
}

void DrawTreeView(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const RECT& all = c.all;
  const int lineH = c.lineH;
  p.Fill(all, n.lvBk);
  p.Frame(all, 0x828790);
  int y = 2;
  // Rows come in the order ReadTree gives them. Hidden rows take no space, each depth indents 16
  // pixels, and rows are lineH + 2 apart until y reaches the height.
  for (const TreeRow& row : ReadTree(n.hwnd)) {
    if (!row.shown) continue;
    if (y >= h) break;
    const int x = 4 + row.depth * 16;
    const int tw = Painter::Width(row.text);
    if (row.selected) p.Fill(RECT{x, y, x + tw + 4, y + lineH + 1}, kBlue);
    p.Text(x + 2, y, row.text, row.selected ? 0xFFFFFF : n.lvText, RECT{1, y, w - 1, y + lineH + 1});
    y += lineH + 2;
  }
}

// A cell's text as a list view shows it: cut to its width with "..." at
// the end.
std::u16string Fitted(const std::u16string& text, int width) {
  if (Painter::Width(text) <= width) return text;
  std::u16string cut = text;
  while (!cut.empty() && Painter::Width(cut + u"...") > width) {
    cut.pop_back();
    if (!cut.empty() && cut.back() >= 0xD800 && cut.back() < 0xDC00) cut.pop_back();  // a whole pair
  }
  return cut + u"...";
}

// Report view is the low style bits equal to 1. Columns, headers and cells are shifted left by
// scrollX and clipped inside the one-pixel border. Rows start at topIndex, with a negative value
// treated as 0, and stop at the bottom edge.
void DrawListView(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const RECT& all = c.all;
  const int lineH = c.lineH;
  p.Fill(all, n.lvBk);
  p.Frame(all, 0x828790);
  int y = 1;
  const bool report = (n.style & 3) == 1;
  if (report && (n.style & 0x4000) == 0 && !n.columns.empty()) {  // header unless LVS_NOCOLUMNHEADER
    int x = 1 - n.scrollX;
    for (const auto& col : n.columns) {
      // A header cell is lineH + 4 tall. Rows begin one pixel below it, because y grows by lineH +
      // 5.
      const RECT cell{std::max(x, 1), y, std::min(x + col.width, w - 1), y + lineH + 4};  // inside the border
      if (cell.right > cell.left) {
        p.Fill(cell, 0xFFFFFF);
        p.Frame(cell, 0xE5E5E5);
        p.Text(x + 4, y + 2, Fitted(col.text, col.width - 6), 0,
               RECT{cell.left, y, std::min(x + col.width - 2, w - 1), y + lineH + 4});
      }
      x += col.width;
    }
    y += lineH + 5;
  }
  const int top = y;
  for (size_t r = size_t(std::max(0, n.topIndex)); r < n.rows.size() && y < h; ++r) {
    const detail::ListRow& row = n.rows[r];
    const bool selected = (row.state & kLvisSelected) != 0;
    const RECT band{1, y, w - 1, y + lineH + 2};
    if (selected) p.Fill(band, kBlue);
    else if (n.lvTextBk != n.lvBk) p.Fill(band, n.lvTextBk);
    int x = report ? 1 - n.scrollX : 1;
    for (size_t c = 0; c < row.cells.size(); ++c) {
      // In report view a cell takes its column's width, or w - 2 past the last column. Other views
      // draw only the first cell, across the full width and uncut.
      const int cw = report && c < n.columns.size() ? n.columns[c].width : w - 2;
      p.Text(x + 4, y + 1, report ? Fitted(row.cells[c], cw - 6) : row.cells[c], selected ? 0xFFFFFF : n.lvText,
             RECT{std::max(x, 1), y, std::min(x + cw - 2, w - 1), y + lineH + 2});
      x += cw;
      if (!report) break;
    }
    y += lineH + 2;
  }
  if (report && (n.lvExStyle & 0x1)) {  // LVS_EX_GRIDLINES: under every row, empty ones too, and between columns
    // Horizontal lines fall at each row's bottom pixel, counted from the first row down the whole
    // height, whether or not rows exist there. Vertical lines fall on each column's last pixel,
    // when inside the border.
    for (int line = top + lineH + 1; line < h - 1; line += lineH + 2) p.Fill(RECT{1, line, w - 1, line + 1}, kGridLine);
    int x = 1 - n.scrollX;
    for (const auto& col : n.columns) {
      x += col.width;
      if (x - 1 >= 1 && x - 1 < w - 1) p.Fill(RECT{x - 1, top, x, h - 1}, kGridLine);
    }
  }
}

void DrawTrackbar(Painter& p, const Node& n, const Cell& c) {
  const int w = c.w, h = c.h;
  const int mid = h / 2;
  p.Fill(RECT{4, mid - 2, w - 4, mid + 2}, 0xE7EAEA);
  p.Frame(RECT{4, mid - 2, w - 4, mid + 2}, 0xD6D6D6);
  // span is at least 1, so min equal to max does not divide by zero. The 64-bit product cannot
  // overflow.
  const int span = std::max(1, n.rangeMax - n.rangeMin);
  // With range 0..100, pos 50 and w 114, x is 4 + 50 * 100 / 100 = 54. pos at the maximum puts the
  // 6-pixel thumb at w - 10, ending 4 pixels inside.
  const int x = 4 + int(int64_t(std::clamp(n.pos, n.rangeMin, n.rangeMax) - n.rangeMin) * (w - 14) / span);
  p.Fill(RECT{x, 1, x + 6, h - 1}, n.enabled ? kBlue : kShadow);
}

void DrawUpDown(Painter& p, const Node&, const Cell& c) {
  const int w = c.w, h = c.h;
  const RECT& all = c.all;
  p.Fill(all, 0xE1E1E1);
  // The halves' frames share row h / 2, so one line divides them.
  p.Frame(RECT{0, 0, w, h / 2 + 1}, 0xADADAD);
  p.Frame(RECT{0, h / 2, w, h}, 0xADADAD);
  p.Text((w - Painter::Width(u"\u25B4")) / 2, -2, u"\u25B4", kDark, RECT{0, 0, w, h / 2});
  p.Text((w - Painter::Width(u"\u25BE")) / 2, h / 2 - 3, u"\u25BE", kDark, RECT{0, h / 2, w, h});
}

// A tab control: its tabs in a row above the frame, the selected one raised.
void DrawTabs(Painter& p, const Node& n, const Cell& c) {
  // The tab row is a line plus 6 pixels tall, and the frame's top edge is its last row.
  const int rowH = c.lineH + 6;
  p.Frame(RECT{0, rowH - 1, c.w, c.h}, kShadow);
  int x = 2;
  // Each tab is its label's width plus 12. Tabs stop once one starts past the right edge, and the
  // last is cut to the width.
  for (size_t i = 0; i < n.items.size() && x < c.w; ++i) {
    const std::u16string label = StripMnemonics(n.items[i].first);
    const int tw = Painter::Width(label) + 12;
    const bool selected = int(i) == n.curSel;
    // The selected tab starts at the top and the others 2 pixels lower, so it stands raised.
    const RECT tab{x, selected ? 0 : 2, std::min(x + tw, c.w), rowH};
    p.Fill(tab, selected ? 0xFFFFFF : kFace);
    p.Frame(tab, kShadow);
    p.Text(x + 6, tab.top + 2, label, c.text, tab);
    if (selected && n.focused) {  // the focus: dotted round the selected tab's label
      const RECT f{x + 3, tab.top + 2, std::min(x + tw, c.w) - 3, rowH - 2};
      // Every other pixel along the top and bottom rows, then along the left and right columns,
      // makes the dotted focus frame.
      for (int fx = f.left; fx < f.right; fx += 2)
        for (int fy : {int(f.top), int(f.bottom) - 1}) p.Fill(RECT{fx, fy, fx + 1, fy + 1}, 0);
      for (int fy = f.top; fy < f.bottom; fy += 2)
        for (int fx : {int(f.left), int(f.right) - 1}) p.Fill(RECT{fx, fy, fx + 1, fy + 1}, 0);
    }
    x += tw;
  }
}

// Every kind is drawn in the control's own coordinates. Its children follow, so they paint over
// it. Kinds not named here draw as tabs when they have items, else as a shadow frame.
void DrawNode(Painter& p, const Node& n, std::vector<std::unique_ptr<void, void (*)(void*)>>* owned) {
  const int w = n.rect.right - n.rect.left, h = n.rect.bottom - n.rect.top;
  const Cell c{w,
               h,
               RECT{0, 0, w, h},
               n.enabled ? n.textColour : kGrey,
               n.kind == Kind::Static && (n.style & 0x80) ? n.text : StripMnemonics(n.text),  // SS_NOPREFIX
               detail::TextLineHeight(t_fontHeight)};
  switch (n.kind) {
    case Kind::Dialog: p.Fill(c.all, kFace); break;
    case Kind::Static: DrawStatic(p, n, c, owned); break;
    case Kind::Button: DrawButton(p, n, c); break;
    case Kind::Edit: DrawEdit(p, n, c); break;
    case Kind::ComboBox: DrawComboBox(p, n, c); break;
    case Kind::TreeView: DrawTreeView(p, n, c); break;
    case Kind::ListView: DrawListView(p, n, c); break;
    case Kind::Trackbar: DrawTrackbar(p, n, c); break;
    case Kind::UpDown: DrawUpDown(p, n, c); break;
    case Kind::Link: p.Text(0, 0, StripLinks(n.text), n.enabled ? 0xCC6600 : kGrey, c.all); break;
    default:
      if (!n.items.empty()) DrawTabs(p, n, c);
      else p.Frame(c.all, kShadow);
      break;
  }
  DrawChildren(p, n, owned);
}

// Snapshots of top-level windows on show and close.
std::mutex g_snapMutex;
// An empty folder means no snapshots are taken.
std::string g_folder;
// Top-level windows already pictured as shown, so each is pictured once until it closes.
std::set<HWND> g_shown;
// Per title, the number of windows with it pictured as shown. It numbers the files, so same-titled
// windows do not overwrite each other.
std::map<std::u16string, int> g_counts;
// -1 until SetSnapshotFolder registers SnapshotEvent, which happens at most once.
int g_observer = -1;

// The array is indexed by the enum's value, so its order has to follow ShownKind's.
const char* KindName(ShownKind k) {
  static const char* names[] = {"page",     "static",      "groupbox", "picture",      "ownerdraw",     "button",
                                "checkbox", "radiobutton", "edit",     "dropdownlist", "dropdowncombo", "listview",
                                "treeview", "trackbar",    "updown",   "link",         "other"};
  return names[size_t(k)];
}

// A window picture that could not be written goes to the UI log; the first
// one also to standard error, so that a wrong folder does not pass unseen.
void SnapshotWriteFailed(const std::string& path, int why) {
  // ReplaceFailure turns errno into the reason text for the path.
  const std::string text = "cannot write " + path + ": " + ReplaceFailure(path, why);
  UiLog("ui " + text);
  // exchange makes exactly one caller, across threads, print to standard error for the whole
  // process.
  static std::atomic<bool> told{false};
  if (!told.exchange(true))
    std::fprintf(stderr, "%s: window pictures (V350_UI_SNAPSHOTS): %s (later failures: the UI log only)\n",
                 program_invocation_short_name, text.c_str());
}

// How long a closing window waits for the display to show its last state.
constexpr int kClosingShotMs = 5000;

// The screenshot of a real window beside its PNG, taken once the display
// shows the state the PNG was drawn at, and its visible controls as text
// (each the part of it that shows). A closing window waits for its
// screenshot: the display shows the state the window closed in (often
// changed just before) only while the model still has the window.
void WriteScreenPair(HWND hwnd, uint64_t counter, const std::string& base, bool closing) {
  // Nothing is written when the window's shown state cannot be read.
  ShownWindow shown;
  if (!ReadShownWindow(hwnd, &shown)) return;
  std::string list;
  for (const ShownControl& c : shown.controls) {
    // One line per control: its ID, kind name and the clipped rectangle's left, top, right and
    // bottom.
    char line[160];
    // The part that shows: a child spilling out of its parent is cut there.
    std::snprintf(line, sizeof line, "%d %s %d %d %d %d\n", GetDlgCtrlID(c.hwnd), KindName(c.kind), int(c.clip.left),
                  int(c.clip.top), int(c.clip.right), int(c.clip.bottom));
    list += line;
  }
  if (!ReplaceFileContents(base + "-controls.txt", list, kUserFileMode))
    SnapshotWriteFailed(base + "-controls.txt", errno);
  // Not taken when the screen never showed that state (a window closed
  // before the display showed it, or the display ended): the PNG stays alone.
  const auto write = [base](bool ok, int w, int h, const std::vector<uint8_t>& rgb) {
    // errno is cleared first, so a PNG write that fails without setting errno is not reported.
    errno = 0;
    if (ok && !WritePngFile(base + "-screen.png", w, h, rgb) && errno)
      SnapshotWriteFailed(base + "-screen.png", errno);
    else if (!ok) UiLog("ui no screenshot beside " + base + ".png: the screen did not show that state");
  };
  // A closing window waits here, up to kClosingShotMs, while the model still holds it. A window
  // that stays open is captured later through the callback.
  if (closing) {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const bool ok = CaptureShownWindow(hwnd, counter, kClosingShotMs, &w, &h, &rgb);
    write(ok, w, h, rgb);
    return;
  }
  RequestCapture(hwnd, counter, [write](bool ok, int w, int h, std::vector<uint8_t> rgb) { write(ok, w, h, rgb); });
}

bool IsTopLevelVisible(HWND hwnd) { return GetParent(hwnd) == nullptr && IsWindowVisible(hwnd); }

// Only the four listed events count, and only for top-level windows. A destroy writes a "closed"
// picture when the window had been pictured as shown or is still visible. The other events write
// "shown" once per handle while it is visible.
void SnapshotEvent(HWND hwnd, const char* what) {
  const std::string event(what);
  if (event != "visible" && event != "destroy" && event != "focus" && event != "foreground") return;
  if (GetParent(hwnd) != nullptr) return;
  std::string folder;
  std::string suffix;
  {
    std::lock_guard lock(g_snapMutex);
    if (g_folder.empty()) return;
    folder = g_folder;
    if (event == "destroy") {
      // Erasing lets a later window with the same handle be pictured as shown again.
      if (g_shown.erase(hwnd) == 0 && !IsWindowVisible(hwnd)) return;
      suffix = "closed";
    } else {
      if (!IsTopLevelVisible(hwnd) || !g_shown.insert(hwnd).second) return;
      suffix = "shown";
    }
  }
  // The lock is not held while the title is read and the window drawn.
  WCHAR title[256] = {0};
  GetWindowTextW(hwnd, title, 256);
  const std::u16string t(title);
  int n;
  {
    std::lock_guard lock(g_snapMutex);
    // Only "shown" raises the count, so a close reuses the current number. A second window titled
    // Options gives Options-2-shown.png, then Options-2-closed.png.
    n = suffix == "shown" ? ++g_counts[t] : g_counts[t];
  }
  const std::string base = folder + "/" + SnapshotFileName(t) + "-" + std::to_string(n) + "-" + suffix;
  // Read before drawing, so the screenshot is matched to the state the PNG shows.
  const uint64_t counter = WindowChangeCounter(hwnd);
  errno = 0;
  // No errno: the window was gone before it was drawn.
  if (!SnapshotWindow(hwnd, base + ".png") && errno) SnapshotWriteFailed(base + ".png", errno);
  if (WindowsShown()) WriteScreenPair(hwnd, counter, base, suffix == "closed");
}

struct SnapshotSetting {
  // Runs during static initialisation, so an environment folder takes effect before the program
  // opens any window.
  SnapshotSetting() {
    if (const char* folder = std::getenv("V350_UI_SNAPSHOTS"); folder && *folder) SetSnapshotFolder(folder);
  }
} g_snapshotSetting;

}  // namespace

void SetDrawingResources(HMODULE module) { SwapDrawingResources(module); }

namespace {

// Draws a window with its children, or one control alone on the face colour
// without owner-drawn areas.
HBITMAP DrawTree(HWND hwnd, bool controlAlone) {
  Node root;
  {
    std::lock_guard<std::mutex> lock(detail::TheModel().mutex);
    if (!Copy(detail::FromHwnd(hwnd), &root, true)) return nullptr;
    t_fontHeight = detail::TextPixelHeightOf(detail::FromHwnd(hwnd));
  }
  if (controlAlone) root.children.clear();
  const int w = root.rect.right - root.rect.left, h = root.rect.bottom - root.rect.top;
  HBITMAP surface = CreateCompatibleBitmap(nullptr, std::max(1, w), std::max(1, h));
  if (surface == nullptr) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  if (dc == nullptr) {
    DeleteObject(surface);
    return nullptr;
  }
  SelectObject(dc, surface);
  const RECT clip{0, 0, w, h};
  SetDcOrigin(dc, 0, 0, &clip);
  Painter p{surface, dc};
  if (controlAlone) p.Fill(clip, kFace);
  std::vector<std::unique_ptr<void, void (*)(void*)>> owned;
  // Kept for the whole draw and cleared afterwards, so later draws on this thread send WM_DRAWITEM
  // again.
  t_noOwnerDraw = controlAlone;
  DrawNode(p, root, &owned);
  t_noOwnerDraw = false;
  DeleteDC(dc);
  return surface;
}

}  // namespace

HBITMAP DrawWindow(HWND hwnd) { return DrawTree(hwnd, false); }

HBITMAP DrawControl(HWND control) { return DrawTree(control, true); }

// errno is saved across DeleteObject, so a false return carries the read or write's reason.
bool SnapshotWindow(HWND hwnd, const std::string& path) {
  HBITMAP b = DrawWindow(hwnd);
  if (b == nullptr) return false;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const bool ok = ReadBitmapRgb(b, &w, &h, &rgb) && WritePngFile(path, w, h, rgb);
  const int why = errno;
  DeleteObject(b);
  errno = why;
  return ok;
}

// UTF-8 bytes that are path separators, "%", control bytes, DEL, characters Windows forbids in
// names, or a "." as the first byte are written as "%" and two hex digits. "a/b" gives "a%2Fb".
// The result is cut to 180 bytes, and an empty one becomes "untitled".
std::string SnapshotFileName(std::u16string_view title) {
  const std::string utf8 = plat::Utf16ToUtf8(title);
  std::string out;
  static const char* hex = "0123456789ABCDEF";
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const bool escape = c == '/' || c == '\\' || c == '%' || c < 0x20 || c == 0x7F || (c == '.' && out.empty()) ||
                        c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
    if (escape) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += char(c);
    }
  }
  if (out.size() > 180) out.resize(180);
  return out.empty() ? "untitled" : out;
}

std::string SnapshotFolder() {
  std::lock_guard lock(g_snapMutex);
  return g_folder;
}

// An empty folder stops snapshots, because SnapshotEvent returns early, but the observer stays
// registered.
void SetSnapshotFolder(const std::string& folder) {
  std::lock_guard lock(g_snapMutex);
  g_folder = folder;
  if (!folder.empty() && g_observer < 0) g_observer = AddObserver(SnapshotEvent);
}

bool DrawTemplateToPng(HMODULE module, WORD id, const std::string& path) {
  HRSRC r = FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
  // The resource must be at least as large as a DialogTemplate.
  if (r == nullptr || r->size < sizeof(DialogTemplate)) return false;
  const auto* tpl = reinterpret_cast<const DialogTemplate*>(r->bytes);
  HWND dialog = CreateDialogIndirectParamW(
      module, tpl, nullptr,
      [](HWND, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        // Owner-drawn items get a grey frame on their rectangle. The procedure returns TRUE
        // otherwise only for WM_INITDIALOG.
        if (message == WM_DRAWITEM) {  // no program draws them here: show where they are
          auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
          FrameRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_GRAYTEXT));
          return TRUE;
        }
        return message == WM_INITDIALOG;
      },
      0);
  if (dialog == nullptr) return false;
  // The dialog's "#id" pictures are loaded from its own module while it is drawn. The previous
  // module is put back afterwards.
  const HMODULE previous = SwapDrawingResources(module);
  const bool ok = SnapshotWindow(dialog, path);
  const int why = errno;  // the write's reason, for the caller
  SwapDrawingResources(previous);
  DestroyWindow(dialog);
  errno = why;
  return ok;
}

}  // namespace plat::ui
