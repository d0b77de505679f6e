// The UI host end to end: the plug-in loaded by full path from a temporary
// copy on a fresh root, its sheets run by script, the status monitor's pipe
// served by a recording server.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drivercommon/privatedevmode.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/tests/readonlytree.h"
#include "platform/text.h"
#include "platform/ui/display.h"
#include "platform/ui/htmlhelp.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "platform/unidrv/sheethost.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "tools/uihost/tests/hostfixture.h"
#include "tools/uihost/uihost.h"

using namespace plat::unidrv;

namespace {

// Visits each of pages 1 to 4, so each is created, before "ok" stores the settings.
constexpr char kAllPages[] = "page 1\npage 2\npage 3\npage 4\nok\n";

TEST_F(UiHostTest, DocumentSheetOkKeepsThePrivateRecordAndSendsTheFullQueueName) {
  // The second name is longer than the 32 characters dmDeviceName holds, so the messages must
  // carry the queue's full name rather than a cut copy.
  for (std::u16string name : {std::u16string(u"Card P"), std::u16string(u"A card printer with a long queue name of 48 chars")}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(name));
    ASSERT_TRUE(machine.AddPrinter(name));
    vtest::MonitorPipeServer monitor;
    ASSERT_TRUE(monitor.ok());
    // Seeds CardType 1 before copying the private record, so an OK that rewrote the private record
    // would show as a difference.
    Seed(name, offsetof(dc::PrivateDevMode, CardType), SHORT(1));
    const std::vector<BYTE> before = Private(name);
    // Drops any messages from the setup, so the count below covers only this run.
    monitor.Clear();

    UiHostResult r = Run(name, kAllPages);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    ASSERT_EQ(r.sheets.size(), 1u);
    EXPECT_EQ(r.sheets[0].pages, 5u);
    EXPECT_EQ(r.sheets[0].result, CPSUI_OK);
    EXPECT_TRUE(r.sheets[0].stored);
    EXPECT_TRUE(r.unloaded);
    EXPECT_EQ(Private(name), before);
    // One message per created page, each naming the whole queue.
    INT shown = 0;
    // memcpy reads the INT from the byte buffer without an unaligned access. Nonzero expects
    // "ShowSM/<queue>/" and zero "UnshowSM/<queue>/".
    std::memcpy(&shown, before.data() + offsetof(dc::PrivateDevMode, IsSmEnable), sizeof shown);
    const auto messages = monitor.Messages();
    // One message per created page, and five pages were counted above.
    ASSERT_EQ(messages.size(), 5u);
    for (const auto& m : messages) EXPECT_EQ(m, (shown ? u"ShowSM/" : u"UnshowSM/") + name + u"/");
  }
}

TEST_F(UiHostTest, TheFirstOkOnANewQueueStoresWhatTheNextRunKeeps) {
  // The defaults pass through the conversion of stored settings (which
  // reconciles their watermark switches with the ribbon) before the sheet.
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  // The first OK on a queue with nothing stored must write full settings that a second OK leaves
  // byte for byte the same.
  ASSERT_EQ(Run(u"Card P", "ok\n").exitCode, 0);
  const std::vector<BYTE> first = machine.StoredDevMode(u"Card P");
  // The stored record must hold at least the public record followed by the private one.
  ASSERT_GE(first.size(), sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode));
  ASSERT_EQ(Run(u"Card P", "ok\n").exitCode, 0);
  EXPECT_EQ(machine.StoredDevMode(u"Card P"), first);
}

