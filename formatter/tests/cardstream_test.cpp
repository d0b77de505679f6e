/*
 * Drives the formatter's exported job calls against a USB test printer, reads back the spooled RAW
 * job and checks the card command stream frame by frame. Run opens a spool job and calls
 * ZStartJob, ZStartDoc, then ZStartPage, ZOutputStrip and ZEndPage for each Page, then ZEndDoc and
 * ZEndJob, and returns the spooled bytes. Forms parses those bytes into one short text form per
 * frame, so expectations can be written as string lists. Tests change DocBlock and SideSettings
 * fields (sides, ribbon, laminator, use-back, compression, copies) or set fault hooks, then
 * compare the frame sequences that result. pageBytes gathers each ZEndPage result across runs, so
 * the tests that read it clear it first.
 */
#include "formatter/cardstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formatter/sink.h"
#include "formatter/tests/fmfixture.h"
#include "formatter/tests/page_harness.h"
#include "platform/debug.h"
#include "platform/spooler.h"
#include "testing/bmpwriter.h"
#include "testing/pagefixture.h"
#include "testing/usbprinter.h"
#include "tools/cardstream/cards.h"

namespace {

using namespace fm;
using Strings = std::vector<std::string>;
using vtest::PageFixture;

// One page of a job: its fixture (none: nothing is sent), settings changes
// and magnetic text.
struct Page {
  // twice and track2 default to 0 and empty, so the brace form {&f} gives a plain page with no
  // stripe text; a null fixture means Run outputs no strip for that page.
  Page(PageFixture* f, SHORT t = 0, std::u16string text = {}) : fixture(f), twice(t), track2(std::move(text)) {}
  PageFixture* fixture;
  // Copied by Run into the page's Settings.TwiceTransfer.
  SHORT twice;
  // When not empty, Run puts this text on track index 1 of the side the page prints on.
  std::u16string track2;
};

class CardStreamTest : public fmtest::FmTest {
 protected:
  // Registers the printer named kPrinter and stops the test at once if that fails; doc starts from
  // MakeDoc's defaults of one side, one copy and no collation.
  void SetUp() override {
    ASSERT_TRUE(vtest::AddUsbPrinter(kPrinter));
    doc = fmtest::MakeDoc();
  }

