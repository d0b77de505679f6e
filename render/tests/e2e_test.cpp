// The print host through the real format library: the job's card data
// stream checked by its structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "testing/bmpwriter.h"
#include "testing/monitorpipeserver.h"
#include "testing/renderfixture.h"
#include "testing/simprinter.h"
#include "tools/cardstream/cards.h"
#include "tools/cardstream/frames.h"

namespace {

using vtest::RenderMachine;

vtest::RenderLibraries Real() {
  vtest::RenderLibraries libs;
  libs.formatLibrary = "libTavrolinFM.so";
  return libs;
}

struct Printed {
  std::vector<BYTE> bytes;
  cardstream::FrameList frames;
  std::vector<cardstream::PanelInfo> panels;
  std::vector<std::string> panelNames;
};

Printed PrintReal(const std::string& description) {
  Printed p;
  RenderMachine m(Real());
  EXPECT_TRUE(m.AddUsbPrinter(u"Card"));
  auto r = m.Print(u"Card", "set autoribboncheck 0\nset compression 0\n" + description);
  EXPECT_EQ(r.exitCode, 0) << r.message;
  p.bytes = m.JobBytes(u"Card", r.jobId);
  p.frames = cardstream::ReadFrames(p.bytes);
  for (const auto& f : p.frames.Frames) {
    cardstream::PanelInfo info;
    if (cardstream::ReadPanel(f, info)) {
      p.panelNames.push_back(info.Name);
      p.panels.push_back(std::move(info));
    }
  }
  return p;
}

const cardstream::PanelInfo* Panel(const Printed& p, const std::string& name) {
  for (const auto& info : p.panels)
    if (info.Name == name) return &info;
  return nullptr;
}

TEST(RenderEndToEnd, FramesToTheLastByteWithTheStripeText) {
  Printed p = PrintReal("page\nrect 1000 100 400 300 ff0000\ntext 100 600 12 000000 \"~%ABC123?\"\n");
  EXPECT_FALSE(p.frames.Truncated);
  ASSERT_GE(p.frames.Frames.size(), 3u);
  EXPECT_EQ(p.frames.Frames[0].Name, "FeedCard");
  ASSERT_EQ(p.frames.Frames[1].Name, "MagneticData");
  std::string tracks[3];
  ASSERT_TRUE(cardstream::MagneticTracks(p.frames.Frames[1].Body, tracks));
  EXPECT_EQ(tracks[0], "ABC123");
  // The stripe text is blanked: no black reaches the K panel.
  const cardstream::PanelInfo* black = Panel(p, "Black");
  if (black) {
    size_t inked = 0;
    for (BYTE v : black->Data) inked += v != 0;
    EXPECT_EQ(inked, 0u);
  }
  std::vector<std::string> summary;
  std::string error;
  EXPECT_TRUE(cardstream::SummariseStream(p.bytes.data(), p.bytes.size(), summary, error)) << error;
}

TEST(RenderEndToEnd, BlackIsInkedUnderBlackObjectsOnly) {
  Printed p = PrintReal("set blacktext 1\nset blackfigure 1\npage\nrect 100 100 200 100 000000\n"
                        "rect 600 100 200 100 806040\n");
  EXPECT_EQ(p.panelNames, (std::vector<std::string>{"Yellow", "Magenta", "Cyan", "Black"}));
  const cardstream::PanelInfo* black = Panel(p, "Black");
  ASSERT_NE(black, nullptr);
  size_t inked = 0;
  for (BYTE v : black->Data) inked += v != 0;
  EXPECT_EQ(inked, size_t(200 * 100));
  // Landscape card column x is upright row 2111 - x: the black rectangle
  // (columns 100..299, rows 100..199) lands in rows 1812..2011.
  EXPECT_NE(black->Data[size_t(1900) * 1324 + 150], 0);
  EXPECT_EQ(black->Data[size_t(1400) * 1324 + 150], 0);
}

TEST(RenderEndToEnd, TurnedMarksForRotate180) {
  Printed p = PrintReal("set blackfigure 1\nset rotate 1\npage\nrect 100 100 200 100 000000\n");
  const cardstream::PanelInfo* black = Panel(p, "Black");
  ASSERT_NE(black, nullptr);
  // Turned by 180 degrees: row 2111 - r, column 1323 - c.
  EXPECT_NE(black->Data[size_t(2111 - 1900) * 1324 + (1323 - 150)], 0);
  EXPECT_EQ(black->Data[size_t(1900) * 1324 + 150], 0);
}

TEST(RenderEndToEnd, PortraitPageIsNotTurned) {
  Printed p = PrintReal("set orientation portrait\nset blackfigure 1\npage\nrect 100 100 200 100 000000\n");
  const cardstream::PanelInfo* black = Panel(p, "Black");
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->Rows, 2112);
  // Portrait with UseBack 0 in a one-sided job is turned by the inverted flag.
  size_t inked = 0;
  for (BYTE v : black->Data) inked += v != 0;
  EXPECT_EQ(inked, size_t(200 * 100));
}

