#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "drivercommon/monitorpipe.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/pipes.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/tests/readonlytree.h"
#include "platform/tests/started_program.h"
#include "platform/text.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "statusmon/spoolerqueries.h"
#include "statusmon/statusmonitorapp.h"
#include "statusmon/statusmonitordlg.h"

using namespace statusmon;

namespace {
const std::string kIdOk("I\0D\0O\0K\0", 8);

// Sends one message on the status pipe and returns the reply bytes ("" for
// none), retrying while the pipe is busy or not there yet.
std::string Exchange(std::u16string_view text) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    HANDLE h = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    std::string bytes = EncodeStatusMessage(text);
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    char buffer[16];
    DWORD got = 0;
    std::string reply;
    if (ReadFile(h, buffer, sizeof buffer, &got, nullptr)) reply.assign(buffer, got);
    CloseHandle(h);
    return reply;
  }
  return "<unreachable>";
}


// Socket and lock files in the runtime folder.
std::vector<std::string> RuntimeLeftovers() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(plat::RuntimeFolder())) {
    const auto ext = e.path().extension();
    if (ext == ".sock" || ext == ".lock") out.push_back(e.path().filename().string());
  }
  return out;
}

using testsupport::Reaper;

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
    ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
    plat::SpoolPrinter p;
    p.name = u"P";
    p.port = u"USB001";
    p.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
  }
  void TearDown() override {
    plat::ui::SetMessageBoxProvider(nullptr);
    unsetenv("V350_ROOT");
  }
  DWORD AddJob(const char16_t* doc) {
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(u"P", &h, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(doc), nullptr, const_cast<WCHAR*>(u"RAW")};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
    EndDocPrinter(h);
    ClosePrinter(h);
    return id;
  }
  static _PRINT_STAUTS Record(DWORD job, DWORD err, DWORD wrn, INT kind, INT show) {
    _PRINT_STAUTS r;
    std::memset(&r, 0, sizeof r);
    plat::CopyBounded(r.szPrinterName, u"P");
    plat::CopyBounded(r.szDeviceSN, u"SN7");
    plat::CopyBounded(r.szPortName, u"USB001");
    r.dwDeviceID = 12;
    r.dwJobID = job;
    r.dwErrCode = err;
    r.dwWrnCode = wrn;
    r.nKind = kind;
    r.bShow = show;
    return r;
  }
  // Moves the virtual clock until the condition holds.
  static bool Until(const std::function<bool()>& cond, uint64_t step = 100, int rounds = 3000) {
    for (int i = 0; i < rounds; ++i) {
      if (cond()) return true;
      plat::AdvanceClock(step);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return cond();
  }
  static std::u16string Text(HWND dlg, int id) {
    WCHAR buffer[512] = {};
    GetDlgItemTextW(dlg, id, buffer, 512);
    return std::u16string(plat::ViewOf(buffer));
  }
  // P's dialog opened by an error of the job (show flag as given), once it
  // shows the error; null when it did not.
  HWND OpenOnError(DWORD job, INT show) {
    CStatusMonitorApp::StartDialogThread(Record(job, 0x45000101, kNoWarningCode, 1, show));
    HWND dlg = nullptr;
    if (!Until([&] { return (dlg = FindWindowW(nullptr, u"P Status Monitor")) != nullptr; })) return nullptr;
    if (!Until([&] { return Text(dlg, 1002) == u"Error Status:\r\n\tErro code : 0x45000101"; })) return nullptr;
    return dlg;
  }
  plat::TempFolderGuard root_{"v350-smdlg-"};
};

struct VirtualClock {
  VirtualClock() { plat::UseVirtualClock(true); }
  ~VirtualClock() { plat::UseVirtualClock(false); }
};
}  // namespace

