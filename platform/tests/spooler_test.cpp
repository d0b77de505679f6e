/*
 * Tests the spooler calls within one process. They cover printer information and handle lifetime;
 * writing, listing, pausing and deleting jobs; how a job left by a dead writer or with a damaged
 * record is settled; full-disk handling; per-job settings and page counts; printer data keys;
 * ports and their monitor answers; forms; and the reasons given for refused calls or damaged state
 * files. Some tests go through plat::spool record helpers to fake a dead writer or a damaged file,
 * then check what the public calls make of it. A last suite checks the escape and hex encodings
 * used for state-file values.
 */
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/debug.h"
#include "platform/filehandle.h"
#include "platform/folders.h"
#include "platform/spooler_internal.h"
#include "platform/tests/filesizelimit.h"
#include "platform/tests/readonlytree.h"
#include "platform/tests/spooler_fixture.h"
#include "platform/text.h"

namespace {

using plat::Utf16ToUtf8;

// Covers printer information through a handle, the size-query protocol, and what a closed handle
// answers.
TEST_F(SpoolerTest, PrinterInfoAndHandles) {
  HANDLE h = Open(PRINTER_ACCESS_USE, u"v350 CARD printer");  // names compare without case
  ASSERT_NE(h, nullptr);
  auto info = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); });
  auto* p2 = reinterpret_cast<PRINTER_INFO_2W*>(info.data());
  EXPECT_EQ(std::u16string(p2->pPrinterName), kPrinter);
  EXPECT_EQ(std::u16string(p2->pPortName), u"IP_10.0.0.7");
  EXPECT_EQ(std::u16string(p2->pDriverName), u"V350 Card Printer");
  EXPECT_EQ(p2->cJobs, 0u);
  // A printer added by the fixture is not marked as a network printer.
  EXPECT_EQ(p2->Attributes & PRINTER_ATTRIBUTE_NETWORK, 0u);

  DWORD needed = 0;
  // The needed size is larger than the struct because the strings are packed after it in the same
  // buffer.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(needed, sizeof(PRINTER_INFO_2W));
  // Level 3 is not served at all, so the call fails before any size is reported.
  EXPECT_FALSE(GetPrinterW(h, 3, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);
  EXPECT_TRUE(ClosePrinter(h));
  // Once closed, the handle is refused everywhere, including by a second ClosePrinter.
  EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ClosePrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE none = nullptr;
  EXPECT_FALSE(OpenPrinterW(u"No Such Printer", &none, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

// The printer is rewritten as a network connection that the user may not manage.
TEST_F(SpoolerTest, SharedConnectionAndManageRight) {
  plat::SpoolPrinter p;
  ASSERT_TRUE(plat::ReadSpoolPrinter(kPrinter, p));
  p.attributes |= PRINTER_ATTRIBUTE_NETWORK;
  p.userMayManage = false;
  ASSERT_TRUE(plat::UpdateSpoolPrinter(p));

  HANDLE h = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  // Administer access is refused for such a printer, while an open with no defaults still
  // succeeds.
  EXPECT_FALSE(OpenPrinterW(kPrinter, &h, &admin));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, nullptr));
  // Level 4 reports the network attribute that was just stored.
  auto info = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 4, b, n, need); });
  EXPECT_NE(reinterpret_cast<PRINTER_INFO_4W*>(info.data())->Attributes & PRINTER_ATTRIBUTE_NETWORK, 0u);
  ClosePrinter(h);
}

// Covers writing two jobs, listing them, reading one by id, reading the printer's job count, and
// deleting.
TEST_F(SpoolerTest, JobsAreWrittenListedAndShown) {
  HANDLE h = Open();
  // The escape is split as "\x1b" "ABC" so that the hex escape does not swallow the letters. The
  // second piece gets an explicit length of 3 so that its NULs are kept. That gives 4 + 3 = 7
  // bytes.
  DWORD first = WriteJob(h, u"Card 1", {"\x1b" "ABC", std::string("\0\1\2", 3)});
  DWORD second = WriteJob(h, u"Card 2", {"xyz"});
  // Job ids grow with each new job.
  EXPECT_GT(second, first);

  DWORD returned = 0;
  // Starts at the first job, asks for at most 10 jobs, at level 2.
  auto jobs = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumJobsW(h, 0, 10, 2, b, n, need, &returned); });
  ASSERT_EQ(returned, 2u);
  auto* j = reinterpret_cast<JOB_INFO_2W*>(jobs.data());
  EXPECT_EQ(j[0].JobId, first);
  EXPECT_EQ(std::u16string(j[0].pDocument), u"Card 1");
  EXPECT_EQ(std::u16string(j[0].pDatatype), u"RAW");
  EXPECT_EQ(std::u16string(j[0].pPrinterName), kPrinter);
  EXPECT_EQ(j[0].Size, 7u);
  // WriteJob brackets its pieces in one StartPage/EndPage pair, so the job counts one page.
  EXPECT_EQ(j[0].TotalPages, 1u);
  EXPECT_EQ(j[0].Status, 0u);
  // Positions count from 1 in queue order.
  EXPECT_EQ(j[0].Position, 1u);
  EXPECT_GE(j[0].Submitted.wYear, 2024);
  EXPECT_FALSE(std::u16string(j[0].pUserName).empty());
  EXPECT_EQ(j[1].Position, 2u);

  std::vector<BYTE> bytes;
  ASSERT_TRUE(plat::ReadSpoolJobData(kPrinter, first, bytes));
  // The data file holds the pieces joined byte for byte, NULs included.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("\x1b" "ABC\0\1\2", 7));

  // From position 1, at most one job.
  auto tail = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumJobsW(h, 1, 1, 1, b, n, need, &returned); });
  // Starting at index 1 with room for one job skips the first job and yields only the second.
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(tail.data())->JobId, second);

  auto one = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(h, second, 2, b, n, need); });
  EXPECT_EQ(std::u16string(reinterpret_cast<JOB_INFO_2W*>(one.data())->pDocument), u"Card 2");
  DWORD needed = 0;
  // An id with no job answers ERROR_INVALID_PARAMETER, not a not-found code.
  EXPECT_FALSE(GetJobW(h, 9999, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  auto info = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); });
  EXPECT_EQ(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->cJobs, 2u);

  // A finished job is deleted at once. The same delete a second time fails because the id is then
  // unknown.
  ASSERT_TRUE(SetJobW(h, first, 0, nullptr, JOB_CONTROL_DELETE));
  EXPECT_FALSE(GetJobW(h, first, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SetJobW(h, first, 0, nullptr, JOB_CONTROL_DELETE));
  ClosePrinter(h);
}

