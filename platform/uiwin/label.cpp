// Texts as Windows draws them: "&" underlines the next character and "&&"
// is one "&"; no "@" symbols. One font per text (platform/ui/fonts.h).
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "platform/ui/displaytext.h"
#include "platform/ui/fonts.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

Fl_Labeltype kModelLabel = FL_FREE_LABELTYPE;

namespace {

constexpr Fl_Font kPlainFont = FL_FREE_FONT;
constexpr Fl_Font kCjkFont = FL_FREE_FONT + 1;
constexpr Fl_Font kSymbolFont = FL_FREE_FONT + 2;

// Splits a label into lines without marks, with the mark's line and offset.
struct Plain {
  std::vector<std::string> lines;
  int markLine = -1, markOffset = -1;
};
Plain Parse(const char* text) {
  Plain p;
  p.lines.emplace_back();
  for (const char* c = text; c && *c; ++c) {
    if (*c == '\n') {
      p.lines.emplace_back();
      continue;
    }
    if (*c == '&') {
      if (c[1] == '&') {
        p.lines.back() += '&';
        ++c;
        continue;
      }
      if (c[1] && p.markLine < 0) p.markLine = int(p.lines.size()) - 1, p.markOffset = int(p.lines.back().size());
      continue;
    }
    p.lines.back() += *c;
  }
  return p;
}

int CharLength(const std::string& s, int offset) {
  const unsigned char c = static_cast<unsigned char>(s[size_t(offset)]);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

void Draw(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  const Plain p = Parse(label->value);
  fl_font(label->font, label->size);
  fl_color(label->color);
  const int lineH = fl_height();
  const int total = lineH * int(p.lines.size());
  int top = (align & FL_ALIGN_TOP) ? y : (align & FL_ALIGN_BOTTOM) ? y + h - total : y + (h - total) / 2;
  for (size_t i = 0; i < p.lines.size(); ++i, top += lineH) {
    const std::string& line = p.lines[i];
    const int width = int(fl_width(line.c_str(), int(line.size())));
    const int left = (align & FL_ALIGN_LEFT) ? x : (align & FL_ALIGN_RIGHT) ? x + w - width : x + (w - width) / 2;
    const int base = top + lineH - fl_descent();
    fl_draw(line.c_str(), int(line.size()), left, base);
    if (int(i) == p.markLine && p.markOffset < int(line.size())) {
      const int from = left + int(fl_width(line.c_str(), p.markOffset));
      const int to = from + int(fl_width(line.c_str() + p.markOffset, CharLength(line, p.markOffset)));
      fl_line(from, base + 1, to - 1, base + 1);
    }
  }
}

void Measure(const Fl_Label* label, int& w, int& h) {
  const Plain p = Parse(label->value);
  fl_font(label->font, label->size);
  w = 0;
  for (const std::string& line : p.lines) w = std::max(w, int(fl_width(line.c_str(), int(line.size()))));
  h = fl_height() * int(p.lines.size());
}

}  // namespace

void RegisterLabelType() {
  Fl::set_labeltype(kModelLabel, Draw, Measure);
  // The toolkit keeps the names, not copies of them.
  static const std::string plain = std::string(" ") + plat::ui::kUiFamily,
                           cjk = std::string(" ") + plat::ui::kUiCjkFamily,
                           symbols = std::string(" ") + plat::ui::kUiSymbolFamily;
  Fl::set_font(kPlainFont, plain.c_str());
  Fl::set_font(kCjkFont, cjk.c_str());
  Fl::set_font(kSymbolFont, symbols.c_str());
}

std::string LabelText(std::u16string_view text) { return plat::ui::ToDisplayText(text, false).utf8; }

int FltkFont(std::u16string_view text, int pixelHeight) {
  const std::string family = plat::ui::FontFor(text, pixelHeight).family;
  return family == plat::ui::kUiCjkFamily ? kCjkFont : family == plat::ui::kUiSymbolFamily ? kSymbolFont : kPlainFont;
}

}  // namespace uiwin