TEST_F(UiHostTest, DeviceSheetOfAConnectionClearsOnlyTheRibbonCheck) {
  vtest::UiMachine::Queue queue;
  queue.connection = true;
  ASSERT_TRUE(machine.AddPrinter(u"Shared P", queue));
  vtest::MonitorPipeServer monitor;
  // AutoRbCheck is seeded to 1 so that clearing it is visible. The expected record is the seeded
  // one with only that INT zeroed.
  Seed(u"Shared P", offsetof(dc::PrivateDevMode, AutoRbCheck), INT(1));
  std::vector<BYTE> expected = Private(u"Shared P");
  ASSERT_FALSE(expected.empty());
  std::memset(expected.data() + offsetof(dc::PrivateDevMode, AutoRbCheck), 0, sizeof(INT));
  // The merge before the sheet resets the one-sided 0 that the Card page
  // stored in `Duplex` to 2, as the printing core's merge does.
  ASSERT_EQ(expected[offsetof(dc::PrivateDevMode, Duplex)], 0);
  // Only the first byte of `Duplex` is set, because the assertion above has just shown it holding
  // 0.
  expected[offsetof(dc::PrivateDevMode, Duplex)] = 2;

  // Only the device sheet opens, and it has a single page.
  UiHostResult r = Run(u"Shared P", "ok\n", {SheetKind::Device});
  ASSERT_EQ(r.exitCode, 0) << r.message;
  ASSERT_EQ(r.sheets.size(), 1u);
  EXPECT_EQ(r.sheets[0].pages, 1u);
  EXPECT_EQ(r.sheets[0].result, CPSUI_OK);
  EXPECT_EQ(Private(u"Shared P"), expected);
}

TEST_F(UiHostTest, CancelStoresNothing) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  // The first half starts with nothing stored and cancels. The second half seeds settings and
  // closes the window, which also counts as a cancel.
  UiHostResult r = Run(u"Card P", "page 2\ncancel\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  EXPECT_EQ(r.sheets[0].result, CPSUI_CANCEL);
  EXPECT_FALSE(r.sheets[0].stored);
  EXPECT_TRUE(machine.StoredDevMode(u"Card P").empty());

  vtest::MonitorPipeServer monitor;
  // Ribbon is seeded to 5 so the stored record differs from the defaults a save would write.
  Seed(u"Card P", offsetof(dc::PrivateDevMode, Ribbon), SHORT(5));
  const std::vector<BYTE> before = machine.StoredDevMode(u"Card P");
  r = Run(u"Card P", "close\n");
  EXPECT_EQ(r.sheets[0].result, CPSUI_CANCEL);
  EXPECT_EQ(machine.StoredDevMode(u"Card P"), before);
}

// A cancelled sheet's changes are not the next sheet's: the device sheet's
// OK after a cancelled document sheet stores the settings as they were.
TEST_F(UiHostTest, ACancelledSheetsChangesAreNotStoredByTheNextSheet) {
  vtest::MonitorPipeServer monitor;
  // Prepare's buffer starts with the public record, so `Duplex` is addressed at sizeof(DEVMODEW)
  // plus its private offset.
  std::vector<BYTE> before = Prepare(u"Card P", [](std::vector<BYTE>&) {});
  // The merge before the sheets resets the one-sided 0 of `Duplex` to 2.
  Put(before, sizeof(DEVMODEW) + offsetof(dc::PrivateDevMode, Duplex), SHORT(2));
  // The document sheet takes the typing, the selection and "cancel". The device sheet opened
  // afterwards takes "ok" and must store the settings without them.
  UiHostResult r = Run(u"Card P", "type 1010 5\nselect 1042 1\ncancel\nok\n", {SheetKind::Document, SheetKind::Device});
  ASSERT_EQ(r.exitCode, 0) << r.message;
  ASSERT_EQ(r.sheets.size(), 2u);
  EXPECT_EQ(r.sheets[0].result, CPSUI_CANCEL);
  EXPECT_TRUE(r.sheets[1].stored);
  EXPECT_EQ(Differences(machine.StoredDevMode(u"Card P"), before), std::vector<size_t>{});
}

