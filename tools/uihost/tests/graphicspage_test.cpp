// The graphics pages and the gamma dialog end to end: scripts change the
// picture settings of both sides through the UI host and the queue's stored
// records are compared byte for byte with the record before, at the fields'
// fixed offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "companions/tavrolincl.h"
#include "platform/module.h"
#include "platform/text.h"
#include "testing/monitorpipeserver.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

// Offsets in the stored settings: the public record, then the private one
// with its two side blocks.
constexpr size_t kPublicSize = 220, kDuplexPublic = 94;
constexpr size_t kPrivate = kPublicSize, kDuplex = kPrivate + 16, kRibbon = kPrivate + 13120,
                 kUseBack = kPrivate + 13146;
constexpr size_t kFront = kPrivate + 24, kBack = kPrivate + 6572, kBlockSize = 6548;
// In a side block.
constexpr size_t kColorStyle = 4, kBrightness = 6, kContrast = 8, kChroma = 10, kSharpness = 12,
                 kUserPreset = 14 + 2 * 8, kUseBlackRibbon = 564, kUseWatermark = 1768, kTwiceTransfer = 6000,
                 kGammaMode = 6532, kGammaR = 6534, kGammaG = 6536, kGammaB = 6538, kGammaRGB = 6540;
// The layer records of a side block, slots H, I, S, F, and their fields.
constexpr size_t kLayers = 1772, kLayerSize = 1056;
constexpr size_t kLayerValue = 0, kLayerCoverage = 2, kLayerColor = 4, kLayerBitmap = 6, kLayerHalftone = 1048;
constexpr size_t Layer(size_t slot) { return kFront + kLayers + slot * kLayerSize; }

class GraphicsHostTest : public UiHostTest {
 protected:
  // A queue with the plug-in's settings, without the ribbon check, on a
  // ribbon with a special layer (YMCKH unless `ribbon`), two-sided unless
  // `oneSided`.
  std::vector<BYTE> Prepare(bool oneSided = false, SHORT ribbon = 5) {
    if (!added) {
      added = machine.AddPrinter(u"Card P");
      EXPECT_TRUE(added);
    }
    Seed(u"Card P", 13192, INT(0));
    std::vector<BYTE> stored = machine.StoredDevMode(u"Card P");
    Put(stored, kRibbon, ribbon);
    Put(stored, kDuplexPublic, SHORT(oneSided ? 1 : 2));
    Put(stored, kDuplex, SHORT(oneSided ? 0 : 1));
    Put(stored, kUseBack, SHORT(0));
    Store(u"Card P", stored);
    // The stored record as the sheet leaves it after OK alone.
    EXPECT_EQ(Run(u"Card P", "ok\n").exitCode, 0);
    return machine.StoredDevMode(u"Card P");
  }
  std::vector<BYTE> RunAndRead(const std::string& script) {
    UiHostResult r = Run(u"Card P", script);
    EXPECT_EQ(r.exitCode, 0) << r.message;
    return machine.StoredDevMode(u"Card P");
  }
  vtest::MonitorPipeServer monitor;
  bool added = false;
};

