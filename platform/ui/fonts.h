// The fonts of a text, for the PNG drawing and the windows alike: Liberation
// Sans, whose widths are those of the Windows dialog font (see
// DEVELOPING.md); DejaVu Sans for a character Liberation Sans lacks, and
// WenQuanYi Micro Hei for one DejaVu Sans lacks too, found through
// fontconfig. Texts draw in runs, each character in the first of these
// that has it, as Windows links fonts.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

constexpr const char* kUiFamily = "Liberation Sans";
constexpr const char* kUiSymbolFamily = "DejaVu Sans";
constexpr const char* kUiCjkFamily = "WenQuanYi Micro Hei";

struct UiFont {
  std::string family;  // kUiFamily, kUiSymbolFamily or kUiCjkFamily
  std::string file;    // its font file (empty when fontconfig finds none)
  int index = 0;       // the face in a collection
  int pixelHeight = 0;
  bool bold = false;
};

// A program's font (its pixel height, 0 for none) wins over the template's
// point size, which is taken at 96 dpi.
int FontPixelHeight(int programPixelHeight, int templatePoints);
// One font for a whole text (an edit's): the first that has every character.
UiFont FontFor(std::u16string_view text, int pixelHeight, bool bold = false);
// The text in runs of one font each; control characters stay in the run
// they stand in.
struct FontRun {
  size_t start = 0, length = 0;  // in UTF-16 units
  UiFont font;
};
std::vector<FontRun> FontRuns(std::u16string_view text, int pixelHeight, bool bold = false);
// True when the family's file has every character of the text.
bool FamilyCovers(const char* family, std::u16string_view text);

}  // namespace plat::ui
