// Packed DIBs and PNG pictures of a resource module over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/ui/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RESOURCE_ENTRY entries[] = {{RT_BITMAP, 1, 0, data, DWORD(size)}, {RT_GROUP_ICON, 1, 0, data, DWORD(size)}};
  const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, entries, 2};
  HMODULE m = plat::ResourceModuleOf(&table);
  if (HBITMAP b = LoadBitmapW(m, MAKEINTRESOURCEW(1))) DeleteObject(b);
  if (HICON i = LoadIconW(m, MAKEINTRESOURCEW(1))) DestroyIcon(i);
  if (HBITMAP p = plat::ui::DecodePng(data, size)) DeleteObject(p);
  return 0;
}
