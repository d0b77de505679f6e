// Inside the window painter: the window tree as drawn and the text
// measures that the painter, the cut-text check and the hit test share.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/model_internal.h"

namespace plat::ui::drawn {

using detail::Kind;

// The text height of the window being drawn (its template's font size).
extern thread_local int t_fontHeight;

// The window tree as drawn, copied under the model lock.
struct Node {
  HWND hwnd = nullptr;
  Kind kind = Kind::Generic;
  std::u16string text, cue;
  DWORD style = 0;
  RECT rect{};
  int id = 0;
  bool enabled = true;
  UINT check = 0;
  std::vector<std::pair<std::u16string, LPARAM>> items;
  int curSel = -1;
  std::vector<detail::Window::Column> columns;
  std::vector<detail::ListRow> rows;
  COLORREF lvBk = 0xFFFFFF, lvText = 0, lvTextBk = 0xFFFFFF;
  DWORD lvExStyle = 0;
  int topIndex = 0, scrollX = 0, pos = 0, rangeMin = 0, rangeMax = 100;
  COLORREF textColour = 0, bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  bool bkBrush = false;
  uintptr_t image = 0;
  bool focused = false;
  std::vector<Node> children;
};

// Copies a window and its visible children (the root also when hidden);
// false for a missing or destroyed window. Under the model lock.
bool Copy(uintptr_t handle, Node* out, bool isRoot);

// Widths at t_fontHeight, a text without its "&" marks or its link tags,
// and the lines a static control breaks it into.
int TextWidth(std::u16string_view s);
std::u16string StripMnemonics(std::u16string_view s);
std::u16string StripLinks(std::u16string_view s);
std::vector<std::u16string> Wrap(std::u16string_view s, int width);

}  // namespace plat::ui::drawn
