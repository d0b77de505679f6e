#include "ui/graphicsdraw.h"

#include <string>

#include "platform/files.h"
#include "platform/ui/raster.h"
#include "ui/drawing.h"
#include "ui/module.h"

namespace ui {

INT WriteSampleFile(WORD id, const WCHAR* name) {
  WCHAR folder[260] = {};
  const DWORD length = GetTempPathW(260, folder);
  if (length == 0 || length >= 260) return 0;
  auto* bitmap = static_cast<HBITMAP>(
      LoadImageW(Module().resources, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return 0;
  const std::u16string path = std::u16string(folder, length) + name;
  const INT written = SaveBitmapFile(path.c_str(), bitmap);
  plat::ui::DeleteRasterObject(bitmap);
  return written;
}

void DrawBeforePicture(const DRAWITEMSTRUCT* item, WORD id) {
  HBITMAP bitmap = LoadBitmapW(Module().resources, MAKEINTRESOURCEW(id));
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  const int height = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  const RECT target{item->rcItem.left, item->rcItem.top, item->rcItem.left + info.bmWidth, item->rcItem.top + height};
  DrawTransparentBitmap(item->hDC, bitmap, &target, RGB(255, 0, 0));
  plat::ui::DeleteRasterObject(bitmap);
}

void DrawAfterPicture(HWND owner, const DRAWITEMSTRUCT* item, const PreviewAdjustment& adjust, WORD mode,
                      const PreviewGamma& gamma) {
  RECT client{};
  GetClientRect(item->hwndItem, &client);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  HDC memory = CreateCompatibleDC(item->hDC);
  if (!memory) return;
  HBITMAP surface = CreateCompatibleBitmap(item->hDC, width, height);
  if (!surface) {
    DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, surface);
  BitBlt(memory, 0, 0, width, height, item->hDC, item->rcItem.left, item->rcItem.top, SRCCOPY);
  DRAWITEMSTRUCT local = *item;
  local.hDC = memory;
  local.rcItem = client;
  SamplePreview(owner, memory, &adjust, mode, &local, &gamma);
  BitBlt(item->hDC, item->rcItem.left, item->rcItem.top, width, height, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  plat::ui::DeleteRasterObject(surface);
}

}  // namespace ui