  // Runs a job of the pages through the exports into a new print job and
  // returns its bytes.
  std::vector<uint8_t> Run(const std::vector<Page>& pages, uint16_t width = 16, uint16_t lines = 8) {
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
    const DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
    EXPECT_NE(jobId, 0u);
    // ZStartJob must come before ZStartDoc, which takes the doc and the open spool handle and is
    // expected to return 0.
    ZStartJob();
    EXPECT_EQ(ZStartDoc(&doc, printer, 0), 0);
    for (size_t i = 0; i < pages.size(); ++i) {
      // Each page gets a fresh PageBlock of the given size, then the fixture-wide settings, then
      // its own twice value on top of them.
      PageBlock page = fmtest::MakePage(width, lines);
      page.Settings = settings;
      page.Settings.TwiceTransfer = pages[i].twice;
      page.Orientation = 1;
      // item lives only for this loop pass; its address is stored in the page and is used by
      // ZStartPage and ZEndPage within the same pass.
      MagneticTrackItem item = fmtest::Item(pages[i].track2);
      // In a two-sided doc the 1-based odd pages are fronts (side 0) and the even pages backs
      // (side 1). For example i = 1 gives (2) % 2 == 0, so side 1. A one-sided doc always uses
      // side 0.
      const int side = (doc.Sides >= 2 && (i + 1) % 2 == 0) ? 1 : 0;
      // Empty text leaves the track slot as MakePage zeroed it, so the page carries no stripe
      // data.
      if (!pages[i].track2.empty()) {
        page.TrackItems[TrackIndex(1, side)] = &item;
        page.TrackItemCount[TrackIndex(1, side)] = 1;
      }
      EXPECT_EQ(ZStartPage(&page), 1);
      if (pages[i].fixture) {
        PageFixture& f = *pages[i].fixture;
        EXPECT_EQ(ZOutputStrip(f.Pixels(), 0, INT(f.Lines()), f.Attributes(), 0), 1);
      }
      // Only the last page passes 1 to ZEndPage. Each return value is recorded as that page's byte
      // count, which the sink-failure test reads as what the sink took.
      pageBytes.push_back(DWORD(ZEndPage(i + 1 == pages.size())));
    }
    ZEndDoc();
    ZEndJob();
    EXPECT_TRUE(EndDocPrinter(printer));
    ClosePrinter(printer);
    std::vector<uint8_t> bytes;
    // The job is read back only after EndDocPrinter and ClosePrinter, so the bytes are the
    // complete spooled job.
    EXPECT_TRUE(plat::ReadSpoolJobData(kPrinter, jobId, bytes));
    return bytes;
  }
  // Fails the test when the stream ends in the middle of a frame, then returns one short form per
  // frame in stream order.
  Strings Forms(const std::vector<uint8_t>& bytes) {
    auto frames = cardstream::ReadFrames(bytes);
    EXPECT_FALSE(frames.Truncated);
    return cardstream::ShortForms(frames.Frames);
  }
  // Concatenates the lists in the order given.
  static Strings Join(std::initializer_list<Strings> parts) {
    Strings out;
    for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  // Must match the printer added in SetUp and the DeviceName that MakeDoc writes.
  static constexpr const WCHAR* kPrinter = u"V350 Test";
  DocBlock doc{};
  // Copied into every page by Run; tests change it before calling Run.
  SideSettings settings = fmtest::PlainSide();
  std::vector<DWORD> pageBytes;
};

// A page with yellow on top and a black object: Yellow and Black used.
PageFixture InkedPage(uint16_t width = 16, uint16_t lines = 8) {
  PageFixture f(width, lines);
  // Rect takes an end-exclusive row range, so rows 0 to 2 get the yellow band across the full
  // width.
  f.Rect(0, 0, width, 3, {255, 255, 0});
  f.Object(2, 5, 6, 7, vtest::kFigureConvert);
  return f;
}

// The two panels an InkedPage gives on a default one-sided 16x8 job.
const Strings kColourPanels = {"Panel Yellow 16x8+0 f0 c0", "Panel Black 16x8+0 f0 c0"};
// Every job ends with this frame, sent after the last card.
const Strings kEndOfJob = {"CardParam 0 1"};

// Each page of a one-sided job is a card of its own, from FeedCard to EndOfCard, so two equal
// pages give two equal cards.
TEST_F(CardStreamTest, OneSidedPagesAreCardsOfTheirOwn) {
  PageFixture f = InkedPage();
  const Strings card = Join({{"FeedCard 0", "CardParam 0 0"}, kColourPanels, {"Transfer 0", "EndOfCard"}});
  EXPECT_EQ(Forms(Run({{&f}, {&f}})), Join({card, card, kEndOfJob}));
}

// Pages 1 and 2 share a card: the front ends with Return 0 instead of EndOfCard, and the back has
// no FeedCard or CardParam and uses Black2. Page 3 starts a new card and, as the last page with no
// back, ends with EndOfCard.
TEST_F(CardStreamTest, TwoSidedJobOfThreePages) {
  doc.Sides = 2;
  doc.Ribbon = 1;
  doc.RibbonMode = 1;  // flags byte 1 on two-sided jobs; Black2 on backs
  PageFixture f = InkedPage();
  const Strings panels = {"Panel Yellow 16x8+0 f1 c0", "Panel Black 16x8+0 f1 c0"};
  const Strings back = {"Panel Yellow 16x8+0 f1 c0", "Panel Black2 16x8+0 f1 c0"};
  EXPECT_EQ(Forms(Run({{&f}, {&f}, {&f}})),
            Join({{"FeedCard 0", "CardParam 0 0"}, panels, {"Transfer 0", "Return 0"},  // front
                  back, {"Transfer 0", "EndOfCard"},                                     // back
                  {"FeedCard 0", "CardParam 0 0"}, panels, {"Transfer 0", "EndOfCard"}, kEndOfJob}));
}

TEST_F(CardStreamTest, BlankPages) {
  struct Case {
    const char* name;
    WORD sides;
    SHORT laminator;
    bool inkedFront;  // a first page with ink before the blank one
    std::u16string track;
    Strings want;
  };
  // Across these cases, laminator code 3 sends both sides' values (5 and 7), code 1 sends only the
  // first, and code 0 sends no Laminator frame.
  const Case cases[] = {
      {"one-sided", 1, 0, false, u"", {"FeedCard 0", "EndOfCard"}},
      {"one-sided with laminators", 1, 3, false, u"", {"FeedCard 0", "Laminator 5 7", "EndOfCard"}},
      {"blank back", 2, 1, true, u"", {"Laminator 5 0", "EndOfCard"}},
      {"blank last front", 2, 0, false, u"", {"FeedCard 0", "EndOfCard"}},
      // Stripe text alone still makes a card to encode: prologue, no panel.
      {"one-sided with stripe text",
       1,
       3,
       false,
       u"1234",
       {"FeedCard 0", "MagneticData 0/4/0 back=0", "CardParam 0 0", "Transfer 0", "Laminator 5 7", "EndOfCard"}},
      {"last front with stripe text",
       2,
       0,
       false,
       u"1234",
       {"FeedCard 0", "MagneticData 0/4/0 back=0", "CardParam 0 0", "Transfer 0", "EndOfCard"}},
      {"blank back with stripe text", 2, 0, true, u"1234", {"EndOfCard"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // doc and pageBytes are reset in every case so that no case inherits another's settings.
    doc = fmtest::MakeDoc(c.sides);
    doc.LaminatorCode = c.laminator;
    doc.LaminatorL = 5;
    doc.LaminatorR = 7;
    PageFixture inked = InkedPage(), blank(16, 8);
    std::vector<Page> pages;
    if (c.inkedFront) pages.push_back({&inked});
    pages.push_back({&blank, 0, c.track});
    pageBytes.clear();
    Strings got = Forms(Run(pages));
    // got must be longer than want because the job-end frame follows the compared part.
    ASSERT_GT(got.size(), c.want.size());
    // Takes the want.size() frames just before the last one. For example, with want of 2 frames
    // and got of 5, frames 2 and 3 are compared.
    Strings tail(got.end() - Strings::difference_type(c.want.size() + 1), got.end() - 1);
    EXPECT_EQ(tail, c.want);
    EXPECT_EQ(got.back(), "CardParam 0 1");
    // Ends the job per case so that the next case starts a fresh one; TearDown calls ZEndJob again
    // after the loop.
    ZEndJob();
  }
}

// The front page is blank, and the back page is inked.
TEST_F(CardStreamTest, BlankFrontOfATwoSidedCardFeedsTheCardAnyway) {
  for (SHORT useBack : {0, 2}) {
    doc = fmtest::MakeDoc(2);
    doc.UseBack = useBack;
    PageFixture blank(16, 8), inked = InkedPage();
    // Without track text: feed 1, no magnetic frame.
    Strings got = Forms(Run({{&blank, 1}, {&inked}}));
    const Strings front = {"FeedCard 1", "CardParam 0 0", "Transfer 1", "Return 1", "Transfer 0", "Return 0"};
    EXPECT_EQ(Strings(got.begin(), got.begin() + 6), front) << useBack;
    doc = fmtest::MakeDoc(2);
    doc.UseBack = useBack;
    got = Forms(Run({{&blank, 0, u"1234567890"}, {&inked}}));
    // Ten units of stripe text put MagneticData with back=1 after FeedCard 0 for both UseBack
    // values.
    const Strings withText = {"FeedCard 0", "MagneticData 0/10/0 back=1", "CardParam 0 0", "Transfer 0", "Return 0"};
    EXPECT_EQ(Strings(got.begin(), got.begin() + 5), withText) << useBack;
  }
}

// Pins the FeedCard argument and the MagneticData back flag for each combination of sides, UseBack
// and stripe text; only the prologue frames, as long as each want list, are compared.
TEST_F(CardStreamTest, UseBackRuleOfThePrologue) {
  struct Case {
    WORD sides;
    SHORT useBack;
    bool text;
    Strings want;
  };
  const Case cases[] = {
      {1, 0, true, {"FeedCard 0", "MagneticData 0/4/0 back=0", "CardParam 0 0"}},
      {1, 1, true, {"FeedCard 0", "MagneticData 0/4/0 back=1", "CardParam 0 0"}},
      {1, 3, false, {"FeedCard 1", "CardParam 0 0"}},
      {1, 2, false, {"FeedCard 0", "CardParam 0 0"}},
      {2, 2, true, {"FeedCard 0", "MagneticData 0/4/0 back=1", "CardParam 0 0"}},
      {2, 1, false, {"FeedCard 0", "CardParam 0 0"}},
      {2, 3, false, {"FeedCard 1", "CardParam 0 0"}},
  };
  for (const Case& c : cases) {
    doc = fmtest::MakeDoc(c.sides);
    doc.UseBack = c.useBack;
    PageFixture f = InkedPage();
    // "=123" is four units, hence MagneticData 0/4/0.
    Strings got = Forms(Run({{&f, 0, c.text ? u"=123" : u""}}));
    EXPECT_EQ(Strings(got.begin(), got.begin() + Strings::difference_type(c.want.size())), c.want)
        << c.sides << " " << c.useBack;
  }
}

// TwiceTransfer 1 adds Transfer 1 and Return 1 before the panels. TwiceTransfer 2 adds Return 1
// and Transfer 1 after the usual Transfer 0, just before EndOfCard.
TEST_F(CardStreamTest, TwiceTransfer) {
  PageFixture f = InkedPage();
  EXPECT_EQ(Forms(Run({{&f, 1}})), Join({{"FeedCard 0", "CardParam 0 0", "Transfer 1", "Return 1"}, kColourPanels,
                                          {"Transfer 0", "EndOfCard"}, kEndOfJob}));
  EXPECT_EQ(Forms(Run({{&f, 2}})), Join({{"FeedCard 0", "CardParam 0 0"}, kColourPanels,
                                          {"Transfer 0", "Return 1", "Transfer 1", "EndOfCard"}, kEndOfJob}));
}

// Each case turns on the watermark, with every layer covering at value 60 and layer 1 taken from a
// half-white bitmap. Only the Panel frames are compared, so the table pins the order, names and
// flags of the panels for each ribbon and mode.
TEST_F(CardStreamTest, RibbonPanels) {
  struct Case {
    const char* name;
    SHORT ribbon;
    BYTE mode;
    WORD sides;
    Strings panels;
  };
  const Case cases[] = {
      {"6: Fluor before Black, flags kept", 6, 2, 2,
       {"Panel Yellow 16x8+0 f2 c0", "Panel Fluor 16x8+0 f2 c0", "Panel Black 16x8+0 f2 c0"}},
      {"28: Silver and Interval last, bit 1 cleared", 28, 3, 2,
       {"Panel Yellow 16x8+0 f3 c0", "Panel Black 16x8+0 f3 c0", "Panel Silver 16x8+0 f1 c0",
        "Panel Interval 16x8+0 f1 c0"}},
      {"5: HeatSeal after Black", 5, 2, 2,
       {"Panel Yellow 16x8+0 f2 c0", "Panel Black 16x8+0 f2 c0", "Panel HeatSeal 16x8+0 f0 c0"}},
      {"24: flags 0", 24, 1, 2, {"Panel Yellow 16x8+0 f0 c0", "Panel Magenta 16x8+0 f0 c0", "Panel Cyan 16x8+0 f0 c0",
                                 "Panel Silver 16x8+0 f0 c0"}},
      {"one-sided: flags 0", 6, 1, 1,
       {"Panel Yellow 16x8+0 f0 c0", "Panel Fluor 16x8+0 f0 c0", "Panel Black 16x8+0 f0 c0"}},
  };
  for (const Case& c : cases) {
    doc = fmtest::MakeDoc(c.sides);
    doc.Ribbon = c.ribbon;
    doc.RibbonMode = c.mode;
    // Settings are rebuilt per case so that the layer edits of one case do not carry into the
    // next.
    settings = fmtest::PlainSide();
    settings.UseWatermark = 1;
    for (LayerRecord& l : settings.Layers) {
      l.Coverage = 1;
      l.Value = 60;
    }
    // The I layer covers the right half only, so that colour stays left.
    LayerRecord& interval = settings.Layers[1];
    interval.Coverage = 2;
    interval.Color = 1;
    std::vector<uint32_t> pixels(16 * 8);
    // The left 8 columns are white (0xFFFFFF) and the right 8 are 0. For example, index 20 is
    // column 4, so it is white.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 16) < 8 ? 0xFFFFFF : 0;
    const auto path = env_.Tmp() / "interval.bmp";
    ASSERT_TRUE(vtest::WriteBmp(path, 16, 8, pixels));
    // Copies the bitmap's path into the layer's fixed-size path buffer.
    plat::CopyBounded(interval.BitmapPath, plat::Utf8ToUtf16(path.string()));
    PageFixture f = InkedPage();
    Strings got = Forms(Run({{&f}}));
    Strings panels;
    for (const std::string& s : got)
      if (s.rfind("Panel", 0) == 0) panels.push_back(s);
    EXPECT_EQ(panels, c.panels) << c.name;
  }
}

// Two one-sided pages with ribbon 1 and mode 1: page 1 carries Black and page 2 carries Black2,
// each once, and in that order.
TEST_F(CardStreamTest, Black2OnEvenPagesOfRibbon1SplitPanels) {
  doc.Ribbon = 1;
  doc.RibbonMode = 1;
  PageFixture f = InkedPage();
  Strings got = Forms(Run({{&f}, {&f}}));
  EXPECT_EQ(std::count(got.begin(), got.end(), "Panel Black 16x8+0 f0 c0"), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), "Panel Black2 16x8+0 f0 c0"), 1);
  EXPECT_LT(std::find(got.begin(), got.end(), "Panel Black 16x8+0 f0 c0") - got.begin(),
            std::find(got.begin(), got.end(), "Panel Black2 16x8+0 f0 c0") - got.begin());
}

TEST_F(CardStreamTest, Ribbon2SendsTheColourWindow) {
  doc.Ribbon = 2;
  // A 12-line page with yellow on rows 3 to 7 (Rect is end-exclusive) and a lighter yellow on row
  // 4.
  PageFixture f(16, 12);
  f.Rect(0, 3, 16, 8, {255, 255, 0});  // colour rows 3..7
  f.Rect(0, 4, 16, 5, {255, 255, 100});
  auto frames = cardstream::ReadFrames(Run({{&f}}, 16, 12));
  cardstream::PanelInfo yellow;
  // Frames 0 and 1 are FeedCard and CardParam, so frame 2 is the first panel.
  ASSERT_TRUE(cardstream::ReadPanel(frames.Frames[2], yellow));
  EXPECT_EQ(yellow.Name, "Yellow");
  EXPECT_EQ(yellow.Rows, 5);  // rows 3 to 7, the last colour row too
  // The offset is the page's lines minus the window's end row: 12 − 8 = 4.
  EXPECT_EQ(yellow.LineOffset, 12 - 8);
  std::vector<uint8_t> want(16 * 5, 255);
  // Blue 100 gives yellow 255 − 100 = 155, so the second 16-byte row of the window holds 155 and
  // every other byte holds 255.
  std::fill(want.begin() + 16, want.begin() + 32, 155);
  EXPECT_EQ(yellow.Data, want);
}

// A line one row high is the whole window.
TEST_F(CardStreamTest, Ribbon2SendsAOneRowColourWindow) {
  doc.Ribbon = 2;
  PageFixture f(16, 12);
  f.Rect(0, 6, 16, 7, {255, 255, 0});
  // Row 6 alone: one row at offset 12 − 7 = 5.
  EXPECT_EQ(Forms(Run({{&f}}, 16, 12)),
            Join({{"FeedCard 0", "CardParam 0 0", "Panel Yellow 16x1+5 f0 c0", "Transfer 0", "EndOfCard"}, kEndOfJob}));
}

TEST_F(CardStreamTest, Ribbon2WithAnEmptyWindowSendsZeroRows) {
  doc.Ribbon = 2;
  PageFixture f(16, 8, {255, 255, 250});  // yellow 5: used, below the colour threshold
  EXPECT_EQ(Forms(Run({{&f}})), Join({{"FeedCard 0", "CardParam 0 0", "Panel Yellow 16x0+9 f0 c0", "Transfer 0",
                                        "EndOfCard"},
                                       kEndOfJob}));
}

TEST_F(CardStreamTest, CompressedPanelsDecompressExactlyAndRandomPlanesGoRaw) {
  doc.CompressData = 1;
  // Flat yellow, random cyan, no magenta.
  PageFixture f(64, 40);
  // A fixed seed keeps the cyan plane the same on every run.
  std::mt19937 random(5);
  for (uint32_t y = 0; y < 40; ++y)
    for (uint32_t x = 0; x < 64; ++x) f.Set(x, y, {uint8_t(random() % 255), 255, 0});
  auto frames = cardstream::ReadFrames(Run({{&f}}, 64, 40));
  std::vector<std::string> compressed, raw;
  for (const cardstream::Frame& fr : frames.Frames) {
    cardstream::PanelInfo p;
    if (!cardstream::ReadPanel(fr, p)) continue;
    std::vector<uint8_t> plane;
    // Both compressed and raw panels must decode to a full 64x40 plane.
    ASSERT_TRUE(cardstream::DecodePanel(p, plane)) << p.Name;
    EXPECT_EQ(plane.size(), 64u * 40) << p.Name;
    if (p.Compression) {
      compressed.push_back(p.Name);
      EXPECT_LT(p.Data.size(), 64u * 40);
      // The decompressed yellow plane must hold 255 in every byte.
      EXPECT_EQ(plane, std::vector<uint8_t>(64 * 40, 255));
    } else {
      raw.push_back(p.Name);
      EXPECT_EQ(p.Data.size(), 64u * 40);
    }
  }
  EXPECT_EQ(compressed, Strings{"Yellow"});
  EXPECT_EQ(raw, Strings{"Cyan"});
}

TEST_F(CardStreamTest, CompressorFailureSendsThePlaneRaw) {
  doc.CompressData = 1;
  PageFixture f = InkedPage();
  // The first compression attempt fails; the hook is reset right after the run so later runs are
  // unaffected.
  testhooks::CompressFailAt() = 1;
  Strings got = Forms(Run({{&f}}));
  testhooks::CompressFailAt() = 0;
  // Yellow, compressed first, goes out with c0 while Black keeps c1.
  EXPECT_EQ(got, Join({{"FeedCard 0", "CardParam 0 0", "Panel Yellow 16x8+0 f0 c0", "Panel Black 16x8+0 f0 c1",
                        "Transfer 0", "EndOfCard"},
                       kEndOfJob}));
}

// A first run gives the reference bytes, and the same page is then sent by hand. The first
// allocation inside ZEndPage fails, and the spooled job must still match the reference byte for
// byte.
TEST_F(CardStreamTest, FailedPlaneAllocationSendsTheSameFrameFromTheFile) {
  PageFixture f = InkedPage();
  const auto normal = Run({{&f}});
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
  DOC_INFO_1W info{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
  const DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  ZStartJob();
  ZStartDoc(&doc, printer, 0);
  PageBlock page = fmtest::MakePage();
  page.Settings = settings;
  ASSERT_EQ(ZStartPage(&page), 1);
  ASSERT_EQ(ZOutputStrip(f.Pixels(), 0, 8, f.Attributes(), 0), 1);
  // The fault hook is per thread and is reset as soon as ZEndPage returns.
  testhooks::ThreadFaults().AllocFailAt = 1;  // the Yellow plane's buffer
  ZEndPage(1);
  testhooks::ThreadFaults().AllocFailAt = 0;
  ZEndDoc();
  ZEndJob();
  EndDocPrinter(printer);
  ClosePrinter(printer);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::ReadSpoolJobData(kPrinter, jobId, bytes));
  EXPECT_EQ(bytes, normal);
}

TEST_F(CardStreamTest, CopiesOnRealPages) {
  // Two different pages with three copies give six cards.
  PageFixture one = InkedPage(), two(16, 8, {0, 255, 255});
  for (SHORT collate : {0, 1}) {
    doc = fmtest::MakeDoc(1, 3, collate);
    auto cards = cardstream::SplitCards(cardstream::ReadFrames(Run({{&one}, {&two}})));
    ASSERT_EQ(cards.Cards.size(), 6u);
    // Collated copies repeat the whole job (cards 0,1,0,1,0,1); uncollated copies repeat each card
    // (card 0 three times, then card 3 three times).
    const std::vector<int> order = collate ? std::vector<int>{0, 1, 0, 1, 0, 1} : std::vector<int>{0, 0, 0, 3, 3, 3};
    for (size_t i = 0; i < 6; ++i)
      EXPECT_EQ(cardstream::ShortForms(cards.Cards[i]), cardstream::ShortForms(cards.Cards[size_t(order[i])])) << collate << i;
    // Checks that the two pages really give different cards, so the order check above means
    // something.
    EXPECT_NE(cardstream::ShortForms(cards.Cards[0]), cardstream::ShortForms(cards.Cards[collate ? 1 : 3]));
    EXPECT_EQ(cardstream::ShortForms(cards.Tail), kEndOfJob);
  }
}

TEST_F(CardStreamTest, SinkFailureStopsThePageAndNoPartCardIsReplayed) {
  PageFixture one = InkedPage(), two(16, 8, {0, 255, 255});
  // A normal run gives the size of card 2 and the end of the job.
  doc = fmtest::MakeDoc(1, 1, 0);
  auto normal = cardstream::SplitCards(cardstream::ReadFrames(Run({{&one}, {&two}})));
  size_t card2 = 0;
  // card2 is the byte size of one copy of card 2 in a job without copies.
  for (const auto& f : normal.Cards[1]) card2 += f.Size();
  for (SHORT collate : {0, 1}) {
    SCOPED_TRACE(collate);
    doc = fmtest::MakeDoc(1, 3, collate);
    pageBytes.clear();
    plat::DebugCapture capture;
    // WritePrinter calls of card 1: FeedCard, CardParam, the Yellow header,
    // then its data, which fails.
    plat::SetWritePrinterFaults(4, 0);
    auto bytes = Run({{&one}, {&two}});
    plat::SetWritePrinterFaults(0, 0);
    EXPECT_NE(capture.Text().find("FM: page 1 stopped: the data of panel Yellow not accepted"), std::string::npos);
    // 16 for FeedCard, 16 for CardParam and 32 for the Yellow header: 64 bytes reached the sink
    // for page 1.
    EXPECT_EQ(pageBytes[0], 16u + 16 + 32);  // what the sink took of page 1
    // Card 1 goes out once, in part; card 2 with its copies when they are
    // per card, and alone when the whole job's copy is broken.
    const size_t copies = collate ? 1 : 3;
    // 64 bytes of the part card, then the copies of card 2, then the 16-byte end frame. With
    // collate 0 and a card2 of N bytes, that is 64 + 3N + 16.
    EXPECT_EQ(bytes.size(), 64 + copies * card2 + 16);
    // Starts reading after the part card, so the rest must parse as whole frames.
    auto cards = cardstream::ReadFrames(std::vector<uint8_t>(bytes.begin() + 64, bytes.end()));
    EXPECT_FALSE(cards.Truncated);
    EXPECT_EQ(cardstream::SplitCards(cards).Cards.size(), copies);
  }
}

TEST_F(CardStreamTest, EndPageTwiceSendsTheBlankSequence) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &printer, nullptr));
  DOC_INFO_1W info{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
  const DWORD jobId = StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info));
  ZStartJob();
  ZStartDoc(&doc, printer, 0);
  PageBlock page = fmtest::MakePage();
  page.Settings = settings;
  PageFixture f = InkedPage();
  ASSERT_EQ(ZStartPage(&page), 1);
  ASSERT_EQ(ZOutputStrip(f.Pixels(), 0, 8, f.Attributes(), 0), 1);
  // Calling ZEndPage a second time on the same page adds 32 bytes, the two 16-byte frames named on
  // the next line.
  const INT first = ZEndPage(0);
  const INT second = ZEndPage(0);
  EXPECT_EQ(second - first, 32);  // FeedCard and EndOfCard frames
  ZEndDoc();
  ZEndJob();
  EndDocPrinter(printer);
  ClosePrinter(printer);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::ReadSpoolJobData(kPrinter, jobId, bytes));
  Strings got = Forms(bytes);
  EXPECT_EQ(Strings(got.end() - 3, got.end()), (Strings{"FeedCard 0", "EndOfCard", "CardParam 0 1"}));
}

