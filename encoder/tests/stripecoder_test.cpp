// The encoding tool's own entry, run in the test process over a scripted
// printer; the dialog is driven by a test script.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "encoder/stripecoderapp.h"
#include "encoder/tests/fakeprinter.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/tests/readonlytree.h"
#include "platform/text.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/raster.h"
#include "platform/windowtitles.h"
#include "testing/uitestkit.h"

using namespace encoder;
using enctest::FakePrinter;

namespace {

// Each test gets a fresh temp root, machine folders, a USB001 port and a queue named "P". It runs
// on a virtual clock that advances by itself, so the engine's waits cost no real time.
class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are set before any folder or spool call in this setup. The UI log goes inside
    // the temp root, so it goes away with it.
    setenv("V350_ROOT", root_.path().c_str(), 1);
    setenv("V350_UI_LOG", (root_.path() / "ui.log").c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
    ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
    AddPrinter(u"P");
    plat::UseVirtualClock(true);
    plat::SetClockAutoAdvance(true);
  }
  // TearDown runs in reverse order: auto-advance is turned off before the virtual clock is
  // dropped, and the variables are unset last.
  void TearDown() override {
    plat::SetClockAutoAdvance(false);
    plat::UseVirtualClock(false);
    unsetenv("V350_UI_LOG");
    unsetenv("V350_ROOT");
  }
  // An ASSERT inside a void helper returns only from the helper, so the calling test goes on after
  // a failed add.
  static void AddPrinter(const std::u16string& name) {
    plat::SpoolPrinter p;
    p.name = name;
    p.port = u"USB001";
    p.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
  }
  // Leaves one RAW document waiting in the queue through the spooler calls. The first test uses it
  // to show that a busy queue gets no dialog.
  static void AddJob(const char16_t* printer) {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(printer, &h, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
    EXPECT_NE(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info)), 0u);
    EndDocPrinter(h);
    ClosePrinter(h);
  }
  // Runs the program's entry with these arguments over the fake printer.
  int Run(std::vector<std::string> args) {
    // argv[0] is added here, so callers pass only the queue words. "Card" and "P" become the queue
    // "Card P", as the title check below shows.
    args.insert(args.begin(), "TavrolinEncodingTool");
    std::vector<char*> argv;
    // The argv pointers point into `args`, which lives until EncodingToolMain returns.
    for (auto& a : args) argv.push_back(a.data());
    // The factory runs each time the program makes an engine. `printer` follows the newest fake,
    // `setup` applies the test's knobs before the program gets the fake, and `engines` counts the
    // calls. A count of 0 shows the port was never opened.
    return EncodingToolMain(int(argv.size()), argv.data(), [this] {
      auto fake = std::make_unique<FakePrinter>();
      printer = fake.get();
      if (setup) setup(*printer);
      ++engines;
      return fake;
    });
  }
  static std::u16string Text(HWND dialog, int id) {
    plat::ui::ControlState s;
    plat::ui::ReadControl(GetDlgItem(dialog, id), &s);
    return s.text;
  }
  static UINT Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id); }

  plat::TempFolderGuard root_{"v350-enctool-"};
  // The engine owns the fake, so the pointer is only valid inside script steps, while the dialog
  // and its engine exist.
  FakePrinter* printer = nullptr;  // lives while the dialog does
  std::function<void(FakePrinter&)> setup;
  int engines = 0;
};

}  // namespace

// A queue with a waiting job exits with 0 and shows no box. A missing queue or a read-only root
// exits with 1 after one "Open printer fail" box.
TEST_F(ToolTest, AQueueWithAJobOrAMissingQueueShowsNoDialog) {
  AddJob(u"P");
  {
    vtest::UiScript script;
    EXPECT_EQ(Run({"P"}), 0);
    EXPECT_TRUE(script.Boxes().empty());
  }
  // The box as it is; the reason goes to standard error: no such queue, or
  // the spooler's file and the system's reason (a read-only root).
  const std::string lock = (plat::SpoolFolder() / "lock").string();
  // Without a read-only root, the queue name "Nope" does not exist. With one, "P" exists, but the
  // spooler's lock file cannot be opened.
  for (bool readOnlyRoot : {false, true}) {
    std::unique_ptr<testsupport::ReadOnlyTree> readOnly;
    if (readOnlyRoot) {
      readOnly = std::make_unique<testsupport::ReadOnlyTree>(plat::RootFolder());
      if (!readOnly->ok()) GTEST_SKIP() << "the root cannot be made read-only here";
    }
    vtest::UiScript script;
    script.AnswerBox(u"Open printer fail", IDOK);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({readOnlyRoot ? "P" : "Nope"}), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].caption, u"Error");
    // The box has no owner because it comes before any dialog exists.
    EXPECT_EQ(script.Boxes()[0].owner, nullptr);
    EXPECT_NE(said.find(readOnlyRoot ? "TavrolinEncodingTool: cannot open the printer queue \"P\": " + lock +
                                           ": Permission denied (error 5)\n"
                                     : "TavrolinEncodingTool: cannot open the printer queue \"Nope\": no such printer "
                                       "(error 1801)\n"),
              std::string::npos)
        << said;
  }
  // No run made an engine, so the port was never opened for any of these failures.
  EXPECT_EQ(engines, 0);
}

