// The black settings and halftone dialogs end to end: the UI host opens the
// document sheet, the "Graphics" page's "Setting" button opens the dialog,
// a script types areas, levels and modes, and the queue's stored records
// are compared byte for byte with the record before, at fixed offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/monitorpipeserver.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

// Offsets in the stored settings: the public record, then the private one
// with the front side block at 24.
constexpr size_t kPublicSize = 220;
constexpr size_t kOrientation = 76, kPrintQuality = 90, kYResolution = 96;
constexpr size_t kUnit = kPublicSize + 20, kResolution = kPublicSize + 22110;
constexpr size_t kFront = kPublicSize + 24;
constexpr size_t kBlackMode = kFront + 0, kHalftoneMethod = kFront + 2, kKOnly = kFront + 566,
                 kCmyAndK = kFront + 568, kNoBlackAreaOn = kFront + 572, kNoBlackArea = kFront + 578,
                 kBlackArea = kFront + 602, kBlackLevel = kFront + 618;

void PutRect(std::vector<BYTE>& bytes, size_t offset, SHORT left, SHORT top, SHORT width, SHORT height) {
  const SHORT values[4] = {left, top, width, height};
  for (int i = 0; i < 4; ++i) Put(bytes, offset + 2 * size_t(i), values[i]);
}

class BlackDialogHostTest : public UiHostTest {
 protected:
  vtest::MonitorPipeServer monitor;
};

// Areas typed in each unit and orientation land in landscape card
// coordinates of the front block (left and width divided by r); nothing
// else of the record moves.
TEST_F(BlackDialogHostTest, AreasTypedInEachUnitAndOrientationAreStoredAtTheirOffsets) {
  struct Case {
    SHORT unit, orientation, resolution;
    const char* typed[4];
    SHORT stored[4];
  };
  const Case cases[] = {
      {2, 2, 600, {"10", "20", "300", "400"}, {10, 20, 300, 400}},
      {2, 1, 600, {"724", "100", "400", "300"}, {100, 200, 300, 400}},
      {0, 2, 600, {"0.5", ".25", "1", "1.9"}, {300, 150, 600, 1140}},
      {0, 1, 600, {"0.5", "1", "1", "2"}, {600, 424, 1200, 600}},
      {1, 2, 1200, {"10", "5", "50.8", "12.7"}, {236, 236, 1200, 600}},
      {1, 1, 600, {"10", "5", "25.4", "50.8"}, {118, 488, 1200, 600}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "unit " << c.unit << " orientation " << c.orientation);
    const std::u16string name = u"Black " + std::u16string(1, char16_t(u'A' + n++));
    std::vector<BYTE> expected = Prepare(name, [&](std::vector<BYTE>& s) {
      Put(s, kUnit, c.unit);
      Put(s, kOrientation, c.orientation);
      Put(s, kResolution, c.resolution);
      Put(s, kPrintQuality, c.resolution);
      Put(s, kYResolution, c.resolution);
    });
    const int edits[4] = {1069, 1070, 1071, 1072};
    std::string script = "page 1\nclick 1414\n";
    for (int i = 0; i < 4; ++i) script += "type " + std::to_string(edits[i]) + " " + c.typed[i] + "\n";
    script += "click 1\nok\n";
    const std::vector<BYTE> after = RunAndRead(name, script);
    PutRect(expected, kBlackArea, c.stored[0], c.stored[1], c.stored[2], c.stored[3]);
    EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
  }
}

// Levels, an excluded area switched on and the print method; then, in a
// second run, monochrome with a halftone method and a conversion area typed
// after the mode change (which shows the areas again).
TEST_F(BlackDialogHostTest, LevelsExcludedAreaAndMonochromeWithAHalftoneMethod) {
  std::vector<BYTE> expected = Prepare(u"Black", [](std::vector<BYTE>& s) {
    Put(s, kUnit, SHORT(2));
    Put(s, kOrientation, SHORT(2));
  });
  std::vector<BYTE> after = RunAndRead(u"Black",
                                       "page 1\n"
                                       "click 1414\n"
                                       "trackbar 1464 9\n"
                                       "type 1467 30\n"
                                       "type 1470 007\n"
                                       "click 1197\n"
                                       "type 1077 100\n"
                                       "type 1079 2000\n"
                                       "type 1080 50\n"
                                       "click 1469\n"
                                       "click 1\n"
                                       "ok\n");
  Put(expected, kBlackLevel, SHORT(7));
  Put(expected, kBlackLevel + 2, SHORT(25));
  Put(expected, kBlackLevel + 4, SHORT(9));
  Put(expected, kNoBlackAreaOn + 2, SHORT(1));
  PutRect(expected, kNoBlackArea + 8, 100, 0, 2000, 50);
  Put(expected, kKOnly, SHORT(0));
  Put(expected, kCmyAndK, SHORT(1));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});

  after = RunAndRead(u"Black",
                     "page 1\n"
                     "click 1414\n"
                     "click 1444\n"
                     "type 1069 12\n"
                     "type 1071 2100\n"
                     "click 1375\n"
                     "select 1442 2\n"
                     "click 1\n"
                     "click 1\n"
                     "ok\n");
  Put(expected, kBlackArea, SHORT(12));
  Put(expected, kBlackArea + 4, SHORT(2100));
  Put(expected, kBlackMode, SHORT(1));
  Put(expected, kHalftoneMethod, SHORT(2));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

// The range warning keeps the dialog open; its Cancel then stores nothing
// of it, and the sheet's OK stores the record unchanged.
TEST_F(BlackDialogHostTest, ARangeWarningThenCancelStoresNothing) {
  const std::vector<BYTE> before = Prepare(u"Black", [](std::vector<BYTE>& s) { Put(s, kUnit, SHORT(0)); });
  const std::vector<BYTE> after = RunAndRead(u"Black",
                                             "page 1\n"
                                             "click 1414\n"
                                             "type 1071 3.6\n"
                                             "click 1\n"
                                             "answer OK 警告\n"
                                             "type 1071 1\n"
                                             "click 2\n"
                                             "ok\n");
  EXPECT_EQ(Differences(after, before), std::vector<size_t>{});
}

}  // namespace
