// Texts as Windows draws them: "&" underlines the next character and "&&"
// is one "&"; no "@" symbols. Each character in the first font that has it
// (platform/ui/fonts.h).
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include "platform/text.h"
#include "platform/ui/displaytext.h"
#include "platform/ui/fonts.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

// The labeltype slot that RegisterLabelType binds to Draw and Measure, so widgets labelled with it
// follow the "&" rules above.
Fl_Labeltype kModelLabel = FL_FREE_LABELTYPE;

namespace {

// Three font slots just past FL_FREE_FONT, named in RegisterLabelType; FontOfFamily and FltkFont
// pick among them.
constexpr Fl_Font kPlainFont = FL_FREE_FONT;
constexpr Fl_Font kCjkFont = FL_FREE_FONT + 1;
constexpr Fl_Font kSymbolFont = FL_FREE_FONT + 2;

// Splits a label into lines without marks, with the mark's line and offset.
struct Plain {
  std::vector<std::string> lines;
  // Both stay -1 without a mark; markOffset counts bytes in the line as stored, marks removed.
  int markLine = -1, markOffset = -1;
};
// "A&&B &Save" gives the one line "A&B Save" with markLine 0 and markOffset 4. A null text gives
// one empty line.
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
      // Only the first single "&" followed by a character marks; a trailing "&" is dropped
      // unmarked.
      if (c[1] && p.markLine < 0) p.markLine = int(p.lines.size()) - 1, p.markOffset = int(p.lines.back().size());
      continue;
    }
    p.lines.back() += *c;
  }
  return p;
}

Fl_Font FontOfFamily(const std::string& family) {
  // Any family other than the CJK or symbol one falls back to the plain slot.
  return family == plat::ui::kUiCjkFamily ? kCjkFont : family == plat::ui::kUiSymbolFamily ? kSymbolFont : kPlainFont;
}

// A line in runs of one font each (fonts.h), as UTF-8.
std::vector<std::pair<Fl_Font, std::string>> Runs(const std::string& line, int size) {
  // FontRuns gives UTF-16 offsets, so the line is cut in UTF-16 and each run converted back to
  // UTF-8 for fl_draw.
  const std::u16string text = plat::Utf8ToUtf16(line);
  std::vector<std::pair<Fl_Font, std::string>> runs;
  for (const plat::ui::FontRun& r : plat::ui::FontRuns(text, size))
    runs.emplace_back(FontOfFamily(r.font.family),
                      plat::Utf16ToUtf8(std::u16string_view(text).substr(r.start, r.length)));
  return runs;
}

// Each run is measured in its own font and the sum is truncated once, matching the advance Draw
// makes run by run.
int Width(const std::string& line, int size) {
  double w = 0;
  for (const auto& [font, part] : Runs(line, size)) {
    fl_font(font, size);
    w += fl_width(part.c_str(), int(part.size()));
  }
  return int(w);
}

// Sets the font whose metrics place the line: its first run's.
void LineFont(const std::string& line, int size) {
  const auto runs = Runs(line, size);
  fl_font(runs.empty() ? kPlainFont : runs.front().first, size);
}

// The byte length of the UTF-8 character from its lead byte (0xC3 gives 2), so the underline spans
// a whole character.
int CharLength(const std::string& s, int offset) {
  const unsigned char c = static_cast<unsigned char>(s[size_t(offset)]);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

void Draw(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
  const Plain p = Parse(label->value);
  const int size = label->size;
  // Line height comes from the first line's font and is used for every line, as Measure does.
  LineFont(p.lines.front(), size);
  fl_color(label->color);
  const int lineH = fl_height();
  const int total = lineH * int(p.lines.size());
  // Centred with h 30 and two 13-pixel lines, total is 26 and top is y + 2.
  int top = (align & FL_ALIGN_TOP) ? y : (align & FL_ALIGN_BOTTOM) ? y + h - total : y + (h - total) / 2;
  for (size_t i = 0; i < p.lines.size(); ++i, top += lineH) {
    const std::string& line = p.lines[i];
    const int width = Width(line, size);
    const int left = (align & FL_ALIGN_LEFT) ? x : (align & FL_ALIGN_RIGHT) ? x + w - width : x + (w - width) / 2;
    LineFont(line, size);
    const int base = top + lineH - fl_descent();
    int at = left;
    for (const auto& [font, part] : Runs(line, size)) {
      fl_font(font, size);
      fl_draw(part.c_str(), int(part.size()), at, base);
      at += int(fl_width(part.c_str(), int(part.size())));
    }
    // A mark just before a newline has markOffset equal to the line's size and draws no underline.
    if (int(i) == p.markLine && p.markOffset < int(line.size())) {
      const int from = left + Width(line.substr(0, size_t(p.markOffset)), size);
      const int to = from + Width(line.substr(size_t(p.markOffset), size_t(CharLength(line, p.markOffset))), size);
      // One pixel under the baseline, ending at to - 1 so it stays inside the marked character.
      fl_line(from, base + 1, to - 1, base + 1);
    }
  }
}

// Widest line by the same run widths as Draw, and one first-line height per line.
void Measure(const Fl_Label* label, int& w, int& h) {
  const Plain p = Parse(label->value);
  w = 0;
  for (const std::string& line : p.lines) w = std::max(w, Width(line, label->size));
  LineFont(p.lines.front(), label->size);
  h = fl_height() * int(p.lines.size());
}

}  // namespace

void RegisterLabelType() {
  Fl::set_labeltype(kModelLabel, Draw, Measure);
  // The toolkit keeps the names, not copies of them.
  static const std::string plain = std::string(" ") + plat::ui::kUiFamily,
                           cjk = std::string(" ") + plat::ui::kUiCjkFamily,
                           symbols = std::string(" ") + plat::ui::kUiSymbolFamily;
  // The leading space is FLTK's mark for a plain, neither bold nor italic, face.
  Fl::set_font(kPlainFont, plain.c_str());
  Fl::set_font(kCjkFont, cjk.c_str());
  Fl::set_font(kSymbolFont, symbols.c_str());
}

std::string LabelText(std::u16string_view text) { return plat::ui::ToDisplayText(text, false).utf8; }

// The slot for the family FontFor picks for this text at this pixel height.
int FltkFont(std::u16string_view text, int pixelHeight) {
  return FontOfFamily(plat::ui::FontFor(text, pixelHeight).family);
}

}  // namespace uiwin
