// Writes the seed corpus of the bitmap reader's fuzz target: small BMPs of
// every bit count and header size, bottom-up and top-down.
#include <cstdio>
#include <fstream>
#include <string>

#include "formatter/tests/bmp_fixture.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (uint16_t bits : {1, 4, 8, 24, 32})
    for (uint32_t header : {40u, 108u, 124u})
      for (int32_t h : {5, -5}) {
        fmtest::BmpSpec s;
        s.width = 7;
        s.height = h;
        s.bits = bits;
        s.headerSize = header;
        if (bits <= 8) s.palette = fmtest::GreyPalette(), s.palette.resize(size_t(1) << bits);
        s.pixel = [](int x, int y) { return uint32_t(x * 37 + y * 11) * 0x010101; };
        const auto bytes = fmtest::MakeBmp(s);
        std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bmp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
      }
  return 0;
}
