// Document start: document name, ribbon check against the printer and the
// status monitor.
#include <gtest/gtest.h>

#include <deque>

#include "platform/errors.h"
#include "platform/spooler.h"
#include "render/drvlink.h"
#include "render/pageroad.h"
#include "render/tests/device.h"
#include "testing/renderfixture.h"

namespace {

using rtest::Device;

// The monitor: one reply per message ("" = no answer).
struct Monitor final : dc::PipeTransport {
  // Each Read takes the front reply; an empty string makes that Read fail, so "" acts as a monitor
  // that gives no answer.
  std::deque<std::u16string> replies;
  // Every Write is kept here, decoded as UTF-16 with one trailing NUL removed, so tests compare
  // against plain strings such as u"ShowError/Card/".
  std::vector<std::u16string> messages;
  // With no reply queued, Open fails with ERROR_FILE_NOT_FOUND, so a test that queues nothing
  // behaves as if no monitor runs; otherwise it returns a non-null dummy handle.
  HANDLE Open(const WCHAR*, DWORD* error) override {
    if (replies.empty()) {
      *error = ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    return reinterpret_cast<HANDLE>(1);
  }
  bool WaitForPipe(const WCHAR*, DWORD) override { return false; }
  bool SetMessageMode(HANDLE) override { return true; }
  // count is in bytes and is halved to char16_t units: 10 bytes become 5 units, and a final zero
  // unit is then dropped.
  bool Write(HANDLE, const void* bytes, DWORD count) override {
    std::u16string m(static_cast<const char16_t*>(bytes), count / 2);
    if (!m.empty() && m.back() == 0) m.pop_back();
    messages.push_back(m);
    return true;
  }
  // Read needs at least one reply left, because front() on an empty deque is undefined. It copies
  // at most size bytes and sends no terminator.
  bool Read(HANDLE, void* buffer, DWORD size, DWORD* read) override {
    std::u16string r = replies.front();
    replies.pop_front();
    if (r.empty()) return false;
    DWORD n = std::min<DWORD>(size, DWORD(r.size() * 2));
    std::memcpy(buffer, r.data(), n);
    *read = n;
    return true;
  }
  void Close(HANDLE) override {}
  void Sleep(DWORD) override {}
};

// These globals outlive each test; SetUp resets every one of them except g_printerRibbon, which
// each test that reaches the query sets itself.
int g_queries = 0;
SHORT g_printerRibbon = 0;
INT g_queryResult = 1;
bool g_duplexUnit = true;
// This function replaces the printer status query. Any result other than 1 is returned at once,
// leaving both structures untouched. Otherwise the printer's ribbon overwrites the setting only
// under AutoRbCheck 1, DuplexUnit is always written, and a printer without a duplex unit forces
// dmDuplex to 1.
INT FakeQuery(dc::PrivateDevMode* p, DEVMODEW* d, HANDLE, const WCHAR*) {
  ++g_queries;
  if (g_queryResult != 1) return g_queryResult;
  if (p->AutoRbCheck == 1) p->Ribbon = g_printerRibbon;
  p->DuplexUnit = g_duplexUnit ? 1 : 0;
  if (!g_duplexUnit) d->dmDuplex = 1;
  return 1;
}

// Each test starts with a spooler job named "Doc" already open on the USB queue "Card", with
// FakeQuery and Monitor installed. TearDown uninstalls both before it ends and closes the job.
class StartDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.AddUsbPrinter(u"Card"));
    ASSERT_TRUE(OpenPrinterW(u"Card", &printer_, nullptr));
    DOC_INFO_1W doc{const_cast<WCHAR*>(u"Doc"), nullptr, nullptr};
    jobId_ = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&doc));
    ASSERT_NE(jobId_, 0u);
    g_queries = 0;
    g_queryResult = 1;
    g_duplexUnit = true;
    render::SetStatusQuery(&FakeQuery);
    d_.obj.hPrinter = printer_;
    render::SetMonitorTransport(&monitor_);
  }
  void TearDown() override {
    render::SetStatusQuery(nullptr);
    render::SetMonitorTransport(nullptr);
    EndDocPrinter(printer_);
    ClosePrinter(printer_);
  }
  // Calls the driver's DrvStartDoc through the device hook; a job of 0 stands for the fixture's
  // own job.
  BOOL StartDoc(const char16_t* name = u"Doc", DWORD job = 0) {
    auto hook = Device::Hook<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    return hook(&d_.so, const_cast<WCHAR*>(name), job ? job : jobId_);
  }
  // A job still being written is deleted when its writer ends it.
  bool JobExists() {
    // The first GetJobW call only asks for the size; a needed of 0 means the spooler has no such
    // job.
    DWORD needed = 0;
    GetJobW(printer_, jobId_, 2, nullptr, 0, &needed);
    if (!needed) return false;
    std::vector<BYTE> b(needed);
    if (!GetJobW(printer_, jobId_, 2, b.data(), needed, &needed)) return false;
    // A job marked as deleting or deleted counts as gone.
    return !(reinterpret_cast<JOB_INFO_2W*>(b.data())->Status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED));
  }

  vtest::RenderMachine machine_;
  Device d_;
  Monitor monitor_;
  HANDLE printer_ = nullptr;
  DWORD jobId_ = 0;
};