TEST_F(MonitorTest, StatusDialogShowsJobsStatusAndCloses) {
  VirtualClock clock;
  std::vector<plat::ui::MessageBoxRequest> boxes;
  plat::ui::SetMessageBoxProvider([&](const plat::ui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return IDOK;
  });
  DWORD job = AddJob(u"card.bmp");
  CStatusMonitorApp::StartDialogThread(Record(job, kNoErrorCode, 0, 0, 1));
  HWND dlg = nullptr;
  ASSERT_TRUE(Until([&] { return (dlg = FindWindowW(nullptr, u"P Status Monitor")) != nullptr; }));
  // The window is found while it initialises: wait for its texts.
  ASSERT_TRUE(Until([&] { return Text(dlg, 1007) == u"USB001"; }));
  RECT r{};
  ASSERT_TRUE(Until([&] {
    GetWindowRect(dlg, &r);
    return r.right == 1920 && r.bottom == 1040;
  }));
  EXPECT_EQ(Text(dlg, 1000), u"SN7");
  EXPECT_EQ(Text(dlg, 1006), u"12");
  EXPECT_EQ(Text(dlg, 1007), u"USB001");
  HWND list = GetDlgItem(dlg, 1001);
  ASSERT_TRUE(Until([&] { return plat::ui::ReadListRows(list).size() == 1; }));
  EXPECT_EQ(plat::ui::ReadListRows(list)[0][0], u"card.bmp");

  // Escape and Enter leave it open; a second dialog for P hands its record over.
  plat::ui::PressKey(dlg, VK_ESCAPE);
  plat::ui::PressKey(dlg, VK_RETURN);
  CStatusMonitorApp::StartDialogThread(Record(job, 0x45000101, kNoWarningCode, 1, 1));
  HWND edit = GetDlgItem(dlg, 1002);
  ASSERT_TRUE(Until([&] { return Text(dlg, 1002) == u"Error Status:\r\n\tErro code : 0x45000101"; }));
  // The edit blinks between orange and its normal colour.
  std::set<COLORREF> seen;
  Until([&] {
    plat::ui::ControlState s;
    plat::ui::ReadControl(edit, &s);
    seen.insert(s.bkColour);
    return seen.size() >= 2;
  });
  EXPECT_TRUE(seen.count(kBlinkColour));
  EXPECT_EQ(plat::ui::ReadListRows(list)[0][1], u"Error");

  // Cancel Job without a selection asks for one.
  plat::ui::Click(GetDlgItem(dlg, 1003));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Select a print job please !");
  EXPECT_EQ(boxes[0].caption, u"TavrolinSM");
  // With the row selected, its job is deleted from the queue.
  plat::ui::SelectItem(list, 0);
  plat::ui::Click(GetDlgItem(dlg, 1003));
  EXPECT_TRUE(Until([&] { return IsPrinterIdle(u"P") == TRUE; }));
  // An empty queue closes the dialog after three refreshes.
  EXPECT_TRUE(Until([&] { return !IsWindow(dlg); }, 500));
  EXPECT_TRUE(Until([] { return CStatusMonitorApp::LiveDialogThreads() == 0; }));
}

TEST_F(MonitorTest, BackToNoneStopsBlinkingAndClosesWhenNotShown) {
  VirtualClock clock;
  DWORD job = AddJob(u"card.bmp");
  HWND dlg = OpenOnError(job, 0);
  ASSERT_NE(dlg, nullptr);
  _PRINT_STAUTS none = Record(job, kNoErrorCode, kNoWarningCode, 1, 0);
  SendMessageW(dlg, UWM_UPDATE_LIST, 0, LPARAM(&none));
  // Back to none: the text empties and the dialog closes itself 2 s later.
  EXPECT_TRUE(Until([&] { return !IsWindow(dlg); }));
  EXPECT_TRUE(Until([] { return CStatusMonitorApp::LiveDialogThreads() == 0; }));
}

