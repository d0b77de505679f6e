/*
 * Resolves fonts through fontconfig for drawing text, caching one lookup per family name. Look
 * finds a family's own file and character set once. Covers tests a text against that set. FontFor
 * picks one font for a whole text, and FontRuns picks one per character and merges neighbours.
 * Every entry point holds g_mutex because the cache is shared.
 */
#include "platform/ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>

namespace plat::ui {

namespace {

struct Family {
  // Set even when the lookup fails, so a missing family is not looked up again.
  bool looked = false;
  std::string file;
  int index = 0;
  FcCharSet* chars = nullptr;  // owned
};

std::mutex g_mutex;

// The family's own file, or none when fontconfig substitutes another.
Family& Look(const char* name) {  // under g_mutex
  // Allocated once and never freed, so references returned from it stay valid for the process's
  // lifetime.
  static auto* families = new std::map<std::string, Family>;
  Family& f = (*families)[name];
  if (f.looked) return f;
  f.looked = true;
  if (!FcInit()) return f;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
  if (!pattern) return f;
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return f;
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  FcCharSet* chars = nullptr;
  int index = 0;
  if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(name)) == 0 &&
      FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch) {
    f.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) f.index = index;
    f.chars = FcCharSetCopy(chars);
  }
  FcPatternDestroy(match);
  return f;
}

bool Covers(const Family& f, std::u16string_view text) {
  if (!f.chars) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate
      // is checked as it stands.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x20 || c == 0x7F) continue;  // line breaks and tabs are not drawn
    if (!FcCharSetHasChar(f.chars, FcChar32(c))) return false;
  }
  return true;
}

}  // namespace

int FontPixelHeight(int programPixelHeight, int templatePoints) {
  if (programPixelHeight > 0) return programPixelHeight;
  if (templatePoints <= 0) templatePoints = 8;
  // Rounds to nearest: 8 points give (768 + 36) / 72 = 11 pixels, and 9 points give 12.
  return (templatePoints * 96 + 36) / 72;
}

UiFont FontFor(std::u16string_view text, int pixelHeight, bool bold) {
  std::lock_guard lock(g_mutex);
  const Family& plain = Look(kUiFamily);
  UiFont font{kUiFamily, plain.file, plain.index, pixelHeight, bold};
  if (Covers(plain, text)) return font;
  const Family& symbols = Look(kUiSymbolFamily);
  if (!symbols.file.empty()) font = UiFont{kUiSymbolFamily, symbols.file, symbols.index, pixelHeight, bold};
  // The third family replaces the second whenever the second lacks a character, if its file is
  // found, without checking that it covers the text itself.
  if (!Covers(symbols, text)) {
    const Family& cjk = Look(kUiCjkFamily);
    if (!cjk.file.empty()) font = UiFont{kUiCjkFamily, cjk.file, cjk.index, pixelHeight, bold};
  }
  return font;
}

std::vector<FontRun> FontRuns(std::u16string_view text, int pixelHeight, bool bold) {
  std::lock_guard lock(g_mutex);
  const Family& plain = Look(kUiFamily);
  std::vector<FontRun> runs;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t start = i;
    if (text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      ++i;
    const std::u16string_view one = text.substr(start, i + 1 - start);
    const bool drawn = !(one.size() == 1 && (one[0] < 0x20 || one[0] == 0x7F));
    UiFont font{kUiFamily, plain.file, plain.index, pixelHeight, bold};
    // A control character takes the previous run's font; at the very start it keeps the plain
    // family.
    if (!drawn && !runs.empty()) {
      font = runs.back().font;
    } else if (!Covers(plain, one)) {
      const Family& symbols = Look(kUiSymbolFamily);
      if (!symbols.file.empty()) font = UiFont{kUiSymbolFamily, symbols.file, symbols.index, pixelHeight, bold};
      if (!Covers(symbols, one)) {
        const Family& cjk = Look(kUiCjkFamily);
        if (!cjk.file.empty()) font = UiFont{kUiCjkFamily, cjk.file, cjk.index, pixelHeight, bold};
      }
    }
    // Runs merge by family name, so "A" followed by a character only the third family has gives
    // two runs.
    if (!runs.empty() && runs.back().font.family == font.family) runs.back().length += one.size();
    else runs.push_back(FontRun{start, one.size(), font});
  }
  return runs;
}

bool FamilyCovers(const char* family, std::u16string_view text) {
  std::lock_guard lock(g_mutex);
  return Covers(Look(family), text);
}

}  // namespace plat::ui
