// The pictures as resources: packed DIBs, icons and PNGs under the numbers
// the UI plug-in asks for.
#include "uires/gen/pictures.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace uires {

namespace {

// Little-endian writers for the header fields. Put32 writes the low half first, so 0x12345678
// comes out as 78 56 34 12.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

}  // namespace

// Writes a 40-byte info header, then the palette as blue, green, red and zero quads, then the rows
// bottom-up. There is no file header.
std::vector<uint8_t> Dib(const Canvas& c, int bits, const std::vector<Rgb>& palette) {
  std::vector<uint8_t> v;
  // Rows are padded to a multiple of 4 bytes. At width 190 and 1 bit, (190 + 31) / 32 = 6 words,
  // so 24 bytes a row. At 24 bits, 4591 / 32 = 143 words, so 572 bytes, two past the 570 the
  // pixels take.
  const int stride = ((c.width * bits + 31) / 32) * 4;
  Put32(v, 40);
  Put32(v, uint32_t(c.width));
  // A positive height marks the rows as stored bottom-up, which is why the row loop below starts
  // at the last canvas row.
  Put32(v, uint32_t(c.height));
  Put16(v, 1);
  Put16(v, uint32_t(bits));
  // Compression 0 means uncompressed. The image size is the padded stride times the height.
  Put32(v, 0);
  Put32(v, uint32_t(stride * c.height));
  // The resolution is in pixels per metre, 3780 being about 96 per inch.
  Put32(v, 3780);
  Put32(v, 3780);
  // The colours-used count is the palette length, which stays 0 when the caller passes no palette,
  // as the 24- and 32-bit calls here do.
  Put32(v, uint32_t(palette.size()));
  Put32(v, 0);
  for (const Rgb& p : palette) {
    v.push_back(p.b);
    v.push_back(p.g);
    v.push_back(p.r);
    v.push_back(0);
  }
  // Squared RGB distance to each entry. On a tie the earlier entry wins, and an empty palette
  // gives index 0.
  auto nearest = [&](Rgb x) {
    int best = 0, bestD = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
      int d = (x.r - palette[i].r) * (x.r - palette[i].r) + (x.g - palette[i].g) * (x.g - palette[i].g) +
              (x.b - palette[i].b) * (x.b - palette[i].b);
      if (d < bestD) bestD = d, best = int(i);
    }
    return best;
  };
  // Canvas rows are top-down, so the last one is written first to match the bottom-up header.
  for (int y = c.height - 1; y >= 0; --y) {
    // The row starts zeroed, so padding bytes are 0 and 1-bit pixels stay clear unless set.
    std::vector<uint8_t> row(size_t(stride), 0);
    for (int x = 0; x < c.width; ++x) {
      const Rgb p = c.Get(x, y);
      const uint8_t a = c.rgba[(size_t(y) * c.width + x) * 4 + 3];
      switch (bits) {
        case 1:
          // The leftmost pixel takes the high bit. A pixel sets its bit whenever its nearest entry
          // is not entry 0. With the halftone palette {black, white}, a 0xFF sample sets the bit
          // and 0x00 leaves it clear.
          if (nearest(p)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
          break;
        case 8: row[size_t(x)] = uint8_t(nearest(p)); break;
        case 24: row[size_t(x) * 3] = p.b, row[size_t(x) * 3 + 1] = p.g, row[size_t(x) * 3 + 2] = p.r; break;
        // Any other bit depth is written as 32-bit blue, green, red, then the canvas's own alpha.
        default:
          row[size_t(x) * 4] = p.b, row[size_t(x) * 4 + 1] = p.g, row[size_t(x) * 4 + 2] = p.r;
          row[size_t(x) * 4 + 3] = a;
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// Encodes the canvas as 8-bit RGBA without interlacing, appending the bytes to out through the
// write callback.
std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any error, so the program exits with a message instead of returning
  // a partial picture.
  if (setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "uiresgen: PNG encoding failed\n");
    std::exit(1);
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, uint32_t(c.width), uint32_t(c.height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The canvas layout already is RGBA rows top-down, so each row is handed over in place, width ×
  // 4 bytes from y × width × 4.
  for (int y = 0; y < c.height; ++y) png_write_row(png, const_cast<png_bytep>(&c.rgba[size_t(y) * c.width * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// Entry i is grey i, so an 8-bit index equals its sample and the nearest-entry search matches
// exactly.
std::vector<Rgb> GreyPalette() {
  std::vector<Rgb> p;
  for (int i = 0; i < 256; ++i) p.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return p;
}

// Reads one byte a pixel, row-major. Samples must hold at least w × h bytes.
Canvas GreyCanvas(const std::vector<uint8_t>& samples, int w, int h) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = samples[size_t(y) * w + x];
      c.Set(x, y, {v, v, v});
    }
  return c;
}

// A smaller picture centred on the face colour.
Canvas OnFace(const Canvas& inner, int w, int h) {
  Canvas c(w, h);
  c.Fill(0, 0, w, h, {240, 240, 240});
  // With the 48 × 48 tile on a 64 × 50 face, ox = 8 and oy = 1.
  const int ox = (w - inner.width) / 2, oy = (h - inner.height) / 2;
  for (int y = 0; y < inner.height; ++y)
    for (int x = 0; x < inner.width; ++x) c.Set(ox + x, oy + y, inner.Get(x, y));
  return c;
}

}  // namespace

bool AddPictures(const AddResource& add, const std::string& halftones) {
  const auto bitmap = [&](int id, int bits, const Canvas& c, const std::vector<Rgb>& palette = {}) {
    add("RT_BITMAP", id, Dib(c, bits, palette));
  };
  bitmap(113, 24, Banner(180, 500));
  bitmap(1152, 24, Banner(130, 220));

  // The sample scene: its own 248 colours and white entries, and its grey.
  const Canvas scene = SampleScene(190, 160);
  // The median cut gives up to 248 colours. White entries then fill the palette to 256, so the
  // header always counts 256 colours.
  std::vector<Rgb> colours = MedianCutPalette(scene, 248);
  while (colours.size() < 256) colours.push_back({255, 255, 255});
  bitmap(1154, 8, scene, colours);
  bitmap(1155, 8, GreyCanvas(GreyOf(scene), 190, 160), GreyPalette());

  // The halftone dialog: the source and the engine's results.
  bitmap(1117, 8, GreyCanvas(HalftoneSource(kHalftoneWidth, kHalftoneHeight), kHalftoneWidth, kHalftoneHeight),
         GreyPalette());
  // A missing or short file reads as too few bytes and fails the size check below. The check wants
  // 190 × 160 = 30400 bytes a plane, 91200 in all.
  std::ifstream in(halftones, std::ios::binary);
  const std::vector<uint8_t> results((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t plane = size_t(kHalftoneWidth) * kHalftoneHeight;
  if (results.size() != plane * std::size(kHalftoneResults)) return false;
  for (size_t k = 0; k < std::size(kHalftoneResults); ++k) {
    // Plane k goes to the k-th entry of kHalftoneResults, so the first 30400 bytes become 1185.
    const std::vector<uint8_t> samples(results.begin() + long(k * plane), results.begin() + long((k + 1) * plane));
    bitmap(kHalftoneResults[k].id, 1, GreyCanvas(samples, kHalftoneWidth, kHalftoneHeight),
           {{0, 0, 0}, {255, 255, 255}});
  }

  // Each card preview is drawn from its own resource number.
  for (int id : {1119, 1120, 1121, 1122, 1124, 1126, 1127, 1128, 1191, 1192, 1194, 1195,
                 1196, 1197, 1198, 1199, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208})
    bitmap(id, 24, CardPreview(id));

  // Loaded by no code, drawn in the same style.
  const TileDesign small[] = {TileDesign::TestPrint, TileDesign::PrinterInfo, TileDesign::PrinterSetting,
                              TileDesign::Card,      TileDesign::Ribbon,      TileDesign::Lock};
  // id − 1111 indexes small, so 1111 is the test print tile and 1116 the lock.
  for (int id = 1111; id <= 1116; ++id)
    bitmap(id, 24, OnFace(TileIcon(48, small[id - 1111], TileState::Normal, false), 64, 50));
  bitmap(1118, 24, scene);
  bitmap(1153, 24, Banner(130, 500));
  bitmap(1182, 24, SampleScene(190, 150));
  bitmap(1200, 24, TileIcon(100, TileDesign::Card, TileState::Normal, false));
  bitmap(1226, 24, ProtectedCardPicture(243, 152, ProtectedCard::Blank));
  bitmap(1227, 24, ProtectedCardPicture(243, 152, ProtectedCard::MagneticStripe));
  bitmap(1228, 24, ProtectedCardPicture(243, 152, ProtectedCard::Chip));

  // Tiles: the Maintenance page's at 64 x 64 and 32 bits, the Utility page's
  // and the unused ones at 48 x 48 and 24 bits.
  const struct {
    int id;
    TileDesign design;
    TileState state;
  } tiles64[] = {{1161, TileDesign::TestPrint, TileState::Normal},
                 {1170, TileDesign::TestPrint, TileState::Pressed},
                 {1159, TileDesign::PrinterInfo, TileState::Normal},
                 {1167, TileDesign::PrinterInfo, TileState::Pressed},
                 {1188, TileDesign::PrinterSetting, TileState::Normal},
                 {1187, TileDesign::PrinterSetting, TileState::Pressed},
                 {1209, TileDesign::PrinterSetting, TileState::Disabled}},
    tiles48[] = {{1163, TileDesign::Firmware, TileState::Normal},   {1176, TileDesign::Firmware, TileState::Pressed},
                 {1175, TileDesign::Firmware, TileState::Disabled}, {1162, TileDesign::History, TileState::Normal},
                 {1173, TileDesign::History, TileState::Pressed},   {1164, TileDesign::Settings, TileState::Normal},
                 {1179, TileDesign::Settings, TileState::Pressed},  {1165, TileDesign::Lock, TileState::Normal},
                 {1166, TileDesign::Network, TileState::Normal},    {1171, TileDesign::Ribbon, TileState::Normal},
                 {1172, TileDesign::Ribbon, TileState::Pressed},    {1174, TileDesign::Card, TileState::Normal},
                 {1177, TileDesign::Card, TileState::Pressed},      {1178, TileDesign::Lock, TileState::Pressed}};
  // The 64-pixel tiles keep transparency through their 32-bit alpha. The 48-pixel ones are drawn
  // on the face colour at 24 bits.
  for (const auto& t : tiles64) add("RT_GROUP_ICON", t.id, Dib(TileIcon(64, t.design, t.state, true), 32));
  for (const auto& t : tiles48) add("RT_GROUP_ICON", t.id, Dib(TileIcon(48, t.design, t.state, false), 24));

  // The protected area's previews.
  add("kPng", 1231, Png(ProtectedCardPicture(244, 152, ProtectedCard::MagneticStripe)));
  add("kPng", 1232, Png(ProtectedCardPicture(244, 152, ProtectedCard::Blank)));
  add("kPng", 1233, Png(ProtectedCardPicture(624, 392, ProtectedCard::Chip)));
  add("kPng", 1234, Png(ProtectedCardPicture(624, 392, ProtectedCard::ChipTurned)));
  // 1229, 1230 and 1232 are the same blank card at 244 × 152.
  add("kPng", 1229, Png(ProtectedCardPicture(244, 152, ProtectedCard::Blank)));
  add("kPng", 1230, Png(ProtectedCardPicture(244, 152, ProtectedCard::Blank)));
  return true;
}

// The status monitor's printer icon, kept apart from AddPictures.
std::vector<uint8_t> ProgramIconDib() { return Dib(MonitorIcon(64), 32); }

}  // namespace uires
