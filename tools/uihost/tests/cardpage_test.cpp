// The Card & Ribbon page end to end: scripts change its settings through
// the UI host and the queue's stored records are compared byte for byte
// with the record before, at the fields' fixed offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/ui.h"
#include "testing/monitorpipeserver.h"
#include "testing/simprinter.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

// Offsets in the stored settings: the public record, then the private one.
constexpr size_t kPublicSize = 220;
constexpr size_t kOrientation = 76, kPaperSize = 78, kPaperLength = 80, kPaperWidth = 82, kCopies = 86,
                 kDuplexPublic = 94, kFormName = 102;
constexpr size_t kDuplex = kPublicSize + 16, kRotate = kPublicSize + 18, kUnit = kPublicSize + 20, kRibbon = kPublicSize + 13120,
                 kCardType = kPublicSize + 13136, kUseBack = kPublicSize + 13146,
                 kRibbonMode = kPublicSize + 13190, kAutoRbCheck = kPublicSize + 13192,
                 kLockOrientation = kPublicSize + 13236, kLockedOrientation = kPublicSize + 13240,
                 kSupportedRibbons = kPublicSize + 13224;

class CardPageTest : public UiHostTest {
 protected:
  vtest::MonitorPipeServer monitor;
};

TEST_F(CardPageTest, ThicknessSidesOrientationLockAndCopiesAreStoredAtTheirOffsets) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>& s) {
    Put(s, kOrientation, SHORT(2));
    Put(s, kDuplexPublic, SHORT(1));
    Put(s, kCopies, SHORT(1));
    Put(s, kRotate, SHORT(0));
    Put(s, kUseBack, SHORT(0));
  });
  const std::vector<BYTE> after = RunAndRead(u"Card P",
                                             "select 1042 1\n"
                                             "click 110\n"
                                             "click 107\n"
                                             "click 114\n"
                                             "click 1457\n"
                                             "updown 1011 2\n"
                                             "ok\n");
  Put(expected, kCardType, SHORT(1));
  Put(expected, kDuplexPublic, SHORT(2));
  Put(expected, kDuplex, SHORT(1));
  Put(expected, kOrientation, SHORT(1));
  Put(expected, kLockOrientation, INT(1));
  Put(expected, kLockedOrientation, SHORT(1));
  Put(expected, kUseBack, SHORT(2));
  Put(expected, kRotate, SHORT(1));  // turned on with the back image in portrait
  Put(expected, kCopies, SHORT(3));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

// A stored record with values out of range is merged before the sheet, so
// the validator's repair is what the page shows and OK stores.
TEST_F(CardPageTest, StoredValuesOutOfRangeAreRepairedBeforeTheSheet) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>& s) {
    Put(s, kUnit, SHORT(7));
    Put(s, kUseBack, SHORT(9));
    Put(s, kRotate, SHORT(9));
  });
  const std::vector<BYTE> after = RunAndRead(u"Card P", "ok\n");
  EXPECT_EQ(Get<SHORT>(after, kUnit), 0);
  EXPECT_EQ(Get<SHORT>(after, kUseBack), 0);
  EXPECT_EQ(Get<SHORT>(after, kRotate), 0);
  // Nothing else moves.
  EXPECT_EQ(Differences(after, expected), (std::vector<size_t>{kRotate, kUnit, kUseBack}));
}

TEST_F(CardPageTest, RibbonChoiceSetsOrClearsTheSplitPanels) {
  struct Case {
    int item;  // in the default list: YMCK, YMCKK, YMCK-Half, YMCKH, YMCFK, YMCKI, K-Only, ...
    SHORT ribbon;
    BYTE mode;
  } cases[] = {{1, 1, 1}, {6, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ribbon);
    const std::u16string name = u"Ribbon " + std::u16string(1, char16_t(u'A' + c.item));
    std::vector<BYTE> before = Prepare(name, [](std::vector<BYTE>&) {});
    std::vector<BYTE> after = RunAndRead(name, "select 1043 " + std::to_string(c.item) + "\nok\n");
    EXPECT_EQ(Get<SHORT>(after, kRibbon), c.ribbon);
    EXPECT_EQ(Get<BYTE>(after, kRibbonMode), c.mode);
    EXPECT_EQ(Get<INT>(after, kAutoRbCheck), 0);
    EXPECT_EQ(Get<SHORT>(after, kCardType), Get<SHORT>(before, kCardType));
  }
}

