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

namespace {

vtest::RenderLibraries With(const char* formatLibrary) {
  vtest::RenderLibraries libs;
  libs.formatLibrary = formatLibrary;
  return libs;
}

constexpr const char* kOnePage = "set autoribboncheck 0\npage\nrect 10 10 20 20 000000\n";

TEST(RenderFlow, EveryFailureRoadEndsThePageOnce) {
  struct Case {
    const char* library;
    bool failStartPage;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"libRecordingFM.so", true,
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"libRecordingFM_NoZStartPage.so", false, {"ZStartJob", "ZStartDoc(0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"libRecordingFM_NoZEndPage.so", false, {"ZStartJob", "ZStartDoc(0)", "ZEndDoc", "ZEndJob"}},
      {"libRecordingFM_NoZStartJob.so", false, {}},
      {"libRecordingFM_NoZStartDoc.so", false, {"ZStartJob"}},
  };
  for (const Case& c : cases) {
    RenderMachine m(With(c.library));
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    m.Recorder()->failStartPage = c.failStartPage;
    auto r = m.Print(u"Card", kOnePage);
    EXPECT_EQ(r.exitCode, 0) << c.library << ": " << r.message;
    EXPECT_EQ(Calls(m.Recorder()), c.calls) << c.library;
  }
}

TEST(RenderFlow, MissingLibrariesFailEndDoc) {
  for (int which : {0, 1}) {
    vtest::RenderLibraries libs;
    if (which == 0)
      libs.formatLibrary.clear();
    else
      libs.colourLibrary.clear();
    RenderMachine m(libs);
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    auto r = m.Print(u"Card", kOnePage);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.message, "EndDoc failed");
    if (which == 1) {
      EXPECT_TRUE(Calls(m.Recorder()).empty());
    }
  }
}

TEST(RenderFlow, PageBlockAndDocBlockFromTheSettings) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  auto r = m.Print(u"Card",
                   "set autoribboncheck 0\nset copies 2\nset ribbon 1\nset coercivity 0\n"
                   "set document \"" + std::string(70, 'd') + "\"\n"
                   "page\ntext 100 100 10 000000 \"~%AB12?\"\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  auto* rec = m.Recorder();
  ASSERT_EQ(rec->docs.size(), 1u);
  const fm::DocBlock& doc = rec->docs[0];
  EXPECT_EQ(std::u16string(doc.DocumentName), std::u16string(64, u'd'));
  EXPECT_EQ(doc.Copies, 2);
  EXPECT_EQ(doc.Ribbon, 1);
  EXPECT_EQ(doc.JobPageTotal, 1);
  EXPECT_EQ(std::u16string(doc.DeviceName), u"Card");
  EXPECT_EQ(doc.IsMnlEjectCrd, 0);
  ASSERT_EQ(rec->pages.size(), 1u);
  const auto& page = rec->pages[0];
  EXPECT_EQ(page.block.Copies, 2);
  EXPECT_EQ(page.block.Coercivity, 0);
  ASSERT_EQ(page.items[fm::TrackIndex(0, 0)].size(), 1u);
  EXPECT_EQ(std::u16string(page.items[fm::TrackIndex(0, 0)][0].Text, 4), u"AB12");
  EXPECT_EQ(page.block.TrackPrefixLen[0], 2u);
}

TEST(RenderFlow, OneBandAndSeveralBandsGiveTheSameStrips) {
  const std::string page =
      "page\nrect 100 100 300 400 ff0000\nrect 120 120 40 40 000000\nline 0 0 2000 1300 0000ff\n"
      "text 50 700 14 000000 \"~%BANDS1?\"\ntext 50 900 14 202020 \"Hello card\"\n";
  std::vector<vtest::RecordedStrip> strips[2];
  std::vector<vtest::RecordedPage> pages[2];
  for (int banded : {0, 1}) {
    RenderMachine m;
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    std::string d = std::string("set autoribboncheck 0\nset colormanagement 257\n") +
                    (banded ? "set bandheight 97\n" : "") + page;
    auto r = m.Print(u"Card", d);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    strips[banded] = m.Recorder()->strips;
    pages[banded] = m.Recorder()->pages;
  }
  ASSERT_EQ(strips[0].size(), 1u);
  ASSERT_EQ(strips[1].size(), 1u);
  EXPECT_TRUE(strips[0][0].pixels == strips[1][0].pixels);
  EXPECT_TRUE(strips[0][0].attributes == strips[1][0].attributes);
  ASSERT_EQ(pages[1][0].items[0].size(), 1u);
  EXPECT_EQ(pages[0][0].items[0].size(), 1u);
}

}  // namespace

