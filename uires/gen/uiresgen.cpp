// Build-time generator of the resource library's pictures and templates
// (the templates' layout is in templates.cpp).
// Usage: uiresgen OUTDIR. Writes OUTDIR/uires_blob.bin (every picture,
// 4-byte aligned) and OUTDIR/uires_entries.inc (templates and the table rows
// of the pictures), and OUTDIR/program_icon.bin (icon 128 of the programs).
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/winuser.h"
#include "uires/gen/pictures.h"
#include "uires/gen/templates.h"

using uires::Canvas;
using uires::Rgb;

namespace {

// The concatenation of every picture's bytes; the offsets written to g_rows point into it, so
// pictures must be added only through AddBlob.
std::vector<uint8_t> g_blob;
std::ostringstream g_rows;  // table rows of the pictures

// Little-endian: the low byte goes first, and only the low 16 bits of x are kept.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
// The low half goes first, so 40 becomes the bytes 28 00 00 00.
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  Put16(v, x & 0xFFFF);
  Put16(v, x >> 16);
}

// Pads the blob with zeros to a multiple of 4 before recording the offset, so every picture starts
// 4-byte aligned; for example, a blob of 10 bytes grows to 12, and the row says + 12. The row's
// size is the picture's own size without padding, and type is pasted as text, so it must name
// something the generated code knows.
void AddBlob(const char* type, int id, const std::vector<uint8_t>& bytes) {
  while (g_blob.size() % 4) g_blob.push_back(0);
  g_rows << "    {" << type << ", " << id << ", 1033, v350_uires_blob + " << g_blob.size() << ", " << bytes.size()
         << "},\n";
  g_blob.insert(g_blob.end(), bytes.begin(), bytes.end());
}

