// Prints a picture as a card through the format library, the way the render
// plug-in drives it, into a print job of a printer queue of the stand-in
// spooler, and prints a summary of the job's card data stream.
//
//   samplecard [--ribbon N] [--sides 1|2] [--copies N] [--collate 0|1]
//              [--compress 0|1] PRINTER PICTURE.bmp
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formatter/records.h"
#include "platform/errors.h"
#include "platform/image.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "testing/fmlibrary.h"
#include "testing/streamreader.h"

namespace {

constexpr uint16_t kWidth = 1324;
constexpr uint16_t kLines = 2112;
constexpr BYTE kNoObject = 0xF0;

struct Options {
  int ribbon = 4;
  int sides = 1;
  int copies = 1;
  int collate = 0;
  int compress = 1;
  std::string printer;
  std::string picture;
};

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--ribbon N] [--sides 1|2] [--copies N] [--collate 0|1] [--compress 0|1] PRINTER PICTURE\n",
               program);
  return 2;
}

bool ParseNumber(const char* text, int low, int high, int& out) {
  const plat::ParsedLong v = plat::ParseLong(std::string_view(text));
  if (v.consumed != std::strlen(text) || v.consumed == 0 || v.value < low || v.value > high) return false;
  out = v.value;
  return true;
}

bool ParseOptions(int argc, char** argv, Options& o) {
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    int* target = nullptr;
    int low = 0, high = 0;
    if (a == "--ribbon") target = &o.ribbon, low = 0, high = 28;
    else if (a == "--sides") target = &o.sides, low = 1, high = 2;
    else if (a == "--copies") target = &o.copies, low = 1, high = 99;
    else if (a == "--collate") target = &o.collate, low = 0, high = 1;
    else if (a == "--compress") target = &o.compress, low = 0, high = 1;
    else if (a.rfind("--", 0) == 0) return false;
    else {
      rest.push_back(a);
      continue;
    }
    if (i + 1 >= argc || !ParseNumber(argv[++i], low, high, *target)) return false;
  }
  if (rest.size() != 2) return false;
  o.printer = rest[0];
  o.picture = rest[1];
  return true;
}

// The picture upright (a landscape picture turned a quarter counter-
// clockwise, as the render plug-in turns landscape pages), centred on a
// white page: B, G, R pixels.
std::vector<BYTE> CardPage(const plat::Image& image) {
  int32_t w = image.Width, h = image.Height;
  const bool landscape = w > h;
  auto at = [&](int32_t x, int32_t y) {
    // Upright pixel (x, y): output row y, column x takes input row x,
    // column (width - 1 - y).
    return landscape ? image.At(image.Width - 1 - y, x) : image.At(x, y);
  };
  if (landscape) std::swap(w, h);
  std::vector<BYTE> page(size_t(kWidth) * kLines * 3, 255);
  const int32_t dx = (int32_t(kWidth) - w) / 2, dy = (int32_t(kLines) - h) / 2;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t py = y + dy;
    if (py < 0 || py >= kLines) continue;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t px = x + dx;
      if (px < 0 || px >= kWidth) continue;
      const uint32_t c = at(x, y);
      BYTE* p = page.data() + (size_t(py) * kWidth + size_t(px)) * 3;
      p[0] = BYTE(c);
      p[1] = BYTE(c >> 8);
      p[2] = BYTE(c >> 16);
    }
  }
  return page;
}

