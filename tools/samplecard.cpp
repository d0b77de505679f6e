// Prints a picture as a card straight through the format library, with the
// calls the render plug-in makes but fixed side settings and no black
// objects (so no K panel), into a print job of a printer queue of the
// stand-in spooler, and prints a summary of the job's card data stream.
//
//   samplecard [--ribbon N] [--sides 1|2] [--copies N] [--collate 0|1]
//              [--compress 0|1] PRINTER PICTURE.bmp
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivercommon/fmlibrary.h"
#include "drivercommon/records.h"
#include "platform/errors.h"
#include "platform/filehandle.h"
#include "platform/image.h"
#include "platform/module.h"
#include "platform/signals.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "tools/cardstream/cards.h"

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

int Usage(const char* program, const std::string& why) {
  std::fprintf(stderr, "samplecard: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: %s [--ribbon 0..28] [--sides 1|2] [--copies 1..99] [--collate 0|1] [--compress 0|1] PRINTER "
               "PICTURE\n",
               program);
  return 2;
}

bool ParseNumber(const char* text, int low, int high, int& out) {
  const plat::ParsedLong v = plat::ParseLong(std::string_view(text));
  if (v.consumed != std::strlen(text) || v.consumed == 0 || v.value < low || v.value > high) return false;
  out = v.value;
  return true;
}

// Empty when the options are good, else what is wrong with them.
std::string ParseOptions(int argc, char** argv, Options& o) {
  struct Numeric {
    const char* name;
    int Options::*field;
    int low, high;
  };
  static const Numeric kNumeric[] = {{"--ribbon", &Options::ribbon, 0, 28},
                                     {"--sides", &Options::sides, 1, 2},
                                     {"--copies", &Options::copies, 1, 99},
                                     {"--collate", &Options::collate, 0, 1},
                                     {"--compress", &Options::compress, 0, 1}};
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      rest.push_back(a);
      continue;
    }
    const Numeric* n = nullptr;
    for (const Numeric& c : kNumeric)
      if (a == c.name) n = &c;
    if (!n) return "unknown option " + a;
    const std::string range = std::to_string(n->low) + " to " + std::to_string(n->high);
    if (i + 1 >= argc) return a + " needs a number from " + range;
    if (!ParseNumber(argv[++i], n->low, n->high, o.*(n->field)))
      return a + " takes a number from " + range + ", not \"" + argv[i] + "\"";
  }
  if (rest.size() != 2) return "give a printer queue and a picture";
  o.printer = rest[0];
  o.picture = rest[1];
  return {};
}

// Why a picture file cannot be printed: the file's own fault first, else
// the picture parser's `parsed`.
std::string PictureFault(const std::string& path, const std::string& parsed) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return "no such file";
  if (std::filesystem::is_directory(status)) return "a folder, not a picture file";
  if (!std::filesystem::is_regular_file(status)) return "not a regular file";
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string("cannot be read (") + std::strerror(errno) + ")";
  std::fclose(f);
  return parsed.empty() ? "not a BMP picture this program reads" : parsed;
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

// Ctrl+C or SIGTERM: the job being written is deleted (its writes then fail
// and it goes at its end); before and after that the program ends at once.
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_writing{false};
std::atomic<DWORD> g_jobId{0};
std::u16string g_printer;

void OnTerminationSignal(int signal) {
  g_interrupted = true;
  if (!g_writing) plat::ExitNow(128 + signal);
  HANDLE printer = nullptr;
  if (const DWORD id = g_jobId; id && OpenPrinterW(g_printer.c_str(), &printer, nullptr)) {
    SetJobW(printer, id, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(printer);
  }
}

}  // namespace