TEST_F(UiHostTest, AScriptThatRunsOutOrFailsNamesTheWindowAndStoresNothing) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  struct {
    std::string script;
    std::vector<SheetKind> sheets;
    std::string message;
  } cases[] = {
      {"page 1\n", {SheetKind::Document}, "the script ran out in the window \"Card P Printing Preferences\""},
      {"click 4242\n", {SheetKind::Device}, "line 1: click 4242: no control 4242 in the window \"Card P Properties\""},
      {"answer Yes Delete\nok\n", {SheetKind::Document}, "no dialog came for \"answer Yes Delete\""},
      {"page 9\n", {SheetKind::Document}, "line 1: page 9: the sheet has no such page"},
  };
  // Each failing script must exit with 3, name the cause, still unload the plug-in and leave
  // nothing stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    UiHostResult r = Run(u"Card P", c.script, c.sheets);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.message.find(c.message), std::string::npos) << r.message;
    EXPECT_TRUE(r.unloaded);
    EXPECT_TRUE(machine.StoredDevMode(u"Card P").empty());
  }
  // Steps left after the last sheet closed are an error as well.
  UiHostResult r = Run(u"Card P", "cancel\npage 1\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.message.find("1 script steps were not taken; next: line 2: page 1"), std::string::npos) << r.message;
  EXPECT_TRUE(machine.StoredDevMode(u"Card P").empty());
  // After an OK the settings were stored, and the message says they stay.
  r = Run(u"Card P", "ok\npage 1\n");
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.message.find("1 script steps were not taken (the settings the sheets stored stay stored); next: line 2"),
            std::string::npos)
      << r.message;
  EXPECT_FALSE(machine.StoredDevMode(u"Card P").empty());
}

TEST_F(UiHostTest, OpensForUseOnlyWithoutTheRightToChangeSettings) {
  vtest::UiMachine::Queue locked;
  locked.userMayManage = false;
  ASSERT_TRUE(machine.AddPrinter(u"Locked P", locked));
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  EXPECT_TRUE(Run(u"Locked P", "cancel\n").noPermission);
  EXPECT_FALSE(Run(u"Card P", "cancel\n").noPermission);
  // The fixture's flag makes the run see no right to change settings, even on a queue the user may
  // manage.
  noPermission = true;
  EXPECT_TRUE(Run(u"Card P", "cancel\n").noPermission);
}

// A queue that cannot be opened says why: none of that name, as v350print
// says, or the spooler's file and the system's reason.
TEST_F(UiHostTest, AQueueThatCannotBeOpenedSaysWhy) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  // An unknown queue fails with exit code 2 and a fixed message.
  UiHostResult r = Run(u"No Queue", "cancel\n");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.message, "cannot open the printer queue No Queue: no such queue");
  // ReadOnlyTree makes the root folder read-only while it lives. The rest is skipped where that
  // cannot be done.
  testsupport::ReadOnlyTree readOnly(plat::RootFolder());
  if (!readOnly.ok()) GTEST_SKIP() << "the root cannot be made read-only here";
  r = Run(u"Card P", "cancel\n");
  EXPECT_EQ(r.exitCode, 2);
  // The message names the spooler's lock file and the system's reason.
  EXPECT_EQ(r.message, "cannot open the printer queue Card P: " + (plat::SpoolFolder() / "lock").string() +
                           ": Permission denied (error 5)");
}

TEST_F(UiHostTest, BothSheetsInOneRunWithSnapshots) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  snapshots = (machine.Scratch() / "snaps").string();
  std::filesystem::create_directories(snapshots);
  // "snapshot doc" and "ok" go to the document sheet. "snapshot dev", "apply" and "cancel" go to
  // the device sheet.
  UiHostResult r = Run(u"Card P", "snapshot doc\nok\nsnapshot dev\napply\ncancel\n",
                       {SheetKind::Document, SheetKind::Device});
  ASSERT_EQ(r.exitCode, 0) << r.message;
  ASSERT_EQ(r.sheets.size(), 2u);
  // Apply has already stored the settings, so the device sheet reports OK even though it then
  // closed by Cancel.
  EXPECT_EQ(r.sheets[1].result, CPSUI_OK);  // Apply before Cancel
  ASSERT_EQ(r.snapshots.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(snapshots + "/doc.png"));
  EXPECT_TRUE(std::filesystem::exists(snapshots + "/dev.png"));
}