fm::SideSettings CardSide() {
  fm::SideSettings s{};
  s.UseBlackRibbon = 1;
  s.BlackKOnly = 1;
  s.BlackArea = {0, 0, SHORT(kLines), SHORT(kWidth)};
  s.HalftoneMethod = 1;
  s.HalftoneParam = 12;
  s.UseWatermark = 1;  // special panels of the ribbon cover the card
  for (fm::LayerRecord& l : s.Layers) {
    l.Value = 255;
    l.Coverage = 1;
    l.Halftone = 1;
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) return Usage(argv[0]);

  plat::Image image;
  if (!plat::LoadBmpFile(o.picture, image) || image.Width <= 0 || image.Height <= 0) {
    std::fprintf(stderr, "samplecard: %s is not a picture this program reads (BMP)\n", o.picture.c_str());
    return 1;
  }
  const std::vector<BYTE> card = CardPage(image);

  const std::u16string printerName = plat::Utf8ToUtf16(o.printer);
  std::string baseName = o.picture.substr(o.picture.find_last_of("/\\") + 1);
  const std::u16string docName = plat::Utf8ToUtf16(baseName).substr(0, 64);

  fm::DocBlock doc{};
  plat::CopyBounded(doc.DocumentName, docName);
  plat::CopyBounded(doc.DeviceName, printerName);
  doc.Sides = WORD(o.sides);
  doc.ColorJob = 1;
  doc.Copies = WORD(o.copies);
  doc.Collate = SHORT(o.collate);
  doc.Ribbon = SHORT(o.ribbon);
  doc.Resolution = 600;
  doc.CompressData = SHORT(o.compress);

  fm::PageBlock page{};
  page.PrintableWidth = page.Width = page.StripStride = kWidth;
  page.PrintableHeight = page.Lines = kLines;
  page.Orientation = 1;
  page.ColorPage = 1;
  page.Copies = WORD(o.copies);
  page.Settings = CardSide();

  vtest::FormatLibrary lib;
  const auto libraryPath = V350_THIS_MODULE_FOLDER() / plat::ModuleFileName("TavrolinFM.dll");
  if (!lib.Load(libraryPath)) {
    std::fprintf(stderr, "samplecard: cannot load %s\n", libraryPath.c_str());
    return 1;
  }

  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) {
    std::fprintf(stderr, "samplecard: no printer queue \"%s\" (error %u)\n", o.printer.c_str(), GetLastError());
    return 1;
  }
  DOC_INFO_1W info{const_cast<WCHAR*>(docName.c_str()), nullptr, const_cast<WCHAR*>(u"RAW")};
  const DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  if (jobId == 0) {
    std::fprintf(stderr, "samplecard: cannot start a print job (error %u)\n", GetLastError());
    ClosePrinter(printer);
    return 1;
  }

  bool ok = true;
  lib.StartJob();
  lib.StartDoc(&doc, printer, 0);
  for (int p = 1; p <= o.sides && ok; ++p) {
    std::vector<BYTE> pixels = card;
    std::vector<BYTE> attributes(size_t(kWidth) * kLines, kNoObject);
    if (lib.StartPage(&page) != 1 || lib.OutputStrip(pixels.data(), 0, kLines, attributes.data(), 0) != 1) {
      std::fprintf(stderr, "samplecard: page %d failed (format library error %d)\n", p, lib.GetLastError());
      ok = false;
    }
    lib.EndPage(p == o.sides ? 1 : 0);
  }
  lib.EndDoc();
  lib.EndJob();
  EndDocPrinter(printer);
  ClosePrinter(printer);
  lib.Unload();
  if (!ok) return 1;

  std::vector<BYTE> bytes;
  if (!plat::ReadSpoolJobData(printerName, jobId, bytes)) {
    std::fprintf(stderr, "samplecard: cannot read job %u back\n", jobId);
    return 1;
  }
  std::printf("%s: %d x %d picture, ribbon %d, %d side(s), %d cop%s%s, compression %s\n", baseName.c_str(),
              image.Width, image.Height, o.ribbon, o.sides, o.copies, o.copies == 1 ? "y" : "ies",
              o.copies > 1 ? (o.collate ? " collated" : " not collated") : "", o.compress ? "on" : "off");
  std::printf("job %u on \"%s\":\n", jobId, o.printer.c_str());
  for (const std::string& line : vtest::SummarizeStream(bytes)) std::printf("%s\n", line.c_str());
  return 0;
}