TEST_F(GraphicsHostTest, StyleBarsBlackWatermarkAndTwiceTransferOfBothSides) {
  std::vector<BYTE> expected = Prepare();
  Put(expected, kFront + kUseBlackRibbon, SHORT(1));
  Put(expected, kFront + kUseWatermark, DWORD(0));
  Store(u"Card P", expected);
  const std::vector<BYTE> after = RunAndRead(
      "page 1\nselect 1463 2\ntrackbar 1061 25\ntrackbar 1271 -35\ntrackbar 1314 45\ntrackbar 1318 6\n"
      "click 1067\nclick 1068\nselect 1521 1\n"
      "page 2\nselect 1463 2\ntrackbar 1061 -5\ntrackbar 1271 15\ntrackbar 1314 -100\ntrackbar 1318 10\n"
      "select 1521 2\nok\n");
  struct {
    size_t block;
    SHORT values[4];
  } sides[] = {{kFront, {25, -35, 45, 6}}, {kBack, {-5, 15, -100, 10}}};
  for (const auto& side : sides) {
    Put(expected, side.block + kColorStyle, SHORT(2));
    const size_t fields[4] = {kBrightness, kContrast, kChroma, kSharpness};
    for (int i = 0; i < 4; ++i) {
      Put(expected, side.block + fields[i], side.values[i]);
      Put(expected, side.block + kUserPreset + 2 * size_t(i), side.values[i]);
    }
  }
  Put(expected, kFront + kUseBlackRibbon, SHORT(0));
  Put(expected, kFront + kUseWatermark, DWORD(1));
  Put(expected, kFront + kTwiceTransfer, SHORT(1));
  Put(expected, kBack + kTwiceTransfer, SHORT(2));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(GraphicsHostTest, ThePageThatShowsTheBackEditsTheBackBlockWhenSwapped) {
  // Two-sided with the back image on the front: "Graphics" shows the back
  // block and "Graphics(Back)" the front one.
  std::vector<BYTE> expected = Prepare();
  Put(expected, kUseBack, SHORT(2));
  Put(expected, kFront + kColorStyle, SHORT(2));
  Put(expected, kBack + kColorStyle, SHORT(2));
  Store(u"Card P", expected);
  const std::vector<BYTE> after = RunAndRead("page 1\ntrackbar 1061 11\npage 2\ntrackbar 1061 -22\nok\n");
  Put(expected, kBack + kBrightness, SHORT(11));
  Put(expected, kBack + kUserPreset, SHORT(11));
  Put(expected, kFront + kBrightness, SHORT(-22));
  Put(expected, kFront + kUserPreset, SHORT(-22));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(GraphicsHostTest, ResetRestoresTheDefaultsOfTheShownBlockOnly) {
  const std::vector<BYTE> defaults = Prepare();
  std::vector<BYTE> changed = defaults;
  Put(changed, kFront + kColorStyle, SHORT(2));
  Put(changed, kFront + kBrightness, SHORT(33));
  Put(changed, kFront + kTwiceTransfer, SHORT(2));
  Put(changed, kFront + kGammaMode, SHORT(1));
  Put(changed, kBack + kBrightness, SHORT(44));
  Store(u"Card P", changed);
  const std::vector<BYTE> after = RunAndRead("page 1\nclick 106\nok\n");
  std::vector<BYTE> expected = changed;
  std::memcpy(expected.data() + kFront, defaults.data() + kFront, kBlockSize);
  // The default block prints the layers; a ribbon with a layer keeps that.
  Put(expected, kFront + kUseWatermark, DWORD(1));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(GraphicsHostTest, GammaOkStoresTheSidesGammaAndCancelNothing) {
  std::vector<BYTE> expected = Prepare(true);
  EXPECT_EQ(Differences(RunAndRead("page 1\nclick 1417\nselect 1608 2\ntrackbar 1615 40\nclick 2\nok\n"), expected),
            std::vector<size_t>{});
  const std::vector<BYTE> after = RunAndRead(
      "page 1\nclick 1417\nselect 1608 1\ntrackbar 1610 25\ntrackbar 1617 -25\ntrackbar 1616 100\nclick 1\nok\n");
  Put(expected, kFront + kGammaMode, SHORT(1));
  Put(expected, kFront + kGammaR, SHORT(25));
  Put(expected, kFront + kGammaG, SHORT(-25));
  Put(expected, kFront + kGammaB, SHORT(100));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
  const std::vector<BYTE> linked = RunAndRead("page 1\nclick 1417\nselect 1608 2\ntrackbar 1615 -70\nclick 1\nok\n");
  Put(expected, kFront + kGammaMode, SHORT(2));
  Put(expected, kFront + kGammaRGB, SHORT(-70));
  EXPECT_EQ(Differences(linked, expected), std::vector<size_t>{});
}

// The watermark sheet of "Graphics" on YMCKSI: its I and S pages edit the
// front block's slots 1 and 2. A halftone method alone is written too; with
// another change the whole layer is written.
TEST_F(GraphicsHostTest, WatermarkSheetOnYmcksiWritesTheIAndSLayers) {
  std::vector<BYTE> expected = Prepare(true, 28);
  Put(expected, Layer(2) + kLayerHalftone, INT(2));
  EXPECT_EQ(Differences(RunAndRead("page 1\nclick 1415\npage 1\nselect 1494 1\nok\nok\n"), expected),
            std::vector<size_t>{});
  const std::string mask = std::string(V350_SOURCE_DIR) + "/examples/ui/protect-mask.bmp";
  const std::vector<BYTE> after = RunAndRead(
      "page 1\nclick 1415\ntype 1012 77\nselect 1492 2\nselect 1493 0\nclick 1496\nchoose " + mask +
      "\npage 1\nselect 1494 2\ntype 1012 9\nok\nok\n");
  Put(expected, Layer(1) + kLayerValue, BYTE(77));
  Put(expected, Layer(1) + kLayerCoverage, SHORT(2));
  Put(expected, Layer(1) + kLayerColor, SHORT(0));
  const std::u16string path = plat::Utf8ToUtf16(mask);
  for (size_t i = 0; i <= path.size(); ++i) Put(expected, Layer(1) + kLayerBitmap + 2 * i, path.c_str()[i]);
  Put(expected, Layer(2) + kLayerValue, BYTE(9));
  Put(expected, Layer(2) + kLayerHalftone, INT(3));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

// The H page on YMCKH and the F page on YMCFK edit slots 0 and 3.
TEST_F(GraphicsHostTest, WatermarkSheetWritesTheHAndFLayers) {
  struct {
    SHORT ribbon;
    size_t slot;
  } cases[] = {{5, 0}, {6, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ribbon);
    std::vector<BYTE> expected = Prepare(true, c.ribbon);
    const std::vector<BYTE> after =
        RunAndRead("page 1\nclick 1415\ntype 1012 123\nselect 1492 0\nselect 1493 0\nok\nok\n");
    Put(expected, Layer(c.slot) + kLayerValue, BYTE(123));
    Put(expected, Layer(c.slot) + kLayerCoverage, SHORT(0));
    Put(expected, Layer(c.slot) + kLayerColor, SHORT(0));
    EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
  }
}

// The loaded plug-in previews through the colour library beside it, with
// the page's values; without one its own adjustment paints another after
// picture.
TEST_F(GraphicsHostTest, ThePreviewGoesThroughTheColourLibraryBesideThePlugIn) {
  Prepare(true);
  snapshots = (machine.Scratch() / "pictures").string();
  std::filesystem::create_directories(snapshots);
  auto run = [&](const std::string& picture) {
    const UiHostResult r = Run(u"Card P", "page 1\nselect 1463 2\ntrackbar 1061 40\ntrackbar 1314 -30\nsnapshot " +
                                              picture + "\ncancel\n");
    EXPECT_EQ(r.exitCode, 0) << r.message;
    std::ifstream in(snapshots + "/" + picture + ".png", std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::vector<char> without = run("without");

  const std::filesystem::path library = machine.DriverFolder() / plat::ModuleFileName("TavrolinCL.dll");
  std::filesystem::copy_file(std::filesystem::path(V350_TEST_DIR) / "libTavrolinCLRecorder.so", library);
  // Held here, its record outlives the plug-in's unload.
  HMODULE held = plat::LoadModule(library);
  ASSERT_NE(held, nullptr);
  auto recording = reinterpret_cast<decltype(&ColourAdjustmentRecording)>(
      plat::ModuleSymbol(held, "ColourAdjustmentRecording"));
  ASSERT_NE(recording, nullptr);
  const uint64_t calls = recording()->calls;
  const std::vector<char> with = run("with");
  EXPECT_GT(recording()->calls, calls);
  EXPECT_EQ(recording()->lastValues[0], 40);
  EXPECT_EQ(recording()->lastValues[2], -30);
  ASSERT_FALSE(without.empty());
  EXPECT_NE(with, without);
  plat::FreeModule(held);
}

}  // namespace