TEST_F(UiHostTest, TheExampleScriptsPictureEveryPageOfBothSheetsWithItsTextsWhole) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::UiMachine::Queue shared;
  shared.connection = true;
  ASSERT_TRUE(machine.AddPrinter(u"Shared P", shared));
  vtest::MonitorPipeServer monitor;
  snapshots = (machine.Scratch() / "pictures").string();
  std::filesystem::create_directories(snapshots);
  struct {
    const char* script;
    std::vector<SheetKind> sheets;
    size_t pictures;
    const char16_t* queue = u"Card P";
    bool noPermission = false;
  } cases[] = {{"document.txt", {SheetKind::Document}, 5},
               {"device.txt", {SheetKind::Device}, 1},
               {"both.txt", {SheetKind::Document, SheetKind::Device}, 2},
               {"card.txt", {SheetKind::Document}, 6},
               {"card-connection.txt", {SheetKind::Document}, 1, u"Shared P"},
               {"card-no-permission.txt", {SheetKind::Document}, 2, u"Card P", true},
               {"graphics.txt", {SheetKind::Document}, 7},
               {"black.txt", {SheetKind::Document}, 7},
               {"protected.txt", {SheetKind::Document}, 6},
               {"watermark.txt", {SheetKind::Document}, 17},
               {"encoding.txt", {SheetKind::Document}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The scripts name their files from the source tree.
    std::string script = ReadExample(c.script);
    const std::string choose = "choose examples/ui/";
    // Each "choose examples/ui/" gets the source folder inserted after its 7-character "choose ",
    // giving "choose <source>/examples/ui/...". The search then resumes past the match.
    for (size_t at = script.find(choose); at != std::string::npos; at = script.find(choose, at + choose.size()))
      script.insert(at + 7, std::string(V350_SOURCE_DIR) + "/");
    // The fixture's flag is set per case, so the no-permission case does not carry over to later
    // ones.
    noPermission = c.noPermission;
    UiHostResult r = Run(c.queue, script, c.sheets);
    ASSERT_EQ(r.exitCode, 0) << r.message;
    EXPECT_EQ(r.snapshots.size(), c.pictures);
    // Every page and dialog pictured shows the texts it sets whole.
    std::string cut;
    for (const std::string& line : r.cutTexts) cut += line + "\n";
    EXPECT_EQ(cut, "");
    for (const auto& path : r.snapshots) EXPECT_TRUE(DecodesAsPicture(path)) << path;
  }
}

