// The picture tiles of the Maintenance and Utility pages: owner-drawn
// buttons, disabled so that the page gets the mouse, each drawn with its
// normal or pressed icon. Each page keeps its own tiles.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/ui/ownerdraw.h"
#include "platform/ui/winuser.h"

namespace ui {

struct TileSpec {
  int id;
  WORD normalIcon;
  WORD connectionIcon;  // the normal icon on a printer connection
  WORD pressedIcon;
};

class TileSet {
 public:
  TileSet(const TileSpec* specs, size_t count, bool connection);
  ~TileSet();
  TileSet(const TileSet&) = delete;
  TileSet& operator=(const TileSet&) = delete;

  // Every tile's normal icon, its pressed flag cleared.
  void LoadNormal();
  // Tile `index`'s pressed icon, its flag set.
  void Press(size_t index);
  bool Pressed(size_t index) const { return index < tiles_.size() && tiles_[index].pressed; }
  // The index of the tile under `point` (page client coordinates, as
  // WM_MOUSEMOVE gives them), or -1.
  int HitTest(HWND page, LPARAM point) const;
  // WM_DRAWITEM: the tile's icon stretched to the item. False for no tile.
  bool Draw(const DRAWITEMSTRUCT* item) const;
  // The icon id a tile shows now (0 when it failed to load).
  WORD IconShown(size_t index) const { return index < tiles_.size() ? tiles_[index].shown : 0; }

 private:
  struct Tile {
    TileSpec spec;
    HICON icon = nullptr;
    WORD shown = 0;
    bool pressed = false;
  };
  void Load(Tile& tile, WORD id);

  std::vector<Tile> tiles_;
  bool connection_;
};

// The arrow or hand cursor.
void ShowPointer(bool hand);

}  // namespace ui