// While the dialog closes (its workers told, not yet awaited) the blink
// worker stops: its pauses end at once, and a loop that went on would
// toggle the box's colour without pause.
TEST_F(MonitorTest, TheBlinkStopsWhenTheDialogCloses) {
  VirtualClock clock;
  HWND dlg = OpenOnError(AddJob(u"card.bmp"), 0);
  ASSERT_NE(dlg, nullptr);
  // The colour the worker sets, read while the window thread serves what
  // the workers send it, as the close does while it awaits them.
  auto* edit = dynamic_cast<CEditEx*>(CWnd::FromHandle(GetDlgItem(dlg, 1002)));
  ASSERT_NE(edit, nullptr);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  int changes = -1;
  CStatusMonitorDlg::WhileClosingForTests() = [&] {
    COLORREF last = 0;
    changes = 0;
    for (int i = 0; i < 100; ++i) {
      const COLORREF now = edit->GetBkColor();
      changes += i > 0 && now != last;
      last = now;
      plat::ui::WaitServingMessages(never, 2);
    }
  };
  PostMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Until([&] { return !IsWindow(dlg); }));
  CStatusMonitorDlg::WhileClosingForTests() = nullptr;
  CloseHandle(never);
  // At most the one change back to its own colour.
  EXPECT_GE(changes, 0);
  EXPECT_LE(changes, 1);
  EXPECT_TRUE(Until([] { return CStatusMonitorApp::LiveDialogThreads() == 0; }));
}

// A dialog opened by an error while the printer's dialog is to be shown
// ("ShowSM" before the error): its first item renders the error, and both
// blink phases draw the text on their background.
TEST_F(MonitorTest, AnErrorOpeningAShownDialogShowsItsTextInBothBlinkPhases) {
  VirtualClock clock;
  HWND dlg = OpenOnError(AddJob(u"card.bmp"), 1);
  ASSERT_NE(dlg, nullptr);
  HWND edit = GetDlgItem(dlg, 1002);
  std::map<COLORREF, int> darkPixels;  // per background seen
  Until([&] {
    plat::ui::ControlState s;
    plat::ui::ReadControl(edit, &s);
    HBITMAP drawn = plat::ui::DrawControl(edit);
    int width = 0, height = 0, dark = 0;
    std::vector<uint8_t> rgb;
    plat::ui::ReadBitmapRgb(drawn, &width, &height, &rgb);
    DeleteObject(drawn);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) dark += rgb[i] < 64 && rgb[i + 1] < 64 && rgb[i + 2] < 64;
    darkPixels[s.bkColour] = std::max(darkPixels[s.bkColour], dark);
    return darkPixels.size() >= 2;
  });
  ASSERT_EQ(darkPixels.size(), 2u);
  EXPECT_TRUE(darkPixels.count(kBlinkColour));
  EXPECT_TRUE(darkPixels.count(GetSysColor(COLOR_WINDOW)));
  for (const auto& [background, dark] : darkPixels) EXPECT_GT(dark, 50) << "background " << std::hex << background;
  PostMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Until([&] { return !IsWindow(dlg); }));
  EXPECT_TRUE(Until([] { return CStatusMonitorApp::LiveDialogThreads() == 0; }));
}

// Closing a dialog (the user, or the program's end through CloseDialogs)
// wakes its workers from their pauses: the blink's 1000 ms, the queue's
// 500 ms and the unreachable printer's 2000 ms. With the clock held still,
// the dialog and its thread still end.
TEST_F(MonitorTest, ClosingEndsTheWorkersPausesAtOnce) {
  struct Case {
    const char* what;
    DWORD error;
  } cases[] = {{"blinking error", 0x45000101}, {"printer not reached", 0x450001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    CStatusMonitorApp::StartDialogThread(Record(AddJob(u"card.bmp"), c.error, kNoWarningCode, 1, 1));
    HWND dlg = nullptr;
    ASSERT_TRUE(Until([&] { return (dlg = FindWindowW(nullptr, u"P Status Monitor")) != nullptr; }));
    // The workers take the first item and pause.
    ASSERT_TRUE(Until([&] { return !Text(dlg, 1002).empty(); }));
    Until([] { return false; }, 100, 5);
    // The clock stands still from here: only a pause cut short ends.
    CStatusMonitorApp::CloseDialogs(0);
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ended = !IsWindow(dlg) && CStatusMonitorApp::LiveDialogThreads() == 0;
    }
    EXPECT_TRUE(ended);
    // Whatever happened, nothing is left for the next case.
    EXPECT_TRUE(Until([&] { return !IsWindow(dlg) && CStatusMonitorApp::LiveDialogThreads() == 0; }));
  }
}

