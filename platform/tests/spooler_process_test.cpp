// The spooler seen from several processes.
#include <filesystem>
#include <thread>

#include "platform/tests/child_process.h"
#include "platform/tests/spooler_fixture.h"

namespace {

using testsupport::Child;


const std::string kChild = SPOOLER_CHILD;
const std::string kName = "V350 Card Printer";

std::vector<JOB_INFO_2W> Jobs(HANDLE h, std::vector<BYTE>& storage) {
  DWORD needed = 0, count = 0;
  if (!EnumJobsW(h, 0, 1000, 2, nullptr, 0, &needed, &count)) {
    storage.resize(needed);
    EXPECT_TRUE(EnumJobsW(h, 0, 1000, 2, storage.data(), needed, &needed, &count)) << GetLastError();
  }
  auto* first = reinterpret_cast<JOB_INFO_2W*>(storage.data());
  return std::vector<JOB_INFO_2W>(first, first + count);
}

TEST_F(SpoolerTest, TwoProcessesWritingAtOnceNeverInterleave) {
  constexpr size_t kBytes = 3 << 20;
  Child a({kChild, "write-job", kName, "doc A", "0x41", std::to_string(kBytes), "4096"});
  Child b({kChild, "write-job", kName, "doc B", "0xB2", std::to_string(kBytes), "4093"});
  ASSERT_EQ(a.Wait(), 0) << a.Err();
  ASSERT_EQ(b.Wait(), 0) << b.Err();
  DWORD idA = DWORD(std::stoul(a.Out())), idB = DWORD(std::stoul(b.Out()));
  EXPECT_NE(idA, idB);

  for (auto [id, tag] : {std::pair{idA, BYTE(0x41)}, std::pair{idB, BYTE(0xB2)}}) {
    std::vector<BYTE> bytes;
    ASSERT_TRUE(plat::ReadSpoolJobData(kPrinter, id, bytes));
    ASSERT_EQ(bytes.size(), kBytes);
    size_t wrong = 0;
    for (size_t i = 0; i < bytes.size(); ++i) wrong += bytes[i] != BYTE(tag ^ (i % 251));
    EXPECT_EQ(wrong, 0u) << "job " << id;
  }
  HANDLE h = Open();
  std::vector<BYTE> storage;
  auto jobs = Jobs(h, storage);
  ASSERT_EQ(jobs.size(), 2u);
  for (const auto& j : jobs) {
    EXPECT_EQ(j.Size, kBytes);
    EXPECT_EQ(j.Status, 0u);
  }
  ClosePrinter(h);
}

TEST_F(SpoolerTest, AJobOfAnotherProcessIsSeenAndDeleted) {
  Child holder({kChild, "hold-job", kName});
  ASSERT_TRUE(holder.started());
  // The holder prints its job id once the job is written.
  std::string out;
  for (int i = 0; i < 500 && (out = holder.Out()).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(out.empty()) << holder.Err();
  DWORD id = DWORD(std::stoul(out));

  HANDLE h = Open();
  std::vector<BYTE> storage;
  auto jobs = Jobs(h, storage);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, id);
  EXPECT_EQ(jobs[0].Status, JOB_STATUS_SPOOLING);
  EXPECT_EQ(std::u16string(jobs[0].pDocument), u"held");
  EXPECT_EQ(jobs[0].Size, 4u);

  // Deleting while the other process writes: the job shows as deleting
  // until its writer ends; a writer that dies takes the job with it.
  ASSERT_TRUE(SetJobW(h, id, 0, nullptr, JOB_CONTROL_DELETE));
  jobs = Jobs(h, storage);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].Status & JOB_STATUS_DELETING, 0u);
  holder.Kill();
  holder.Wait();
  EXPECT_TRUE(Jobs(h, storage).empty());
  ClosePrinter(h);
}