TEST(RenderEndToEnd, HighResolutionRows) {
  Printed p = PrintReal("set resolution 1200\npage\nrect 100 100 200 100 ff0000\n");
  ASSERT_FALSE(p.panels.empty());
  EXPECT_EQ(p.panels[0].Width, 1324);
  EXPECT_EQ(p.panels[0].Rows, 4224);
}

TEST(RenderEndToEnd, TwoSidedSplitRibbonPutsBlack2OnTheBack) {
  Printed p = PrintReal("set duplex 2\nset ribbon 1\nset ribbonmode 1\nset blackfigure 1\n"
                        "page\nrect 100 100 200 100 000000\nrect 600 100 100 100 00ff00\n"
                        "page\nrect 100 100 200 100 000000\n");
  auto names = p.frames.Names();
  int cards = 0, returns = 0, feeds = 0;
  for (const auto& n : names) {
    cards += n == "EndOfCard";
    returns += n == "Return";
    feeds += n == "FeedCard";
  }
  EXPECT_EQ(cards, 1);
  EXPECT_EQ(returns, 1);
  EXPECT_EQ(feeds, 1);
  ASSERT_FALSE(p.panelNames.empty());
  EXPECT_EQ(p.panelNames.back(), "Black2");
}

TEST(RenderEndToEnd, OneBandAndSeveralBandsGiveIdenticalJobs) {
  const std::string page = "page\nimage 0 0 2112 1324 photo.bmp\ntext 100 100 12 000000 \"~%A1?\"\n"
                           "text 100 300 12 000000 \"Black text\"\nrect 1500 900 200 200 000000\n";
  std::vector<BYTE> jobs[2];
  for (int banded : {0, 1}) {
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    std::vector<uint32_t> pixels(64 * 40);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
    ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "photo.bmp", 64, 40, pixels));
    auto r = m.Print(u"Card", std::string("set autoribboncheck 0\n") + (banded ? "set bandheight 128\n" : "") + page);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    jobs[banded] = m.JobBytes(u"Card", r.jobId);
  }
  EXPECT_FALSE(jobs[0].empty());
  EXPECT_TRUE(jobs[0] == jobs[1]);
}

// The render plug-in's page, mask and work buffers outlive a job: a job
// after others of other sizes and darker content, with marks and sharpening,
// prints the same bytes as it did first in the process.
TEST(RenderEndToEnd, AJobAfterOthersOfOtherSizesPrintsTheSameBytes) {
  RenderMachine m(Real());
  ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
  std::vector<uint32_t> pixels(97 * 61);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "photo.bmp", 97, 61, pixels));
  for (uint32_t& p : pixels) p &= 0x3F3F3F;
  ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "dark.bmp", 97, 61, pixels));
  const std::string job = "set autoribboncheck 0\nset sharpness 3\nset blackfigure 1\npage\n"
                          "image 0 0 2112 1324 photo.bmp\ntext 100 100 12 000000 \"~%A1?\"\n"
                          "text 100 300 12 000000 \"Black text\"\nrect 1500 900 200 200 000000\n";
  const std::string others[] = {
      "set autoribboncheck 0\nset orientation portrait\nset sharpness 7\nset blackfigure 1\nset blacktext 1\npage\n"
      "image 0 0 1324 2112 dark.bmp\nrect 0 0 1324 2112 000000\ntext 50 50 30 000000 \"Dark\"\n"
      "page\nimage 0 0 1324 2112 dark.bmp\n",
      "set autoribboncheck 0\nset resolution 1200\nset bandheight 300\npage\nimage 0 0 2112 1324 dark.bmp\n"
      "rect 10 10 2000 1200 000000\n",
      "set autoribboncheck 0\nset bandheight 200\nset sharpness 10\npage\nimage 0 0 2112 1324 dark.bmp\n"
      "rect 0 0 2112 1324 000000\n"};
  auto print = [&](const std::string& description) {
    auto r = m.Print(u"Card", description);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    return m.JobBytes(u"Card", r.jobId);
  };
  const std::vector<BYTE> first = print(job);
  ASSERT_FALSE(first.empty());
  for (const std::string& other : others) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(print(other).empty());
    EXPECT_TRUE(print(job) == first);
  }
}

