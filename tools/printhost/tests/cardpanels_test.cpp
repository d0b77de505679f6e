// A job's panels as pictures: file names, and a printed card's PNG files
// read back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "platform/tests/filesizelimit.h"
#include "platform/ui/raster.h"
#include "testing/bmpwriter.h"
#include "tools/printhost/cardpanels.h"
#include "tools/tests/usbmachine.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(CardPanels, FileNamesKeepOnlySafeCharacters) {
  cardstream::Panel panel;
  panel.Name = "Yellow";
  EXPECT_EQ(cardpanels::FileNameOf(panel), "card1-front-Yellow.png");
  panel.Card = 2;
  panel.Back = true;
  EXPECT_EQ(cardpanels::FileNameOf(panel), "card2-back-Yellow.png");
  // A name that would leave the folder is reduced to its safe characters.
  panel.Name = "../a b";
  EXPECT_EQ(cardpanels::FileNameOf(panel), "card2-back-ab.png");
}

// A panel's picture goes over a regular file or a new name only: a FIFO or
// a link in its place stays, and the error names it and what it is.
TEST(CardPanels, OnlyARegularFileOrANewNameIsWritten) {
  plat::TempFolderGuard folder("v350-panels-");
  ASSERT_TRUE(folder.ok());
  cardstream::Panel panel;
  panel.Name = "Yellow";
  panel.Width = 4;
  panel.Rows = 2;
  panel.Ink.assign(8, 0);
  const auto file = folder.path() / "card1-front-Yellow.png";
  struct {
    const char* what;
    std::function<void()> make;
    std::filesystem::file_type type;
    const char* reason;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, std::filesystem::file_type::fifo,
       "it is a FIFO (named pipe), not a regular file"},
      {"link", [&] { std::filesystem::create_symlink(folder.path() / "elsewhere.png", file); },
       std::filesystem::file_type::symlink,
       "it is a symbolic link (not followed): name the file itself, or remove the link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(file);
    c.make();
    std::string report, error;
    EXPECT_FALSE(cardpanels::WritePanelPictures({panel}, folder.path().string(), report, error));
    EXPECT_EQ(error, "cannot write " + file.string() + ": " + c.reason);
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), c.type);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "elsewhere.png"));
  std::filesystem::remove(file);
  std::string report, error;
  EXPECT_TRUE(cardpanels::WritePanelPictures({panel}, folder.path().string(), report, error)) << error;
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

// The panels are written all or none: a failure at a later panel (a name
// refused, a full disk) leaves the earlier names as they were and writes no
// panel of the job.
TEST(CardPanels, APanelThatCannotBeWrittenLeavesTheFolderAsItWas) {
  std::vector<cardstream::Panel> panels(3);
  const char* const names[] = {"Yellow", "Magenta", "Cyan"};
  uint32_t seed = 1;
  for (size_t i = 0; i < panels.size(); ++i) {
    panels[i].Name = names[i];
    // The second is large and noisy: its picture does not fit the limit below.
    panels[i].Width = i == 1 ? 256 : 4;
    panels[i].Rows = i == 1 ? 256 : 2;
    panels[i].Ink.resize(size_t(panels[i].Width) * size_t(panels[i].Rows));
    for (uint8_t& ink : panels[i].Ink) ink = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  }
  struct Case {
    const char* what;
    bool fifo;            // a FIFO takes the second panel's name
    rlim_t sizeLimit;     // else a full disk: files end at this size
    const char* reason;
  } cases[] = {
      {"a refused name", true, 0, "it is a FIFO (named pipe), not a regular file"},
      {"a full disk", false, 4096, "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::TempFolderGuard folder("v350-panels-");
    const auto first = folder.path() / "card1-front-Yellow.png", second = folder.path() / "card1-front-Magenta.png";
    { std::ofstream(first) << "the job before"; }
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(second.c_str(), 0600), 0);
    }
    std::string report, error;
    bool written = true;
    {
      testsupport::FileSizeLimit limit(c.sizeLimit ? c.sizeLimit : RLIM_INFINITY);
      written = cardpanels::WritePanelPictures(panels, folder.path().string(), report, error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "cannot write " + second.string() + ": " + c.reason);
    std::ifstream in(first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the job before");
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(folder.path())) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected =
        c.fifo ? std::vector<std::string>{"card1-front-Magenta.png", "card1-front-Yellow.png"}
               : std::vector<std::string>{"card1-front-Yellow.png"};
    EXPECT_EQ(left, expected);
  }
}