// A writer killed mid-document left a part of a job: it never shows as a
// queued job and its files go. A job ended by its writer stays.
TEST_F(SpoolerTest, AWriterThatDiesTakesItsPartJobWithIt) {
  Child done({kChild, "write-job", kName, "done", "0x11", "5000", "1000"});
  ASSERT_EQ(done.Wait(), 0) << done.Err();
  Child holder({kChild, "hold-job", kName});
  std::string out;
  for (int i = 0; i < 500 && (out = holder.Out()).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(out.empty()) << holder.Err();
  const DWORD held = DWORD(std::stoul(out));
  holder.Kill();
  holder.Wait();
  HANDLE h = Open();
  std::vector<BYTE> storage;
  auto jobs = Jobs(h, storage);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].JobId, DWORD(std::stoul(done.Out())));
  EXPECT_EQ(jobs[0].Status, 0u);
  EXPECT_EQ(jobs[0].Size, 5000u);
  const std::filesystem::path data = plat::SpoolJobDataPath(kPrinter, held);
  EXPECT_FALSE(std::filesystem::exists(data));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(data).replace_extension(".job")));
  ClosePrinter(h);
}

// A job's record read by another process while its writer counts pages:
// every read finds it whole, with its settings, and the count never goes
// back.
TEST_F(SpoolerTest, AJobRecordCountedByItsWriterIsWholeAtEveryRead) {
  constexpr DWORD kPages = 2000;
  Child writer({kChild, "count-pages", kName, std::to_string(kPages)});
  std::string out;
  for (int i = 0; i < 3000 && (out = writer.Out()).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(out.empty()) << writer.Err();
  const DWORD id = DWORD(std::stoul(out));
  HANDLE h = Open();
  DWORD last = 0, reads = 0;
  bool done = false;
  while (!done) {
    done = writer.Out().find("done") != std::string::npos;  // one more read after the end
    DWORD needed = 0;
    GetJobW(h, id, 2, nullptr, 0, &needed);
    std::vector<BYTE> job(needed);
    ASSERT_TRUE(GetJobW(h, id, 2, job.data(), needed, &needed)) << GetLastError();
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(job.data());
    ASSERT_GE(info->TotalPages, last);
    ASSERT_LE(info->TotalPages, kPages);
    last = info->TotalPages;
    ASSERT_NE(info->pDevMode, nullptr);
    ASSERT_EQ(info->pDevMode->dmDriverExtra, 20000u);
    const BYTE* settings = reinterpret_cast<const BYTE*>(info->pDevMode);
    for (size_t i = sizeof(DEVMODEW); i < sizeof(DEVMODEW) + 20000; i += 997) ASSERT_EQ(settings[i], BYTE(i % 251));
    ++reads;
  }
  EXPECT_EQ(writer.Wait(), 0) << writer.Err();
  EXPECT_EQ(last, kPages);
  EXPECT_GT(reads, 1u);
  ClosePrinter(h);
}

TEST_F(SpoolerTest, PrinterDataAndFormsAreSharedAndSerialised) {
  // Two processes changing one printer's data at once lose nothing.
  Child a({kChild, "set-data", kName, "One", "60"});
  Child b({kChild, "set-data", kName, "Two\\Deep", "60"});
  ASSERT_EQ(a.Wait(), 0) << a.Err();
  ASSERT_EQ(b.Wait(), 0) << b.Err();
  HANDLE h = Open();
  for (const char16_t* key : {u"One", u"two\\deep"}) {
    DWORD needed = 0, count = 0;
    EXPECT_EQ(EnumPrinterDataExW(h, key, nullptr, 0, &needed, &count), ERROR_MORE_DATA);
    std::vector<BYTE> values(needed);
    ASSERT_EQ(EnumPrinterDataExW(h, key, values.data(), needed, &needed, &count), ERROR_SUCCESS);
    EXPECT_EQ(count, 60u);
  }
  DWORD value = 0, type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataExW(h, u"One", u"V59", &type, reinterpret_cast<BYTE*>(&value), 4, &needed), ERROR_SUCCESS);
  EXPECT_EQ(value, 59u);

  ASSERT_EQ(testsupport::Run({kChild, "add-form", "CR80 Child"}), 0);
  EXPECT_NE(testsupport::Run({kChild, "add-form", "cr80 child"}), 0);  // the name is taken
  auto form = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetFormW(h, u"CR80 Child", 1, b, n, need); });
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(form.data())->Size.cx, 54000);
  ClosePrinter(h);

  // A printer removed here is gone for the other process.
  ASSERT_TRUE(plat::RemoveSpoolPrinter(kPrinter));
  EXPECT_EQ(testsupport::Run({kChild, "set-data", kName, "One", "1"}), 3);
}

}  // namespace