// A 1-bit picture of the whole card with a black frame: the frame's black
// reaches the K panel to its last column and row on both orientations, and
// no colour panel carries ink (the page's last column and row are margins
// that repeat the picture's pixels).
TEST(RenderEndToEnd, BlackFrameToTheCardsEdgesIsOnTheBlackPanel) {
  for (bool portrait : {true, false}) {
    SCOPED_TRACE(portrait ? "portrait" : "landscape");
    const int w = portrait ? 1324 : 2112, h = portrait ? 2112 : 1324, frame = 20;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        pixels[size_t(y) * size_t(w) + size_t(x)] = (x < frame || y < frame || x >= w - frame || y >= h - frame) ? 0 : 1;
    vtest::BmpOptions bits1;
    bits1.Bits = 1;
    bits1.Palette = {0x000000, 0xFFFFFF};
    RenderMachine m(Real());
    ASSERT_TRUE(m.AddUsbPrinter(u"Card"));
    ASSERT_TRUE(vtest::WriteBmp(m.Scratch() / "frame.bmp", w, h, pixels, bits1));
    auto r = m.Print(u"Card", std::string("set autoribboncheck 0\nset compression 0\nset orientation ") +
                                  (portrait ? "portrait" : "landscape") + "\npage\nimage 0 0 " + std::to_string(w) +
                                  " " + std::to_string(h) + " frame.bmp\n");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    Printed p;
    for (const auto& f : cardstream::ReadFrames(m.JobBytes(u"Card", r.jobId)).Frames) {
      cardstream::PanelInfo info;
      if (cardstream::ReadPanel(f, info)) p.panels.push_back(std::move(info));
    }
    for (const char* colour : {"Yellow", "Magenta", "Cyan"}) {
      const cardstream::PanelInfo* panel = Panel(p, colour);
      if (!panel) continue;
      size_t inked = 0;
      for (BYTE v : panel->Data) inked += v != 0;
      EXPECT_EQ(inked, 0u) << colour;
    }
    const cardstream::PanelInfo* black = Panel(p, "Black");
    ASSERT_NE(black, nullptr);
    ASSERT_EQ(black->Data.size(), size_t(1324) * 2112);
    size_t edgeGaps = 0;  // blank pixels on the four edges of the upright panel
    for (size_t y = 0; y < 2112; ++y) edgeGaps += (black->Data[y * 1324] == 0) + (black->Data[y * 1324 + 1323] == 0);
    for (size_t x = 0; x < 1324; ++x) edgeGaps += (black->Data[x] == 0) + (black->Data[2111 * 1324 + x] == 0);
    EXPECT_EQ(edgeGaps, 0u);
  }
}

// A simulated printer whose status block reports `ribbon`, on the TCP/IP
// queue "Net" of a fresh machine.
struct NetPrinter {
  sim::SimPrinter printer;
  RenderMachine machine{Real()};
  bool ready = false;
  explicit NetPrinter(uint8_t ribbon) {
    if (!printer.Start()) return;
    sim::Bytes status = sim::DefaultStatusBlock();
    status[10] = ribbon;
    printer.SetStatusBlock(status);
    machine.WriteLinkSettings(printer.UdpPort());
    ready = machine.AddTcpPrinter(u"Net", u"127.0.0.1", printer.TcpPort());
  }
};

