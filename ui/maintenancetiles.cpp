/*
 * Keeps each page's picture tiles, one loaded icon per owner-drawn button, and swaps each icon
 * between its normal and pressed forms. The page calls LoadNormal to show the resting icons,
 * HitTest on mouse moves to find the tile underneath, and Press to swap that tile's icon. Draw,
 * called from WM_DRAWITEM, paints whichever icon is loaded.
 */
#include "ui/maintenancetiles.h"

#include "platform/resources.h"
#include "platform/ui/raster.h"
#include "ui/module.h"

namespace ui {

namespace {
constexpr int kIconSize = 256;
}  // namespace

TileSet::TileSet(const TileSpec* specs, size_t count, bool connection) : connection_(connection) {
  tiles_.reserve(count);
  for (size_t i = 0; i < count; ++i) tiles_.push_back(Tile{specs[i]});
}

TileSet::~TileSet() {
  for (Tile& tile : tiles_)
    if (tile.icon) DestroyIcon(tile.icon);
}

// The tile's previous icon is freed before it is replaced. `shown` keeps the id only when the new
// icon loaded, so IconShown reports 0 after a failed load.
void TileSet::Load(Tile& tile, WORD id) {
  if (tile.icon) DestroyIcon(tile.icon);
  tile.icon = static_cast<HICON>(LoadImageW(static_cast<HINSTANCE>(Module().resources), MAKEINTRESOURCEW(id),
                                            IMAGE_ICON, kIconSize, kIconSize, LR_DEFAULTCOLOR));
  tile.shown = tile.icon ? id : 0;
}

void TileSet::LoadNormal() {
  for (Tile& tile : tiles_) {
    // The connection icon is used only on a connection, and only when the spec gives a nonzero
    // one.
    Load(tile, connection_ && tile.spec.connectionIcon ? tile.spec.connectionIcon : tile.spec.normalIcon);
    tile.pressed = false;
  }
}

void TileSet::Press(size_t index) {
  if (index >= tiles_.size()) return;
  Load(tiles_[index], tiles_[index].spec.pressedIcon);
  tiles_[index].pressed = true;
}

int TileSet::HitTest(HWND page, LPARAM point) const {
  RECT origin{};
  if (!GetWindowRect(page, &origin)) return -1;
  // SHORT keeps points to the left of or above the page negative. Adding the page's origin moves
  // the point into screen coordinates, the same as the tiles' rects. The first tile in order that
  // contains the point wins.
  const LONG x = origin.left + SHORT(LOWORD(uintptr_t(point))), y = origin.top + SHORT(HIWORD(uintptr_t(point)));
  for (size_t i = 0; i < tiles_.size(); ++i) {
    RECT r{};
    if (GetWindowRect(GetDlgItem(page, tiles_[i].spec.id), &r) && x >= r.left && x < r.right && y >= r.top &&
        y < r.bottom)
      return int(i);
  }
  return -1;
}

bool TileSet::Draw(const DRAWITEMSTRUCT* item) const {
  if (!item) return false;
  for (const Tile& tile : tiles_) {
    if (UINT(tile.spec.id) != item->CtlID) continue;
    if (tile.icon)
      DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, tile.icon, item->rcItem.right - item->rcItem.left,
                 item->rcItem.bottom - item->rcItem.top, 0, nullptr, DI_NORMAL);
    return true;
  }
  return false;
}

void ShowPointer(bool hand) { SetCursor(LoadCursorW(nullptr, hand ? IDC_HAND : IDC_ARROW)); }

}  // namespace ui
