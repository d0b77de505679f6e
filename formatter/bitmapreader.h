// BMP pictures as one ink-level byte per pixel, fitted to a target raster.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types.h"

namespace fm {

class BitmapReader {
 public:
  BitmapReader() = default;
  explicit BitmapReader(HMODULE module) : module_(module) {}
  ~BitmapReader() = default;
  BitmapReader(const BitmapReader&) = delete;
  BitmapReader& operator=(const BitmapReader&) = delete;

  // Fits the picture of a BMP file into target (W x H bytes, top row
  // first), centred, cropped or padded; a picture of the other orientation
  // is turned a quarter counter-clockwise, otherwise turn != 0 turns it by
  // 180 degrees. 0 (target untouched) when the file cannot be read.
  int LoadFileFitted(const WCHAR* path, BYTE* target, uint32_t W, uint32_t H, int turn);
  // Whether LoadFileFitted takes the file with ink in it: false, with the
  // fault in *why, for a file it cannot read and for a bit count it reads
  // as blank.
  static bool CheckFile(const std::string& path, std::string* why);
  // LoadFileFitted for a file that settings name: 0, the target untouched
  // and the fault in *why, where CheckFile would refuse the file.
  int LoadNamedFileFitted(const WCHAR* path, BYTE* target, uint32_t W, uint32_t H, int turn, std::string* why);
  // The same from bytes in memory.
  int LoadBytesFitted(const uint8_t* data, size_t size, BYTE* target, uint32_t W, uint32_t H, int turn);

  // The module's bitmap resource (an integer name) as one byte per bit, top
  // row first; a 1-bit picture gives 1 for black and 0 otherwise. 0 when
  // there is no such resource or its bit count or size differ.
  int LoadResourceBitmap(const WCHAR* name, BYTE* target, int width, int height, uint16_t bitCount);

 private:
  HMODULE module_ = nullptr;
};

}  // namespace fm
