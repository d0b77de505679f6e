// What the painter lays out, checked and hit without drawing: texts that do
// not show whole where they are drawn, and the row, item or tab under a
// point of a list, tree or tab strip.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/snapshot_internal.h"
#include "platform/ui/treeview.h"

namespace plat::ui {

using namespace drawn;
using detail::Kind;

namespace {

// The widest blank-free run of the text, which a wrapping line never breaks.
int WidestWord(std::u16string_view s) {
  int widest = 0;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == u' ' || s[i] == u'\n' || s[i] == u'\r') {
      if (i > start) widest = std::max(widest, TextWidth(s.substr(start, i - start)));
      start = i + 1;
    }
  return widest;
}

void FindCutTexts(const Node& n, int lineH, std::vector<std::string>* out) {
  const int w = n.rect.right - n.rect.left, h = n.rect.bottom - n.rect.top;
  std::string why;
  std::u16string shown;
  const char* kind = "";
  // Lines of text: the last one needs its font's height and a pixel.
  const auto tall = [&](size_t lines) { return (int(lines) - 1) * lineH + t_fontHeight + 1; };
  const auto wrapped = [&](std::u16string_view s, int width, int height) {
    const std::vector<std::u16string> lines = Wrap(s, width);
    if (WidestWord(s) > width) return "a word wider than " + std::to_string(width);
    if (tall(lines.size()) > height)
      return std::to_string(lines.size()) + " lines higher than " + std::to_string(height);
    return std::string();
  };
  const auto oneLine = [&](std::u16string_view s, int room, int height) {
    if (TextWidth(s) > room) return std::to_string(TextWidth(s)) + " wide in " + std::to_string(room);
    if (tall(1) > height) return "a line higher than " + std::to_string(height);
    return std::string();
  };
  switch (n.kind) {
    case Kind::Static: {
      const DWORD type = n.style & 0x1F;
      if (type > 0x2 && type != 0xB && type != 0xC) break;  // pictures, frames, owner-drawn
      kind = "static";
      shown = (n.style & 0x80) ? n.text : StripMnemonics(n.text);  // SS_NOPREFIX
      why = type >= 0xB ? oneLine(shown, w, h) : wrapped(shown, w, h);
      break;
    }
    case Kind::Button: {
      const DWORD type = n.style & 0xF;
      if (type == 0xB || (n.style & (0x40 | 0x80))) break;  // owner-drawn, pictures
      shown = StripMnemonics(n.text);
      if (type == 0x7) kind = "group box", why = oneLine(shown, w - 12, h);
      else if (type >= 0x2 && type <= 0x9) kind = "check or radio button", why = oneLine(shown, w - 17, h);
      else kind = "button", why = oneLine(shown, w - 6, h);
      break;
    }
    case Kind::Edit: {
      if (n.style & 0x20) break;  // ES_PASSWORD
      kind = "edit";
      shown = n.text;
      if (n.style & 0x4) {  // ES_MULTILINE, unless it scrolls up and down (ES_AUTOVSCROLL, WS_VSCROLL)
        if (!(n.style & (0x40 | WS_VSCROLL))) why = wrapped(shown, w - 6, h - 2);
      } else if ((n.style & ES_READONLY) && !(n.style & ES_AUTOHSCROLL)) {  // one that scrolls is not cut
        why = oneLine(shown, w - 6, h);
      }
      break;
    }
    case Kind::ComboBox:
      kind = "drop-down list";
      for (const auto& item : n.items) {
        shown = item.first;
        why = oneLine(shown, w - 23, std::min(h, 21));
        if (!why.empty()) break;
      }
      break;
    case Kind::Link: kind = "link", shown = StripLinks(n.text), why = oneLine(shown, w, h); break;
    default: break;
  }
  if (!why.empty() && !shown.empty())
    out->push_back(std::to_string(n.id) + " " + kind + " \"" + plat::Utf16ToUtf8(shown) + "\": " + why);
  // A label paints its whole rectangle: over a sibling's frame it hides a
  // piece of it (a group box's frame only where the label crosses it).
  for (const Node& label : n.children) {
    const DWORD type = label.style & 0x1F;
    if (label.kind != Kind::Static || (type > 0x2 && type != 0xB && type != 0xC) || label.text.empty()) continue;
    for (const Node& c : n.children) {
      if (c.kind == Kind::Static || c.kind == Kind::Dialog || c.kind == Kind::Generic) continue;
      RECT frame = c.rect;
      const bool group = c.kind == Kind::Button && (c.style & 0xF) == 0x7;
      if (group) frame.top += lineH / 2;
      if (c.kind == Kind::ComboBox) frame.bottom = std::min<LONG>(frame.bottom, frame.top + 21);  // closed
      const RECT& r = label.rect;
      if (r.left >= frame.right || r.right <= frame.left || r.top >= frame.bottom || r.bottom <= frame.top) continue;
      if (group && r.left > frame.left && r.right < frame.right && r.top > frame.top && r.bottom < frame.bottom)
        continue;
      out->push_back(std::to_string(label.id) + " static \"" + plat::Utf16ToUtf8(StripMnemonics(label.text)) +
                     "\": covers the frame of " + std::to_string(c.id));
    }
  }
  for (const Node& child : n.children) FindCutTexts(child, lineH, out);
}

}  // namespace

