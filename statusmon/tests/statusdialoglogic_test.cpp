/*
 * Tests StatusDialogLogic and its helpers: job-state words from spooler status bits, RenderStatus
 * text and background with and without the status-text file, merging spooler job lists into rows,
 * and the queued path. That path goes ItemFromRecord, RecordFromItem, MergeJobStatus, then
 * ApplyItem. RootTest points the root environment variable at a temporary folder and forces UTC so
 * submitted times format the same everywhere.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "statusmon/statusdialoglogic.h"

using namespace statusmon;

namespace {
_PRINT_STAUTS Record(DWORD job, DWORD err, DWORD wrn, INT kind = 1) {
  _PRINT_STAUTS r;
  std::memset(&r, 0, sizeof r);
  plat::CopyBounded(r.szPrinterName, u"P");
  r.dwJobID = job;
  r.dwErrCode = err;
  r.dwWrnCode = wrn;
  r.nKind = kind;
  return r;
}

// submitted follows the SYSTEMTIME field order, so the third value is the weekday and the shown
// day comes from the fourth.
SpoolJob Job(DWORD id, DWORD status, std::u16string doc = u"card.bmp", DWORD pages = 1) {
  SpoolJob j;
  j.id = id;
  j.status = status;
  j.document = std::move(doc);
  j.user = u"alice";
  j.submitted = {2026, 12, 2, 1, 14, 9, 5, 0};
  j.pagesPrinted = pages;
  return j;
}

class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override { unsetenv("V350_ROOT"); }
  // Writes the given lines as the [English] section of the status-text file in the system folder.
  void WriteTexts(const char* body) {
    plat::EnsureMachineFolders();
    std::ofstream(plat::SystemFolder() / "TavrolinStatusStr.ini") << "[English]\n" << body;
  }
  plat::TempFolderGuard root_{"v350-dlg-"};
};
}  // namespace

// The cases show how bits combine: 0x04 with 0x10 shows "Deleting job...", and 0x01 with 0x100
// shows "Print pause". Both 0x40 alone and the unknown 0x8000 give an empty text.
TEST(StatusDialogLogic, JobStatusTexts) {
  auto catalog = BuildMonitorTextCatalog();
  struct Case {
    DWORD bits;
    const char16_t* text;
  } cases[] = {{0, u"Waiting..."},       {0x10 | 0x80, u"Print over"}, {0x02 | 0x40, u"Card out"},
               {0x40, u""},              {0x02, u"Error"},             {0x10, u"Printing..."},
               {0x20, u"Outline"},       {0x04 | 0x10, u"Deleting job..."}, {0x100, u"Job deleted"},
               {0x01 | 0x100, u"Print pause"}, {0x8000, u""}};
  for (const auto& c : cases) EXPECT_EQ(JobStatusText(c.bits, catalog), c.text) << c.bits;
}

// With the file, known codes get their text. Without it, errors and warnings fall back to "Erro
// code"/"Warn code" plus the hex code, and the main status line is left bare. 0x450001 has no
// entry, so it renders the same both ways. The opening warning with the nothing-to-show code
// leaves the text unset and the background unchanged.
TEST_F(RootTest, RenderingTableWithAndWithoutTexts) {
  using B = StatusBackground;
  struct Case {
    DWORD err, wrn, msg;
    INT kind;
    B background;
    const char16_t* withFile;  // nullptr: unchanged
    const char16_t* withoutFile;
  } cases[] = {
      {0x45000101, kNoWarningCode, 0, 1, B::Blink, u"Error Status:\r\n\tCards out", u"Error Status:\r\n\tErro code : 0x45000101"},
      {0x450001, kNoWarningCode, 0, 1, B::Blink, u"Error Status:\r\n\tErro code : 0x450001", u"Error Status:\r\n\tErro code : 0x450001"},
      {kNoErrorCode, 0x57000101, 0, 1, B::Warning, u"Warning Status:\r\n\tLow", u"Warning Status:\r\n\tWarn code : 0x57000101"},
      {kNoErrorCode, kModuleStatusCode, 0, 5, B::Module, u"Nexo-Tag Status:\r\n\tNexo-Tag Status Code : 0x0012 -- box", u"Nexo-Tag Status:\r\n\tNexo-Tag Status Code : 0x0012 -- box"},
      {kNoErrorCode, kNoWarningCode, kNothingToShowCode, 1, B::Restore, u"", u""},
      {kNoErrorCode, kOpenDialogWarningCode, kNothingToShowCode, 1, B::Unchanged, nullptr, nullptr},
      {kNoErrorCode, kNoWarningCode, 0, 1, B::Restore, u"Main Status:\r\n\tReady", u"Main Status:\r\n"},
  };
  // The cases run first with the file written, then with it removed.
  for (int withFile = 1; withFile >= 0; --withFile) {
    if (withFile) {
      WriteTexts("45000101=Cards out\n57000101=Low\n45000000=Ready\n");
    } else {
      std::filesystem::remove(plat::SystemFolder() / "TavrolinStatusStr.ini");
    }
    for (const auto& c : cases) {
      auto r = RenderStatus(c.err, c.wrn, c.msg, c.kind, 0x12, u"box");
      EXPECT_EQ(r.background, c.background) << std::hex << c.err << " " << c.wrn;
      const char16_t* want = withFile ? c.withFile : c.withoutFile;
      ASSERT_EQ(r.text.has_value(), want != nullptr);
      if (want) {
        EXPECT_EQ(*r.text, want) << std::hex << c.err << " " << c.wrn << " file " << withFile;
      }
    }
  }
  // A zero box code prints as "0000", without the "0x" that 0x12 gets as "0x0012".
  EXPECT_EQ(*RenderStatus(kNoErrorCode, kModuleStatusCode, 0, 5, 0, u"x").text,
            u"Nexo-Tag Status:\r\n\tNexo-Tag Status Code : 0000 -- x");
}

// The current job 7 takes its error from the record and its page count from logic.page, and the
// merge clears pause. A 130-character document name is blanked. An unreadable spooler returns 0
// and keeps the rows, while an empty job list returns 1 and empties them.
TEST_F(RootTest, MergeWithSpoolerJobs) {
  StatusDialogLogic logic(Record(7, kNoErrorCode, kNoWarningCode, 0));
  logic.page = 3;
  auto rec = Record(7, 0x45000101, kNoWarningCode);
  bool pause = true;
  std::u16string longName(130, u'd');
  std::vector<SpoolJob> jobs = {Job(7, 0x10), Job(9, 0, longName, 2)};
  EXPECT_EQ(logic.MergeJobStatus(&rec, [&] { return std::optional(jobs); }, &pause), 1);
  EXPECT_FALSE(pause);
  auto rows = logic.Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].jobId, 7u);
  EXPECT_EQ(rows[0].status, u"Error");  // the current job shows its error
  EXPECT_EQ(rows[0].pages, u"3");       // and the current page
  EXPECT_EQ(rows[0].submitted, u"2026/12/01 14:09:05");
  EXPECT_EQ(rows[0].owner, u"alice");
  EXPECT_EQ(rows[1].status, u"Waiting...");
  EXPECT_EQ(rows[1].document, u"");  // 130 characters are not shown
  EXPECT_EQ(rows[1].pages, u"2");

  EXPECT_EQ(logic.MergeJobStatus(nullptr, [] { return std::optional<std::vector<SpoolJob>>(); }, nullptr), 0);  // spooler unreadable
  EXPECT_EQ(logic.Rows().size(), 2u);
  EXPECT_EQ(logic.MergeJobStatus(nullptr, [] { return std::optional(std::vector<SpoolJob>{}); }, nullptr), 1);
  EXPECT_TRUE(logic.Empty());
}

// The opening warning on the current job becomes kJobWarningErrorCode and an "Error" row.
TEST_F(RootTest, MergeRules) {
  StatusDialogLogic logic(Record(1, kNoErrorCode, kNoWarningCode, 0));
  auto rec = Record(1, kNoErrorCode, kOpenDialogWarningCode);
  logic.MergeJobStatus(&rec, [] { return std::optional(std::vector<SpoolJob>{Job(1, 0x10)}); }, nullptr);
  EXPECT_EQ(logic.FindJob(1)->dwErrCode, kJobWarningErrorCode);
  EXPECT_EQ(logic.Rows()[0].status, u"Error");

  // An unreachable-printer code skips the spooler read, sets pause and marks the job "Error".
  auto lost = Record(2, kPrinterUnreachableCode, kNoWarningCode);
  bool pause = false;
  bool read = false;
  EXPECT_EQ(logic.MergeJobStatus(&lost, [&] { read = true; return std::optional<std::vector<SpoolJob>>(); }, &pause), 1);
  EXPECT_FALSE(read);  // the spooler is not read
  EXPECT_TRUE(pause);
  EXPECT_EQ(plat::ViewOf(logic.FindJob(2)->szJobStatus), u"Error");
}

// Each step turns a record into an item and back, merges it with a spooler list holding job 5,
// then applies the item. Ending the job (kind 3) empties the list and sets the nothing-to-show
// message code. An unknown job 99 is not found, and an empty list needs rebuilding for job 5.
TEST_F(RootTest, QueuedUpdates) {
  StatusDialogLogic logic(Record(5, kNoErrorCode, kNoWarningCode, 0));
  auto apply = [&](const _PRINT_STAUTS& r, bool show) {
    auto item = logic.ItemFromRecord(r, 0);
    item.bShow = show;
    auto rec = logic.RecordFromItem(item);
    logic.MergeJobStatus(&rec, [] { return std::optional(std::vector<SpoolJob>{Job(5, 0x10)}); }, nullptr);
    return logic.ApplyItem(item);
  };
  auto fx = apply(Record(5, kNoErrorCode, kNoWarningCode, 0), false);
  EXPECT_TRUE(fx.jobFound);
  EXPECT_FALSE(fx.statusChanged);
  fx = apply(Record(5, 0x45000101, kNoWarningCode), false);
  EXPECT_TRUE(fx.statusChanged);
  EXPECT_EQ(logic.errorCode, 0x45000101u);
  EXPECT_EQ(logic.noError, 0);
  fx = apply(Record(5, 0x45000101, kNoWarningCode), true);  // same codes, shown: nothing more
  EXPECT_FALSE(fx.statusChanged);
  fx = apply(Record(5, kNoErrorCode, kNoWarningCode), false);  // back to none: close in 2 s
  EXPECT_TRUE(fx.statusChanged);
  EXPECT_TRUE(fx.startCloseTimer);
  fx = apply(Record(5, kNoErrorCode, kNoWarningCode, 5), false);
  EXPECT_EQ(logic.warningCode, kModuleStatusCode);
  fx = apply(Record(5, kNoErrorCode, kNoWarningCode, 3), false);
  EXPECT_TRUE(logic.Empty());
  EXPECT_EQ(logic.messageCode, kNothingToShowCode);
  EXPECT_FALSE(logic.ApplyItem(logic.ItemFromRecord(Record(99, 0, 0), 0)).jobFound);
  EXPECT_TRUE(logic.ListNeedsRebuild({5}));
}
