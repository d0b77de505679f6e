// Decoding of the snapshots, apart from the printing core's headers whose
// bitmap types clash with the raster ones.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/raster.h"

bool DecodesAsPicture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP picture = plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (!picture) return false;
  BITMAP info{};
  const bool drawn = GetObjectW(picture, sizeof info, &info) && info.bmWidth > 0 && info.bmHeight != 0;
  plat::ui::DeleteRasterObject(picture);
  return drawn;
}