// The pages' banner (#113) and the driver version dialog's picture (#1152)
// are bitmaps of the resource library, drawn as such.
TEST_F(UiHostTest, PicturesOfPagesAndDialogsComeFromTheResourceLibrary) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  snapshots = (machine.Scratch() / "pictures").string();
  std::filesystem::create_directories(snapshots);
  // The script answers the no-printer-online message and pictures the card page. "click 104" opens
  // the version dialog, which is pictured and closed with "click 1", and then the Maintenance page
  // is pictured.
  UiHostResult r = Run(u"Card P",
                       "answer OK no printer online\nsnapshot card\nclick 104\nsnapshot version\nclick 1\n"
                       "page 4\nsnapshot maintenance\ncancel\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  // Loads the resource library from the driver folder, so its bitmaps can be searched for in the
  // pictures. It is freed at the end.
  HMODULE rc = plat::LoadModule(machine.DriverFolder() / "libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  EXPECT_TRUE(ShowsBitmap(snapshots + "/card.png", rc, 113));
  EXPECT_TRUE(ShowsBitmap(snapshots + "/maintenance.png", rc, 113));
  EXPECT_TRUE(ShowsBitmap(snapshots + "/version.png", rc, 1152));
  plat::FreeModule(rc);
}

// From "wait" on the sheet is the user's: it stays open, and what the
// user's OK leaves is stored.
TEST_F(UiHostTest, AfterWaitTheSheetStaysUntilTheUserClosesIt) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  // The run blocks from "wait" until the sheet is closed, so it goes on its own thread while this
  // one acts as the user.
  auto run = std::async(std::launch::async, [this] { return Run(u"Card P", "answer OK no printer online\npage 4\nwait\n"); });
  const std::u16string caption = SheetCaption(u"Card P", true);
  HWND sheet = nullptr;  // on its Maintenance page
  ASSERT_TRUE(vtest::WaitUntil([&] {
    // Polls until the sheet's window exists and control 1295 is visible, which means the
    // Maintenance page is showing.
    return (sheet = plat::ui::FindProcessWindow(caption)) && IsWindowVisible(plat::ui::FindControl(sheet, 1295));
  }));
  // After 300 ms the run must still be going, which proves "wait" held the sheet open.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // it waits
  // PostInput delivers the OK press to the sheet as user input would.
  ASSERT_TRUE(plat::ui::PostInput(sheet, [sheet] { SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0); }));
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const UiHostResult r = run.get();
  EXPECT_EQ(r.exitCode, 0) << r.message;
  ASSERT_EQ(r.sheets.size(), 1u);
  EXPECT_EQ(r.sheets[0].result, CPSUI_OK);
  EXPECT_TRUE(r.sheets[0].stored);
  EXPECT_FALSE(machine.StoredDevMode(u"Card P").empty());
}

TEST_F(UiHostTest, F1OnAPageOpensTheDriversHelpFileWithoutAViewer) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  plat::ui::ClearHtmlHelpCalls();
  UiHostResult r = Run(u"Card P", "page 2\nkey 0 F1\ncancel\n");
  ASSERT_EQ(r.exitCode, 0) << r.message;
  WCHAR folder[260] = {};
  DWORD needed = 0;
  // The size is passed in bytes, sizeof folder, which is 520 for 260 WCHARs.
  ASSERT_TRUE(GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed));
  const auto calls = plat::ui::HtmlHelpCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The help file is expected under the driver directory's "3" subfolder, and it is opened with
  // HH_DISPLAY_TOPIC and an owner window.
  EXPECT_EQ(calls[0].file, std::u16string(folder) + u"/3/hv470hhe.chm");
  EXPECT_EQ(calls[0].command, HH_DISPLAY_TOPIC);
  EXPECT_NE(calls[0].owner, nullptr);
}

TEST_F(UiHostTest, WritesTheStoredSettingsToAFileOnRequest) {
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  vtest::MonitorPipeServer monitor;
  // Builds the options directly and calls RunUiHost, so settingsFile can be set.
  UiHostOptions o;
  o.printer = u"Card P";
  o.plugin = machine.PluginPath();
  o.script = Script("ok\n");
  o.settingsFile = machine.Scratch() / "settings.bin";
  ASSERT_EQ(RunUiHost(o).exitCode, 0);
  std::ifstream in(o.settingsFile, std::ios::binary);
  std::vector<BYTE> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, machine.StoredDevMode(u"Card P"));
  // The file holds exactly the public and the private records.
  EXPECT_EQ(written.size(), sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode));
}