using ShowPanelsTest = toolstest::UsbMachineTest;

// Grey rows of a PNG file, or empty.
std::vector<uint8_t> ReadGrey(const std::filesystem::path& file, int* width, int* height) {
  std::ifstream in(file, std::ios::binary);
  const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP bitmap = plat::ui::DecodePng(png.data(), png.size());
  std::vector<uint8_t> rgb, grey;
  if (bitmap && plat::ui::ReadBitmapRgb(bitmap, width, height, &rgb))
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) grey.push_back(rgb[i]);
  if (bitmap) plat::ui::DeleteRasterObject(bitmap);
  return grey;
}

TEST_F(ShowPanelsTest, PrintedCardShowsInkWhereThePictureIs) {
  // A 40 x 60 picture, red in its top 20 rows: centred unscaled on the
  // 1324 x 2112 page, the red lies at x 642..681, y 1026..1045.
  std::vector<uint32_t> pixels(40 * 60, 0xFFFFFF);
  for (size_t i = 0; i < 40 * 20; ++i) pixels[i] = 0xFF0000;
  const auto picture = root_.path() / "red.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 40, 60, pixels));
  std::string out, err;
  ASSERT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/samplecard", "--ribbon", "4", "V350 Card Printer",
                              picture.string()},
                             &out, &err),
            0)
      << err;

  const auto folder = root_.path() / "panels";
  ASSERT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--show-job", "V350 Card Printer", "1",
                              "--panels", folder.string()},
                             &out, &err),
            0)
      << err;
  EXPECT_NE(out.find("card 1 front Yellow 1324x2112+0 -> "), std::string::npos) << out;

  // Red is yellow and magenta ink, no cyan.
  for (const char* name : {"card1-front-Yellow.png", "card1-front-Magenta.png", "card1-front-Cyan.png"}) {
    int width = 0, height = 0;
    const std::vector<uint8_t> grey = ReadGrey(folder / name, &width, &height);
    if (std::string(name).find("Cyan") != std::string::npos && grey.empty()) continue;  // an unused plane
    ASSERT_EQ(width, 1324) << name;
    ASSERT_EQ(height, 2112) << name;
    const bool inked = std::string(name).find("Cyan") == std::string::npos;
    size_t stray = 0, dark = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= 642 && x < 682 && y >= 1026 && y < 1046;
        const uint8_t g = grey[size_t(y) * size_t(width) + size_t(x)];
        if (!inside && g != 255) ++stray;
        if (inside && g < 128) ++dark;
      }
    EXPECT_EQ(stray, 0u) << name;
    EXPECT_EQ(dark, inked ? 40u * 20u : 0u) << name;
  }

  // A job that is not there, and the option without --show-job.
  EXPECT_EQ(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--show-job", "V350 Card Printer", "9",
                              "--panels", folder.string()},
                             &out, &err),
            2);
  EXPECT_NE(err.find("job 9"), std::string::npos) << err;
  EXPECT_NE(testsupport::Run({std::string(V350_TEST_BIN_DIR) + "/v350print", "--panels", folder.string(),
                              "V350 Card Printer", "x.txt"},
                             &out, &err),
            0);
}