TEST_F(CardPageTest, ResetRestoresTheDefaultsButKeepsTheCard) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>& s) {
    Put(s, kCardType, SHORT(1));
    Put(s, kUseBack, SHORT(1));
    Put(s, kCopies, SHORT(7));
    Put(s, kLockOrientation, INT(1));
  });
  // Reset turns the ribbon check on again; the page then asks the printer,
  // which is not there.
  const std::vector<BYTE> after = RunAndRead(u"Card P", "click 106\nanswer OK no printer online\nok\n");
  Put(expected, kCardType, SHORT(0));
  Put(expected, kUseBack, SHORT(0));
  Put(expected, kCopies, SHORT(1));
  Put(expected, kLockOrientation, INT(0));
  Put(expected, kAutoRbCheck, INT(1));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
  EXPECT_EQ(std::memcmp(after.data() + kFormName, expected.data() + kFormName, 64), 0);
  EXPECT_EQ(Get<SHORT>(after, kPaperSize), Get<SHORT>(expected, kPaperSize));
}

// Reset after split panels (YMCKK, two-sided: the back in black only) ends
// the split, so both sides print in colour again, as without the split.
TEST_F(CardPageTest, ResetAfterSplitPanelsPrintsBothSidesInColourAgain) {
  const std::vector<BYTE> unsplit = Prepare(u"Card P", [](std::vector<BYTE>& s) { Put(s, kDuplexPublic, SHORT(2)); });
  const std::vector<BYTE> split = RunAndRead(u"Card P", "select 1043 1\nok\n");
  ASSERT_EQ(Get<BYTE>(split, kRibbonMode), 1);
  const std::vector<BYTE> after = RunAndRead(u"Card P", "click 106\nanswer OK no printer online\nclick 110\nok\n");
  EXPECT_EQ(Get<SHORT>(after, kRibbon), 0);
  EXPECT_EQ(Get<BYTE>(after, kRibbonMode), 0);
  EXPECT_EQ(Get<SHORT>(after, kDuplexPublic), 2);
  // The panel fields of each side block: black mode, the black ribbon and
  // print method switches, the colour and black panel switches.
  const std::pair<size_t, size_t> panelFields[] = {{0, 2}, {564, 8}, {1760, 4}, {6544, 4}};
  for (size_t block : {kPublicSize + 24, kPublicSize + 6572})
    for (auto [offset, size] : panelFields)
      EXPECT_EQ(std::memcmp(after.data() + block + offset, unsplit.data() + block + offset, size), 0)
          << "side block at " << block << ", field at " << offset;
}

TEST_F(CardPageTest, TheRibbonCheckAsksThePrinterByTheFullQueueNameAndAdoptsItsRibbon) {
  sim::SimPrinter printer;
  ASSERT_TRUE(printer.Start());
  {
    const int fd = plat::CreateExclusiveFile(plat::SystemFolder() / "PrinterLink.ini");
    ASSERT_GE(fd, 0);
    const std::string text = "[PrinterLink]\nUdpPort=" + std::to_string(printer.UdpPort()) +
                             "\nUdpReceiveMs=2000\nPingCount=0\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
  }
  // Longer than dmDeviceName holds: a query by that field finds no queue.
  const std::u16string name = u"A card printer on the network with a long name";
  const std::u16string portName = u"IP_127.0.0.1";
  plat::SpoolPort port = plat::TcpPort(portName, u"127.0.0.1");
  port.config = plat::MakeTcpPortConfig(portName, u"127.0.0.1", printer.TcpPort());
  ASSERT_TRUE(plat::AddSpoolPort(port));
  plat::SpoolPrinter queue;
  queue.name = name;
  queue.port = portName;
  queue.driver = u"V350 Card Printer";
  ASSERT_TRUE(plat::AddSpoolPrinter(queue));
  ASSERT_EQ(Run(name, "ok\n").exitCode, 0);

  sim::Bytes block = sim::DefaultStatusBlock();
  block[10] = 6;  // YMCFK
  printer.SetStatusBlock(block);
  std::vector<BYTE> stored = machine.StoredDevMode(name);
  Put(stored, kRibbon, SHORT(0));
  Put(stored, kAutoRbCheck, INT(1));
  Store(name, stored);
  const std::vector<BYTE> after = RunAndRead(name, "answer OK synchronized successful\nok\n");
  EXPECT_EQ(Get<SHORT>(after, kRibbon), 6);
  EXPECT_EQ(Get<INT>(after, kAutoRbCheck), 1);
}

