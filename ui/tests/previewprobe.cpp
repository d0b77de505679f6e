/*
 * Renders off-screen test surfaces so that tests can read back what an owner-drawn control or a
 * drawing callback paints. Each probe makes a memory DC, selects a bitmap into it, lets the
 * drawing happen and reads the pixels. It then selects the old object back and deletes the DC
 * before the bitmap, so the bitmap is not deleted while it is still selected. DrawItemPixels sends
 * its WM_DRAWITEM through PaintedPixels, and DecodePngFiles reports whether a folder's files
 * decode as PNG.
 */
#include "ui/tests/previewprobe.h"

#include "platform/filehandle.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/raster.h"
#include "platform/ui/uiquery.h"

namespace vtest {

// Sends WM_DRAWITEM to the control's parent rather than to `dialog`, because FindControl may find
// the control on a child page whose parent handles the drawing.
COLORREF DrawItemCentre(HWND dialog, int id, int width, int height) {
  HWND control = plat::ui::FindControl(dialog, id);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ old = SelectObject(dc, surface);
  DRAWITEMSTRUCT item{};
  item.CtlID = UINT(id);
  item.hwndItem = control;
  item.hDC = dc;
  item.rcItem = {0, 0, width, height};
  SendMessageW(GetParent(control), WM_DRAWITEM, WPARAM(id), LPARAM(&item));
  // Reads the pixel while the surface is still selected, before the old object goes back. For 266
  // x 180 that is pixel (133, 90).
  const COLORREF centre = GetPixel(dc, width / 2, height / 2);
  SelectObject(dc, old);
  DeleteDC(dc);
  plat::ui::DeleteRasterObject(surface);
  return centre;
}

std::vector<uint32_t> PaintedPixels(int width, int height, const std::function<void(HDC, const RECT&)>& draw) {
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD c[1];
  } info{{sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0}, {}};
  void* bits = nullptr;
  HBITMAP surface = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  const RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  draw(dc, all);
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  const auto* p = static_cast<const uint32_t*>(bits);
  // Drops the reserved high byte of each 32-bit BI_RGB pixel, leaving 0x00RRGGBB.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = p[i] & 0xFFFFFF;
  SelectObject(dc, old);
  DeleteDC(dc);
  plat::ui::DeleteRasterObject(surface);
  return pixels;
}

std::vector<uint32_t> DrawItemPixels(HWND dialog, int id, int width, int height) {
  HWND control = plat::ui::FindControl(dialog, id);
  // The lambda captures by reference, which holds because PaintedPixels calls it before it
  // returns.
  return PaintedPixels(width, height, [&](HDC dc, const RECT& all) {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = UINT(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = control;
    item.hDC = dc;
    item.rcItem = all;
    SendMessageW(GetParent(control), WM_DRAWITEM, WPARAM(id), LPARAM(&item));
  });
}

int DecodePngFiles(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Reads at most 1 << 24 bytes (16 MiB) and refuses links. A failed read is treated the same as
    // a failed decode.
    const auto bytes = plat::ReadFileBytes(entry.path(), size_t(1) << 24, plat::Links::kRefuse);
    HBITMAP decoded =
        bytes ? plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size()) : nullptr;
    // Stops at the first failure and returns -1 without counting the remaining files. An empty
    // folder gives 0.
    if (!decoded) return -1;
    plat::ui::DeleteRasterObject(decoded);
    ++count;
  }
  return count;
}

}  // namespace vtest
