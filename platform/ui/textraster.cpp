// Text drawing with FreeType, each run of a text in its font (fonts.h). A
// character no font has (or every character, when no font is found) is
// drawn as an empty box.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/ui/fonts.h"
#include "platform/ui/raster_internal.h"

namespace plat::ui::detail {

namespace {

constexpr const char* kFontPaths[] = {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
                                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                      "/usr/share/fonts/dejavu/DejaVuSans.ttf"};

std::mutex g_fontMutex;
FT_Library g_library = nullptr;
bool g_tried = false;

// The face of a font file, opened once; nullptr when it does not open.
FT_Face Face(UiFont font, int pixelHeight) {  // under g_fontMutex
  static auto* faces = new std::map<std::pair<std::string, int>, FT_Face>;
  if (!g_tried) {
    g_tried = true;
    if (FT_Init_FreeType(&g_library) != 0) g_library = nullptr;
  }
  if (g_library == nullptr) return nullptr;
  if (font.file.empty())
    for (const char* path : kFontPaths)
      if (::access(path, R_OK) == 0) {
        font.file = path;
        break;
      }
  const auto key = std::make_pair(font.file, font.index);
  auto it = faces->find(key);
  if (it == faces->end()) {
    FT_Face face = nullptr;
    if (font.file.empty() || FT_New_Face(g_library, font.file.c_str(), font.index, &face) != 0) face = nullptr;
    it = faces->emplace(key, face).first;
  }
  if (it->second != nullptr) FT_Set_Pixel_Sizes(it->second, 0, FT_UInt(pixelHeight));
  return it->second;
}

void Blend(HBITMAP__* b, const RECT& clip, int x, int y, COLORREF colour, int coverage) {
  if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom || coverage <= 0) return;
  const uint32_t d = PixelAt(*b, x, y);
  auto mix = [coverage](int s, int t) { return (s * coverage + t * (255 - coverage) + 127) / 255; };
  const int r = mix(colour & 0xFF, d & 0xFF), g = mix((colour >> 8) & 0xFF, (d >> 8) & 0xFF),
            bl = mix((colour >> 16) & 0xFF, (d >> 16) & 0xFF);
  PutPixel(*b, x, y, uint32_t(r) | uint32_t(g) << 8 | uint32_t(bl) << 16 | 0xFF000000u);
}

void Box(HBITMAP__* b, const RECT& clip, int x, int top, int w, int h, COLORREF colour) {
  for (int i = 0; i < w; ++i) Blend(b, clip, x + i, top, colour, 255), Blend(b, clip, x + i, top + h - 1, colour, 255);
  for (int j = 0; j < h; ++j) Blend(b, clip, x, top + j, colour, 255), Blend(b, clip, x + w - 1, top + j, colour, 255);
}

// The next character of the text, a surrogate pair taken whole.
char32_t NextChar(std::u16string_view text, size_t& i) {
  char32_t ch = text[i];
  if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    ++i;
  }
  return ch;
}

// The advance of a character as drawing moves past it, kept once measured
// (hinting a glyph costs far more than the drawing of a list needs).
int Advance(FT_Face face, char32_t ch, int pixelHeight) {  // under g_fontMutex
  // Per face: a text may be drawn in another font than the last one. Never
  // destroyed, as the faces: a display thread may still draw during exit.
  static auto* perFace = new std::unordered_map<FT_Face, std::unordered_map<uint64_t, int>>;
  auto& advances = (*perFace)[face];
  const uint64_t key = uint64_t(uint32_t(pixelHeight)) << 32 | ch;
  if (auto it = advances.find(key); it != advances.end()) return it->second;
  const FT_UInt glyph = face ? FT_Get_Char_Index(face, FT_ULong(ch)) : 0;
  int advance = pixelHeight * 2 / 3;
  if (glyph != 0 && FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) advance = int(face->glyph->advance.x >> 6);
  if (advances.size() < 65536) advances.emplace(key, advance);
  return advance;
}

int Measure(FT_Face face, std::u16string_view text, int pixelHeight) {  // under g_fontMutex
  int width = 0;
  for (size_t i = 0; i < text.size(); ++i) width += Advance(face, NextChar(text, i), pixelHeight);
  return width;
}