// A packed DIB of the canvas: 1 and 8 bits use the palette (nearest entry),
// 24 and 32 bits direct.
std::vector<uint8_t> Dib(const Canvas& c, int bits, const std::vector<Rgb>& palette = {}) {
  std::vector<uint8_t> v;
  // Rows are padded to whole 32-bit words. Width 190 at 1 bit gives (190 + 31) / 32 = 6 words, or
  // 24 bytes; at 24 bits it gives 143 words, or 572 bytes.
  const int stride = ((c.width * bits + 31) / 32) * 4;
  // A 40-byte BITMAPINFOHEADER: size, width, a positive height (meaning bottom-up rows), 1 plane,
  // bit count, compression 0 (BI_RGB), image size, resolutions, colours used and colours
  // important.
  Put32(v, 40);
  Put32(v, uint32_t(c.width));
  Put32(v, uint32_t(c.height));
  Put16(v, 1);
  Put16(v, uint32_t(bits));
  Put32(v, 0);
  Put32(v, uint32_t(stride * c.height));
  Put32(v, 3780);
  Put32(v, 3780);
  // The colours-used count is the palette size, so a direct-colour DIB with the default empty
  // palette has no colour table.
  Put32(v, uint32_t(palette.size()));
  Put32(v, 0);
  // The colour table uses the RGBQUAD order: blue, green, red, then a zero byte.
  for (const Rgb& p : palette) {
    v.push_back(p.b);
    v.push_back(p.g);
    v.push_back(p.r);
    v.push_back(0);
  }
  // Squared RGB distance. A tie keeps the lower index because the test is strict, and an empty
  // palette gives 0.
  auto nearest = [&](Rgb x) {
    int best = 0, bestD = 1 << 30;
    for (size_t i = 0; i < palette.size(); ++i) {
      int d = (x.r - palette[i].r) * (x.r - palette[i].r) + (x.g - palette[i].g) * (x.g - palette[i].g) +
              (x.b - palette[i].b) * (x.b - palette[i].b);
      if (d < bestD) bestD = d, best = int(i);
    }
    return best;
  };
  // The last canvas row is written first, to match the bottom-up order that the positive height
  // declares.
  for (int y = c.height - 1; y >= 0; --y) {
    std::vector<uint8_t> row(size_t(stride), 0);
    for (int x = 0; x < c.width; ++x) {
      const Rgb p = c.Get(x, y);
      // The alpha byte is read straight from rgba at 4 × (y × width + x) + 3; only the 32-bit case
      // uses it.
      const uint8_t a = c.rgba[(size_t(y) * c.width + x) * 4 + 3];
      switch (bits) {
        case 1:
          // Any nonzero index sets the bit, and the leftmost pixel is the high bit; for example, x
          // = 9 sets mask 0x40 in byte 1.
          if (nearest(p)) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
          break;
        case 8: row[size_t(x)] = uint8_t(nearest(p)); break;
        case 24:
          row[size_t(x) * 3] = p.b, row[size_t(x) * 3 + 1] = p.g, row[size_t(x) * 3 + 2] = p.r;
          break;
        // Every bit count other than 1, 8 and 24 writes 4 bytes per pixel in BGRA order.
        default:
          row[size_t(x) * 4] = p.b, row[size_t(x) * 4 + 1] = p.g, row[size_t(x) * 4 + 2] = p.r;
          row[size_t(x) * 4 + 3] = a;
      }
    }
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

std::vector<uint8_t> Png(const Canvas& c) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng jumps back here on any later error; the generator then prints a message and exits with
  // status 1.
  if (setjmp(png_jmpbuf(png))) {
    std::fprintf(stderr, "uiresgen: PNG encoding failed\n");
    std::exit(1);
  }
  // The write callback appends each chunk to out, which it reaches through the I/O pointer; no
  // flush callback is given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  // 8-bit RGBA, not interlaced, so the canvas's rgba rows can be written unchanged, top row first,
  // width × 4 bytes each.
  png_set_IHDR(png, info, uint32_t(c.width), uint32_t(c.height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < c.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&c.rgba[size_t(y) * c.width * 4]));
  png_write_end(png, info);
  // Frees both libpng structures; out already holds the whole file.
  png_destroy_write_struct(&png, &info);
  return out;
}

// Artwork.
Rgb Hue(double h) {
  // Wraps h into [0, 1) and splits the hue wheel into 6 sextants; i picks the sextant and f is the
  // position within it. For example, h = 0.25 gives 1.5, so i = 1 and f = 0.5, which yields {128,
  // 255, 0}.
  h = std::fmod(h, 1.0) * 6;
  const int i = int(h);
  const double f = h - i;
  const auto u = [](double v) { return uint8_t(std::lround(v * 255)); };
  switch (i) {
    case 0: return {255, u(f), 0};
    case 1: return {u(1 - f), 255, 0};
    case 2: return {0, 255, u(f)};
    case 3: return {0, u(1 - f), 255};
    case 4: return {u(f), 0, 255};
    default: return {255, 0, u(1 - f)};
  }
}

Canvas Gradient(int w, int h, Rgb a, Rgb b, int id) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y) {
    // t runs from 0 on the top row to 1 on the bottom; a canvas one row tall uses 0 to avoid
    // dividing by zero.
    const double t = h > 1 ? double(y) / (h - 1) : 0;
    const Rgb p{uint8_t(a.r + (b.r - a.r) * t), uint8_t(a.g + (b.g - a.g) * t), uint8_t(a.b + (b.b - a.b) * t)};
    c.Fill(0, y, w, 1, p);
  }
  uires::DrawId(c, id);
  return c;
}

// A card on a pure red (transparent) ground; two-sided ones show two cards.
Canvas CardPreview(int w, int h, int id, bool twoSided) {
  Canvas c(w, h);
  c.Fill(0, 0, w, h, {255, 0, 0});
  const int cards = twoSided ? 2 : 1;
  const int margin = 10, gap = 8;
  // For h = 323, one card is 283 pixels tall; two cards are (323 - 40 - 8) / 2 = 137 each, the
  // second starting at y 175.
  const int ch = (h - 40 - gap * (cards - 1)) / cards;
  for (int k = 0; k < cards; ++k) {
    const int top = 30 + k * (ch + gap);
    c.Fill(margin, top, w - 2 * margin, ch, {60, 60, 60});
    // The hue comes from the id modulo 17; the second card's hue is shifted by 0.3, and Hue wraps
    // it.
    const Rgb face = Hue(double(id % 17) / 17 + 0.3 * k);
    // 200 plus a fifth of each channel keeps the face pale and never above 251.
    c.Fill(margin + 2, top + 2, w - 2 * margin - 4, ch - 4, {uint8_t(200 + face.r / 5), uint8_t(200 + face.g / 5),
                                                               uint8_t(200 + face.b / 5)});
    c.Fill(margin + 12, top + 14, 30, 24, face);
  }
  uires::DrawId(c, id);
  return c;
}

// Index 0 is black; indices 1 to 247 go around the hue wheel, so 247 wraps back to pure red; the
// rest up to 256 entries are white.
std::vector<Rgb> ColourPalette() {
  std::vector<Rgb> p;
  p.push_back({0, 0, 0});
  for (int i = 1; i < 248; ++i) p.push_back(Hue(double(i) / 247));
  while (p.size() < 256) p.push_back({255, 255, 255});  // pure white entries
  return p;
}