// Covers the empty queue.
TEST_F(SpoolerTest, EmptyQueueEnumeratesNothing) {
  HANDLE h = Open();
  // Both outputs start at 1 to prove the call writes zero into them rather than leaving them
  // alone.
  DWORD needed = 1, returned = 1;
  EXPECT_TRUE(EnumJobsW(h, 0, 100, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(needed, 0u);
  EXPECT_EQ(returned, 0u);
  ClosePrinter(h);
}

// Covers cancelling a job from another handle while its writer is still in the document.
TEST_F(SpoolerTest, JobDeletedWhileWrittenIsCancelled) {
  HANDLE writer = Open();
  HANDLE other = Open();
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"Print Test"), nullptr, const_cast<WCHAR*>(u"RAW")};
  DWORD id = StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(id, 0u);
  DWORD written = 0;
  // WritePrinter is accepted here without StartPagePrinter.
  ASSERT_TRUE(WritePrinter(writer, "abc", 3, &written));

  auto job = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(other, id, 1, b, n, need); });
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(job.data())->Status, JOB_STATUS_SPOOLING);

  // The job is not removed while its writer is open. It is only marked as deleting.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_CANCEL));
  job = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(other, id, 1, b, n, need); });
  EXPECT_NE(reinterpret_cast<JOB_INFO_1W*>(job.data())->Status & JOB_STATUS_DELETING, 0u);

  // The writer learns of the cancel at its next write: that write fails and takes no bytes.
  EXPECT_FALSE(WritePrinter(writer, "def", 3, &written));
  EXPECT_EQ(GetLastError(), ERROR_PRINT_CANCELLED);
  EXPECT_EQ(written, 0u);
  // Ending the cancelled document still succeeds, and after it the job is gone from the listing.
  EXPECT_TRUE(EndDocPrinter(writer));
  DWORD needed = 0, returned = 0;
  EXPECT_TRUE(EnumJobsW(other, 0, 10, 1, nullptr, 0, &needed, &returned));
  EXPECT_EQ(returned, 0u);
  ClosePrinter(writer);
  ClosePrinter(other);
}

// Leaves a finished job as a writer that died would: still spooling, its
// data not locked.
void AbandonJob(DWORD id) {
  using namespace plat::spool;
  Record r;
  // Reads the job's record with the record kind "job". Anything but kOk stops the helper.
  ASSERT_EQ(ReadRecord(JobMeta(u"V350 Card Printer", id), "job", r), Load::kOk);
  // Only the state field is changed; every other field is written back as it was.
  for (auto& [k, v] : r.fields)
    if (k == "state") v = "spooling";
  ASSERT_TRUE(WriteRecord(JobMeta(u"V350 Card Printer", id), r));
}

void DamageJob(DWORD id) {
  // Keeps a header line of the state-file format but gives an id that is not a number, so the
  // record reads as damaged rather than missing.
  std::ofstream(plat::spool::JobMeta(u"V350 Card Printer", id), std::ios::trunc) << "v350-spool 1 job\nid=x\n";
}

// A job asked by id is placed among the live jobs before it; the others are
// settled as a listing settles them: a dead writer's job goes, a damaged one
// fails the call.
TEST_F(SpoolerTest, AJobAskedByIdIsPlacedAmongTheLiveJobsBeforeIt) {
  // Queue built here: done, dead (about to be settled away), open (still being written), asked,
  // later.
  HANDLE h = Open();
  HANDLE writer = Open();
  WriteJob(h, u"done", {"a"});
  const DWORD dead = WriteJob(h, u"dead", {"b"});
  AbandonJob(dead);
  // The datatype is left null, and StartDocPrinterW still accepts the document.
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"open"), nullptr, nullptr};
  const DWORD open = StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(open, 0u);
  const DWORD asked = WriteJob(h, u"asked", {"cd"});
  const DWORD later = WriteJob(h, u"later", {"e"});

  auto get = [&](DWORD id) {
    return TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(h, id, 2, b, n, need); });
  };
  auto job = get(asked);
  const auto* info = reinterpret_cast<const JOB_INFO_2W*>(job.data());
  EXPECT_EQ(info->JobId, asked);
  // Position 3 is done, open and asked in that order. The dead job is not counted.
  EXPECT_EQ(info->Position, 3u);
  EXPECT_EQ(std::u16string(info->pDocument), u"asked");
  EXPECT_EQ(std::u16string(info->pDriverName), u"V350 Card Printer");
  EXPECT_EQ(info->Size, 2u);
  EXPECT_EQ(info->Status, 0u);
  // Asking for one job by id settled the dead job as well and removed both of its files.
  EXPECT_FALSE(std::filesystem::exists(plat::spool::JobMeta(kPrinter, dead)));
  EXPECT_FALSE(std::filesystem::exists(plat::spool::JobData(kPrinter, dead)));
  job = get(open);
  info = reinterpret_cast<const JOB_INFO_2W*>(job.data());
  EXPECT_EQ(info->Position, 2u);
  // The job still open under the writer handle shows exactly SPOOLING.
  EXPECT_EQ(info->Status, DWORD(JOB_STATUS_SPOOLING));
  EXPECT_EQ(reinterpret_cast<const JOB_INFO_2W*>(get(later).data())->Position, 4u);

  DWORD needed = 0;
  EXPECT_FALSE(GetJobW(h, dead, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A damaged job, the one asked for or another, fails the call.
  DamageJob(later);
  // The damaged job comes after asked, yet GetJobW for asked also fails. So the call reads every
  // job record, not only those before the one asked for.
  for (DWORD id : {asked, later}) {
    EXPECT_FALSE(GetJobW(h, id, 1, nullptr, 0, &needed)) << id;
    EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  }
  // Removing the damaged record lets the later calls get past it.
  std::filesystem::remove(plat::spool::JobMeta(kPrinter, later));

  // A job whose own writer died is not shown, and goes.
  AbandonJob(asked);
  // The dead job was the one asked for: it answers like an unknown id, and its record is removed
  // by the same call.
  EXPECT_FALSE(GetJobW(h, asked, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(std::filesystem::exists(plat::spool::JobMeta(kPrinter, asked)));
  // Ending the open document still succeeds after all this settling around it.
  EXPECT_TRUE(EndDocPrinter(writer));
  ClosePrinter(writer);
  ClosePrinter(h);
}

// The printer's job count leaves out (and removes) a dead writer's job and
// counts one being written; a damaged job fails it, as a listing does.
TEST_F(SpoolerTest, ThePrinterCountsItsLiveJobs) {
  HANDLE h = Open();
  HANDLE writer = Open();
  WriteJob(h, u"done", {"a"});
  const DWORD dead = WriteJob(h, u"dead", {"b"});
  AbandonJob(dead);
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"open"), nullptr, nullptr};
  ASSERT_NE(StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
  auto count = [&] {
    auto info = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetPrinterW(h, 2, b, n, need); });
    return reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->cJobs;
  };
  // Two jobs means done plus open. The dead job is left out, and reading the count removes its
  // record.
  EXPECT_EQ(count(), 2u);
  EXPECT_FALSE(std::filesystem::exists(plat::spool::JobMeta(kPrinter, dead)));
  DWORD returned = 0;
  // EnumPrintersW with no flags and no name lists the single printer with the same count.
  auto printers = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumPrintersW(0, nullptr, 2, b, n, need, &returned); });
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(reinterpret_cast<const PRINTER_INFO_2W*>(printers.data())->cJobs, 2u);
  auto jobs = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumJobsW(h, 0, 10, 1, b, n, need, &returned); });
  EXPECT_EQ(returned, 2u);

  const DWORD damaged = WriteJob(h, u"damaged", {"c"});
  DamageJob(damaged);
  // The buffer is large enough that the failure below comes from the damaged record, not from the
  // size check.
  std::vector<BYTE> buffer(4096);
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterW(h, 2, buffer.data(), DWORD(buffer.size()), &needed));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  // SpoolerProblem names the damaged job's record file.
  EXPECT_NE(plat::SpoolerProblem().find(std::to_string(damaged) + ".job"), std::string::npos);
  EXPECT_TRUE(EndDocPrinter(writer));
  ClosePrinter(writer);
  ClosePrinter(h);
}

