// Threshold screens kept as the library's "DAT" resources.
#include <cstring>

#include "halftone/provider.h"
#include "halftone/resmodule.h"
#include "halftone/screendata.h"
#include "halftone/screens.h"
#include "platform/resources.h"

namespace ht {

namespace {
// Built on the first call and kept, so every lookup gets the same table address.
const RESOURCE_TABLE* OwnTable() {
  // The count lives in another object; take it at first use.
  static const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, kScreenResources, kScreenResourceCount};
  return &table;
}
// State of the test hook, read by every ResourceModule call.
HMODULE overrideModule = nullptr;
bool overridden = false;
}  // namespace

HMODULE ResourceModule() { return overridden ? overrideModule : plat::ResourceModuleOf(OwnTable()); }

void testhooks::SetResourceModule(HMODULE module, bool active) {
  overrideModule = module;
  overridden = active;
}

}  // namespace ht

int32_t LoadResourceScreen(HalftoneContext*, int32_t channel, int32_t, uint8_t** matrix, int32_t capacity,
                           int32_t* width, int32_t* height, int32_t* maxLevel) {
  if (width == nullptr || height == nullptr || matrix == nullptr || maxLevel == nullptr) return 0;
  // Resource IDs by channel: channel 1 uses 1074 and channel 2 uses 1073.
  static constexpr WORD kIds[3] = {1072, 1074, 1073};
  // Unlike the built-in providers, an unknown channel returns 0 without any delivery.
  if (channel < 0 || channel > 2) return 0;
  constexpr int32_t n = 16;
  constexpr size_t size = size_t(n) * n;
  *width = n;
  *height = n;
  HMODULE module = ht::ResourceModule();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kIds[channel]), u"DAT");
  if (found == nullptr) return 0;
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) return 0;
  // A resource shorter than the screen is refused.
  if (SizeofResource(module, found) < size) return 0;
  *maxLevel = 255;
  // Only the first 256 bytes are delivered, even from a longer resource; width and height are
  // already 16 on every failure past the channel check, while maxLevel is set only once the
  // resource is accepted.
  return ht::DeliverMatrix(static_cast<const uint8_t*>(LockResource(loaded)), size, matrix, capacity);
}