TEST(UiScriptTest, BadLinesAreNamedWithTheirNumber) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"# comment\n\nclack 3\n", "line 3: unknown action: clack 3"},
      {"click\n", "line 1: a number is missing or bad: click"},
      {"select 12 x\n", "line 1: a number is missing or bad"},
      {"ok now\n", "line 1: unexpected words at the end"},
      {"key 0 F13\n", "line 1: an unknown key"},
      {"answer Maybe Delete\n", "line 1: answer needs a button and a text"},
      {"snapshot\n", "line 1: a text is missing"},
      {"advance -5\n", "line 1: a negative time"},
      {"page 1\nwait\n\nok\n", "line 4: nothing may follow \"wait\" (line 2): ok"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    // Every bad script must fail to parse, and its error must contain the case's text with the
    // line number counted over comments and blank lines.
    EXPECT_FALSE(ParseUiScript(c.text, &steps, &error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  {
    // A 2 MB line is quoted by its start, cut between characters.
    std::vector<ScriptStep> steps;
    std::string error;
    // The line is "ok ", 76 x's, the two-byte UTF-8 é and 2 MiB of y's. The quoted start ends
    // before the é rather than inside it.
    const std::string line = "ok " + std::string(76, 'x') + "\u00e9" + std::string(2 << 20, 'y');
    EXPECT_FALSE(ParseUiScript(line + "\n", &steps, &error));
    EXPECT_EQ(error, "line 1: unexpected words at the end: ok " + std::string(76, 'x') + "...");
  }
  std::vector<ScriptStep> steps;
  std::string error;
  // The trailing space in "Hello world " is kept, and only the CR before the LF is dropped.
  ASSERT_TRUE(ParseUiScript("type 1001 Hello world \r\nkey 0 F1\nanswer yes Delete it\nmouse 5 10 20\n", &steps,
                            &error))
      << error;
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps[0].text, u"Hello world ");
  EXPECT_EQ(steps[1].numbers.back(), int(VK_F1));
  // "answer yes" stores IDYES as the first number and the rest of the line as the text.
  EXPECT_EQ(steps[2].numbers[0], IDYES);
  EXPECT_EQ(steps[2].text, u"Delete it");
  EXPECT_EQ(steps[3].numbers, (std::vector<int>{5, 10, 20}));
}

// Scripts saved by Windows editors: a byte order mark, UTF-16, CR LF.
TEST(UiScriptTest, ScriptsWithAByteOrderMarkOrInUtf16ReadAsTheirText) {
  // Writes the byte order mark, then each UTF-16 unit in the chosen order. For example é (0x00E9)
  // gives E9 00 little-endian and 00 E9 big-endian.
  const auto utf16 = [](std::u16string_view text, bool little) {
    std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
      const char lo = char(c & 0xFF), hi = char(c >> 8);
      bytes += little ? lo : hi;
      bytes += little ? hi : lo;
    }
    return bytes;
  };
  const std::u16string script = u"type 1001 Caf\u00e9 \u540d\r\nok\r\n";
  // The same script is tried as UTF-8 with a byte order mark and as UTF-16 in both byte orders.
  // Each must parse to the same two steps.
  for (const std::string& bytes : {std::string("\xEF\xBB\xBF") + plat::Utf16ToUtf8(script), utf16(script, true),
                                   utf16(script, false)}) {
    std::vector<ScriptStep> steps;
    std::string error;
    ASSERT_TRUE(ParseUiScript(bytes, &steps, &error)) << error;
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].verb, "type");
    EXPECT_EQ(steps[0].text, u"Caf\u00e9 \u540d");
    EXPECT_EQ(steps[1].verb, "ok");
  }
}