// Each index equals its grey level, so nearest maps every grey pixel to its own level.
std::vector<Rgb> GreyPalette() {
  std::vector<Rgb> p;
  for (int i = 0; i < 256; ++i) p.push_back({uint8_t(i), uint8_t(i), uint8_t(i)});
  return p;
}

Canvas ColourPicture(int w, int h, int id) {
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.Set(x, y, Hue(double(x) / w + double(y) / (3.0 * h)));
  uires::DrawId(c, id);
  return c;
}

Canvas GreyRamp(int w, int h, int id) {
  Canvas c(w, h);
  for (int x = 0; x < w; ++x) {
    // Runs from 0 at the left to 255 at the right; this needs w of at least 2.
    const uint8_t g = uint8_t(x * 255 / (w - 1));
    c.Fill(x, 0, 1, h, {g, g, g});
  }
  uires::DrawId(c, id);
  return c;
}

// Halftone results: an ordered dither of a ramp, one matrix a method.
Canvas Halftone(int w, int h, int id, int method) {
  static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // level runs 0 to 15 across the width, and a pixel is white where level exceeds its
      // threshold. For w = 190 and x = 100, level is 8, so Bayer cell (0, 0), with threshold 0, is
      // white.
      const int level = x * 16 / w;
      // Method 0 uses the 4 × 4 Bayer matrix, method 1 the diagonal (x + y) % 16, and any other
      // method (7x + 3y) % 16.
      const int t = method == 0 ? bayer[y % 4][x % 4] : method == 1 ? ((x + y) % 16) : ((x * 7 + y * 3) % 16);
      c.Set(x, y, level > t ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    }
  uires::DrawId(c, id);
  return c;
}

// Icons: a coloured disc; 32-bit ones are transparent outside it.
Canvas Icon(int size, int id, bool alpha) {
  Canvas c(size, size);
  const Rgb colour = Hue(double(id % 23) / 23);
  // The disc's radius is 1 pixel short of half the size, tested at pixel centres; size 64 gives a
  // radius of 31.
  const double r = size / 2.0 - 1;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0;
      const bool in = dx * dx + dy * dy <= r * r;
      if (in)
        c.Set(x, y, colour);
      else
        c.Set(x, y, {255, 255, 255}, alpha ? 0 : 255);
    }
  uires::DrawId(c, id);
  return c;
}

// Card pictures of the protected area previews.
Canvas CardPng(int w, int h, int id, int kind) {
  Canvas c(w, h);
  c.Fill(0, 0, w, h, {235, 235, 235});
  // Kind 1 draws a stripe, kind 2 only the grey ground, kinds 3 and 4 a gold chip.
  if (kind == 1) c.Fill(0, h / 8, w, h / 5, {40, 40, 40});  // magnetic stripe
  if (kind >= 3) {                                             // chip, left or turned to the right
    const int cw = w / 8, chh = h / 6;
    // Kind 4 mirrors kind 3 through the centre. At 624 × 392 the chip is 78 × 65, at (78, 147) for
    // kind 3 and at (468, 180) for kind 4.
    const int x = kind == 3 ? w / 8 : w - w / 8 - cw;
    const int y = kind == 3 ? h * 3 / 8 : h - h * 3 / 8 - chh;
    c.Fill(x, y, cw, chh, {212, 175, 55});
  }
  uires::DrawId(c, id);
  return c;
}

// w and h are not used; the header takes the canvas's own size.
void Bitmap(int id, int w, int h, int bits, const Canvas& c, const std::vector<Rgb>& palette = {}) {
  (void)w, (void)h;
  AddBlob("RT_BITMAP", id, Dib(c, bits, palette));
}