// Covers calls made in the wrong order, on the wrong datatype, or through a handle that was never
// opened.
TEST_F(SpoolerTest, JobCallsRefusedOutOfOrder) {
  HANDLE h = Open();
  DWORD written = 0;
  // A write or an end of document before StartDocPrinterW is refused with ERROR_SPL_NO_STARTDOC.
  EXPECT_FALSE(WritePrinter(h, "a", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  EXPECT_FALSE(EndDocPrinter(h));
  EXPECT_EQ(GetLastError(), ERROR_SPL_NO_STARTDOC);
  // Only RAW data is taken; an EMF datatype is refused.
  DOC_INFO_1W emf{const_cast<WCHAR*>(u"doc"), nullptr, const_cast<WCHAR*>(u"NT EMF 1.008")};
  EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&emf)), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_DATATYPE);
  EXPECT_FALSE(WritePrinter(reinterpret_cast<HANDLE>(uintptr_t(0x1234)), "a", 1, &written));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  // An aborted job leaves nothing; a handle closed in a document ends it.
  DOC_INFO_1W raw{const_cast<WCHAR*>(u"doc"), nullptr, nullptr};
  DWORD aborted = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&raw));
  ASSERT_NE(aborted, 0u);
  // Aborting discards the job; the listing below finds only the kept one.
  EXPECT_TRUE(AbortPrinter(h));
  // The same handle can start a new document after an abort.
  DWORD kept = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&raw));
  ASSERT_TRUE(WritePrinter(h, "zz", 2, &written));
  // Closing the handle inside a document ends the document. The job is kept complete, with status
  // 0.
  ClosePrinter(h);
  h = Open();
  DWORD needed = 0, returned = 0;
  auto jobs = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumJobsW(h, 0, 10, 1, b, n, need, &returned); });
  ASSERT_EQ(returned, 1u);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->JobId, kept);
  EXPECT_EQ(reinterpret_cast<JOB_INFO_1W*>(jobs.data())->Status, 0u);
  (void)needed;
  ClosePrinter(h);
}

// A full disk (here a file-size limit) cuts the job's data short: the job
// takes no later bytes and is not kept as a complete one.
TEST_F(SpoolerTest, JobWhoseDataCannotBeWrittenIsNotKept) {
  // Runs once ending with EndDocPrinter and once only closing the handle; both must drop the job.
  for (bool closeOnly : {false, true}) {
    SCOPED_TRACE(closeOnly ? "handle closed in the document" : "EndDocPrinter");
    HANDLE h = Open();
    DOC_INFO_1W raw{const_cast<WCHAR*>(u"doc"), nullptr, nullptr};
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&raw));
    ASSERT_NE(id, 0u);
    const std::string piece(4096, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WritePrinter(h, piece.data(), DWORD(piece.size()), &written));
    // 4096 bytes are already written. A second 4096 would reach 8192, past the 6000-byte limit, so
    // that write fails partway.
    testsupport::FileSizeLimit full(6000);
    ASSERT_TRUE(full.ok());
    // Clears any earlier problem so that FileProblem reports only this write.
    plat::ClearFileProblem();
    EXPECT_FALSE(WritePrinter(h, piece.data(), DWORD(piece.size()), &written));
    const DWORD why = GetLastError();
    EXPECT_EQ(why, ERROR_DISK_FULL);
    // The file and the system's reason, also for a caller that learns only
    // that a page failed.
    const std::string data = plat::SpoolJobDataPath(kPrinter, id).string();
    // The reason joins the data file's path with the system's own text for the error.
    const std::string reason = data + ": File too large (error 112)";
    EXPECT_EQ(plat::LastErrorReason(), reason);
    EXPECT_EQ(plat::FileProblem(), "cannot write " + data + ": File too large");
    full.Lift();
    // The gap left by the failed write keeps every later write failing with the first error and
    // reason.
    EXPECT_FALSE(WritePrinter(h, "a", 1, &written));  // room again, but the data has a gap
    EXPECT_EQ(GetLastError(), why);
    EXPECT_EQ(plat::LastErrorReason(), reason);
    if (!closeOnly) {
      // EndDocPrinter repeats the same failure instead of finishing the job.
      EXPECT_FALSE(EndDocPrinter(h));
      EXPECT_EQ(GetLastError(), why);
      EXPECT_EQ(plat::LastErrorReason(), reason);
    }
    ClosePrinter(h);
    h = Open();
    DWORD needed = 0, returned = 1;
    // Neither way of ending leaves a job in the queue.
    EXPECT_TRUE(EnumJobsW(h, 0, 10, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(returned, 0u);
    ClosePrinter(h);
  }
}

TEST_F(SpoolerTest, JobKeepsTheHandlesDevMode) {
  // DEVMODEW plus 16 bytes of driver-extra data. Only the last extra byte is marked, to show the
  // whole extra block travels with the job.
  std::vector<BYTE> bytes(sizeof(DEVMODEW) + 16, 0);
  auto* dm = reinterpret_cast<DEVMODEW*>(bytes.data());
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 16;
  dm->dmCopies = 3;
  bytes[sizeof(DEVMODEW) + 15] = 0x5A;
  // Settings given when the handle opens become the settings of every job started through it.
  PRINTER_DEFAULTSW defaults{nullptr, dm, PRINTER_ACCESS_USE};
  HANDLE h = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &h, &defaults));
  DWORD id = WriteJob(h, u"doc", {"x"});
  auto job = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(h, id, 2, b, n, need); });
  const DEVMODEW* got = reinterpret_cast<JOB_INFO_2W*>(job.data())->pDevMode;
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->dmCopies, 3);
  EXPECT_EQ(reinterpret_cast<const BYTE*>(got)[sizeof(DEVMODEW) + 15], 0x5A);
  ClosePrinter(h);
}

