#include "ui/tests/previewprobe.h"

#include "platform/filehandle.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/raster.h"
#include "platform/ui/uiquery.h"

namespace vtest {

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
  const COLORREF centre = GetPixel(dc, width / 2, height / 2);
  SelectObject(dc, old);
  DeleteDC(dc);
  plat::ui::DeleteRasterObject(surface);
  return centre;
}

int DecodePngFiles(const std::filesystem::path& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto bytes = plat::ReadFileBytes(entry.path(), size_t(1) << 24, plat::Links::kRefuse);
    HBITMAP decoded =
        bytes ? plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes->data()), bytes->size()) : nullptr;
    if (!decoded) return -1;
    plat::ui::DeleteRasterObject(decoded);
    ++count;
  }
  return count;
}

}  // namespace vtest