std::vector<std::string> CutTexts(HWND window) {
  Node n;
  {
    std::lock_guard<std::mutex> lock(detail::TheModel().mutex);
    if (!Copy(detail::FromHwnd(window), &n, true)) return {};
    t_fontHeight = detail::TextPixelHeightOf(detail::FromHwnd(window));
  }
  std::vector<std::string> out;
  FindCutTexts(n, detail::TextLineHeight(t_fontHeight), &out);
  return out;
}

bool HitTestControl(HWND control, int x, int y, ControlHit* hit) {
  Node n;
  int lineH;
  {
    std::lock_guard<std::mutex> lock(detail::TheModel().mutex);
    if (!Copy(detail::FromHwnd(control), &n, true)) return false;
    t_fontHeight = detail::TextPixelHeightOf(detail::FromHwnd(control));
    lineH = detail::TextLineHeight(t_fontHeight);
  }
  *hit = ControlHit{};
  if (n.kind == Kind::Generic && !n.items.empty()) {  // a tab strip's tabs (DrawTabs)
    if (y >= lineH + 6) return false;
    int left = 2;
    for (size_t i = 0; i < n.items.size(); ++i) {
      const int right = left + TextWidth(StripMnemonics(n.items[i].first)) + 12;
      if (x >= left && x < right) hit->item = int(i);
      left = right;
    }
    return hit->item >= 0;
  }
  if (n.kind == Kind::TreeView) {  // rows from y 2, lineH + 2 apart (DrawTreeView)
    if (y < 2) return true;
    int index = (y - 2) / (lineH + 2);
    for (const TreeRow& row : ReadTree(control))
      if (row.shown && index-- == 0) {
        hit->treeItem = row.item;
        break;
      }
    return true;
  }
  if (n.kind != Kind::ListView) return false;
  // As DrawListView: the header, then rows lineH + 2 apart from topIndex.
  const bool report = (n.style & 3) == 1;
  int top = 1;
  if (report && (n.style & 0x4000) == 0 && !n.columns.empty()) {
    top += lineH + 5;
    if (y < top) return false;
  }
  if (y < top) return true;
  const size_t row = size_t(std::max(0, n.topIndex)) + size_t((y - top) / (lineH + 2));
  hit->item = row < n.rows.size() ? int(row) : -1;
  if (report) {
    int left = 1 - n.scrollX;
    for (size_t c = 0; c < n.columns.size(); ++c) {
      if (x >= left && x < left + n.columns[c].width) hit->subItem = int(c);
      left += n.columns[c].width;
    }
  }
  return true;
}

}  // namespace plat::ui
