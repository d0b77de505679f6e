// The font of a text, for the PNG drawing and the windows alike: Liberation
// Sans, whose widths are those of the Windows dialog font (see
// DEVELOPING.md); DejaVu Sans when Liberation Sans lacks a character of the
// text, and WenQuanYi Micro Hei when DejaVu Sans does too (a text is drawn
// with one font), found through fontconfig.
#pragma once
#include <string>
#include <string_view>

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
UiFont FontFor(std::u16string_view text, int pixelHeight, bool bold = false);
// True when the family's file has every character of the text.
bool FamilyCovers(const char* family, std::u16string_view text);

}  // namespace plat::ui