// A warning paints the status box in the warning colour, a kind-5 warning
// in the module colour: the edit's own brush paints its background though
// its text's background mode is transparent.
TEST_F(MonitorTest, AWarningAndAModuleWarningColourTheStatusBox) {
  VirtualClock clock;
  const DWORD job = AddJob(u"card.bmp");
  CStatusMonitorApp::StartDialogThread(Record(job, kNoErrorCode, 0x57000101, 1, 1));
  HWND dlg = nullptr;
  ASSERT_TRUE(Until([&] { return (dlg = FindWindowW(nullptr, u"P Status Monitor")) != nullptr; }));
  HWND edit = GetDlgItem(dlg, 1002);
  // The share of the box's pixels in the colour, as the model draws it.
  auto share = [&](COLORREF colour) {
    HBITMAP drawn = plat::ui::DrawControl(edit);
    int width = 0, height = 0, same = 0;
    std::vector<uint8_t> rgb;
    plat::ui::ReadBitmapRgb(drawn, &width, &height, &rgb);
    DeleteObject(drawn);
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      same += rgb[i] == GetRValue(colour) && rgb[i + 1] == GetGValue(colour) && rgb[i + 2] == GetBValue(colour);
    return rgb.empty() ? 0.0 : same * 3.0 / double(rgb.size());
  };
  EXPECT_TRUE(Until([&] { return share(kWarningBackground) > 0.5; })) << share(kWarningBackground);
  for (const std::string& cut : plat::ui::CutTexts(dlg)) ADD_FAILURE() << "text cut: " << cut;
  _PRINT_STAUTS module = Record(job, kNoErrorCode, 0x57000101, 5, 1);
  SendMessageW(dlg, UWM_UPDATE_LIST, 0, LPARAM(&module));
  EXPECT_TRUE(Until([&] { return share(kModuleBackground) > 0.5; })) << share(kModuleBackground);
  PostMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_TRUE(Until([&] { return !IsWindow(dlg); }));
  EXPECT_TRUE(Until([] { return CStatusMonitorApp::LiveDialogThreads() == 0; }));
}