TEST_F(ToolTest, ReadsEditsWritesAndReturnsTheCard) {
  AddPrinter(u"Card P");
  vtest::UiScript script;
  const std::string pictures = std::string(V350_TEST_DIR) + "/encoder-snapshots";
  std::filesystem::create_directories(pictures);
  script.SetSnapshotFolder(pictures);
  HWND dialog = nullptr;
  // The steps run in order against the dialog once it is shown. The final Click(IDOK) closes it
  // and lets Run return.
  script
      .Do([&](HWND d) {
        dialog = d;
        EXPECT_EQ(vtest::TitleOf(d), "Card P Encoding Tool");
        EXPECT_TRUE(plat::FindWindowByTitle(u"Card P Encoding Tool").has_value());
        plat::ui::ControlState type;
        plat::ui::ReadControl(GetDlgItem(d, IDC_CARD_TYPE), &type);
        EXPECT_EQ(type.itemCount, 2u);
        // There are two card types, and the second is selected at start. Selecting 0 later gives
        // write mode '0', and selecting 1 gives '1'.
        EXPECT_EQ(type.selection, 1);
        EXPECT_EQ(engines, 0);  // the port opens on the first press
        // Template 102 and icon 128 are the program's own resources.
        EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102), RT_DIALOG), nullptr);
        EXPECT_NE(FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON), nullptr);
      })
      .Click(IDC_READ_CARD)
      .Do([&](HWND d) {
        // These are the fake card's default tracks, shown as read.
        EXPECT_EQ(Text(d, IDC_TRACK1), u"%B1234^TEST^");
        EXPECT_EQ(Text(d, IDC_TRACK1 + 1), u"1234=5678");
        EXPECT_EQ(Text(d, IDC_TRACK1 + 2), u"987654");
        for (int id : {IDC_READ_CARD, IDC_WRITE_CARD, IDC_RETURN_CARD, int(IDOK)})
          EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, id)));
      })
      .Snapshot("encoding-tool-after-read")
      // Track 1 and 3 with low coercivity; the Windows-1252 euro goes as 0x80.
      .Type(IDC_TRACK1, u"NEW\u20AC1")
      .Type(IDC_TRACK1 + 2, u"333")
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_TRACK1 + 2)
      .Select(IDC_CARD_TYPE, 0)
      .Click(IDC_WRITE_CARD)
      .Do([&](HWND) {
        // The literal is split because "\x801" would read all three hex digits as a single
        // character.
        EXPECT_EQ(printer->s.writeMode, '0');
        EXPECT_EQ(printer->s.card[0],
                  "NEW\x80"
                  "1");
        EXPECT_EQ(printer->s.card[1], "1234=5678");
        EXPECT_EQ(printer->s.card[2], "333");
      })
      .Select(IDC_CARD_TYPE, 1)
      .Type(IDC_TRACK1 + 2, u"444")
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_CARD)
      .Click(IDC_READ_CARD)
      .Do([&](HWND d) {
        // Reading after the second write shows byte 0x80 turned back into the euro and track 3
        // holding its new text.
        EXPECT_EQ(printer->s.writeMode, '1');
        EXPECT_EQ(Text(d, IDC_TRACK1), u"NEW\u20AC1");
        EXPECT_EQ(Text(d, IDC_TRACK1 + 2), u"444");
      })
      .Click(IDC_RETURN_CARD)
      .Do([&](HWND) {
        // The card left the card path once: position 0, one eject.
        EXPECT_EQ(printer->s.position, 0);
        EXPECT_EQ(printer->s.ejected, 1);
      })
      .Click(IDOK);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
  // One engine served every press of the session.
  EXPECT_EQ(engines, 1);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(std::filesystem::file_size(pictures + "/encoding-tool-after-read.png") > 0);
}

// Track 2 cannot be read, and every eject (0x1B 'E') gets a failed read of -2, so both the read
// and the return fail.
TEST_F(ToolTest, FailingOperationsShowTheirText) {
  setup = [](FakePrinter& p) {
    p.unreadableTrack = 2;
    p.intercept = [](const enctest::Bytes& c, enctest::Reply& r) {
      if (c[0] != 0x1B || c[1] != 'E') return false;
      r = enctest::Reply::Fail(-2);
      return true;
    };
  };
  vtest::UiScript script;
  script.Click(IDC_READ_CARD)
      .AnswerBox(u"read card fail", IDOK)
      .Do([&](HWND d) {
        EXPECT_EQ(Text(d, IDC_TRACK1), u"");
        int reads = 0;
        // Four C60 frames show that the read was tried four times before the box appeared.
        for (const auto& f : printer->FrameCommands()) reads += f == "60";
        EXPECT_EQ(reads, 4);
        // The card is back in the print path, where only an eject returns it.
        printer->s.position = 2;
      })
      .Click(IDC_RETURN_CARD)
      .AnswerBox(u"unload card fail", IDOK)
      .Click(IDOK);
  Run({"P"});
  // Both failure boxes are owned by the dialog and offer only OK.
  ASSERT_EQ(script.Boxes().size(), 2u);
  for (const auto& box : script.Boxes()) {
    EXPECT_EQ(box.caption, u"Error");
    EXPECT_EQ(box.type, UINT(MB_OK));
    EXPECT_NE(box.owner, nullptr);
  }
}