// The job's record as other handles read it while the document is written:
// each page counted, the settings as given, a pause set by another handle
// kept through the writer's next pages, and a page whose record could not be
// written not counted; at the end the record says the job is complete.
TEST_F(SpoolerTest, OpenJobRecordFollowsEveryPage) {
  // 20000 extra bytes carry a pattern, so any cut or shift of the stored settings changes the
  // bytes compared below.
  std::vector<BYTE> settings(sizeof(DEVMODEW) + 20000, 0);
  for (size_t i = sizeof(DEVMODEW); i < settings.size(); ++i) settings[i] = BYTE(i * 7);
  auto* dm = reinterpret_cast<DEVMODEW*>(settings.data());
  dm->dmSize = sizeof(DEVMODEW);
  dm->dmDriverExtra = 20000;
  PRINTER_DEFAULTSW defaults{nullptr, dm, PRINTER_ACCESS_USE};
  HANDLE writer = nullptr;
  ASSERT_TRUE(OpenPrinterW(kPrinter, &writer, &defaults));
  HANDLE other = Open();
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"doc"), nullptr, nullptr};
  const DWORD id = StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(id, 0u);
  // While the document is open, every read must also show SPOOLING, on top of the status expected.
  auto expect = [&](DWORD pages, DWORD status) {
    auto job = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(other, id, 2, b, n, need); });
    const auto* info = reinterpret_cast<const JOB_INFO_2W*>(job.data());
    EXPECT_EQ(info->TotalPages, pages);
    EXPECT_EQ(info->Status, status | JOB_STATUS_SPOOLING);
    ASSERT_NE(info->pDevMode, nullptr);
    const BYTE* got = reinterpret_cast<const BYTE*>(info->pDevMode);
    // Compares the whole settings block, the public part and every extra byte.
    EXPECT_TRUE(std::equal(settings.begin(), settings.end(), got));
  };
  expect(0, 0);
  for (DWORD page = 1; page <= 3; ++page) {
    // Each StartPage/EndPage pair raises the count seen by the other handle by one.
    ASSERT_TRUE(StartPagePrinter(writer));
    ASSERT_TRUE(EndPagePrinter(writer));
    expect(page, 0);
  }
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_PAUSE));
  {
    // The record another handle rewrote is written whole again: no room.
    testsupport::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    // The page fails because its record could not be written.
    EXPECT_FALSE(StartPagePrinter(writer));
  }
  // The failed page is not counted, and the pause from the other handle is still there.
  expect(3, JOB_STATUS_PAUSED);
  // A StartPagePrinter with no EndPagePrinter after it still counts a page, and the record keeps
  // the pause.
  ASSERT_TRUE(StartPagePrinter(writer));
  expect(4, JOB_STATUS_PAUSED);
  ASSERT_TRUE(StartPagePrinter(writer));
  expect(5, JOB_STATUS_PAUSED);
  // After RESUME, the next page's record drops the paused bit again.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_RESUME));
  ASSERT_TRUE(StartPagePrinter(writer));
  expect(6, 0);
  EXPECT_TRUE(EndDocPrinter(writer));
  // The writer leaves the record complete; no reader has to settle it.
  plat::spool::Record record;
  ASSERT_EQ(plat::spool::ReadRecord(plat::spool::JobMeta(kPrinter, id), "job", record), plat::spool::Load::kOk);
  ASSERT_TRUE(record.Find("state") && record.Find("pages"));
  EXPECT_EQ(*record.Find("state"), "complete");
  // The page count is stored as a fixed ten-digit field.
  EXPECT_EQ(*record.Find("pages"), "0000000006");
  ClosePrinter(writer);
  ClosePrinter(other);
}

// A job whose record another handle rewrote after its last page (a pause)
// is complete once its writer ends it, kept with the pause: only a job left
// spooling by a writer that died is taken away.
TEST_F(SpoolerTest, AJobPausedAfterItsLastPageEndsComplete) {
  HANDLE writer = Open();
  HANDLE other = Open();
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"doc"), nullptr, nullptr};
  const DWORD id = StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&doc));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(StartPagePrinter(writer));
  ASSERT_TRUE(EndPagePrinter(writer));
  DWORD written = 0;
  ASSERT_TRUE(WritePrinter(writer, "card", 4, &written));
  // The pause is set between two writes that both come after the last page.
  ASSERT_TRUE(SetJobW(other, id, 0, nullptr, JOB_CONTROL_PAUSE));
  ASSERT_TRUE(WritePrinter(writer, "data", 4, &written));
  // Ending succeeds even though another handle rewrote the record after the last page.
  EXPECT_TRUE(EndDocPrinter(writer));
  ClosePrinter(writer);
  plat::spool::Record record;
  ASSERT_EQ(plat::spool::ReadRecord(plat::spool::JobMeta(kPrinter, id), "job", record), plat::spool::Load::kOk);
  ASSERT_TRUE(record.Find("state"));
  EXPECT_EQ(*record.Find("state"), "complete");
  auto job = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetJobW(other, id, 2, b, n, need); });
  ASSERT_FALSE(job.empty());
  const auto* info = reinterpret_cast<const JOB_INFO_2W*>(job.data());
  // The job is complete, so it reads only as paused, with no SPOOLING bit.
  EXPECT_EQ(info->Status, DWORD(JOB_STATUS_PAUSED));
  // Eight bytes: "card" and "data", four bytes each.
  EXPECT_EQ(info->Size, 8u);
  ClosePrinter(other);
}

// ---- Printer data ----