TEST_F(MonitorTest, RealProgramSingleInstancePipeAndExit) {
  std::filesystem::path program = std::filesystem::path(V350_TEST_BIN_DIR) / "TavrolinSM";
  DWORD pid = 0;
  HANDLE first = plat::StartProcess(program, {}, &pid);
  ASSERT_NE(first, nullptr);
  // Whatever happens below, the program does not outlive the test.
  Reaper reaper{first};
  // A client opening the literal name reaches it.
  auto send = Exchange;
  EXPECT_EQ(send(u"ShowSM/P/"), kIdOk);
  // A second start says so and ends at once with 0; the first keeps serving.
  FILE* second = popen(("'" + program.string() + "' 2>&1").c_str(), "r");
  ASSERT_NE(second, nullptr);
  std::string said;
  char buffer[256];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, second)) > 0;) said.append(buffer, n);
  EXPECT_EQ(pclose(second), 0);
  EXPECT_EQ(said, "TavrolinSM: a status monitor is already running\n");
  DWORD code = 99;
  EXPECT_EQ(send(u"UnshowSM/P/"), kIdOk);
  // The driver's own client gets its answer from the real program.
  EXPECT_TRUE(dc::SendMonitorMessage(u"ShowSM/P/", TRUE));
  // A dialog is open when ExitStatus arrives; the program still ends.
  AddJob(u"card.bmp");
  send(u"UpdateStatus/P/1/0x45000101/0/0x57000000/0/");
  // Its status dialog is found from this process by title, and never messaged.
  HWND other = nullptr;
  for (int i = 0; i < 500 && !other; ++i) {
    other = FindWindowW(nullptr, u"P Status Monitor");
    if (!other) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(GetWindowThreadProcessId(other, nullptr), 0u);
  EXPECT_EQ(SendMessageW(other, WM_CLOSE, 0, 0), 0);
  send(u"ExitStatus");
  EXPECT_EQ(WaitForSingleObject(first, 15000), WAIT_OBJECT_0);
  GetExitCodeProcess(first, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
}

// A monitor that cannot make its lock (its runtime folder cannot be made:
// a file in the root's place, a read-only root) says so with the folder and
// the system's reason and ends with a failure, not as a second instance does.
TEST_F(MonitorTest, RealProgramThatCannotStartSaysWhyAndFails) {
  const std::filesystem::path notAFolder = root_.path() / "plain-file", readOnlyRoot = root_.path() / "read-only";
  FILE* f = std::fopen(notAFolder.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_TRUE(std::filesystem::create_directory(readOnlyRoot));
  const struct {
    std::filesystem::path root;
    const char* reason;
  } cases[] = {{notAFolder, "Not a directory"}, {readOnlyRoot, "Permission denied"}};
  for (const auto& c : cases) {
    std::unique_ptr<testsupport::ReadOnlyTree> readOnly;
    if (c.root == readOnlyRoot) {
      readOnly = std::make_unique<testsupport::ReadOnlyTree>(readOnlyRoot);
      if (!readOnly->ok()) GTEST_SKIP() << "the root cannot be made read-only here";
    }
    const std::string program = (std::filesystem::path(V350_TEST_BIN_DIR) / "TavrolinSM").string();
    FILE* run = popen(("V350_ROOT='" + c.root.string() + "' '" + program + "' 2>&1").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) said.append(buffer, n);
    const int status = pclose(run);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    const std::string line =
        "TavrolinSM: cannot make its lock file: " + (c.root / "run").string() + ": " + c.reason + " (error 5)\n";
    EXPECT_TRUE(said.ends_with(line)) << said;
  }
}

TEST_F(MonitorTest, RealProgramEndsOnSigtermDuringTheShowStatusWait) {
  DWORD pid = 0;
  HANDLE program = plat::StartProcess(std::filesystem::path(V350_TEST_BIN_DIR) / "TavrolinSM", {}, &pid);
  ASSERT_NE(program, nullptr);
  Reaper reaper{program};
  ASSERT_EQ(Exchange(u"UnshowSM/Q/"), kIdOk);
  EXPECT_FALSE(RuntimeLeftovers().empty());
  // P has no job, so no status window comes: the monitor waits up to 10 s.
  std::atomic<bool> sent{false};
  std::thread client([&] {
    HANDLE h = CreateFileW(u"\\\\.\\pipe\\Tavrolinnamedpipe", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::string bytes = EncodeStatusMessage(u"ShowStatus/P/1/SN7/12/");
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    sent = true;
    char buffer[16];
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);  // ends with the connection
    CloseHandle(h);
  });
  while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the wait begin
  ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
  // Well inside the wait's 10 s: the signal cut it short.
  EXPECT_EQ(WaitForSingleObject(program, 6000), WAIT_OBJECT_0);
  client.join();
  DWORD code = 99;
  GetExitCodeProcess(program, &code);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
}

// SIGTERM while a status dialog is open on a job whose printer cannot be
// reached (its worker pauses 2 s for each such status): the monitor ends
// within 2 s, as SIGTERM ends it at rest.
TEST_F(MonitorTest, RealProgramEndsWithinTwoSecondsOfSigtermInADialogsPause) {
  const std::filesystem::path pictures = root_.path() / "pictures";
  DWORD pid = 0;
  HANDLE program = testsupport::StartWithSnapshots("TavrolinSM", {}, pictures, &pid);
  ASSERT_NE(program, nullptr);
  Reaper reaper{program};
  const DWORD job = AddJob(u"card.bmp");
  const std::u16string unreachable =
      u"UpdateStatus/P/" + plat::Utf8ToUtf16(std::to_string(job)) + u"/0x450001/0/0/0/";
  ASSERT_EQ(Exchange(unreachable), "");
  const auto shown = pictures / (plat::ui::SnapshotFileName(u"P Status Monitor") + "-1-shown.png");
  for (int i = 0; i < 3000 && !std::filesystem::exists(shown); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(shown));
  ASSERT_EQ(Exchange(unreachable), "");  // the worker pauses for it
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(testsupport::TerminateAndWait(program, pid, 20000), 0);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_LE(tookMs, 2000);
  RecordProperty("end_ms", int(tookMs));
  EXPECT_EQ(RuntimeLeftovers(), std::vector<std::string>{});
}

namespace {
size_t ThreadCount() {
  size_t n = 0;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)e;
    ++n;
  }
  return n;
}
}  // namespace