// 129 characters is one over the limit. Ω and the emoji have no single-byte Windows-1252 form,
// while é does, so only Ω makes the track-2 case fail.
TEST_F(ToolTest, TracksThatCannotBeWrittenAsTypedAreRefused) {
  const struct {
    int track;
    std::u16string text;
    const char16_t* box;
  } cases[] = {
      {1, std::u16string(129, u'1'), u"Track 1 is longer than 128 characters."},
      {2, u"caf\u00E9 \u03A9", u"Track 2 holds characters that cannot be written."},
      {3, u"\U0001F600", u"Track 3 holds characters that cannot be written."},
  };
  for (const auto& c : cases) {
    vtest::UiScript script;
    script.Type(IDC_TRACK1 + c.track - 1, c.text)
        .Click(IDC_WRITE_TRACK1 + c.track - 1)
        .Click(IDC_WRITE_CARD)
        .AnswerBox(c.box, IDOK)
        .Click(IDOK);
    Run({"P"});
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, c.box);
    EXPECT_EQ(script.Boxes()[0].caption, u"Error");
  }
  EXPECT_EQ(engines, 0);  // nothing sent, the port not even opened
  // 128 characters fit.
  vtest::UiScript script;
  // Exactly 128 characters pass the checks and reach the card unchanged.
  script.Type(IDC_TRACK1, std::u16string(128, u'7'))
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_CARD)
      .Do([&](HWND) { EXPECT_EQ(printer->s.card[0], std::string(128, '7')); })
      .Click(IDOK);
  Run({"P"});
  EXPECT_TRUE(script.Boxes().empty());
}

// The open returns 0. Write with nothing ticked shows no box, and each of the other three presses
// shows the same box: three boxes in all.
TEST_F(ToolTest, APortThatDidNotOpenIsReportedByEveryButton) {
  setup = [](FakePrinter& p) { p.openResult = 0; };
  vtest::UiScript script;
  script
      .Click(IDC_WRITE_CARD)  // nothing ticked: nothing done
      .Click(IDC_READ_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Type(IDC_TRACK1 + 1, u"22")
      .Click(IDC_WRITE_TRACK1 + 1)
      .Click(IDC_WRITE_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Click(IDC_RETURN_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Click(IDOK);
  Run({"P"});
  EXPECT_EQ(script.Boxes().size(), 3u);
  EXPECT_EQ(engines, 1);  // made once and kept
}

// SIGTERM and SIGINT post WM_CLOSE: an operation in progress ends first.
TEST_F(ToolTest, ATerminationRequestClosesAfterTheOperation) {
  std::vector<std::string> frames;
  setup = [&frames](FakePrinter& p) {
    // Pass-through frames carry their command at bytes 12 and 13: the 8-byte head, then F2, two
    // length bytes and 'C'. The close is requested when C60 goes out.
    p.intercept = [&frames](const enctest::Bytes& c, enctest::Reply&) {
      if (c.size() <= 13 || c[2] != 0xA4) return false;
      frames.push_back(std::string{char(c[12]), char(c[13])});
      if (frames.back() == "60") AfxRequestMainWindowClose();
      return false;
    };
  };
  vtest::UiScript script;
  script.Click(IDC_READ_CARD);
  Run({"P"});
  // No Click(IDOK) was scripted, yet the dialog closed, and the last frame is C63, so the read
  // finished all three tracks first.
  EXPECT_EQ(script.StepsLeft(), 0u);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), "63");

  // A request before the dialog shows closes it as soon as it does.
  AfxRequestMainWindowClose();
  vtest::UiScript idle;
  Run({"P"});
}

// The program's own port: a USB queue whose printer is not attached.
TEST_F(ToolTest, TheLibrarysPortThatDoesNotOpen) {
  vtest::UiScript script;
  script.Click(IDC_RETURN_CARD).AnswerBox(u"not suport port type", IDOK).Click(IDOK);
  std::string name = "TavrolinEncodingTool", queue = "P";
  char* argv[] = {name.data(), queue.data()};
  EXPECT_EQ(EncodingToolMain(2, argv), 0);
  EXPECT_EQ(script.Boxes().size(), 1u);
}
