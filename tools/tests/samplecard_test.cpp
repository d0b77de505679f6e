// The sample-card program end to end: a small picture printed as a card into
// a job of a fresh stand-in machine, and the job's summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "platform/tests/readonlytree.h"
#include "testing/bmpwriter.h"
#include "testing/renderfixture.h"
#include "tools/cardstream/cards.h"
#include "tools/cardstream/frames.h"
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
  for (const char* line : {"card 1: 10 frames", "2 copies", "Panel Yellow   width 1324  rows 2112  line offset    0  LZO",
                           "Panel HeatSeal width 1324  rows 2112  line offset    0  LZO", "cards in the stream: 2 (1 different)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("Magenta"), std::string::npos) << out;

  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::ReadSpoolJobData(u"V350 Card Printer", 1, bytes));
  const auto cards = cardstream::SplitCards(cardstream::ReadFrames(bytes));
  ASSERT_EQ(cards.Cards.size(), 2u);
  cardstream::PanelInfo yellow;
  ASSERT_TRUE(cardstream::ReadPanel(cards.Cards[0][2], yellow));
  ASSERT_EQ(yellow.Name, "Yellow");
  std::vector<uint8_t> plane;
  ASSERT_TRUE(cardstream::DecodePanel(yellow, plane));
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
  const std::pair<std::vector<std::string>, const char*> usage[] = {
      {{"--sides", "3"}, "--sides takes a number from 1 to 2, not \"3\""},
      {{"--copies", "100"}, "--copies takes a number from 1 to 99"},
      {{"--ribbon", "x"}, "--ribbon takes a number from 0 to 28"},
      {{"--speed", "1"}, "unknown option --speed"},
  };
  for (const auto& [options, message] : usage) {
    std::vector<std::string> args{kProgram};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"V350 Card Printer", "x.bmp"});
    EXPECT_EQ(testsupport::Run(args, &out, &err), 2) << message;
    EXPECT_NE(err.find(message), std::string::npos) << err;
  }
  std::filesystem::create_directory(root_.path() / "folder.bmp");
  std::FILE* junk = std::fopen((root_.path() / "junk.bmp").c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fputs("BM not a picture", junk);
  std::fclose(junk);
  // A picture the parser refuses is named with the parser's fault.
  vtest::BmpOptions cut;
  cut.CutEnd = 10;
  ASSERT_TRUE(vtest::WriteBmp(root_.path() / "cut.bmp", 8, 8, std::vector<uint32_t>(64, 0), cut));
  const std::pair<const char*, const char*> files[] = {
      {"none.bmp", "none.bmp: no such file"},
      {"folder.bmp", "folder.bmp: a folder"},
      {"junk.bmp", "junk.bmp: not a BMP file (too short)"},
      {"cut.bmp", "cut.bmp: the bitmap's pixel data is truncated"},
  };
  for (const auto& [name, message] : files) {
    EXPECT_EQ(testsupport::Run({kProgram, "V350 Card Printer", (root_.path() / name).string()}, &out, &err), 1);
    EXPECT_NE(err.find(message), std::string::npos) << err;
  }
  const auto picture = root_.path() / "p.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 2, 2, std::vector<uint32_t>(4, 0)));
  EXPECT_EQ(testsupport::Run({kProgram, "No Such Printer", picture.string()}, &out, &err), 1);
  EXPECT_NE(err.find("no printer queue"), std::string::npos) << err;
  // A spooler whose state cannot be used: the file and the system's reason.
  const auto lock = plat::RootFolder() / "spool" / "lock";
  std::filesystem::remove(lock);
  ASSERT_TRUE(std::filesystem::create_directory(lock));
  EXPECT_EQ(testsupport::Run({kProgram, "V350 Card Printer", picture.string()}, &out, &err), 1);
  EXPECT_NE(err.find("cannot open the printer queue \"V350 Card Printer\": " + lock.string() + ": Is a directory"),
            std::string::npos)
      << err;
  std::filesystem::remove(lock);
}

// The format library's temporary files cannot be made (here the temporary
// folder is missing): the page fails with the folder and the system's
// reason, and no job is left.
TEST_F(SampleCardTest, AMissingTemporaryFolderIsNamedWithTheReason) {
  const auto picture = root_.path() / "p.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 2, 2, std::vector<uint32_t>(4, 0)));
  const auto missing = root_.path() / "missing";
  ::setenv("TMPDIR", missing.c_str(), 1);
  std::string out, err;
  EXPECT_EQ(testsupport::Run({kProgram, "V350 Card Printer", picture.string()}, &out, &err), 1);
  EXPECT_EQ(err, "samplecard: page 1 failed (format library error 2): cannot make a folder in " + missing.string() +
                     ": No such file or directory\n");
  EXPECT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 0u);
}

// A read-only root: the spooler's file and the system's reason.
TEST_F(SampleCardTest, AReadOnlyRootIsNamedWithTheReason) {
  const auto picture = root_.path() / "p.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 2, 2, std::vector<uint32_t>(4, 0)));
  std::string out, err;
  testsupport::ReadOnlyTree readOnly(plat::RootFolder());
  if (!readOnly.ok()) GTEST_SKIP() << "the root cannot be made read-only here";
  EXPECT_EQ(testsupport::Run({kProgram, "V350 Card Printer", picture.string()}, &out, &err), 1);
  EXPECT_EQ(err, "samplecard: cannot open the printer queue \"V350 Card Printer\": " +
                     (plat::SpoolFolder() / "lock").string() + ": Permission denied (error 5)\n");
}

// SIGTERM while 99 uncompressed copies are written: the part written is not
// left queued as if it were the whole job.
TEST_F(SampleCardTest, SignalWhileTheJobIsWrittenDeletesIt) {
  std::vector<uint32_t> pixels(40 * 20, 0x3060C0);
  const auto picture = root_.path() / "small.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 40, 20, pixels));
  std::string err;
  EXPECT_EQ(toolstest::SignalOnceTheJobShows(
                {kProgram, "--copies", "99", "--compress", "0", "V350 Card Printer", picture.string()}, SIGTERM, &err),
            1)
      << err;
  EXPECT_NE(err.find("interrupted: the job was deleted"), std::string::npos) << err;
  EXPECT_EQ(vtest::QueuedJobs(u"V350 Card Printer"), 0u);
}

}  // namespace