TEST_F(SpoolerTest, PrinterDataFollowsWindowsRules) {
  HANDLE admin = Open(PRINTER_ACCESS_ADMINISTER);
  HANDLE user = Open(PRINTER_ACCESS_USE);
  const std::u16string path = u"C:\\cards\\front.bmp";
  const BYTE* data = reinterpret_cast<const BYTE*>(path.c_str());
  // The stored size includes the terminating NUL at two bytes per character. The 18-character path
  // plus its NUL gives 38 bytes.
  DWORD size = DWORD((path.size() + 1) * 2);

  // Printer data can only be changed through a handle opened with administer access.
  EXPECT_EQ(SetPrinterDataExW(user, u"ZQ_Data\\Doc", u"1_H_1", REG_SZ, data, size), ERROR_ACCESS_DENIED);
  ASSERT_EQ(SetPrinterDataExW(admin, u"ZQ_Data\\Doc", u"1_H_1", REG_SZ, data, size), ERROR_SUCCESS);
  // Creates a subkey under Doc. The data is the first four bytes of the path, stored as REG_DWORD.
  ASSERT_EQ(SetPrinterDataExW(admin, u"ZQ_Data\\Doc\\Sub", u"x", REG_DWORD, data, 4), ERROR_SUCCESS);
  ASSERT_EQ(SetPrinterDataExW(admin, u"ZQ_Data\\Other", u"Overlayer_Dir", REG_SZ, data, size), ERROR_SUCCESS);

  struct Case {
    const char16_t* key;
    const char16_t* value;
    DWORD result;
  };
  // Key and value names compare without case, and a trailing backslash is ignored. An empty key or
  // a doubled backslash is refused, and a missing value or key is not found.
  const Case cases[] = {
      {u"ZQ_Data\\Doc", u"1_H_1", ERROR_MORE_DATA},    {u"zq_data\\DOC", u"1_h_1", ERROR_MORE_DATA},
      {u"ZQ_Data\\Doc\\", u"1_H_1", ERROR_MORE_DATA},  {u"ZQ_Data\\Doc", u"2_H_1", ERROR_FILE_NOT_FOUND},
      {u"ZQ_Data\\Nope", u"1_H_1", ERROR_FILE_NOT_FOUND}, {u"", u"1_H_1", ERROR_INVALID_PARAMETER},
      {u"ZQ_Data\\\\Doc", u"1_H_1", ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    DWORD type = 0, needed = 0;
    // With no buffer, a value that exists answers ERROR_MORE_DATA along with its size and type.
    EXPECT_EQ(GetPrinterDataExW(user, c.key, c.value, &type, nullptr, 0, &needed), c.result)
        << Utf16ToUtf8(c.key) << " " << Utf16ToUtf8(c.value);
    if (c.result == ERROR_MORE_DATA) {
      EXPECT_EQ(needed, size);
      EXPECT_EQ(type, REG_SZ);
    }
  }
  std::vector<BYTE> out(size);
  DWORD needed = 0, type = 0;
  ASSERT_EQ(GetPrinterDataExW(user, u"ZQ_Data\\Doc", u"1_H_1", &type, out.data(), size, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.data())), path);
  EXPECT_EQ(GetPrinterDataExW(reinterpret_cast<HANDLE>(uintptr_t(0x99)), u"ZQ_Data\\Doc", u"1_H_1", &type,
                              out.data(), size, &needed),
            ERROR_INVALID_HANDLE);

  // Values of one key; subkeys of one key.
  DWORD count = 0;
  // Lists only the values of Doc itself; the value in Doc\Sub is not among them.
  EXPECT_EQ(EnumPrinterDataExW(user, u"ZQ_Data\\Doc", nullptr, 0, &needed, &count), ERROR_MORE_DATA);
  std::vector<BYTE> values(needed);
  ASSERT_EQ(EnumPrinterDataExW(user, u"ZQ_Data\\Doc", values.data(), needed, &needed, &count), ERROR_SUCCESS);
  ASSERT_EQ(count, 1u);
  auto* v = reinterpret_cast<PRINTER_ENUM_VALUESW*>(values.data());
  EXPECT_EQ(std::u16string(v->pValueName), u"1_H_1");
  EXPECT_EQ(v->cbData, size);
  EXPECT_EQ(std::memcmp(v->pData, data, size), 0);
  WCHAR keys[64];
  // Lists only the direct subkeys, as NUL-separated names ending in an extra NUL: 4 + 6 + 1 = 11
  // characters. needed is in bytes, hence the halving.
  ASSERT_EQ(EnumPrinterKeyW(user, u"ZQ_Data", keys, sizeof keys, &needed), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(keys, needed / 2), std::u16string(u"Doc\0Other\0\0", 11));

  // Deleting a value, then the key with its subkeys; the sibling stays.
  EXPECT_EQ(DeletePrinterDataExW(user, u"ZQ_Data\\Doc", u"1_H_1"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeletePrinterDataExW(admin, u"ZQ_Data\\Doc", u"1_H_1"), ERROR_SUCCESS);
  EXPECT_EQ(DeletePrinterDataExW(admin, u"ZQ_Data\\Doc", u"1_H_1"), ERROR_FILE_NOT_FOUND);
  // Deleting the key, named here in other case, also deletes its subkey Sub.
  EXPECT_EQ(DeletePrinterKeyW(admin, u"zq_data\\doc"), ERROR_SUCCESS);
  EXPECT_EQ(GetPrinterDataExW(user, u"ZQ_Data\\Doc\\Sub", u"x", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  // A key that is already gone gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(DeletePrinterKeyW(admin, u"ZQ_Data\\Doc"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrinterDataExW(user, u"ZQ_Data\\Other", u"Overlayer_Dir", &type, nullptr, 0, &needed),
            ERROR_MORE_DATA);
  // A trailing backslash names the key itself: "ZQ_Data\" is ZQ_Data.
  EXPECT_EQ(DeletePrinterKeyW(admin, u"ZQ_Data\\"), ERROR_SUCCESS);
  // Deleting the parent also took the sibling Other.
  EXPECT_EQ(GetPrinterDataExW(user, u"ZQ_Data\\Other", u"Overlayer_Dir", &type, nullptr, 0, &needed),
            ERROR_FILE_NOT_FOUND);
  ClosePrinter(admin);
  ClosePrinter(user);
}

// Checks that value names and data survive characters that the line-based state files have to
// escape.
TEST_F(SpoolerTest, PrinterDataKeepsOddNamesAndBytes) {
  HANDLE admin = Open(PRINTER_ACCESS_ADMINISTER);
  // The name holds a tab, a newline, an equals sign and a backslash.
  const std::u16string name = u"tab\there\nnew=line\\x";
  const BYTE blob[] = {0, 0xFF, '\n', '\\', 0x7F};
  ASSERT_EQ(SetPrinterDataExW(admin, u"K", name.c_str(), REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  // An empty value name with no data and type REG_NONE is accepted.
  ASSERT_EQ(SetPrinterDataExW(admin, u"K", u"", REG_NONE, nullptr, 0), ERROR_SUCCESS);
  BYTE out[8] = {};
  DWORD type = 0, needed = 0;
  // The key is named in lower case here and still finds "K".
  ASSERT_EQ(GetPrinterDataExW(admin, u"k", name.c_str(), &type, out, sizeof out, &needed), ERROR_SUCCESS);
  EXPECT_EQ(needed, sizeof blob);
  EXPECT_EQ(std::memcmp(out, blob, sizeof blob), 0);
  EXPECT_EQ(type, REG_BINARY);
  // A null value name reads the empty-named value, whose size is 0.
  EXPECT_EQ(GetPrinterDataExW(admin, u"K", nullptr, &type, out, sizeof out, &needed), ERROR_SUCCESS);
  EXPECT_EQ(needed, 0u);
  ClosePrinter(admin);
}

// A document name cut inside a surrogate pair: what is stored under it is
// found, replaced and deleted under the same name, and leaves nothing behind.
TEST_F(SpoolerTest, PrinterDataNamesWithUnpairedSurrogates) {
  // The key ends in a high surrogate with no partner, and the value name holds a lone low
  // surrogate.
  HANDLE admin = Open(PRINTER_ACCESS_ADMINISTER);
  std::u16string key = u"ZQ_Data\\Doc";
  key += char16_t(0xD83D);
  std::u16string value = u"v";
  value += char16_t(0xDE00);
  const BYTE one[] = {1}, two[] = {2};
  ASSERT_EQ(SetPrinterDataExW(admin, key.c_str(), value.c_str(), REG_BINARY, one, 1), ERROR_SUCCESS);
  // Setting the same name again replaces the value rather than adding a second entry, as the
  // single byte 2 read back shows.
  ASSERT_EQ(SetPrinterDataExW(admin, key.c_str(), value.c_str(), REG_BINARY, two, 1), ERROR_SUCCESS);
  BYTE out[4] = {};
  DWORD type = 0, needed = 0;
  ASSERT_EQ(GetPrinterDataExW(admin, key.c_str(), value.c_str(), &type, out, sizeof out, &needed), ERROR_SUCCESS);
  EXPECT_EQ(needed, 1u);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(DeletePrinterKeyW(admin, key.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(GetPrinterDataExW(admin, key.c_str(), value.c_str(), &type, out, sizeof out, &needed),
            ERROR_FILE_NOT_FOUND);
  DWORD listBytes = 0;
  // Even an empty key list answers ERROR_MORE_DATA to a null buffer, because the buffer cannot
  // hold the final NUL.
  EXPECT_EQ(EnumPrinterKeyW(admin, u"ZQ_Data", nullptr, 0, &listBytes), ERROR_MORE_DATA);
  EXPECT_EQ(listBytes, sizeof(WCHAR));  // no subkey left
  ClosePrinter(admin);
}

// ---- Ports and forms ----

TEST_F(SpoolerTest, PortsAndMonitorAnswers) {
  ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
  ASSERT_TRUE(plat::AddSpoolPort(plat::HidPort(u"HID_1", 0x1234, 0xABCD)));
  // Port names compare without case, so this name is taken.
  EXPECT_FALSE(plat::AddSpoolPort(plat::UsbPort(u"usb001")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  DWORD needed = 0, returned = 0;
  EXPECT_FALSE(EnumPortsW(nullptr, 2, nullptr, 0, &needed, &returned));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_NE(needed, 0u);
  auto ports = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumPortsW(nullptr, 2, b, n, need, &returned); });
  ASSERT_EQ(returned, 3u);
  auto* p = reinterpret_cast<PORT_INFO_2W*>(ports.data());
  EXPECT_EQ(std::u16string(p[0].pPortName), u"HID_1");
  EXPECT_EQ(std::u16string(p[0].pMonitorName), u"V350 HID Port Monitor");
  EXPECT_EQ(std::u16string(p[1].pPortName), u"IP_10.0.0.7");
  EXPECT_EQ(std::u16string(p[1].pMonitorName), u"QUARVELIN V350 TCP/IP Port Monitor");
  EXPECT_EQ(std::u16string(p[1].pDescription), u"QUARVELIN V350 TCP/IP Port");
  EXPECT_EQ(std::u16string(p[2].pPortName), u"USB001");

  HANDLE xcv = nullptr;
  // A name of the form ",XcvPort <port>" opens a handle to that port's monitor instead of to a
  // printer.
  ASSERT_TRUE(OpenPrinterW(u",XcvPort IP_10.0.0.7", &xcv, nullptr));
  std::vector<BYTE> config(1560, 0);
  DWORD status = 99;
  ASSERT_TRUE(XcvData(xcv, u"GetConfig", nullptr, 0, config.data(), 1560, &needed, &status));
  EXPECT_EQ(status, ERROR_SUCCESS);
  EXPECT_EQ(needed, 1560u);
  // In the 1560-byte GetConfig reply, the address text starts at byte 520.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(config.data() + 520)), u"10.0.0.7");
  // When the reply does not fit, XcvData itself still succeeds; the shortage shows only in the
  // status.
  ASSERT_TRUE(XcvData(xcv, u"GetConfig", nullptr, 0, config.data(), 100, &needed, &status));
  EXPECT_EQ(status, ERROR_INSUFFICIENT_BUFFER);
  // AddPort with no input is refused through the status, not through the return value.
  ASSERT_TRUE(XcvData(xcv, u"AddPort", nullptr, 0, config.data(), 1560, &needed, &status));
  EXPECT_EQ(status, ERROR_INVALID_PARAMETER);
  ClosePrinter(xcv);

  PRINTER_DEFAULTSW server{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  ASSERT_TRUE(OpenPrinterW(u",XcvPort HID_1", &xcv, &server));
  std::vector<BYTE> hid(528, 0);
  ASSERT_TRUE(XcvData(xcv, u"GetConfig", nullptr, 0, hid.data(), 528, &needed, &status));
  EXPECT_EQ(status, ERROR_SUCCESS);
  // The two ids given to HidPort come back little-endian at bytes 520 and 524.
  EXPECT_EQ(hid[520] | hid[521] << 8, 0x1234);
  EXPECT_EQ(hid[524] | hid[525] << 8, 0xABCD);
  ClosePrinter(xcv);
  // A port that was never added has no monitor handle.
  EXPECT_FALSE(OpenPrinterW(u",XcvPort LPT9:", &xcv, nullptr));

  // A port in use cannot go; a printer cannot sit on a missing port.
  EXPECT_FALSE(plat::RemoveSpoolPort(u"IP_10.0.0.7"));
  // A port that a printer still uses cannot be removed.
  EXPECT_EQ(GetLastError(), ERROR_BUSY);
  EXPECT_TRUE(plat::RemoveSpoolPort(u"USB001"));
  plat::SpoolPrinter orphan;
  orphan.name = u"Orphan";
  orphan.port = u"USB001";
  // A printer cannot be added on a port that was just removed.
  EXPECT_FALSE(plat::AddSpoolPrinter(orphan));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_PORT);
}

TEST_F(SpoolerTest, FormsAddSetDeleteEnumerate) {
  HANDLE h = Open(PRINTER_ALL_ACCESS);
  FORM_INFO_1W card{0, const_cast<WCHAR*>(u"CR80-Extra(56.0 x 89.4 mm)"), {56000, 89400}, {0, 0, 56000, 89400}};
  // Adding the queue brought the card form (FORM_PRINTER); add it anew.
  auto brought = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetFormW(h, card.pName, 1, b, n, need); });
  // Adding the printer brought the card form with it, flagged FORM_PRINTER.
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(brought.data())->Flags, FORM_PRINTER);
  // A handle for use only reads forms but changes none.
  HANDLE user = Open(PRINTER_ACCESS_USE);
  FORM_INFO_1W other{0, const_cast<WCHAR*>(u"Other"), {54000, 86000}, {0, 0, 54000, 86000}};
  DWORD needed = 0;
  // A use handle can read a form but cannot add, set or delete one.
  EXPECT_TRUE(GetFormW(user, card.pName, 1, brought.data(), DWORD(brought.size()), &needed));
  EXPECT_FALSE(AddFormW(user, 1, reinterpret_cast<BYTE*>(&other)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(SetFormW(user, card.pName, 1, reinterpret_cast<BYTE*>(&card)));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFormW(user, card.pName));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ClosePrinter(user);
  ASSERT_TRUE(DeleteFormW(h, card.pName));
  ASSERT_TRUE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&card)));
  // Adding a name that exists answers ERROR_FILE_EXISTS.
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&card)));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  FORM_INFO_1W bad = card;
  bad.pName = const_cast<WCHAR*>(u"Bad");
  // An imageable area reaching past the form's own size is refused.
  bad.ImageableArea.right = 99999;
  EXPECT_FALSE(AddFormW(h, 1, reinterpret_cast<BYTE*>(&bad)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  DWORD returned = 0;
  auto forms = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return EnumFormsW(h, 1, b, n, need, &returned); });
  auto* f = reinterpret_cast<FORM_INFO_1W*>(forms.data());
  // The listing gives 12 forms: the built-in ones, starting with Letter and with A4 at index 8,
  // and last the re-added card form.
  ASSERT_EQ(returned, 12u);
  EXPECT_EQ(std::u16string(f[0].pName), u"Letter");
  EXPECT_EQ(f[0].Flags, FORM_BUILTIN);
  EXPECT_EQ(std::u16string(f[8].pName), u"A4");
  EXPECT_EQ(std::u16string(f[11].pName), u"CR80-Extra(56.0 x 89.4 mm)");

  card.Size.cy = 90000;
  card.ImageableArea.bottom = 90000;
  // SetFormW finds the form by a name given in other case.
  ASSERT_TRUE(SetFormW(h, u"cr80-extra(56.0 x 89.4 mm)", 1, reinterpret_cast<BYTE*>(&card)));
  auto one = TwoStep([&](BYTE* b, DWORD n, DWORD* need) { return GetFormW(h, card.pName, 1, b, n, need); });
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(one.data())->Size.cy, 90000);

  // A built-in form cannot be deleted.
  EXPECT_FALSE(DeleteFormW(h, u"A4"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(DeleteFormW(h, card.pName));
  EXPECT_FALSE(DeleteFormW(h, card.pName));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  // Once a form is deleted, both a second delete and a set answer ERROR_INVALID_FORM_NAME.
  EXPECT_FALSE(SetFormW(h, card.pName, 1, reinterpret_cast<BYTE*>(&card)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FORM_NAME);
  ClosePrinter(h);
}

// ---- Damaged state ----

// A call the system refused says which file or folder and why, through the
// one reason every program prints.
TEST_F(SpoolerTest, RefusedCallsNameTheFileAndTheSystemsReason) {
  // The jobs folder is the parent of any job's data path; job 1 is used only to name it.
  const std::filesystem::path jobs = plat::SpoolJobDataPath(kPrinter, 1).parent_path();
  DOC_INFO_1W doc{const_cast<WCHAR*>(u"doc"), nullptr, nullptr};
  {
    SCOPED_TRACE("no room for the job's record");
    HANDLE h = Open();
    // Makes writes beneath the jobs folder fail with ENOSPC. The fault is lifted right after the
    // call so that later calls are unaffected, and GetLastError is still read afterwards.
    plat::SetWriteFaultBeneath(jobs, ENOSPC);
    EXPECT_EQ(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc)), 0u);
    plat::SetWriteFaultBeneath({}, 0);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
    const std::string reason = plat::LastErrorReason();
    // The new job's id is not known, so only the folder prefix and the ".job" record name with the
    // reason are checked.
    EXPECT_TRUE(reason.starts_with(jobs.string() + "/") &&
                reason.ends_with(".job: No space left on device (error 112)"))
        << reason;
    ClosePrinter(h);
  }
  {
    SCOPED_TRACE("no room for its data");
    HANDLE h = Open();
    const DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(id, 0u);
    // This fault touches only this job's data file, so its record can still be written.
    plat::SetWriteFaultBeneath(jobs, ENOSPC, std::to_string(id) + ".data");
    DWORD written = 0;
    EXPECT_FALSE(WritePrinter(h, "abc", 3, &written));
    plat::SetWriteFaultBeneath({}, 0);
    const std::string reason = plat::SpoolJobDataPath(kPrinter, id).string() + ": No space left on device (error 112)";
    EXPECT_EQ(plat::LastErrorReason(), reason);
    // EndDocPrinter repeats the reason from the failed write.
    EXPECT_FALSE(EndDocPrinter(h));
    EXPECT_EQ(plat::LastErrorReason(), reason);
    ClosePrinter(h);
  }
  {
    SCOPED_TRACE("a job that is not there");
    std::vector<BYTE> bytes;
    // Reading data for a job that does not exist names the data file and the system's reason.
    EXPECT_FALSE(plat::ReadSpoolJobData(kPrinter, 99, bytes));
    EXPECT_EQ(plat::LastErrorReason(),
              plat::SpoolJobDataPath(kPrinter, 99).string() + ": No such file or directory (error 2)");
  }
  {
    SCOPED_TRACE("a read-only root");
    testsupport::ReadOnlyTree readOnly(plat::RootFolder());
    // Skips only this last case when the root cannot be made read-only here.
    if (!readOnly.ok()) GTEST_SKIP() << "the root cannot be made read-only here";
    HANDLE h = nullptr;
    EXPECT_FALSE(OpenPrinterW(kPrinter, &h, nullptr));
    // Opening a printer needs the spool folder's lock file. With a read-only root, that file is
    // the one named.
    EXPECT_EQ(plat::LastErrorReason(), (plat::SpoolFolder() / "lock").string() + ": Permission denied (error 5)");
  }
}

