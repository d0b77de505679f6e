// The road of pages through the format library, played by the print host
// on the recording format library.
#include <gtest/gtest.h>

#include "testing/renderfixture.h"

namespace {

using vtest::RenderMachine;

std::vector<std::string> Calls(vtest::RecordingFm* r) {
  std::vector<std::string> out;
  for (const auto& c : r->calls)
    if (c != "ZAbortJob" && c != "ZGetLastError") out.push_back(c);
  return out;
}

TEST(RenderFlow, OnePageDocumentSendsItsPageAtEndDoc) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  auto r = m.Print(u"Card", "set autoribboncheck 0\npage\nrect 100 100 200 50 000000\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  vtest::RecordingFm* rec = m.Recorder();
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(Calls(rec), (std::vector<std::string>{"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)",
                                                  "ZEndPage(1)", "ZEndDoc", "ZEndJob"}));
  ASSERT_EQ(rec->pages.size(), 1u);
  EXPECT_EQ(rec->pages[0].block.Width, 1324);
  EXPECT_EQ(rec->pages[0].block.Lines, 2112);
}

TEST(RenderFlow, TwoPagesGoOnePageLate) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  auto r = m.Print(u"Card", "set autoribboncheck 0\npage\nrect 0 0 10 10 000000\npage\nrect 0 0 10 10 ff0000\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(Calls(m.Recorder()),
            (std::vector<std::string>{"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(0)",
                                      "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}));
}

}  // namespace