TEST_F(CardStreamTest, TrackDataAndBlankColourPlanes) {
  JobRecord job;
  // items[0] has empty text and length 0; items[1] holds "x".
  MagneticTrackItem items[2] = {fmtest::Item(u"", 0), fmtest::Item(u"x", 0x80000000u)};
  job.Page.TrackItems[TrackIndex(2, 1)] = items;
  job.Page.TrackItemCount[TrackIndex(2, 1)] = 1;
  // With a count of 1, only the empty item is seen, so side 1 has no track data; a count of 2
  // reaches "x".
  EXPECT_EQ(HasTrackData(job, 1), 0);
  job.Page.TrackItemCount[TrackIndex(2, 1)] = 2;
  EXPECT_EQ(HasTrackData(job, 1), 1);
  EXPECT_EQ(HasTrackData(job, 0), 0);
  job.Page.TrackItemCount[TrackIndex(0, 0)] = 5;  // a count without an array
  EXPECT_EQ(HasTrackData(job, 0), 0);
  // Returns 0 when no job is open.
  EXPECT_EQ(ColourPlanesBlank(), 0);  // no job

  fmtest::PageHarness h(16, 8);
  h.StartJob();
  ASSERT_EQ(h.StartPage(), 1);
  PageFixture white(16, 8);
  ASSERT_EQ(h.Strip(white), 1);
  // A strip of white only leaves the colour planes blank; one cyan pixel, at the last column of
  // the last row, is enough to clear that.
  EXPECT_EQ(ColourPlanesBlank(), 1);
  PageFixture cyan(16, 8);
  cyan.Set(15, 7, {200, 255, 255});
  ASSERT_EQ(h.Strip(cyan), 1);
  EXPECT_EQ(ColourPlanesBlank(), 0);
  ASSERT_EQ(h.Strip(white), 1);  // rows still land at the end
  // Three strips of 16x8 were sent, so plane 0 holds all three.
  EXPECT_EQ(h.Plane(0).size(), 16u * 8 * 3);
}

}  // namespace