TEST_F(SpoolerTest, DamagedStateGivesAClearError) {
  auto printerFile = plat::spool::PrinterFolder(kPrinter) / "printer";
  struct Case {
    std::string content;
    std::string reason;
  };
  // Stored settings cut short: the record says 220 + 29440 bytes, 220 + 16 are left.
  std::vector<BYTE> cut(sizeof(DEVMODEW) + 16, 0);
  // dmSize and dmDriverExtra are adjacent WORD fields, so one copy at dmSize sets both. The
  // driver-extra part then claims far more bytes than follow it.
  const WORD sizes[2] = {WORD(sizeof(DEVMODEW)), 29440};
  std::memcpy(cut.data() + offsetof(DEVMODEW, dmSize), sizes, sizeof sizes);
  const std::string cutPrinter =
      "v350-spool 1 printer\nname=V350 Card Printer\nport=IP\nattributes=65\nstatus=0\n"
      "manage=1\ndevmode=" +
      plat::spool::Hex(cut.data(), cut.size()) + "\n";
  const Case cases[] = {
      {"", "no header line"},
      {"garbage\n", "not a spool state file"},
      {"v350-spool 7 printer\nname=x\n", "format version 7"},
      {"v350-spool 1 printer\nname=V350 Card Printer\nport=IP\nattributes=zz\n", "attributes"},
      {"v350-spool 1 printer\nname=V350 Card Printer\nport", "cut short"},
      {"v350-spool 1 printer\nno equals sign\n", "malformed line 2"},
      {cutPrinter, "devmode"},
      {cutPrinter.substr(0, cutPrinter.find("devmode=") + 8 + 2 * 40) + "\n", "devmode"},
  };
  for (const auto& c : cases) {
    // Overwrites the printer's record with the case's text.
    std::ofstream(printerFile, std::ios::trunc) << c.content;
    HANDLE h = nullptr;
    // Collects debug output so the check below can see that "damaged" was logged.
    plat::DebugCapture debug;
    EXPECT_FALSE(OpenPrinterW(kPrinter, &h, nullptr)) << c.content;
    EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
    // SpoolerProblem names both the fault and the file.
    EXPECT_NE(plat::SpoolerProblem().find(c.reason), std::string::npos) << plat::SpoolerProblem();
    EXPECT_NE(plat::SpoolerProblem().find(printerFile.string()), std::string::npos);
    EXPECT_NE(debug.Text().find("damaged"), std::string::npos);
  }
  // The damaged printer can still be removed.
  EXPECT_TRUE(plat::RemoveSpoolPrinter(kPrinter));
}