// The order of these calls fixes both where each picture sits in the blob and the order of the
// table rows.
void Pictures() {
  Bitmap(113, 180, 500, 24, Gradient(180, 500, {30, 70, 150}, {150, 200, 240}, 113));
  Bitmap(1152, 130, 220, 24, Gradient(130, 220, {30, 70, 150}, {150, 200, 240}, 1152));
  Bitmap(1154, 190, 160, 8, ColourPicture(190, 160, 1154), ColourPalette());
  Bitmap(1155, 190, 160, 8, GreyRamp(190, 160, 1155), GreyPalette());
  Bitmap(1117, 190, 160, 8, ColourPicture(190, 160, 1117), ColourPalette());
  const std::vector<Rgb> mono = {{0, 0, 0}, {255, 255, 255}};
  Bitmap(1185, 190, 160, 1, Halftone(190, 160, 1185, 0), mono);
  Bitmap(1183, 190, 160, 1, Halftone(190, 160, 1183, 1), mono);
  Bitmap(1184, 190, 160, 1, Halftone(190, 160, 1184, 2), mono);
  for (int id : {1119, 1120, 1121, 1122, 1124, 1126, 1127, 1128})
    Bitmap(id, 150, 323, 24, CardPreview(150, 323, id, false));
  for (int id : {1191, 1192, 1194, 1195, 1196, 1197, 1198, 1199, 1201, 1202, 1203, 1204, 1205, 1206, 1207, 1208})
    Bitmap(id, 150, 323, 24, CardPreview(150, 323, id, true));
  // Loaded by no code.
  for (int id = 1111; id <= 1116; ++id) Bitmap(id, 64, 50, 24, Gradient(64, 50, {90, 90, 90}, {220, 220, 220}, id));
  Bitmap(1118, 190, 160, 24, ColourPicture(190, 160, 1118));
  Bitmap(1153, 130, 500, 24, Gradient(130, 500, {30, 70, 150}, {150, 200, 240}, 1153));
  Bitmap(1182, 190, 150, 24, ColourPicture(190, 150, 1182));
  Bitmap(1200, 100, 100, 24, Gradient(100, 100, {90, 90, 90}, {220, 220, 220}, 1200));
  for (int id = 1226; id <= 1228; ++id) Bitmap(id, 243, 152, 24, CardPng(243, 152, id, 2));

  // Icons: the Maintenance tiles 64 x 64 at 32 bits, the Utility tiles and the
  // unused ones 48 x 48 at 24 bits.
  for (int id : {1159, 1161, 1167, 1170, 1187, 1188, 1209}) AddBlob("RT_GROUP_ICON", id, Dib(Icon(64, id, true), 32));
  for (int id : {1162, 1163, 1164, 1173, 1175, 1176, 1179, 1165, 1166, 1171, 1172, 1174, 1177, 1178})
    AddBlob("RT_GROUP_ICON", id, Dib(Icon(48, id, false), 24));

  // Stored under the kPng type, with the bytes PNG-encoded instead of a DIB.
  AddBlob("kPng", 1231, Png(CardPng(244, 152, 1231, 1)));
  AddBlob("kPng", 1232, Png(CardPng(244, 152, 1232, 2)));
  AddBlob("kPng", 1233, Png(CardPng(624, 392, 1233, 3)));
  AddBlob("kPng", 1234, Png(CardPng(624, 392, 1234, 4)));
  AddBlob("kPng", 1229, Png(CardPng(244, 152, 1229, 2)));
  AddBlob("kPng", 1230, Png(CardPng(244, 152, 1230, 2)));
}

// Returns false when the file cannot be opened or the write fails; either leaves the stream in a
// failed state.
bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(f);
}

}  // namespace

// Exits with 2 on wrong usage and with 1 when any output cannot be written. Pictures must run
// before g_rows is read, and WriteDialogRows after WriteTemplates.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: uiresgen OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  Pictures();
  std::ostringstream inc;
  inc << "// Generated by uiresgen.\n";
  uires::WriteTemplates(inc);
  inc << "#define V350_UIRES_PICTURE_ROWS \\\n";
  std::string rows = g_rows.str();
  std::string escaped;
  // Turns each newline in the picture rows into " \\" plus a newline, making every row a
  // continuation line of V350_UIRES_PICTURE_ROWS; the newline after it ends the macro.
  for (char ch : rows) escaped += ch == '\n' ? std::string(" \\\n") : std::string(1, ch);
  inc << escaped << "\n";
  uires::WriteDialogRows(inc);
  // Icon 128 is built separately and never added to the blob or its rows.
  const std::vector<uint8_t> icon = Dib(Icon(64, 128, true), 32);
  // The two binary files are written first; the entries file is written only when both succeed.
  if (!WriteFile(out + "/uires_blob.bin", g_blob.data(), g_blob.size()) ||
      !WriteFile(out + "/program_icon.bin", icon.data(), icon.size())) {
    std::fprintf(stderr, "uiresgen: cannot write to %s\n", out.c_str());
    return 1;
  }
  const std::string text = inc.str();
  return WriteFile(out + "/uires_entries.inc", text.data(), text.size()) ? 0 : 1;
}
