// The road of pages through the format library, played by the print host
// on the recording format library.
#include <gtest/gtest.h>

#include "testing/renderfixture.h"
#include "testing/simprinter.h"

namespace {

using vtest::RenderMachine;

// ZAbortJob and ZGetLastError are filtered out so every expected list shows only the main road of
// the job.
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
  // Only the second ZEndPage carries 1; the first page ends with 0.
  EXPECT_EQ(Calls(m.Recorder()),
            (std::vector<std::string>{"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(0)",
                                      "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}));
}

}  // namespace

namespace {

// Keeps the default libraries but swaps in the named format library.
vtest::RenderLibraries With(const char* formatLibrary) {
  vtest::RenderLibraries libs;
  libs.formatLibrary = formatLibrary;
  return libs;
}

constexpr const char* kOnePage = "set autoribboncheck 0\npage\nrect 10 10 20 20 000000\n";

// Each recording library lacks one function. The job still exits 0, and the calls show how far the
// road gets: without ZStartJob nothing is called, and without ZStartDoc only ZStartJob is.
TEST(RenderFlow, EveryFailureRoadEndsThePageOnce) {
  struct Case {
    const char* library;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"libRecordingFM_NoZStartPage.so", {"ZStartJob", "ZStartDoc(0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"libRecordingFM_NoZEndPage.so", {"ZStartJob", "ZStartDoc(0)", "ZEndDoc", "ZEndJob"}},
      {"libRecordingFM_NoZStartJob.so", {}},
      {"libRecordingFM_NoZStartDoc.so", {"ZStartJob"}},
  };
  for (const Case& c : cases) {
    RenderMachine m(With(c.library));
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    auto r = m.Print(u"Card", kOnePage);
    EXPECT_EQ(r.exitCode, 0) << c.library << ": " << r.message;
    EXPECT_EQ(Calls(m.Recorder()), c.calls) << c.library;
  }
}

// A page the format library refuses fails the job: the host exits non-zero,
// the job is deleted and nothing reaches the printer; the page is ended once
// and no later page is sent.
TEST(RenderFlow, RefusedPageFailsTheJob) {
  const std::string twoPages = "set autoribboncheck 0\npage\nrect 10 10 20 20 000000\npage\nrect 0 0 9 9 ff0000\n";
  struct Case {
    // Setting none of the three fail flags makes this the control case.
    const char* refused;  // "" refuses nothing
    const std::string& description;
    const char* message;
    std::vector<std::string> calls;
  };
  // A named local is needed so the cases can bind to it and compare its address.
  const std::string onePage = kOnePage;
  // A refusal in a one-page job surfaces as "EndDoc failed". In a two-page job it surfaces as
  // "StartPage failed" at the second page, which is never sent, and the first page still ends once
  // with ZEndPage(0).
  const Case cases[] = {
      {"", onePage, "",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"ZStartPage", onePage, "EndDoc failed",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"ZOutputStrip", onePage, "EndDoc failed",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"ZEndPage", onePage, "EndDoc failed",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(1)", "ZEndDoc", "ZEndJob"}},
      {"ZStartPage", twoPages, "StartPage failed",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZEndPage(0)", "ZEndDoc", "ZEndJob"}},
      {"ZOutputStrip", twoPages, "StartPage failed",
       {"ZStartJob", "ZStartDoc(0)", "ZStartPage", "ZOutputStrip(0,2112,0)", "ZEndPage(0)", "ZEndDoc", "ZEndJob"}},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.refused) + " of " + (&c.description == &onePage ? "one page" : "two pages");
    // A TCP queue on a simulated printer lets Connections() show whether any bytes were delivered.
    sim::SimPrinter printer;
    ASSERT_TRUE(printer.Start());
    RenderMachine m;
    m.WriteLinkSettings(printer.UdpPort());
    ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort()));
    vtest::RecordingFm* rec = m.Recorder();
    ASSERT_NE(rec, nullptr);
    rec->failStartPage = std::string(c.refused) == "ZStartPage";
    rec->failOutputStrip = std::string(c.refused) == "ZOutputStrip";
    rec->failEndPage = std::string(c.refused) == "ZEndPage";
    // The ribbon is set to 3 so that a ribbon mismatch does not fail the job before the format
    // library does.
    auto r = m.Print(u"Net", "set ribbon 3\n" + c.description);  // the printer's ribbon
    EXPECT_EQ(Calls(rec), c.calls) << what;
    // The control case must queue one job and connect at least once. Every refused case must exit
    // 2 with no queued job and no connection.
    if (*c.refused == 0) {
      EXPECT_EQ(r.exitCode, 0) << r.message;
      EXPECT_EQ(vtest::QueuedJobs(u"Net"), 1u);
      EXPECT_GE(printer.Connections(), 1);
    } else {
      EXPECT_EQ(r.exitCode, 2) << what;
      EXPECT_EQ(r.message, c.message) << what;
      EXPECT_EQ(vtest::QueuedJobs(u"Net"), 0u) << what;
      EXPECT_EQ(printer.Connections(), 0) << what;
    }
    printer.Stop();
  }
}

// A library that is not there fails the document, and the message names
// the file and the loader's reason.
TEST(RenderFlow, MissingLibrariesFailEndDocNamingTheFile) {
  // Each library is removed in turn by clearing its path in the default set.
  for (const char* file : {"libTavrolinFM.so", "libTavrolinCL.so"}) {
    const bool format = std::string(file) == "libTavrolinFM.so";
    vtest::RenderLibraries libs;
    (format ? libs.formatLibrary : libs.colourLibrary).clear();
    RenderMachine m(libs);
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    auto r = m.Print(u"Card", kOnePage);
    EXPECT_EQ(r.exitCode, 2);
    const std::string path = (m.DriverFolder() / file).string();
    // The message joins "EndDoc failed: cannot load ", the full path, the loader's own text and
    // error 126.
    EXPECT_EQ(r.message, "EndDoc failed: cannot load " + path + ": " + path +
                             ": cannot open shared object file: No such file or directory (error 126)");
    // With only the colour library missing, not one format library call is recorded.
    if (!format) {
      EXPECT_TRUE(Calls(m.Recorder()).empty());
    }
  }
}

TEST(RenderFlow, PageBlockAndDocBlockFromTheSettings) {
  RenderMachine m;
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  // The 70-character document name checks the cut to 64, copies 2 checks both the doc block and
  // the page block, and the track text tests the track item.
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
  // Track (0,0) holds one item whose text is the four characters between "~%" and "?".
  ASSERT_EQ(page.items[fm::TrackIndex(0, 0)].size(), 1u);
  EXPECT_EQ(std::u16string(page.items[fm::TrackIndex(0, 0)][0].Text, 4), u"AB12");
  EXPECT_EQ(page.block.TrackPrefixLen[0], 2u);
}

// A band height of 97 does not divide 2112 lines (21 bands of 97 plus 75), so the last band is
// partial, yet the strips, their attributes and the track items must match the unbanded run.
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

// Runs with colormanagement 257 to 260 give four sets of strips. The 257 run is the reference;
// each other run must equal it with every pixel transformed from sRGB to its output profile,
// except pure white and pure black.
TEST(RenderFlow, ColourManagementEqualsPerPixelTransforms) {
  std::vector<vtest::RecordedStrip> strips[4];
  const int values[4] = {257, 258, 259, 260};
  // The profiles outlive each machine in a folder of this test's own.
  plat::TempFolderGuard kept("v350-render-icm-");
  ASSERT_TRUE(kept.ok());
  auto keptProfile = [&](int i) { return kept.path() / ("profile" + std::to_string(i) + ".icm"); };
  // Each run copies the profile it used into the kept folder, because the machine's driver folder
  // goes away with the machine.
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
    // Profile 0 is the input profile; the others the output profiles.
    std::filesystem::path profile = i == 0 ? std::filesystem::path(plat::StandardProfilePath(LCS_sRGB))
                                           : m.DriverFolder() / (values[i] == 259 ? "TavrolinCMS1.dat" : "TavrolinCMS.dat");
    std::filesystem::copy_file(profile, keptProfile(i), std::filesystem::copy_options::overwrite_existing);
  }
  cmsHPROFILE in = cmsOpenProfileFromFile(keptProfile(0).c_str(), "r");
  ASSERT_NE(in, nullptr);
  const std::vector<BYTE>& plain = strips[0][0].pixels;
  for (int i = 1; i < 4; ++i) {
    cmsHPROFILE out = cmsOpenProfileFromFile(keptProfile(i).c_str(), "r");
    ASSERT_NE(out, nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    std::vector<BYTE> expected = plain;
    // Steps through BGR triplets; k + 2 < size keeps a trailing partial triplet from being read.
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
  // Compares 258 with 259, which use different profile files.
  EXPECT_FALSE(strips[1][0].pixels == strips[2][0].pixels);  // the two profiles differ
  EXPECT_FALSE(strips[0][0].pixels == strips[1][0].pixels);
}

}  // namespace