// Equal ribbons after adoption mean no monitor conversation, and the document is flagged as
// started.
TEST_F(StartDocTest, AutomaticCheckAdoptsThePrintersRibbon) {
  d_.priv->AutoRbCheck = 1;
  d_.priv->Ribbon = 0;
  g_printerRibbon = 1;
  EXPECT_TRUE(StartDoc());
  EXPECT_EQ(d_.priv->Ribbon, 1);
  EXPECT_EQ(d_.priv->RibbonMode, 1);
  EXPECT_TRUE(monitor_.messages.empty());
  EXPECT_EQ(d_.pdev->job.jobPageTotal, 0);
  EXPECT_TRUE(d_.pdev->job.flags & render::kFlagDocStarted);
  EXPECT_FALSE(d_.pdev->mask.empty());
}

// A printer without a duplex unit prints one side, a locked print side too.
TEST_F(StartDocTest, APrinterWithoutADuplexUnitPrintsOneSide) {
  // Both check modes must give the same outcome, because FakeQuery reports the missing duplex unit
  // whatever AutoRbCheck holds. The ribbons are set equal so no mismatch stops the start, and
  // flags are cleared so every pass is a first start.
  for (int automatic : {0, 1}) {
    d_.priv->AutoRbCheck = automatic;
    d_.priv->Ribbon = g_printerRibbon = 0;
    d_.priv->LockPrintSide = 1;
    d_.priv->LockedDuplex = 2;
    d_.obj.pPublicDM->dmDuplex = 2;
    d_.pdev->job.flags = 0;
    g_duplexUnit = false;
    EXPECT_TRUE(StartDoc());
    EXPECT_EQ(d_.priv->DuplexUnit, 0) << automatic;
    EXPECT_TRUE(dc::OneSidedJob(d_.priv, d_.obj.pPublicDM)) << automatic;
    render::JobParamBlock block;
    render::BuildDocBlock(&block, &d_.obj);
    EXPECT_EQ(block.doc.Sides, 1) << automatic;
  }
}

// Each "IDOK" leads to a new query and another ShowError message. The non-empty "FAIL" is read as
// a refusal, so the trace is three queries and three messages, after which the job is deleted.
TEST_F(StartDocTest, DifferingRibbonAsksTheMonitorUntilItCancels) {
  d_.priv->AutoRbCheck = 0;
  d_.priv->Ribbon = 0;
  g_printerRibbon = 5;
  monitor_.replies = {u"IDOK", u"IDOK", u"FAIL"};
  EXPECT_FALSE(StartDoc());
  EXPECT_EQ(g_queries, 3);
  EXPECT_EQ(monitor_.messages, std::vector<std::u16string>(3, u"ShowError/Card/"));
  EXPECT_FALSE(JobExists());
}

// No replies are queued, so Open fails, as it would with no monitor, and the job is deleted.
TEST_F(StartDocTest, DifferingRibbonWithoutMonitorDeletesTheJob) {
  d_.priv->AutoRbCheck = 0;
  g_printerRibbon = 5;
  EXPECT_FALSE(StartDoc());
  EXPECT_FALSE(JobExists());
}

// Ribbon 3 is reported with the "UnknowRbn/<queue>/" message, and an "IDOK" answer to it deletes
// the job.
TEST_F(StartDocTest, UnsupportedRibbonIsReported) {
  d_.priv->AutoRbCheck = 1;
  g_printerRibbon = 3;
  monitor_.replies = {u"IDOK"};
  EXPECT_FALSE(StartDoc());
  EXPECT_EQ(monitor_.messages, std::vector<std::u16string>{u"UnknowRbn/Card/"});
  EXPECT_FALSE(JobExists());
}

TEST_F(StartDocTest, UnsupportedRibbonGoesOnWithoutMonitor) {
  d_.priv->AutoRbCheck = 1;
  g_printerRibbon = 3;
  EXPECT_TRUE(StartDoc());
  EXPECT_TRUE(JobExists());
}

// A failing query is made once and not retried, and the ribbon from the settings stays as it was.
TEST_F(StartDocTest, UnqueryablePrinterKeepsTheSettingsRibbon) {
  d_.priv->AutoRbCheck = 0;
  d_.priv->Ribbon = 0;
  g_queryResult = 0;
  EXPECT_TRUE(StartDoc());
  EXPECT_EQ(g_queries, 1);
  EXPECT_EQ(d_.priv->Ribbon, 0);
}

TEST_F(StartDocTest, NoJobSizeSkipsTheChecksAndASecondStartChangesNothing) {
  // Job id 9999 replaces the fixture's job id, and no status query is made.
  EXPECT_TRUE(StartDoc(u"Doc", 9999));
  EXPECT_EQ(g_queries, 0);
  EXPECT_TRUE(StartDoc(u"Other", 9999));
  // The second start keeps the first document name.
  EXPECT_EQ(d_.pdev->job.documentName, u"Doc");
}

// Only '\\' and ':' split the name, so "/card" stays whole. The result is cut to 64 characters: 65
// 'y' become 64.
TEST(DocumentName, KeepsThePartAfterTheLastSeparator) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"C:\\cards\\front.bmp", u"front.bmp"},
      {u"http:card", u"card"},
      {u"/card", u"/card"},
      {u"a/b:c", u"c"},
      {std::u16string(64, u'x'), std::u16string(64, u'x')},
      {std::u16string(65, u'y'), std::u16string(64, u'y')},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(render::DocumentNameOf(in.c_str()), out);
}

// Codes 0 to 28 map to the bit 1 << code, while 29 and negative codes map to 0.
TEST(RibbonTypeBit, CodesOutsideTheTableAreNeverSupported) {
  EXPECT_EQ(render::RibbonTypeBit(0), 1u);
  EXPECT_EQ(render::RibbonTypeBit(28), uint64_t(1) << 28);
  EXPECT_EQ(render::RibbonTypeBit(29), 0u);
  EXPECT_EQ(render::RibbonTypeBit(-1), 0u);
}

}  // namespace