// The program's failures say why: the file and the system's reason, the
// jobs a queue has, how a path with blanks is written, what was wrong with
// a command line.
TEST_F(ShowPanelsTest, TheProgramsFailuresSayWhy) {
  const auto picture = root_.path() / "red.bmp";
  ASSERT_TRUE(vtest::WriteBmp(picture, 40, 60, std::vector<uint32_t>(40 * 60, 0xFF0000)));
  std::string out, err;
  const std::string samplecard = std::string(V350_TEST_BIN_DIR) + "/samplecard";
  ASSERT_EQ(testsupport::Run({samplecard, "V350 Card Printer", picture.string()}, &out, &err), 0) << err;
  const auto description = root_.path() / "blanks.txt", panels = root_.path() / "panels";
  std::ofstream(description) << "set ProtectBitmapPath my chip.bmp\npage\n";
  const auto unknown = root_.path() / "unknown.txt";
  std::ofstream(unknown) << "set colour 1\npage\n";
  struct Case {
    std::vector<std::string> args;
    bool fullDisk;
    int code;
    std::string message;  // the first line of standard error
  };
  const Case cases[] = {
      {{"V350 Card Printer", "nosuch.txt"}, false, 1, "cannot read nosuch.txt: No such file or directory"},
      {{"V350 Card Printer", root_.path().string()},
       false,
       1,
       "cannot read " + root_.path().string() + ": Is a directory"},
      {{"--show-job", "V350 Card Printer", "99"}, false, 2, "no job 99 on 'V350 Card Printer' (its jobs: 1)"},
      {{"--show-job", "V350 Card Printer", "99", "--panels", panels.string()},
       false,
       2,
       "no job 99 on 'V350 Card Printer' (its jobs: 1)"},
      {{"--show-job", "No Queue", "1"}, false, 2, "job 1 of No Queue cannot be read: no such queue"},
      {{"--show-job", "V350 Card Printer", "1", "--panels", panels.string()},
       true,
       1,
       "cannot write " + (panels / "card1-front-Yellow.png").string() + ": File too large"},
      // A line's fault names the description.
      {{"V350 Card Printer", description.string()},
       false,
       1,
       description.string() +
           ": line 1: setting protectbitmappath takes one text; a text or path with blanks is quoted: \"my "
           "chip.bmp\""},
      {{"V350 Card Printer", unknown.string()}, false, 1, unknown.string() + ": line 1: unknown setting colour"},
      // A command line it cannot take says what was wrong with it.
      {{"--show-job", "V350 Card Printer"}, false, 1, "--show-job needs a PRINTER and a JOBID"},
      {{"--show-job", "V350 Card Printer", "x1"}, false, 1, "bad job id x1 (a number from 1 to 4294967295)"},
      {{"--show-job", "V350 Card Printer", "1", "2"}, false, 1, "unexpected 2 after --show-job PRINTER JOBID"},
      {{"--bogus", "V350 Card Printer", "x.txt"}, false, 1, "unknown option --bogus"},
      {{"V350 Card Printer"}, false, 1, "a DESCRIPTION file is needed"},
      {{"V350 Card Printer", "x.txt", "y.txt"}, false, 1, "unexpected y.txt after PRINTER DESCRIPTION"},
      {{"--panels", panels.string(), "V350 Card Printer", "x.txt"}, false, 1, "--panels goes with --show-job"},
      {{"V350 Card Printer", "x.txt", "--panels"}, false, 1, "--panels needs a folder (DIR)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), std::string(V350_TEST_BIN_DIR) + "/v350print");
    int code = 0;
    if (c.fullDisk) {
      testsupport::FileSizeLimit full(4096);  // room for the message, not for a panel's picture (about 12 KB)
      ASSERT_TRUE(full.ok());
      code = testsupport::Run(argv, &out, &err);
    } else {
      code = testsupport::Run(argv, &out, &err);
    }
    EXPECT_EQ(code, c.code) << err;
    EXPECT_EQ(err.substr(0, err.find('\n')), "v350print: " + c.message);
  }
}

}  // namespace
