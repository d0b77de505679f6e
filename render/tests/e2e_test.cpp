// The print host through the real format library: the job's card data
// stream checked by its structure.
#include <gtest/gtest.h>

#include "platform/unidrv/stream.h"
#include "testing/framereader.h"
#include "testing/renderfixture.h"

namespace {

using vtest::RenderMachine;

vtest::RenderLibraries Real() {
  vtest::RenderLibraries libs;
  libs.formatLibrary = "libTavrolinFM.so";
  return libs;
}

TEST(RenderEndToEnd, OneSidedCardStream) {
  RenderMachine m(Real());
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  auto r = m.Print(u"Card", "set autoribboncheck 0\npage\nrect 100 100 400 300 ff0000\ntext 200 600 12 000000 \"Hello\"\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  auto bytes = m.JobBytes(u"Card", r.jobId);
  std::string summary, error;
  ASSERT_TRUE(plat::unidrv::SummariseStream(bytes.data(), bytes.size(), &summary, &error)) << error;
  std::cout << summary;
}

}  // namespace