TEST_F(MonitorTest, LoadFromSeveralClients) {
  // Three printers have jobs (dialogs open for them), the rest are idle.
  for (int i = 0; i < 3; ++i) {
    plat::SpoolPrinter p;
    p.name = u"Busy" + plat::Utf8ToUtf16(std::to_string(i));
    p.port = u"USB001";
    p.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(p.name.c_str(), &h, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(u"card.bmp"), nullptr, const_cast<WCHAR*>(u"RAW")};
    StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info));
    EndDocPrinter(h);
    ClosePrinter(h);
  }
  plat::ui::SetMessageBoxProvider([](const plat::ui::MessageBoxRequest&) { return IDOK; });
  // A sanitizer's runtime starts a thread of its own with the program's
  // first one: that one is there before the count.
  std::thread([] {}).join();
  const size_t baseline = ThreadCount();
  StatusServerCore core(CStatusMonitorApp::ServerHost());
  StatusPipeServer server(core);
  ASSERT_TRUE(server.Create(StatusPipeName(u"TavrolinSM"), 1000));
  std::thread serverThread([&] { server.Run(); });
  auto exchange = Exchange;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < 40; ++i) {
        std::u16string printer =
            (i % 4 == 0 ? u"Busy" : u"Idle") + plat::Utf8ToUtf16(std::to_string((c + i) % 3));
        if (i % 2 == 0) {
          if (exchange(u"ShowSM/" + printer + u"/") != kIdOk) ++wrong;
        } else {
          if (!exchange(u"UpdateStatus/" + printer + u"/1/0x45000101/0/0x57000000/0/").empty()) ++wrong;
        }
      }
    });
  }
  // A probe is served while the load runs.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(u"UnshowSM/Probe/"), kIdOk);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  server.Stop();
  serverThread.join();
  // Once the dialogs close, the threads are gone again.
  EXPECT_TRUE(CStatusMonitorApp::CloseDialogs(15000));
  for (int i = 0; i < 200 && ThreadCount() > baseline; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ThreadCount(), baseline);
}

TEST(StatusMonitorResources, TemplateIconAndString) {
  HMODULE module = plat::ResourceModuleOf(StatusMonitorResources());
  HRSRC dialog = FindResourceW(module, MAKEINTRESOURCEW(102), RT_DIALOG);
  ASSERT_NE(dialog, nullptr);
  auto* tpl = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(module, dialog)));
  ASSERT_NE(tpl, nullptr);
  EXPECT_EQ(tpl->cx, 387);
  EXPECT_EQ(tpl->cy, 119);
  EXPECT_EQ(tpl->controlCount, 11u);
  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(128));
  ASSERT_NE(icon, nullptr);
  EXPECT_GT(plat::ui::IconSize(icon).cx, 0);
  DestroyIcon(icon);
  WCHAR text[64];
  ASSERT_GT(LoadStringW(module, 103, text, 64), 0);
  EXPECT_EQ(plat::ViewOf(text), u"Windows \u5957\u63A5\u5B57\u521D\u59CB\u5316\u5931\u8D25\u3002");
}
