/*
 * Tests the spooler queries against a platform spooler rooted in a temporary folder. SetUp points
 * the root environment variable there, creates the machine folders, a TCP port and one printer,
 * "Card P", on that port.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/folders.h"
#include "platform/tempfiles.h"
#include "statusmon/spoolerqueries.h"

using namespace statusmon;

namespace {
class SpoolerQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
    ASSERT_TRUE(plat::AddSpoolPort(plat::TcpPort(u"IP_10.0.0.9", u"10.0.0.9")));
    plat::SpoolPrinter p;
    p.name = u"Card P";
    p.port = u"IP_10.0.0.9";
    p.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
  }
  void TearDown() override { unsetenv("V350_ROOT"); }
  // Opens the printer, starts and ends one RAW document, and returns its job id.
  DWORD AddJob(const char16_t* doc) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(u"Card P", &h, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(doc), nullptr, const_cast<WCHAR*>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
    EndDocPrinter(h);
    ClosePrinter(h);
    return id;
  }
  plat::TempFolderGuard root_{"v350-spq-"};
};
}  // namespace

// For an unknown printer, IsPrinterIdle is false, the port is empty, no job list is returned and
// deletes fail.
TEST_F(SpoolerQueriesTest, IdleJobsPortAndDelete) {
  EXPECT_TRUE(IsPrinterIdle(u"Card P"));
  EXPECT_FALSE(IsPrinterIdle(u"Missing"));
  EXPECT_EQ(PrinterPortName(u"Card P"), u"IP_10.0.0.9");
  EXPECT_EQ(PrinterPortName(u"Missing"), u"");
  EXPECT_FALSE(ReadPrinterJobs(u"Missing"));

  // A job still being written and then deleted stays as "deleting".
  HANDLE writer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"Card P", &writer, nullptr));
  DOC_INFO_1W info{const_cast<WCHAR*>(u"front.bmp"), nullptr, const_cast<WCHAR*>(u"RAW")};
  DWORD first = StartDocPrinterW(writer, 1, reinterpret_cast<BYTE*>(&info));
  ASSERT_NE(first, 0u);
  EXPECT_FALSE(IsPrinterIdle(u"Card P"));
  ASSERT_TRUE(DeletePrintJob(u"Card P", first));
  EXPECT_TRUE(IsPrinterIdle(u"Card P"));  // its only job is being deleted
  DWORD second = AddJob(u"back.bmp");
  EXPECT_FALSE(IsPrinterIdle(u"Card P"));

  // The list holds two entries, the deleting job first and the added job second.
  auto jobs = ReadPrinterJobs(u"Card P");
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[1].id, second);
  EXPECT_EQ((*jobs)[1].document, u"back.bmp");
  EXPECT_TRUE(DeletePrintJob(u"Card P", second));
  EXPECT_EQ(ReadPrinterJobs(u"Card P")->size(), 1u);
  EXPECT_FALSE(DeletePrintJob(u"Missing", 1));
  // The writer is closed only after all the checks, so the first job stays unfinished throughout.
  EndDocPrinter(writer);
  ClosePrinter(writer);
}
