// Writes the seed corpus of the bitmap reader's fuzz target: small BMPs of
// every bit count and header size, bottom-up and top-down.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/bmpwriter.h"

// Exit status 2 for a wrong argument count, 1 when a seed cannot be written, 0 after every seed is
// written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  int n = 0;
  // Six bit counts, three header sizes and two row orders give 36 seeds, seed0.bmp to seed35.bmp,
  // each 7 by 5 pixels.
  for (int bits : {1, 4, 8, 16, 24, 32})
    for (int header : {40, 108, 124})
      for (bool topDown : {false, true}) {
        vtest::BmpOptions o;
        o.Bits = bits;
        o.HeaderSize = header;
        o.TopDown = topDown;
        if (bits <= 8)
          for (uint32_t i = 0; i < (1u << bits); ++i) o.Palette.push_back(i * 0x010101u * (255u / ((1u << bits) - 1)));
        std::vector<uint32_t> pixels(7 * 5);
        // Indexed pixels cycle through the palette indices, so every entry is used.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = bits <= 8 ? uint32_t(i) % (1u << bits) : uint32_t(i * 0x0A0B0C);
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".bmp";
        if (!vtest::WriteBmp(path, 7, 5, pixels, o)) {
          std::fprintf(stderr, "%s: cannot write %s: %s\n", argv[0], path.c_str(), std::strerror(errno));
          return 1;
        }
      }
  return 0;
}