TEST_F(SpoolerTest, DamagedPrinterDataIsReportedNotLost) {
  HANDLE admin = Open(PRINTER_ACCESS_ADMINISTER);
  // The four bytes of "abcd" serve as the REG_DWORD data.
  ASSERT_EQ(SetPrinterDataExW(admin, u"K", u"v", REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4), ERROR_SUCCESS);
  auto dataFile = plat::spool::PrinterFolder(kPrinter) / "data";
  // Appends a line that does not belong in the data file, which makes the whole file damaged.
  std::ofstream(dataFile, std::ios::app) << "value=broken\n";
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataExW(admin, u"K", u"v", &type, nullptr, 0, &needed), ERROR_FILE_CORRUPT);
  // A write is refused as well, so the damaged file is reported rather than overwritten.
  EXPECT_EQ(SetPrinterDataExW(admin, u"K", u"w", REG_DWORD, reinterpret_cast<const BYTE*>("abcd"), 4),
            ERROR_FILE_CORRUPT);
  std::ifstream in(dataFile);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("value=broken"), std::string::npos);  // not overwritten
  ClosePrinter(admin);
}

}  // namespace

namespace {

// The state files' value texts: escapes and hex read back what was written,
// and a text no writer makes is refused.
TEST(SpoolerText, EscapedAndHexValuesReadBackAndBadOnesAreRefused) {
  using namespace plat::spool;
  std::string bytes;
  // All 256 byte values, NUL included.
  for (int c = 0; c < 256; ++c) bytes += char(c);
  std::string back;
  // Round trips for the empty string, plain text, every byte, and text that already looks escaped.
  for (const std::string& value : {std::string(), std::string("plain"), bytes, std::string("\\\\n\n") + bytes}) {
    ASSERT_TRUE(Unescape(Escape(value), back));
    EXPECT_EQ(back, value);
  }
  using namespace std::string_view_literals;
  // A backslash is doubled; newline, CR, tab and NUL become a backslash followed by n, r, t or 0.
  EXPECT_EQ(Escape("ab\\c\nd\re\tf\0g\\"sv), "ab\\\\c\\nd\\re\\tf\\0g\\\\");
  // A lone trailing backslash, an unknown escape, and a raw tab, CR or NUL are all refused.
  for (std::string_view bad : {"a\\"sv, "a\\x"sv, "a\tb"sv, "a\rb"sv, "a\0b"sv})
    EXPECT_FALSE(Unescape(bad, back)) << bad;

  // Every character of interest at every place around the scan's blocks,
  // against a character-by-character escape.
  auto plain = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c == '\0') out += "\\0";
      else out += c;
    }
    return out;
  };
  // Lengths just below, at and above 64, and one spanning two blocks of 64, around the scan's
  // blocks.
  for (size_t size : {63u, 64u, 65u, 130u}) {
    for (size_t at = 0; at < size; ++at) {
      for (char special : {'\\', '\n', '\r', '\t', '\0'}) {
        std::string value(size, 'a');
        value[at] = special;
        // A second backslash goes near the end, so every value holds at least one. For size 64: at
        // 0 it goes to index 63, and at 42 it lands on index 42 itself and replaces the special
        // character.
        value[size - 1 - at / 2] = '\\';
        const std::string escaped = Escape(value);
        ASSERT_EQ(escaped, plain(value)) << size << " " << at;
        ASSERT_TRUE(Unescape(escaped, back));
        ASSERT_EQ(back, value) << size << " " << at;
        // Replacing a backslash with a backslash leaves the text unchanged, so those cases and
        // newline are not used as bad text.
        if (special == '\\' || special == '\n') continue;
        std::string bad = escaped;
        // find always succeeds here because every value holds a backslash, which escapes to two.
        bad[escaped.find('\\')] = special;  // a raw control character where none may be
        EXPECT_FALSE(Unescape(bad, back)) << size << " " << at;
      }
    }
  }

  std::vector<BYTE> data(bytes.begin(), bytes.end()), read;
  std::string digits;
  // The reference hex, built one nibble at a time with lower-case digits.
  for (BYTE b : data) digits += "0123456789abcdef"[b >> 4], digits += "0123456789abcdef"[b & 15];
  // Every length around the blocks of sixteen, and a character that is not
  // a hex digit at every place of the text.
  for (size_t size = 0; size <= 40; ++size) {
    // Slices of 0 to 40 bytes starting at byte 100, so their hex starts at digit 200 of the
    // reference.
    const std::vector<BYTE> part(data.begin() + 100, data.begin() + 100 + ptrdiff_t(size));
    const std::string hex = Hex(part.data(), part.size());
    ASSERT_EQ(hex, digits.substr(200, 2 * size)) << size;
    std::string upper = hex;
    // Every third character is made upper case, so both cases are read within one text.
    for (size_t i = 0; i < upper.size(); i += 3) upper[i] = char(std::toupper(upper[i]));
    ASSERT_TRUE(Unhex(upper, read)) << size;
    ASSERT_TRUE(IsHex(upper)) << size;
    ASSERT_EQ(read, part) << size;
    for (size_t at = 0; at < hex.size(); ++at)
      for (char wrong : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\x80', '\xB0', '\xE1'}) {
        std::string bad = hex;
        bad[at] = wrong;
        EXPECT_FALSE(Unhex(bad, read)) << size << " " << at << " " << int(wrong);
        EXPECT_FALSE(IsHex(bad)) << size << " " << at << " " << int(wrong);
      }
  }
  ASSERT_TRUE(Unhex(Hex(data.data(), data.size()), read));
  EXPECT_EQ(read, data);
  // Upper- and lower-case digits mix freely within one text.
  ASSERT_TRUE(Unhex("00fFA9", read));
  EXPECT_EQ(read, (std::vector<BYTE>{0x00, 0xFF, 0xA9}));
  // "abc" is refused for its odd length; the other texts each hold a character that is not a hex
  // digit.
  for (std::string_view bad : {"abc"sv, "0g"sv, "g0"sv, " 1"sv, "1:"sv, "@0"sv, "`0"sv, "0G"sv, "0\0"sv}) {
    EXPECT_FALSE(Unhex(bad, read)) << bad;
    EXPECT_FALSE(IsHex(bad)) << bad;
  }
}

}  // namespace
