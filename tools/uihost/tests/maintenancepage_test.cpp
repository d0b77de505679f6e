// The Maintenance page end to end: scripts change its settings through the
// UI host, the queue's stored records are compared byte for byte with the
// record before at the fields' fixed offsets, and the test print leaves its
// RAW job in the queue.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/spooler.h"
#include "platform/text.h"
#include "testing/monitorpipeserver.h"
#include "tools/uihost/tests/hostfixture.h"

namespace {

// Offsets in the stored settings: the public record, then the private one.
constexpr size_t kPublicSize = 220;
// Each private field's offset is counted from the start of the stored settings, past the 220-byte
// public record. So kIsSmEnable lands at byte 13420 and kColorManagement at 22868. The laminator's
// left, right and code values sit two bytes apart at 22324, 22326 and 22328, because each is
// stored as a SHORT.
constexpr size_t kIsSmEnable = kPublicSize + 13200, kIsMnlEjectCrd = kPublicSize + 13208,
                 kLaminatorL = kPublicSize + 22104, kLaminatorR = kPublicSize + 22106,
                 kLaminatorCode = kPublicSize + 22108, kCompressData = kPublicSize + 22112,
                 kIccProfilePath = kPublicSize + 22128, kColorManagement = kPublicSize + 22648;

// One queued job as the tests compare it. The id lets its spooled data be read back. The document
// name and datatype are copied out of the enumeration buffer so they outlive it.
struct QueuedJob {
  DWORD id;
  std::u16string document, datatype;
};
// Asks EnumJobsW twice, first with no buffer to learn the byte count and then with a buffer of
// that size. A queue that cannot be opened, or a failed second call, gives an empty list rather
// than an error. Callers that compare counts then see the fault as a size mismatch.
std::vector<QueuedJob> Jobs(const std::u16string& printer) {
  std::vector<QueuedJob> out;
  HANDLE h = nullptr;
  if (!OpenPrinterW(printer.c_str(), &h, nullptr)) return out;
  DWORD needed = 0, count = 0;
  // Asks for up to 100 jobs from job 0 at level 1 (JOB_INFO_1W). With no buffer, this call only
  // fills `needed`.
  EnumJobsW(h, 0, 100, 1, nullptr, 0, &needed, &count);
  // The uint64_t elements keep the buffer 8-byte aligned for the structures and the pointers
  // inside them. The +1 rounds up and keeps the buffer nonzero: needed 20 gives 3 elements, 24
  // bytes.
  std::vector<uint64_t> buffer(needed / 8 + 1);
  if (EnumJobsW(h, 0, 100, 1, reinterpret_cast<BYTE*>(buffer.data()), DWORD(buffer.size() * 8), &needed, &count)) {
    const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    // A null name or datatype becomes an empty string. Such a job then compares unequal to the
    // expected text instead of faulting in the conversion.
    for (DWORD i = 0; i < count; ++i)
      out.push_back({jobs[i].JobId, jobs[i].pDocument ? jobs[i].pDocument : u"",
                     jobs[i].pDatatype ? jobs[i].pDatatype : u""});
  }
  // Reached only when the queue opened, so there is always a handle to close here.
  ClosePrinter(h);
  return out;
}

// The recording server lives as long as the fixture, so the status monitor's pipe is served for
// the whole of every test here.
class MaintenancePageTest : public UiHostTest {
 protected:
  vtest::MonitorPipeServer monitor;
};

TEST_F(MaintenancePageTest, OtherSettingsAndABrowsedRgbProfileAreStoredAtTheirOffsets) {
  // The profile goes into scratch under a name with a space, so the path stored later must hold
  // that name whole.
  const std::string profile = (machine.Scratch() / "display rgb.icc").string();
  // lcms builds an sRGB profile in memory, and saving it gives the script's "choose" step a real
  // ICC file to pick.
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  ASSERT_TRUE(cmsSaveProfileToFile(p, profile.c_str()));
  cmsCloseProfile(p);
  // Prepare stores these settings for the queue and returns them. The three seeded values give a
  // known start, so every field the script changes shows up as a byte difference.
  std::vector<BYTE> expected = Prepare(u"Card M", [](std::vector<BYTE>& s) {
    Put(s, kIsSmEnable, INT(0));
    Put(s, kLaminatorCode, SHORT(3));
    Put(s, kColorManagement, INT(257));
  });
  // "page 4" turns to the Maintenance page, and the steps after it click, select and pick the
  // profile. The final "ok" stores the settings, which RunAndRead returns.
  const std::vector<BYTE> after = RunAndRead(u"Card M",
                                             "page 4\n"
                                             "click 1481\n"
                                             "select 1522 1\n"
                                             "select 1482 2\n"
                                             "click 1533\n"
                                             "choose " + profile + "\n"
                                             "select 1485 1\n"
                                             "select 1488 3\n"
                                             "ok\n");
  // The expected record is the seeded one with only the fields the script should change. Any other
  // byte that moved is reported.
  Put(expected, kIsSmEnable, INT(1));
  Put(expected, kCompressData, SHORT(1));
  Put(expected, kColorManagement, INT(260));
  // Only path.size() * 2 bytes are copied, so the bytes after the path are expected unchanged from
  // the seeded record.
  const std::u16string path = plat::Utf8ToUtf16(profile);
  std::memcpy(expected.data() + kIccProfilePath, path.data(), path.size() * 2);
  Put(expected, kLaminatorL, SHORT(1));
  Put(expected, kLaminatorR, SHORT(3));
  // No differing offsets may remain; any that do are listed by the failure.
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

// Seeded at 1, the manual-eject field must read 0 after a single click, on a queue switched to the
// driver name whose page shows that control.
TEST_F(MaintenancePageTest, ManualEjectIsStoredOnTheOneDriverThatShowsIt) {
  std::vector<BYTE> expected = Prepare(u"Card E", [](std::vector<BYTE>& s) { Put(s, kIsMnlEjectCrd, INT(1)); });
  plat::SpoolPrinter queue;
  ASSERT_TRUE(plat::ReadSpoolPrinter(u"Card E", queue));
  // The spooler's record for the queue is rewritten with another driver name before the sheet
  // opens, so the page is built for that driver.
  queue.driver = u"VARNEL XT-845";
  ASSERT_TRUE(plat::UpdateSpoolPrinter(queue));
  const std::vector<BYTE> after = RunAndRead(u"Card E", "page 4\nclick 1484\nok\n");
  Put(expected, kIsMnlEjectCrd, INT(0));
  EXPECT_EQ(Differences(after, expected), std::vector<size_t>{});
}

TEST_F(MaintenancePageTest, TheTestPrintLeavesARawJobWithTheCommandsBytes) {
  // Each case pairs a choice in the test-print dialog with the exact bytes its RAW job must hold.
  // The empty choice clicks nothing and expects an empty job.
  struct Case {
    const char* choice;
    std::vector<BYTE> bytes;
  } cases[] = {{"click 1522\n", {0x1C, 0x77, 0x54, 0x00, 0x08, 0x00, 0x00, 0x00, 0x54, 0x45, 0x53, 0x54, 0x50, 0x00,
                                 0x00, 0x00}},
               {"click 1523\n", {0x1D, 0x54, 0x04, 0x00}},
               {"", {}}};
  // Longer than dmDeviceName holds: the job goes to this queue, not a cut name.
  const std::u16string name = u"Card printer at the front desk of building seven";
  // The settings are seeded once, and every case checks that printing a test page leaves them as
  // they were.
  std::vector<BYTE> before = Prepare(name, [](std::vector<BYTE>&) {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Jobs from earlier cases stay in the queue, so the count is taken before each run to prove
    // exactly one job was added.
    const std::vector<QueuedJob> earlier = Jobs(name);
    // "mouse 1295 5 5" presses control 1295 at a point inside it. Then the case's choice is
    // clicked and "click 1" (IDOK) closes that dialog, before the sheet's "ok".
    const std::vector<BYTE> after = RunAndRead(name, std::string("page 4\nmouse 1295 5 5\n") + c.choice + "click 1\nok\n");
    EXPECT_EQ(Differences(after, before), std::vector<size_t>{});
    const std::vector<QueuedJob> jobs = Jobs(name);
    // This must be an assertion, because jobs.back() below needs a non-empty list.
    ASSERT_EQ(jobs.size(), earlier.size() + 1);
    EXPECT_EQ(jobs.back().document, u"Print Test");
    EXPECT_EQ(jobs.back().datatype, u"RAW");
    std::vector<BYTE> data;
    // The job's stored bytes are read back by its id and compared whole, so an extra or missing
    // byte fails.
    EXPECT_TRUE(plat::ReadSpoolJobData(name, jobs.back().id, data));
    EXPECT_EQ(data, c.bytes);
  }
  // Cancel sends nothing.
  const size_t count = Jobs(name).size();
  // "click 2" is IDCANCEL in the same dialog, after a choice was made, so no job may be added.
  RunAndRead(name, "page 4\nmouse 1295 5 5\nclick 1522\nclick 2\nok\n");
  EXPECT_EQ(Jobs(name).size(), count);
}

TEST_F(MaintenancePageTest, TheExampleScriptsPictureThePagesDialogsAndEachLaminatorCode) {
  // Pictures go to a fresh folder in scratch, and the checks below decode every path the runs
  // report.
  snapshots = (machine.Scratch() / "pictures").string();
  std::filesystem::create_directories(snapshots);
  // A local queue and a connection queue. The connection's script runs both sheets and takes fewer
  // pictures.
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::UiMachine::Queue shared;
  shared.connection = true;
  ASSERT_TRUE(machine.AddPrinter(u"Shared P", shared));
  struct {
    const char16_t* printer;
    const char* script;
    std::vector<SheetKind> sheets;
    size_t pictures;
  } cases[] = {{u"Card P", "maintenance.txt", {SheetKind::Document}, 6},
               {u"Shared P", "maintenance-connection.txt", {SheetKind::Document, SheetKind::Device}, 2}};
  std::vector<std::string> taken;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    UiHostResult r = Run(c.printer, ReadExample(c.script), c.sheets);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    EXPECT_EQ(r.snapshots.size(), c.pictures);
    // The clipped texts are joined into one string, so a failure prints them all at once.
    std::string cut;  // every text whole
    for (const std::string& line : r.cutTexts) cut += line + "\n";
    EXPECT_EQ(cut, "");
    taken.insert(taken.end(), r.snapshots.begin(), r.snapshots.end());
  }
  // Seeds each laminator code from 0 to 3 in turn, pictures the Maintenance page, then cancels, so
  // nothing is stored.
  for (SHORT code = 0; code <= 3; ++code) {
    // Code 2, for instance, gives the queue "Laminator 2".
    const std::u16string name = u"Laminator " + std::u16string(1, char16_t(u'0' + code));
    Prepare(name, [&](std::vector<BYTE>& s) { Put(s, kLaminatorCode, code); });
    UiHostResult r = Run(name, "page 4\nsnapshot maintenance-laminator-" + std::to_string(code) + "\ncancel\n");
    ASSERT_EQ(r.exitCode, 0) << r.message;
    // gtest evaluates the streamed message only on failure, so front() is called only when the
    // list is not empty.
    EXPECT_TRUE(r.cutTexts.empty()) << r.cutTexts.front();
    taken.insert(taken.end(), r.snapshots.begin(), r.snapshots.end());
  }
  // The count is 6 and 2 from the example scripts plus one picture per laminator code: 6 + 2 + 4 =
  // 12.
  EXPECT_EQ(taken.size(), 12u);
  for (const auto& path : taken) EXPECT_TRUE(DecodesAsPicture(path)) << path;
}

}  // namespace
