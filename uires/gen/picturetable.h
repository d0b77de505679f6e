// The resource library's pictures as resources: packed DIBs, icons and PNGs
// under the numbers the UI plug-in asks for.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uires/gen/pictures.h"

namespace uires {

using AddResource = std::function<void(const char* type, int id, const std::vector<uint8_t>& bytes)>;

// A packed DIB of the canvas: 1 and 8 bits through the palette (nearest
// entry), 24 bits direct, 32 bits with the canvas's alpha.
std::vector<uint8_t> Dib(const Canvas& c, int bits, const std::vector<Rgb>& palette = {});
std::vector<uint8_t> Png(const Canvas& c);

// Adds every picture; halftones is the file of halftonepictures. False when
// that file cannot be read whole.
bool AddPictures(const AddResource& add, const std::string& halftones);

// Icon 128 of the programs, 64 x 64 at 32 bits.
std::vector<uint8_t> ProgramIconDib();

}  // namespace uires
