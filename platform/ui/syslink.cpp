/*
 * Link markup is split into shown text and links by one parser, which works in two modes:
 * LinkDisplayText collects only the text and ParseLinks only the links. ClickLink checks the
 * control under the model lock, re-parses its text, focuses it and sends the parent an NM_CLICK
 * whose NMLINK holds the chosen link's index, id and url.
 */
#include "platform/ui/syslink.h"

#include "platform/text.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

bool StartsNoCase(std::u16string_view s, size_t at, std::u16string_view what) {
  return s.size() - at >= what.size() && plat::EqualNoCase(s.substr(at, what.size()), what);
}

// The value of name="..." (or name='...') inside an opening mark.
std::u16string Attribute(std::u16string_view mark, std::u16string_view name) {
  // The loop bound keeps mark[i + name.size()] in range. A match must be followed by '=' and be
  // preceded by a blank or the mark's start, so "xid=" is not taken for "id=".
  for (size_t i = 0; i + name.size() < mark.size(); ++i) {
    if (!StartsNoCase(mark, i, name) || mark[i + name.size()] != u'=') continue;
    if (i > 0 && mark[i - 1] != u' ' && mark[i - 1] != u'\t') continue;
    size_t v = i + name.size() + 1;
    if (v >= mark.size()) return {};
    char16_t quote = mark[v];
    // An unquoted value runs to the next blank or the mark's end. A quote with no closing partner,
    // or "name=" at the very end, gives an empty value.
    if (quote != u'"' && quote != u'\'') {
      size_t end = mark.find_first_of(u" \t", v);
      return std::u16string(mark.substr(v, end == std::u16string_view::npos ? mark.size() - v : end - v));
    }
    size_t end = mark.find(quote, v + 1);
    if (end == std::u16string_view::npos) return {};
    return std::u16string(mark.substr(v + 1, end - v - 1));
  }
  return {};
}

// Walks the markup: plain text to shown, each link to links.
void Parse(std::u16string_view s, std::u16string* shown, std::vector<LinkPart>* links) {
  size_t i = 0;
  while (i < s.size()) {
    // "<a" counts only when '>' or a blank follows it. Otherwise, or when no '>' or no "</a>"
    // comes later, the '<' is copied as plain text.
    if (s[i] == u'<' && StartsNoCase(s, i, u"<a") && i + 2 < s.size() && (s[i + 2] == u'>' || s[i + 2] == u' ')) {
      size_t close = s.find(u'>', i);
      size_t end = close == std::u16string_view::npos ? close : s.find(u"</", close);
      while (end != std::u16string_view::npos && !StartsNoCase(s, end, u"</a>")) end = s.find(u"</", end + 2);
      if (close != std::u16string_view::npos && end != std::u16string_view::npos) {
        std::u16string_view mark = s.substr(i + 2, close - i - 2);
        // For `go <a href="x">here</a>!` the shown text is "go here!" and the link is {"here", "",
        // "x"}. Marks inside the link text are kept literally.
        LinkPart part{std::u16string(s.substr(close + 1, end - close - 1)), Attribute(mark, u"id"),
                      Attribute(mark, u"href")};
        if (shown) *shown += part.text;
        if (links) links->push_back(std::move(part));
        // Skips the four characters of "</a>".
        i = end + 4;
        continue;
      }
    }
    if (shown) *shown += s[i];
    ++i;
  }
}

}  // namespace

std::u16string LinkDisplayText(std::u16string_view markup) {
  std::u16string shown;
  Parse(markup, &shown, nullptr);
  return shown;
}

std::vector<LinkPart> ParseLinks(std::u16string_view markup) {
  std::vector<LinkPart> links;
  Parse(markup, nullptr, &links);
  return links;
}

bool ClickLinkItem(HWND link, int index) { return detail::ClickLink(link, index); }

}  // namespace plat::ui

namespace plat::ui::detail {

bool ClickLink(HWND link, int index) {
  return RunOnOwner(link, [link, index]() -> LRESULT {
           std::u16string text;
           int id = 0;
           {
             // The lock is held only while the window's fields are copied. Parsing and the
             // parent's notification run without it.
             std::lock_guard<std::mutex> lock(TheModel().mutex);
             auto w = Find(link);
             if (!w || !w->enabled || !w->visible || w->kind != Kind::Link) return FALSE;
             text = w->text;
             id = w->id;
           }
           auto links = ParseLinks(text);
           // FALSE when the index is negative or past the last link.
           if (index < 0 || size_t(index) >= links.size()) return FALSE;
           SetFocus(link);
           NMLINK nm{};
           nm.hdr = NMHDR{link, UINT_PTR(id), NM_CLICK};
           nm.item.mask = LIF_ITEMINDEX | LIF_STATE | LIF_ITEMID | LIF_URL;
           nm.item.iLink = index;
           nm.item.state = LIS_FOCUSED | LIS_ENABLED;
           nm.item.stateMask = LIS_FOCUSED | LIS_ENABLED;
           plat::CopyBounded(nm.item.szID, links[size_t(index)].id);
           plat::CopyBounded(nm.item.szUrl, links[size_t(index)].url);
           NotifyParent(link, WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm), sizeof nm);
           return TRUE;
         }) != 0;
}

}  // namespace plat::ui::detail