TEST(RenderEndToEnd, TcpQueueDeliversTheJobsBytesAndTheRibbonIsAdopted) {
  NetPrinter net(1);  // the printer holds ribbon 1
  ASSERT_TRUE(net.ready);
  auto& printer = net.printer;
  auto& m = net.machine;
  auto r = m.Print(u"Net", "set autoribboncheck 1\nset ribbon 0\nset compression 1\npage\nrect 100 100 200 100 806040\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  std::vector<BYTE> job = m.JobBytes(u"Net", r.jobId);
  cardstream::FrameList frames = cardstream::ReadFrames(job);
  cardstream::PanelInfo panel;
  bool found = false;
  for (const auto& f : frames.Frames) found = found || cardstream::ReadPanel(f, panel);
  ASSERT_TRUE(found);
  EXPECT_EQ(panel.Ribbon, 1);
  std::vector<BYTE> got;
  for (int i = 0; i < 100 && got.size() < job.size(); ++i) {
    got.clear();
    for (const auto& f : printer.Frames())
      if (f.transport == "tcp") got.insert(got.end(), f.bytes.begin(), f.bytes.end());
    if (got.size() < job.size()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(got.size(), job.size());
  EXPECT_TRUE(got == job);
  printer.Stop();
}

// A printer in trouble may report a ribbon code the driver does not know
// (0xFF with no ribbon in it): adopted without a status monitor, the job goes
// on with it, and the user hears of it as of such a code in the settings.
TEST(RenderEndToEnd, AnUnknownRibbonTheCheckAdoptsPrintsWithAWarning) {
  for (int code : {29, 0xFF}) {
    SCOPED_TRACE(code);
    NetPrinter net{uint8_t(code)};
    ASSERT_TRUE(net.ready);
    auto r = net.machine.Print(
        u"Net", "set autoribboncheck 1\nset ribbon 0\nset compression 1\npage\nrect 100 100 200 100 806040\n");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("printer reports ribbon code " + std::to_string(code)), std::string::npos)
        << r.warnings[0];
  }
}

// The printer holds ribbon 3 and the job asks for ribbon 0 without the
// automatic check: the job is deleted when no status monitor answers, and
// when the monitor's user cancels it. Only the first is told to start one.
TEST(RenderEndToEnd, ARibbonMismatchSaysWhetherTheMonitorWasAsked) {
  for (bool monitorRuns : {false, true}) {
    SCOPED_TRACE(monitorRuns);
    NetPrinter net(3);
    ASSERT_TRUE(net.ready);
    std::optional<vtest::MonitorPipeServer> monitor;
    if (monitorRuns) {
      monitor.emplace([](const std::u16string&) { return std::optional<std::u16string>(u"FAIL"); });
      ASSERT_TRUE(monitor->ok());
    }
    auto r = net.machine.Print(u"Net", "set autoribboncheck 0\nset ribbon 0\npage\nrect 100 100 200 100 806040\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.message.find("the printer reports ribbon 3, the job asks for ribbon 0"), std::string::npos)
        << r.message;
    EXPECT_EQ(r.message.find("start TavrolinSM") != std::string::npos, !monitorRuns) << r.message;
    if (monitorRuns) {
      const auto messages = monitor->Messages();
      EXPECT_EQ(std::count(messages.begin(), messages.end(), u"ShowError/Net/"), 1);
      EXPECT_NE(r.message.find("the status monitor did not answer OK"), std::string::npos) << r.message;
    }
  }
}

// A ribbon the driver does not support, reported to the status monitor
// ("UnknowRbn") and acknowledged there, deletes the job; the message names
// where the ribbon came from: the job's settings, or the printer by way of
// the automatic ribbon check.
TEST(RenderEndToEnd, AnUnsupportedRibbonDeletedInTheMonitorIsNamedWithItsSource) {
  const struct {
    uint8_t printerRibbon;
    const char* settings;
    const char* says;
  } cases[] = {
      {0xFF, "set autoribboncheck 1\nset ribbon 0\n",
       "the printer reports ribbon 255 (the automatic ribbon check took it for the job, which asks for ribbon 0), "
       "which the driver does not support"},
      {4, "set autoribboncheck 0\nset ribbon 4\nset SupportedRibbons 1\n",
       "the job asks for ribbon 4, which the driver does not support"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    NetPrinter net(c.printerRibbon);
    ASSERT_TRUE(net.ready);
    // "IDOK" to "UnknowRbn" deletes the job; a ribbon mismatch, which no
    // case makes, is cancelled rather than asked about again and again.
    vtest::MonitorPipeServer monitor([](const std::u16string& message) {
      return message.rfind(u"ShowError/", 0) == 0 ? std::optional<std::u16string>(u"FAIL")
                                                  : vtest::MonitorPipeServer::MonitorAnswer(message);
    });
    ASSERT_TRUE(monitor.ok());
    auto r = net.machine.Print(u"Net", std::string(c.settings) + "page\nrect 100 100 200 100 806040\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
    const auto messages = monitor.Messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(), u"UnknowRbn/Net/"), 1);
  }
}

TEST(RenderEndToEnd, FailedDeliveryKeepsTheJob) {
  RenderMachine m(Real());
  m.WriteLinkSettings(1);
  ASSERT_TRUE(m.AddTcpPrinter(u"Net", u"127.0.0.1", 1));  // nothing listens
  auto r = m.Print(u"Net", "set autoribboncheck 0\nset compression 1\npage\nrect 100 100 200 100 ff0000\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(m.JobBytes(u"Net", r.jobId).empty());
}

}  // namespace