TEST_F(CardPageTest, RibbonCodesBeyondTheNameTableHaveNoItem) {
  // Every bit of the supported mask set and a stored code without a name:
  // the list holds the 29 named codes and the page still opens and stores.
  Prepare(u"Card P", [](std::vector<BYTE>& s) {
    Put(s, kRibbon, SHORT(200));
    Put(s, kSupportedRibbons, ~uint64_t(0));
  });
  std::vector<BYTE> after = RunAndRead(u"Card P", "select 1043 28\nok\n");
  EXPECT_EQ(Get<SHORT>(after, kRibbon), 28);
  EXPECT_EQ(Run(u"Card P", "select 1043 29\nok\n").exitCode, 3);
}

// The spooler's form of that name, or a zero size.
SIZEL FormSize(const std::u16string& printer, const char16_t* form) {
  HANDLE h = nullptr;
  SIZEL size{0, 0};
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return size;
  std::vector<BYTE> block(512);
  DWORD needed = 0;
  if (GetFormW(h, form, 1, block.data(), DWORD(block.size()), &needed))
    size = reinterpret_cast<const FORM_INFO_1W*>(block.data())->Size;
  ClosePrinter(h);
  return size;
}

TEST_F(CardPageTest, CreateAndEditWithoutTypingKeepTheSizeExactly) {
  // In inches the card's 56000 shows as 2.205, which would read back as 56007.
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>& s) { Put(s, kUnit, SHORT(0)); });
  std::vector<BYTE> after = RunAndRead(u"Card P", "click 1504\ntype 1510 Card A\nclick 1\nok\n");
  const SIZEL created = FormSize(u"Card P", u"Card A");
  EXPECT_EQ(created.cx, 56000);
  EXPECT_EQ(created.cy, 89400);
  const std::u16string form(reinterpret_cast<const char16_t*>(after.data() + kFormName));
  EXPECT_EQ(form.substr(0, 6), u"Card A");
  EXPECT_EQ(Get<SHORT>(after, kPaperWidth), 560);
  EXPECT_EQ(Get<SHORT>(after, kPaperLength), 894);
  EXPECT_NE(Get<SHORT>(after, kPaperSize), Get<SHORT>(expected, kPaperSize));

  after = RunAndRead(u"Card P", "click 1506\nclick 1\nok\n");
  const SIZEL edited = FormSize(u"Card P", u"Card A");
  EXPECT_EQ(edited.cx, 56000);
  EXPECT_EQ(edited.cy, 89400);
}

TEST_F(CardPageTest, TypedSizesAreCappedAndStoredInThousandths) {
  Prepare(u"Card P", [](std::vector<BYTE>& s) { Put(s, kUnit, SHORT(1)); });  // mm
  const std::vector<BYTE> after =
      RunAndRead(u"Card P", "click 1504\ntype 1510 Wide\ntype 1513 70\ntype 1515 86.5\ntype 1519 54.25\nclick 1\nok\n");
  const SIZEL size = FormSize(u"Card P", u"Wide");
  EXPECT_EQ(size.cx, 60000);  // capped at the largest width
  EXPECT_EQ(size.cy, 86500);
  EXPECT_EQ(Get<SHORT>(after, kPaperWidth), 600);
  EXPECT_EQ(Get<SHORT>(after, kPaperLength), 865);
}