#include <lcms2.h>

#include "platform/color.h"
#include "testing/bmpwriter.h"

namespace {

TEST(RenderFlow, ColourManagementEqualsPerPixelTransforms) {
  std::vector<vtest::RecordedStrip> strips[4];
  std::string profiles[4];
  const int values[4] = {257, 258, 259, 260};
  for (int i = 0; i < 4; ++i) {
    RenderMachine m;
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    std::vector<uint32_t> pixels(32 * 16);
    for (size_t k = 0; k < pixels.size(); ++k) pixels[k] = uint32_t(k * 2654435761u) & 0xFFFFFF;
    ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "photo.bmp", 32, 16, pixels));
    std::string d = "set autoribboncheck 0\nset colormanagement " + std::to_string(values[i]) +
                    "\nset iccprofile /nonexistent/profile.icc\npage\nimage 0 0 320 160 photo.bmp\n";
    auto r = m.Print(u"Card", d);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    strips[i] = m.Recorder()->strips;
    ASSERT_EQ(strips[i].size(), 1u);
    if (i == 0) profiles[0] = plat::StandardProfilePath(LCS_sRGB);
    profiles[i] = i == 0 ? profiles[0] : (m.DriverFolder() / (values[i] == 259 ? "TavrolinCMS1.dat" : "TavrolinCMS.dat")).string();
    if (i == 0) {
      // Keep the input profile for the comparison below.
      std::filesystem::copy_file(profiles[0], std::filesystem::temp_directory_path() / "v350-render-srgb.icm",
                                 std::filesystem::copy_options::overwrite_existing);
    }
    if (i > 0) {
      std::filesystem::copy_file(profiles[i], std::filesystem::temp_directory_path() / ("v350-render-out" + std::to_string(i) + ".icm"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }
  auto tmp = std::filesystem::temp_directory_path();
  cmsHPROFILE in = cmsOpenProfileFromFile((tmp / "v350-render-srgb.icm").c_str(), "r");
  ASSERT_NE(in, nullptr);
  const std::vector<BYTE>& plain = strips[0][0].pixels;
  for (int i = 1; i < 4; ++i) {
    cmsHPROFILE out = cmsOpenProfileFromFile((tmp / ("v350-render-out" + std::to_string(i) + ".icm")).c_str(), "r");
    ASSERT_NE(out, nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::vector<BYTE> expected = plain;
    for (size_t k = 0; k + 2 < expected.size(); k += 3) {
      bool white = expected[k] == 255 && expected[k + 1] == 255 && expected[k + 2] == 255;
      bool black = expected[k] == 0 && expected[k + 1] == 0 && expected[k + 2] == 0;
      if (!white && !black) cmsDoTransform(t, &expected[k], &expected[k], 1);
    }
    EXPECT_TRUE(expected == strips[i][0].pixels) << "ColorManagement " << values[i];
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
  }
  cmsCloseProfile(in);
  std::filesystem::remove(tmp / "v350-render-srgb.icm");
  for (int i = 1; i < 4; ++i) std::filesystem::remove(tmp / ("v350-render-out" + std::to_string(i) + ".icm"));
  EXPECT_FALSE(strips[1][0].pixels == strips[2][0].pixels);  // the two profiles differ
  EXPECT_FALSE(strips[0][0].pixels == strips[1][0].pixels);
}

}  // namespace
