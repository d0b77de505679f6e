// Drives one job of the calling thread through the exports on small pages
// and reads the plane files back.
#pragma once
#include <fstream>
#include <iterator>
#include <vector>

#include "drivercommon/records.h"
#include "formatter/job.h"
#include "formatter/jobinterface.h"
#include "formatter/planefiles.h"
#include "formatter/tests/fmfixture.h"
#include "testing/pagefixture.h"

namespace fmtest {

inline fm::SideSettings PlainSide() {
  fm::SideSettings s{};
  s.UseBlackRibbon = 1;
  s.BlackKOnly = 1;
  s.BlackArea = {0, 0, 0x7FFF, 0x7FFF};
  return s;
}

class PageHarness {
 public:
  PageHarness(uint16_t width, uint16_t lines) {
    doc.Sides = 1;
    doc.Copies = 1;
    doc.Resolution = 600;
    Resize(width, lines);
    page.Orientation = 1;
    page.Settings = PlainSide();
  }
  ~PageHarness() { ZEndJob(); }

  void Resize(uint16_t width, uint16_t lines) {
    page.PrintableWidth = page.Width = page.StripStride = width;
    page.PrintableHeight = page.Lines = lines;
  }
  void StartJob(HANDLE printer = nullptr) {
    ZStartJob();
    ZStartDoc(&doc, printer, 0);
  }
  int StartPage() { return ZStartPage(&page); }
  // The whole fixture, or rows [first, first + count) of it.
  int Strip(vtest::PageFixture& f, uint32_t first = 0, uint32_t count = UINT32_MAX) {
    if (count == UINT32_MAX) count = f.Lines() - first;
    return ZOutputStrip(f.Pixels(first), INT(first), INT(count), f.Attributes(first), 0);
  }
  fm::JobRecord& Job() { return *fm::LookupJob(); }
  std::vector<uint8_t> Plane(int slot) {
    std::ifstream in(fm::PlaneFileName(Job(), slot), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Byte of plane `slot` at page row y, column x (plane rows are Width long).
  uint8_t At(int slot, uint32_t x, uint32_t y) { return Plane(slot).at(size_t(y) * page.Width + x); }

  Environment env;  // a fresh machine root and temporary folder
  fm::DocBlock doc{};
  fm::PageBlock page{};
};

}  // namespace fmtest