int DrawRun(FT_Face face, HBITMAP__* bitmap, const RECT& clip, int x, int y, int ascender, std::u16string_view text,
            COLORREF colour, int pixelHeight) {  // under g_fontMutex
  const int start = x;
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t ch = NextChar(text, i);
    const FT_UInt glyph = face ? FT_Get_Char_Index(face, FT_ULong(ch)) : 0;
    if (glyph == 0 || FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) {
      const int w = pixelHeight * 2 / 3;
      Box(bitmap, clip, x + 1, y + 2, w - 2, ascender - 2, colour);
      x += w;
      continue;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& g = slot->bitmap;
    for (unsigned r = 0; r < g.rows; ++r)
      for (unsigned c = 0; c < g.width; ++c)
        Blend(bitmap, clip, x + slot->bitmap_left + int(c), y + ascender - slot->bitmap_top + int(r), colour,
              g.buffer[r * unsigned(g.pitch < 0 ? -g.pitch : g.pitch) + c]);
    x += int(slot->advance.x >> 6);
  }
  return x - start;
}

}  // namespace

int TextLineHeight(int pixelHeight) { return pixelHeight + pixelHeight / 4 + 1; }

int DrawTextLine(HBITMAP__* bitmap, const RECT& clip, int x, int y, std::u16string_view text, COLORREF colour,
                 int pixelHeight) {
  const std::vector<FontRun> runs = FontRuns(text, pixelHeight);
  std::lock_guard lock(g_fontMutex);
  const int start = x;
  // One baseline, the first run's.
  int ascender = pixelHeight;
  for (const FontRun& run : runs) {
    FT_Face face = Face(run.font, pixelHeight);
    const std::u16string_view part = text.substr(run.start, run.length);
    if (!bitmap) {
      x += Measure(face, part, pixelHeight);
      continue;
    }
    if (&run == &runs.front() && face) ascender = int(face->size->metrics.ascender >> 6);
    x += DrawRun(face, bitmap, clip, x, y, ascender, part, colour, pixelHeight);
  }
  return x - start;
}

namespace {

bool IsCjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// Closing CJK punctuation never starts a line.
bool NeverStartsLine(char32_t c) {
  static constexpr std::u16string_view kClosing = u"\u3001\u3002\uFF0C\uFF1A\uFF1B\uFF01\uFF1F\uFF09\u300D\u300F\u3009\u300B\u3011";
  return c <= 0xFFFF && kClosing.find(char16_t(c)) != std::u16string_view::npos;
}

// The pieces of a word that a line may end between: runs of other
// characters, and each CJK character with the closing marks after it.
std::vector<std::u16string> Pieces(std::u16string_view word) {
  std::vector<std::u16string> pieces;
  bool lastCjk = false;
  for (size_t i = 0; i < word.size(); ++i) {
    const size_t start = i;
    const char32_t ch = NextChar(word, i);
    const std::u16string_view one = word.substr(start, i + 1 - start);
    const bool cjk = IsCjk(ch);
    if (pieces.empty() || (cjk && !NeverStartsLine(ch)) || (!cjk && lastCjk)) pieces.emplace_back(one);
    else pieces.back() += one;
    lastCjk = cjk;
  }
  return pieces;
}

}  // namespace

std::vector<std::u16string> WrapText(std::u16string_view s, int width, int pixelHeight) {
  const auto measure = [pixelHeight](std::u16string_view t) {
    return DrawTextLine(nullptr, RECT{}, 0, 0, t, 0, pixelHeight);
  };
  std::vector<std::u16string> lines;
  std::u16string line;
  // A piece wider than a line of its own is cut at characters.
  const auto cutOverlong = [&] {
    for (;;) {
      size_t fits = 0;
      bool over = false;
      for (size_t i = 0; i < line.size(); ++i) {
        const size_t start = i;
        NextChar(line, i);
        if (measure(std::u16string_view(line).substr(0, i + 1)) > width) {
          over = true;
          if (start > 0) break;
        }
        fits = i + 1;
      }
      if (!over || fits >= line.size()) return;
      lines.push_back(line.substr(0, fits));
      line.erase(0, fits);
    }
  };
  size_t i = 0;
  while (i <= s.size()) {
    if (i == s.size() || s[i] == u'\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s.size() && s[end] != u' ' && s[end] != u'\n') ++end;
    std::u16string_view word = s.substr(i, end - i);
    if (!word.empty() && word.back() == u'\r' && end < s.size() && s[end] == u'\n') word.remove_suffix(1);
    bool spaced = true;
    for (const std::u16string& piece : Pieces(word.empty() ? std::u16string_view(u"") : word)) {
      const std::u16string candidate = line.empty() ? piece : line + (spaced ? u" " : u"") + piece;
      if (!line.empty() && measure(candidate) > width) {
        lines.push_back(line);
        line = piece;
      } else {
        line = candidate;
      }
      cutOverlong();
      spaced = false;
    }
    if (word.empty() && !line.empty()) line += u' ';  // a second blank stays
    i = end < s.size() && s[end] == u' ' ? end + 1 : end;
  }
  while (!lines.empty() && lines.back().empty() && lines.size() > 1) lines.pop_back();
  return lines;
}

}  // namespace plat::ui::detail
