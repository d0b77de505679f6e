// The sample-card program end to end: a small picture printed as a card into
// a job of a fresh stand-in machine, and the job's summary.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "testing/bmpwriter.h"
#include "testing/framereader.h"
#include "testing/streamreader.h"
#include "tools/tests/usbmachine.h"

namespace {

const std::string kProgram = std::string(V350_TEST_BIN_DIR) + "/samplecard";

using SampleCardTest = toolstest::UsbMachineTest;

TEST_F(SampleCardTest, PrintsTheCardAndSummarisesItsStream) {
  // A landscape picture, yellow in its right column only: upright, that
  // column is the top row of a 20 x 40 picture centred on the card.
  std::vector<uint32_t> pixels(40 * 20, 0xFFFFFF);
  for (int y = 0; y < 20; ++y) pixels[size_t(y) * 40 + 39] = 0xFFFF00;
  const auto picture = root_.path() / "small.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 40, 20, pixels));

  std::string out, err;
  ASSERT_EQ(testsupport::Run({kProgram, "--ribbon", "5", "--sides", "2", "--copies", "2", "V350 Card Printer",
                              picture.string()},
                             &out, &err),
            0)
      << err;
  for (const char* line : {"card 1: 10 frames", "2 copies", "Panel Yellow   rows 2112  line offset    0  LZO",
                           "Panel HeatSeal rows 2112  line offset    0  LZO", "cards in the stream: 2 (1 different)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Magenta"), std::string::npos) << out;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::ReadSpoolJobData(u"V350 Card Printer", 1, bytes));
  const auto cards = vtest::SplitCards(vtest::ReadFrames(bytes));
  ASSERT_EQ(cards.Cards.size(), 2u);
  vtest::PanelInfo yellow;
  ASSERT_TRUE(vtest::ReadPanel(cards.Cards[0][2], yellow));
  ASSERT_EQ(yellow.Name, "Yellow");
  std::vector<uint8_t> plane;
  ASSERT_TRUE(vtest::DecodePanel(yellow, plane));
  ASSERT_EQ(plane.size(), 1324u * 2112);
  size_t inked = 0;
  for (size_t i = 0; i < plane.size(); ++i)
    if (plane[i]) {
      ++inked;
      EXPECT_EQ(i / 1324, (2112u - 40) / 2);
      EXPECT_GE(i % 1324, (1324u - 20) / 2);
      EXPECT_LT(i % 1324, (1324u - 20) / 2 + 20);
    }
  EXPECT_EQ(inked, 20u);
}

TEST_F(SampleCardTest, RefusesBadArguments) {
  std::string out, err;
  EXPECT_EQ(testsupport::Run({kProgram, "--sides", "3", "V350 Card Printer", "x.bmp"}, &out, &err), 2);
  EXPECT_EQ(testsupport::Run({kProgram, "V350 Card Printer", (root_.path() / "none.bmp").string()}, &out, &err), 1);
  EXPECT_NE(err.find("not a picture"), std::string::npos) << err;
  const auto picture = root_.path() / "p.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 2, 2, std::vector<uint32_t>(4, 0)));
  EXPECT_EQ(testsupport::Run({kProgram, "No Such Printer", picture.string()}, &out, &err), 1);
  EXPECT_NE(err.find("no printer queue"), std::string::npos) << err;
}

}  // namespace