int main(int argc, char** argv) {
  plat::WatchTerminationSignals(OnTerminationSignal);  // before any thread starts
  Options o;
  const std::string wrong = ParseOptions(argc, argv, o);
  if (!wrong.empty()) return Usage(argv[0], wrong);
  std::string baseName = o.picture.substr(o.picture.find_last_of("/\\") + 1);
  for (const auto& [what, text] : {std::pair<const char*, const std::string&>{"the printer name", o.printer},
                                   {"the picture's file name (the document's name)", baseName}})
    if (std::string bad = plat::NotUtf8(what, text); !bad.empty()) return Usage(argv[0], bad);

  plat::Image image;
  std::string parsed;
  if (!plat::LoadBmpFile(o.picture, image, &parsed) || image.Width <= 0 || image.Height <= 0) {
    std::fprintf(stderr, "samplecard: %s: %s\n", o.picture.c_str(), PictureFault(o.picture, parsed).c_str());
    return 1;
  }
  const std::vector<BYTE> card = CardPage(image);

  const std::u16string printerName = plat::Utf8ToUtf16(o.printer);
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

  dc::FormatLibrary lib;
  const auto libraryPath = V350_THIS_MODULE_FOLDER() / plat::ModuleFileName("TavrolinFM.dll");
  if (!lib.Load(libraryPath)) {
    std::fprintf(stderr, "samplecard: cannot load %s: %s\n", libraryPath.c_str(), plat::LastErrorReason().c_str());
    return 1;
  }

  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName.c_str(), &printer, nullptr)) {
    if (GetLastError() == ERROR_INVALID_PRINTER_NAME)
      std::fprintf(stderr, "samplecard: no printer queue \"%s\"\n", o.printer.c_str());
    // The queue may be there: the spooler's folders could not be used.
    else
      std::fprintf(stderr, "samplecard: cannot open the printer queue \"%s\": %s\n", o.printer.c_str(),
                   plat::LastErrorReason().c_str());
    return 1;
  }
  DOC_INFO_1W info{const_cast<WCHAR*>(docName.c_str()), nullptr, const_cast<WCHAR*>(u"RAW")};
  g_printer = printerName;
  g_writing = true;
  const DWORD jobId = g_interrupted ? 0 : StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  g_jobId = jobId;
  if (g_interrupted && jobId) AbortPrinter(printer);
  if (g_interrupted) {
    std::fprintf(stderr, "samplecard: interrupted: the job was deleted\n");
    ClosePrinter(printer);
    return 1;
  }
  if (jobId == 0) {
    std::fprintf(stderr, "samplecard: cannot start a print job: %s\n", plat::LastErrorReason().c_str());
    ClosePrinter(printer);
    return 1;
  }

  bool ok = true;
  // A page may fail for what the document's start met (no folder for the
  // temporary files): the problem is kept from there.
  plat::ClearFileProblem();
  lib.ZStartJob();
  lib.ZStartDoc(&doc, printer, 0);
  // A failed page: the library's error, and the file and the system's reason
  // where a file was the cause (its temporary files).
  auto pageFailed = [&](int p) {
    const std::string problem = plat::FileProblem();
    std::fprintf(stderr, "samplecard: page %d failed (format library error %d)%s%s\n", p, lib.ZGetLastError(),
                 problem.empty() ? "" : ": ", problem.c_str());
    ok = false;
  };
  for (int p = 1; p <= o.sides && ok; ++p) {
    std::vector<BYTE> pixels = card;
    std::vector<BYTE> attributes(size_t(kWidth) * kLines, kNoObject);
    if (lib.ZStartPage(&page) != 1 || lib.ZOutputStrip(pixels.data(), 0, kLines, attributes.data(), 0) != 1)
      pageFailed(p);
    // The page's card data and its copies go out here: 0 when they could not.
    if (lib.ZEndPage(p == o.sides ? 1 : 0) == 0 && ok) pageFailed(p);
    plat::ClearFileProblem();
  }
  lib.ZEndDoc();
  lib.ZEndJob();
  // Half a card is never left to print.
  if (!ok) {
    AbortPrinter(printer);
  } else if (!EndDocPrinter(printer)) {
    std::fprintf(stderr, "samplecard: job %u could not be completed and was deleted: %s\n", jobId,
                 plat::LastErrorReason().c_str());
    ok = false;
  }
  g_writing = false;
  ClosePrinter(printer);
  lib.Unload();
  if (g_interrupted) {
    std::fprintf(stderr, "samplecard: interrupted: the job was deleted\n");
    return 1;
  }
  if (!ok) return 1;

  std::vector<BYTE> bytes;
  if (!plat::ReadSpoolJobData(printerName, jobId, bytes)) {
    std::fprintf(stderr, "samplecard: cannot read job %u back: %s\n", jobId, plat::LastErrorReason().c_str());
    return 1;
  }
  std::printf("%s: %d x %d picture, ribbon %d, %d side(s), %d cop%s%s, compression %s\n", baseName.c_str(),
              image.Width, image.Height, o.ribbon, o.sides, o.copies, o.copies == 1 ? "y" : "ies",
              o.copies > 1 ? (o.collate ? " collated" : " not collated") : "", o.compress ? "on" : "off");
  std::vector<std::string> summary;
  std::string error;
  if (!cardstream::SummariseStream(bytes.data(), bytes.size(), summary, error)) {
    std::fprintf(stderr, "samplecard: job %u's stream is malformed: %s\n", jobId, error.c_str());
    return 1;
  }
  std::printf("job %u on \"%s\":\n", jobId, o.printer.c_str());
  for (const std::string& line : summary) std::printf("%s\n", line.c_str());
  return 0;
}