// Text the script cannot read is refused, not typed as replacement characters.
TEST(UiScriptTest, TextThatIsNotUtf8IsRefused) {
  // The cases cover Windows-1252 bytes, a NUL inside a line, an odd byte count after the UTF-16
  // mark, and a broken character within the UTF-16 text.
  struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"page 3\ntype 1535 Caf\xE9\nok\n", "line 2: the line is not UTF-8 text"},  // Windows-1252
      {std::string("ok\n\0\n", 5), "line 2: the line is not UTF-8 text"},
      {"\xFF\xFEo\0k", "the UTF-16 text ends in half a character"},
      {std::string("\xFF\xFEo\0k\0\x00\xD8\n\0", 10), "the UTF-16 text holds half a character"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(ParseUiScript(c.bytes, &steps, &error)) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// Runs v350ui with the arguments (shell words); its exit code and output.
std::pair<int, std::string> RunV350ui(const std::string& arguments) {
  // 2>&1 joins the program's errors to its output, so both are searched.
  const std::string command = std::string(V350_TEST_BIN_DIR) + "/v350ui " + arguments + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
  const int status = ::pclose(p);
  // A program that did not exit normally, such as one killed by a signal, reports -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(UiHostProgramTest, ExitsNonZeroNamingTheWindowWhenTheScriptRunsOut) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  const auto script = machine.Scratch() / "short.txt";
  // A one-line script that only turns a page, so it runs out while the document sheet is still
  // open.
  FILE* f = std::fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("page 1\n", f);
  std::fclose(f);
  const auto [code, out] = RunV350ui("--plugin " + machine.PluginPath().string() + " 'Card P' " + script.string());
  EXPECT_EQ(code, 3) << out;
  EXPECT_NE(out.find("v350ui: the script ran out in the window \"Card P Printing Preferences\""), std::string::npos)
      << out;
}

// What v350ui cannot do is said with the cause: a folder given as its
// script, a plug-in without its resource library (the module named), a
// folder for window pictures that is not there (said once).
TEST(UiHostProgramTest, FailuresSayWhy) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  const auto folder = machine.Scratch() / "folder", lone = machine.Scratch() / "lone";
  const auto script = machine.Scratch() / "ok.txt";
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(lone);
  // The plug-in is copied alone into a folder without its resource library, so loading it fails
  // with exit code 2 and names that module.
  std::filesystem::copy_file(machine.PluginPath(), lone / machine.PluginPath().filename());
  std::ofstream(script) << "ok\n";
  const std::string plugin = "--plugin " + machine.PluginPath().string() + " ";
  const std::string missing = (machine.Scratch() / "none").string();
  struct Case {
    std::string command;  // environment and arguments
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {plugin + "'Card P' " + folder.string(), 1,
       "v350ui: cannot read the script " + folder.string() + ": it is a folder"},
      {"--plugin " + (lone / machine.PluginPath().filename()).string() + " 'Card P' " + script.string(), 2,
       "a page template is missing): cannot load " + (lone / "libTavrolinRC.so").string() + ": "},
      {plugin + "'Card P' " + script.string(), 0,
       "v350ui: window pictures (V350_UI_SNAPSHOTS): cannot write " + missing +
           "/Card P Printing Preferences-1-shown.png: No such file or directory (later failures: the UI log only)\n"},
  };
  for (const Case& c : cases) {
    // Only the third case succeeds, and only it points V350_UI_SNAPSHOTS at a folder that does not
    // exist.
    const bool pictures = c.exitCode == 0;
    if (pictures) ::setenv("V350_UI_SNAPSHOTS", missing.c_str(), 1);
    const auto [code, out] = RunV350ui(c.command);
    ::unsetenv("V350_UI_SNAPSHOTS");
    EXPECT_EQ(code, c.exitCode) << out;
    const size_t at = out.find(c.message);
    EXPECT_NE(at, std::string::npos) << out;
    if (pictures) {
      // Searching again after the first message proves the pictures' failure is said only once.
      EXPECT_EQ(out.find("window pictures", at + c.message.size()), std::string::npos) << "said once: " << out;
    }
  }
}

// Without a script the sheet is the user's, which needs windows: headless
// it is refused before the queue is touched.
TEST(UiHostProgramTest, ASheetLeftToTheUserNeedsWindows) {
  vtest::UiMachine machine;
  ASSERT_TRUE(machine.AddPrinter(u"Card P"));
  // With no script argument, the sheets would be left to the user.
  const auto [code, out] = RunV350ui("--plugin " + machine.PluginPath().string() + " 'Card P'");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("v350ui: the sheets wait for the user, which needs windows"), std::string::npos) << out;
  // Nothing is stored, since the run is refused before the queue is touched.
  EXPECT_TRUE(machine.StoredDevMode(u"Card P").empty());
}

}  // namespace
