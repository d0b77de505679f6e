// halftonepictures FILE: the halftone dialog's result pictures, made by the
// halftoning engine from the dialog's source picture, one plane per method
// in the order the resource generator stores them.
#include <cstdio>
#include <fstream>
#include <vector>

#include "halftone/halftone.h"
#include "uires/gen/pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halftonepictures FILE\n");
    return 2;
  }
  const std::vector<uint8_t> source = uires::HalftoneSource(uires::kHalftoneWidth, uires::kHalftoneHeight);
  std::vector<uint8_t> out;
  for (const uires::HalftoneResult& r : uires::kHalftoneResults) {
    std::vector<uint8_t> plane = source;  // error diffusion writes into its source
    std::vector<uint8_t> result(plane.size(), 0xFF);
    HalftoneContext context;
    InitHalftoneContext(&context);
    HalftonePlane(&context, r.method, plane.data(), result.data(), uires::kHalftoneHeight, uires::kHalftoneWidth,
                  uires::kHalftoneWidth, 0, 0);
    ReleaseHalftoneContext(&context);
    out.insert(out.end(), result.begin(), result.end());
  }
  std::ofstream f(argv[1], std::ios::binary);
  f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  return f ? 0 : 1;
}
