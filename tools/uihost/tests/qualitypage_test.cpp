// The host's own "Advanced" page of the document sheet: the queue's
// resolutions offered as the print quality, stored in dmPrintQuality and
// dmYResolution, and the script line that picks one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "testing/monitorpipeserver.h"
#include "tools/uihost/qualitypage.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

constexpr size_t kFields = 72, kPrintQuality = 90, kYResolution = 96;
constexpr size_t kPublicSize = 220, kResolution = kPublicSize + 22110;

class QualityPageTest : public UiHostTest {
 protected:
  // A queue offering `resolutions`, its settings the plug-in's.
  std::vector<BYTE> Queue(const std::u16string& name, std::vector<std::pair<LONG, LONG>> resolutions) {
    std::vector<BYTE> stored = Prepare(name, [](std::vector<BYTE>&) {});
    plat::SpoolPrinter p;
    EXPECT_TRUE(plat::ReadSpoolPrinter(name, p));
    p.resolutions = std::move(resolutions);
    EXPECT_TRUE(plat::UpdateSpoolPrinter(p));
    return stored;
  }
  vtest::MonitorPipeServer monitor;
};

// 1200 dpi chosen on the page is stored; the sheet shows the stored choice
// the next time, and a choice back to 600 stores that.
TEST_F(QualityPageTest, TheQueuesResolutionsAreOfferedAndTheChoiceIsStored) {
  std::vector<BYTE> expected = Queue(u"Card", {{600, 600}, {1200, 1200}});
  ASSERT_EQ(Get<SHORT>(expected, kYResolution), 600);
  ASSERT_EQ(Get<SHORT>(expected, kPrintQuality), 600);
  snapshots = (machine.Scratch() / "pictures").string();
  std::filesystem::create_directories(snapshots);
  const UiHostResult r = Run(u"Card", "resolution 1200 1200\nsnapshot advanced\nok\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_TRUE(DecodesAsPicture(snapshots + "/advanced.png"));
  EXPECT_EQ(r.cutTexts, std::vector<std::string>{});
  const std::vector<BYTE> after = machine.StoredDevMode(u"Card");
  Put(expected, kPrintQuality, SHORT(1200));
  Put(expected, kYResolution, SHORT(1200));
  Put(expected, kFields, Get<DWORD>(expected, kFields) | DM_PRINTQUALITY | DM_YRESOLUTION);
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});

  // Opened again, the page shows the stored choice: picking it changes
  // nothing (no apply needed), and the merge has taken the private record's
  // resolution along.
  const std::vector<BYTE> again = RunAndRead(u"Card", "resolution 1200 1200\nok\n");
  EXPECT_EQ(Get<SHORT>(again, kResolution), 1200);
  EXPECT_EQ(Get<SHORT>(again, kYResolution), 1200);
  const std::vector<BYTE> back = RunAndRead(u"Card", "resolution 600 600\nok\n");
  EXPECT_EQ(Get<SHORT>(back, kPrintQuality), 600);
  EXPECT_EQ(Get<SHORT>(back, kYResolution), 600);
}

// A resolution the queue does not offer fails the script, naming what it
// offers; a cancelled sheet stores nothing; the device sheet has no page.
TEST_F(QualityPageTest, OnlyOfferedResolutionsAreChosenAndOnlyByAnAppliedSheet) {
  const std::vector<BYTE> before = Queue(u"Card", {{600, 600}});
  UiHostResult r = Run(u"Card", "resolution 1200 1200\nok\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.message.find("line 1: resolution 1200 1200: the queue offers no 1200 x 1200 dots per inch (it offers "
                           "600 x 600 dots per inch)"),
            std::string::npos)
      << r.message;
  EXPECT_EQ(machine.StoredDevMode(u"Card"), before);

  Queue(u"Card 2", {{600, 600}, {1200, 1200}});
  const std::vector<BYTE> kept = machine.StoredDevMode(u"Card 2");
  EXPECT_EQ(RunAndRead(u"Card 2", "resolution 1200 1200\ncancel\n"), kept);

  r = Run(u"Card 2", "resolution 1200 1200\nok\n", {SheetKind::Device});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.message.find("the sheet has no print-quality page"), std::string::npos) << r.message;
}

}  // namespace