TEST_F(CardPageTest, WithoutTheRightToAdministerCreateFailsAndNothingIsAdded) {
  Prepare(u"Card P", [](std::vector<BYTE>&) {});
  noPermission = true;
  UiHostResult r = Run(u"Card P", "click 1504\ntype 1510 Card B\nclick 1\nanswer OK [Create]fail\nclick 2\ncancel\n");
  EXPECT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(FormSize(u"Card P", u"Card B").cx, 0);
}

TEST_F(CardPageTest, UnitDialogStoresTheUnitOnlyAtOk) {
  std::vector<BYTE> expected = Prepare(u"Card P", [](std::vector<BYTE>& s) { Put(s, kUnit, SHORT(2)); });
  // OK without a change keeps pixels; Cancel after a choice stores nothing.
  EXPECT_EQ(Differences(RunAndRead(u"Card P", "click 105\nclick 1\nok\n"), expected), std::vector<size_t>{});
  EXPECT_EQ(Differences(RunAndRead(u"Card P", "click 105\nclick 1142\nclick 2\nok\n"), expected),
            std::vector<size_t>{});
  Put(expected, kUnit, SHORT(1));
  EXPECT_EQ(Differences(RunAndRead(u"Card P", "click 105\nclick 1142\nclick 1\nok\n"), expected),
            std::vector<size_t>{});
}

TEST_F(CardPageTest, CopiesAreStoredWhenTheEditIsLeftWithAValueInRange) {
  struct Case {
    const char* typed;
    SHORT stored;
  } cases[] = {{"7", 7}, {"007", 7}, {"250", 250}, {"0", 2}, {"251", 2}, {"", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<BYTE> expected = Prepare(u"Copies " + plat::Utf8ToUtf16(c.typed),
                                         [](std::vector<BYTE>& s) { Put(s, kCopies, SHORT(2)); });
    // Leaving for another control, then OK (which takes the focus too).
    const std::vector<BYTE> after =
        RunAndRead(u"Copies " + plat::Utf8ToUtf16(c.typed), std::string("type 1010 ") + c.typed + "\nclick 1041\nok\n");
    Put(expected, kCopies, c.stored);
    EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
  }
}

TEST_F(CardPageTest, DeleteRemovesTheCardAndFallsBackToTheDefaultForm) {
  const std::vector<BYTE> before = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  std::vector<BYTE> after = RunAndRead(u"Card P", "click 1504\ntype 1510 Card A\ntype 1513 55\nclick 1\nok\n");
  ASSERT_EQ(FormSize(u"Card P", u"Card A").cx, 55000);
  ASSERT_NE(Differences(after, before), std::vector<size_t>{});
  // Without the right to administer the printer the form stays.
  noPermission = true;
  EXPECT_EQ(Run(u"Card P", "click 1505\ncancel\n").exitCode, 0);
  EXPECT_EQ(FormSize(u"Card P", u"Card A").cx, 55000);
  noPermission = false;
  after = RunAndRead(u"Card P", "click 1505\nok\n");
  EXPECT_EQ(FormSize(u"Card P", u"Card A").cx, 0);
  EXPECT_EQ(Differences(after, before), std::vector<size_t>{});
}

// "Driver Version" on the Card page opens the version dialog of the queue:
// its whole name, and the queue's driver version. It changes nothing.
TEST_F(CardPageTest, DriverVersionOpensTheVersionDialogOfTheWholeQueueName) {
  const std::u16string name = u"A card printer with a queue name of 44 chars";
  const std::vector<BYTE> before = Prepare(name, [](std::vector<BYTE>&) {});
  std::u16string title, version;
  const int observer = plat::ui::AddObserver([&](HWND hwnd, const char* what) {
    if (std::string_view(what) != "text") return;
    WCHAR text[300] = {};
    GetWindowTextW(hwnd, text, 300);
    if (GetDlgCtrlID(hwnd) == 1266) version = text;
    else if (std::u16string_view(text).ends_with(u" Driver Version")) title = text;
  });
  const std::vector<BYTE> after = RunAndRead(name, "click 104\nclick 1\nok\n");
  plat::ui::RemoveObserver(observer);
  EXPECT_EQ(title, name + u" Driver Version");
  EXPECT_EQ(version, u"Version: 2.120.0.0\n");
  EXPECT_EQ(Differences(after, before), std::vector<size_t>{});
}

}  // namespace
