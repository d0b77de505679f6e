// The encoding tool's own entry in the test process, with the printer
// communication library's port, against the simulated printer over loopback
// TCP (and once over the USB stand-in); the dialog is driven by a script.
// The clock is real, so an operation takes seconds.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "encoder/stripecoderapp.h"
#include "platform/folders.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/ui.h"
#include "platform/usbprint.h"
#include "printerlink/ping.h"
#include "printerlink/settings.h"
#include "testing/replysplits.h"
#include "testing/simprinter.h"
#include "testing/uitestkit.h"

using namespace encoder;

namespace {

// Copies the string byte for byte, so an escape such as "\xC9" stays the single byte the card is
// expected to hold.
sim::Bytes Text(const std::string& s) { return sim::Bytes(s.begin(), s.end()); }

// What the host sent to the encoder inside the pass-through.
std::vector<sim::Bytes> EncoderFrames(const std::vector<sim::FrameRecord>& frames) {
  // Only frames headed 1C AA A4 and longer than 9 bytes count. Their first 8 bytes are dropped so
  // the rest compares directly with sim::EncoderFrame. Frames with another third byte, such as A3,
  // are skipped.
  std::vector<sim::Bytes> out;
  for (const auto& f : frames)
    if (f.bytes.size() > 9 && f.bytes[0] == 0x1C && f.bytes[1] == 0xAA && f.bytes[2] == 0xA4)
      out.emplace_back(f.bytes.begin() + 8, f.bytes.end());
  return out;
}
int Count(const std::vector<sim::Bytes>& frames, const sim::Bytes& frame) {
  // Counts exact matches only, so a frame with the same command but other data or CRC is not
  // counted.
  return int(std::count(frames.begin(), frames.end(), frame));
}

class EncoderEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    setenv("V350_ROOT", root_.path().c_str(), 1);
    setenv("V350_UI_LOG", (root_.path() / "ui.log").c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
    sim::SimPrinter::Options o;
    o.udp = false;
    printer_ = std::make_unique<sim::SimPrinter>(o);
    ASSERT_TRUE(printer_->Start());
    printerlink::LinkSettings settings;
    settings.tcpPort = printer_->TcpPort();
    settings.tcpPollMs = 20;  // the longest wait between two receives
    printerlink::SetLinkSettings(settings);
    // Any printer address passes the ping, so the loopback printer never has to answer one.
    printerlink::testhooks::SetPrinterPing([](const char*) { return true; });
    ASSERT_TRUE(plat::AddSpoolPort(plat::TcpPort(u"IP_127.0.0.1", u"127.0.0.1")));
    // Tests reach this queue either as one argument, "Card P", or as two, "Card" and "P".
    AddQueue(u"Card P", u"IP_127.0.0.1");
  }
  void TearDown() override {
    printer_->Stop();
    plat::ClearUsbStandIns();
    printerlink::testhooks::SetPrinterPing(nullptr);
    // Restores the default link settings, so the 20 ms poll set above does not carry into later
    // tests.
    printerlink::SetLinkSettings(printerlink::LinkSettings{});
    unsetenv("V350_UI_LOG");
    unsetenv("V350_ROOT");
  }
  static void AddQueue(const std::u16string& name, const std::u16string& port) {
    plat::SpoolPrinter p;
    p.name = name;
    p.port = port;
    p.driver = u"V350";
    ASSERT_TRUE(plat::AddSpoolPrinter(p));
  }
  // A queue on port USB001, the printer on its stand-in.
  void AddUsbQueue(const std::u16string& name) {
    plat::UsbStandIn device;
    device.devicePath = "\\\\?\\usb#vid_f350&pid_0001#sn1#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";
    device.portNumber = 1;
    device.vendorStatus = [this] { return printer_->VendorStatus(); };
    const int far = plat::AddUsbStandIn(device);
    ASSERT_GE(far, 0);
    printer_->AttachUsb(far);
    ASSERT_TRUE(plat::AddSpoolPort(plat::UsbPort(u"USB001")));
    AddQueue(name, u"USB001");
  }
  static int Run(std::vector<std::string> args) {
    // The tool's name goes in as argv[0]. The argv pointers point into args, which lives until
    // EncodingToolMain returns, and the tool's exit code comes back unchanged.
    args.insert(args.begin(), "TavrolinEncodingTool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return EncodingToolMain(int(argv.size()), argv.data());
  }
  static std::u16string Edit(HWND dialog, int id) {
    plat::ui::ControlState s;
    plat::ui::ReadControl(GetDlgItem(dialog, id), &s);
    return s.text;
  }
  // The three track edits show these texts.
  static void ExpectTracks(HWND dialog, const std::array<std::u16string, 3>& tracks) {
    // The track edits have consecutive IDs from IDC_TRACK1, as do the write tick boxes from
    // IDC_WRITE_TRACK1 that the tests click.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Edit(dialog, IDC_TRACK1 + i), tracks[i]) << "track " << i + 1;
  }
  // A card with all three tracks, and the edits once it is read.
  static sim::MagCard PaymentCard() {
    return sim::CardWithTracks("%B4111111111111111^DOE/JOHN^2512101?", ";4111111111111111=2512101?", "0123456789");
  }
  static void ExpectPaymentTracks(HWND dialog) {
    ExpectTracks(dialog, {u"%B4111111111111111^DOE/JOHN^2512101?", u";4111111111111111=2512101?", u"0123456789"});
  }
  // The one card that left the printer, none inside, and every frame the
  // tool sent well formed (nothing, and a failure, unless one card left).
  std::optional<sim::MagCard> TheCardReturned() {
    // The EXPECTs report every mismatch. Returning nullopt on any count but one lets callers stop
    // with ASSERT_TRUE before reading the card.
    const sim::CardPath path = printer_->State().cards;
    EXPECT_EQ(path.position, sim::kCardNone);
    EXPECT_EQ(path.refused, 0);
    EXPECT_EQ(path.returned.size(), 1u);
    if (path.returned.size() != 1) return std::nullopt;
    return path.returned[0];
  }
  // A fresh printer state with these cards in the box and these faults.
  void Reset(const std::vector<sim::MagCard>& cards, const sim::CardKnobs& knobs = {}) {
    // The state is replaced first, then the cards and knobs are set and the rules, slowness and
    // recorded frames are cleared. This way each case in a loop starts clean and counts only its
    // own frames.
    printer_->SetState(sim::PrinterState{});
    printer_->LoadCards(cards);
    printer_->SetCardKnobs(knobs);
    printer_->ClearFrameRules();
    printer_->SetSlow(0);
    printer_->ClearFrames();
  }
  static std::string Pictures() {
    // V350_TEST_DIR comes from the build, and the folder is created on every call so snapshots can
    // be written there and checked later.
    const std::string folder = std::string(V350_TEST_DIR) + "/encoder-snapshots";
    std::filesystem::create_directories(folder);
    return folder;
  }

  // SetUp fails the test if this temporary folder could not be made.
  plat::TempFolderGuard root_{"v350-enc-e2e-"};
  std::unique_ptr<sim::SimPrinter> printer_;
};

TEST_F(EncoderEndToEnd, ReadsWritesEachCoercivityReadsBackAndReturnsTheCard) {
  // Each Click on a write box toggles it. So before the second write, tracks 1 and 3 are clicked
  // off again and track 2 is ticked.
  Reset({PaymentCard()});
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  script.Click(IDC_READ_CARD)
      .Do([&](HWND d) {
        ExpectPaymentTracks(d);
        // After a read, the simulated card rests at kCardAfterRead rather than back in the box.
        EXPECT_EQ(printer_->State().cards.position, sim::kCardAfterRead);
      })
      .Snapshot("encoding-tool-read-from-simulated-printer")
      // Tracks 1 and 3, low coercivity; a Windows-1252 character goes as its byte.
      .Type(IDC_TRACK1, u"%BNEW ONE \u00C9^?")
      .Type(IDC_TRACK1 + 2, u"333")
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_TRACK1 + 2)
      .Select(IDC_CARD_TYPE, 0)
      .Click(IDC_WRITE_CARD)
      .Do([&](HWND) {
        const auto card = printer_->State().cards.card;
        ASSERT_TRUE(card);
        EXPECT_EQ(card->tracks[0], Text("%BNEW ONE \xC9^?"));
        // Track 2 was not ticked, so it keeps what the first read found.
        EXPECT_EQ(card->tracks[1], Text(";4111111111111111=2512101?"));
        EXPECT_EQ(card->tracks[2], Text("333"));
        // Card type index 0 gives coercivity 0 here, and index 1 gives 1 below.
        EXPECT_EQ(card->coercivity, 0);
      })
      // Track 2 alone, high coercivity.
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_TRACK1 + 2)
      .Click(IDC_WRITE_TRACK1 + 1)
      .Type(IDC_TRACK1 + 1, u";999=1?")
      .Select(IDC_CARD_TYPE, 1)
      .Click(IDC_WRITE_CARD)
      .Do([&](HWND) { EXPECT_EQ(printer_->State().cards.card->coercivity, 1); })
      // Read back from the card.
      .Type(IDC_TRACK1, u"")
      .Click(IDC_READ_CARD)
      .Do([&](HWND d) {
        // Track 1 was emptied before this read, so its text comes from the card, with É coming
        // back from byte 0xC9.
        ExpectTracks(d, {u"%BNEW ONE \u00C9^?", u";999=1?", u"333"});
      })
      .Click(IDC_RETURN_CARD)
      .Click(IDOK);
  // Exit code 0 and no message box mean no operation failed.
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());

  const std::optional<sim::MagCard> card = TheCardReturned();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->tracks[1], Text(";999=1?"));
  EXPECT_TRUE(printer_->State().cards.box.empty());
  EXPECT_EQ(printer_->Connections(), 1);  // one port for the dialog's life
  const auto frames = EncoderFrames(printer_->Frames());
  // Each write sends its mode frame exactly once: C70 with '0' for the low write and '1' for the
  // high one. The track 2 text appears once, as a C77 frame.
  EXPECT_EQ(Count(frames, sim::EncoderFrame('C', 70, "", {'0'})), 1);
  EXPECT_EQ(Count(frames, sim::EncoderFrame('C', 70, "", {'1'})), 1);
  EXPECT_EQ(Count(frames, sim::EncoderFrame('C', 77, "", Text(";999=1?"))), 1);
  // The snapshot taken after the first read must exist and be non-empty.
  EXPECT_TRUE(std::filesystem::file_size(Pictures() + "/encoding-tool-read-from-simulated-printer.png") > 0);
}

// Every reply in N TCP segments or USB transfers G ms apart, at the link's
// default settings: the three operations read the card's tracks, write them
// and return the card.
class SplitReplies : public EncoderEndToEnd, public testing::WithParamInterface<vtest::ReplySplit> {
 protected:
  void SetUp() override {
    EncoderEndToEnd::SetUp();
    printerlink::LinkSettings settings;
    settings.tcpPort = printer_->TcpPort();
    printerlink::SetLinkSettings(settings);
    if (GetParam().usb) AddUsbQueue(u"Card U");
  }
};

TEST_P(SplitReplies, ReadWriteAndReturnTheCard) {
  Reset({PaymentCard()});
  // Applies the parameter's segment or transfer count and gap to every reply the printer sends.
  vtest::SplitReplies(*printer_, GetParam());
  vtest::UiScript script;
  script.Click(IDC_READ_CARD)
      .Do(ExpectPaymentTracks)
      .Type(IDC_TRACK1 + 1, u";999=1?")
      .Click(IDC_WRITE_TRACK1 + 1)
      .Select(IDC_CARD_TYPE, 1)
      .Click(IDC_WRITE_CARD)
      .Do([&](HWND) {
        const auto card = printer_->State().cards.card;
        ASSERT_TRUE(card);
        EXPECT_EQ(card->tracks[1], Text(";999=1?"));
        EXPECT_EQ(card->coercivity, 1);
      })
      .Click(IDC_RETURN_CARD)
      .Click(IDOK);
  EXPECT_EQ(Run({"Card", GetParam().usb ? "U" : "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
  const std::optional<sim::MagCard> card = TheCardReturned();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->tracks[0], Text("%B4111111111111111^DOE/JOHN^2512101?"));
  EXPECT_EQ(card->tracks[1], Text(";999=1?"));
  const auto frames = printer_->Frames();
  ASSERT_FALSE(frames.empty());
  // The first recorded frame's transport shows which path the chosen queue, "U" or "P", really
  // used.
  EXPECT_EQ(frames.front().transport, GetParam().usb ? "usb" : "tcp");
}

// The TCP and USB split tables run as separate suites, each case named by ReplySplitName.
INSTANTIATE_TEST_SUITE_P(SegmentsAndGaps, SplitReplies, testing::ValuesIn(vtest::kReplySplits), vtest::ReplySplitName);
INSTANTIATE_TEST_SUITE_P(UsbTransfersAndGaps, SplitReplies, testing::ValuesIn(vtest::kUsbReplySplits),
                         vtest::ReplySplitName);

TEST_F(EncoderEndToEnd, FailingOperationsShowTheirErrorBoxes) {
  const sim::MagCard card = sim::CardWithTracks("T1", "T2", "T3");
  // Builds a CardKnobs from a setter, so each row states only the knob it changes.
  auto knobs = [](auto set) {
    sim::CardKnobs k;
    set(k);
    return k;
  };
  // Each row gives a fault, the button that meets it and the exact text its error box must show.
  // The knob numbers name encoder frames as sim::EncoderFrame does, for example 70 for the C70
  // write-mode frame.
  const struct {
    const char* what;
    sim::CardKnobs knobs;
    std::vector<sim::FrameRule> rules;
    int button;
    const char16_t* box;
  } cases[] = {
      {"'E' to the feed",
       knobs([](sim::CardKnobs&) {}),
       {{{0x1B, 'P'}, sim::FrameRule::Action::Busy, 0, -1}},
       IDC_READ_CARD,
       u"load card fail"},
      {"no ACK to the write mode",
       knobs([](sim::CardKnobs& k) { k.noAckFor = 70; }),
       {},
       IDC_WRITE_CARD,
       u"setup write mode fail"},
      {"no ACK to the load of track 1",
       knobs([](sim::CardKnobs& k) { k.noAckFor = 76; }),
       {},
       IDC_WRITE_CARD,
       u"write track 1 cache fail"},
      {"the write pass fails",
       knobs([](sim::CardKnobs& k) { k.statusFor = 79; }),
       {},
       IDC_WRITE_CARD,
       u"write card fail"},
      {"the card never passes the encoder to be written",
       knobs([](sim::CardKnobs& k) { k.stopsShortOf = sim::kCardAfterPass; }),
       {},
       IDC_WRITE_CARD,
       u"write card fail"},
      {"the card stays in the printer",
       knobs([](sim::CardKnobs& k) { k.stopsShortOf = sim::kCardNone; }),
       {},
       IDC_RETURN_CARD,
       u"unknow error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset({card}, c.knobs);
    for (const auto& rule : c.rules) printer_->AddFrameRule(rule);
    // The return case starts with the box's card already at the encoder, so Return Card has a card
    // to move. stopsShortOf = kCardNone then keeps it inside.
    if (c.button == IDC_RETURN_CARD) {
      sim::PrinterState s = printer_->State();
      s.cards.card = s.cards.box.front();
      s.cards.box.clear();
      s.cards.position = sim::kCardAtEncoder;
      printer_->SetState(s);
    }
    vtest::UiScript script;
    // A write acts only on ticked tracks, so write cases type into track 1 and tick it first.
    if (c.button == IDC_WRITE_CARD) script.Type(IDC_TRACK1, u"NEW").Click(IDC_WRITE_TRACK1);
    // The box is answered with OK and the dialog closed so Run returns. Its exit code is not
    // checked here.
    script.Click(c.button).AnswerBox(c.box, IDOK).Click(IDOK);
    Run({"Card P"});
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, c.box);
    EXPECT_EQ(script.Boxes()[0].caption, u"Error");
    EXPECT_EQ(script.Boxes()[0].type, UINT(MB_OK));
    // A non-null owner shows the box was raised with an owner window.
    EXPECT_NE(script.Boxes()[0].owner, nullptr);
    const auto path = printer_->State().cards;
    // Some failures leave no card in the path. Where one remains, its track 1 must still read
    // "T1".
    if (path.card) {
      EXPECT_EQ(path.card->tracks[0], Text("T1"));  // nothing written
    }
  }
}

TEST_F(EncoderEndToEnd, AConnectionClosedPartWayFailsEveryLaterOperation) {
  Reset({sim::CardWithTracks("T1", "T2", "T3")});
  // The printer closes the connection when the first encoder frame comes.
  printer_->AddFrameRule({{0x1C, 0xAA, 0xA4}, sim::FrameRule::Action::Close, 0, 1});
  vtest::UiScript script;
  // The first encoder frame of a write is the buffer clear, so the write fails with "clean data
  // buffer fail". Return Card, which comes later, then fails with "command error".
  script.Type(IDC_TRACK1, u"NEW")
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_CARD)
      .AnswerBox(u"clean data buffer fail", IDOK)
      .Click(IDC_RETURN_CARD)
      .AnswerBox(u"command error", IDOK)
      .Click(IDOK);
  Run({"Card P"});
  ASSERT_EQ(script.Boxes().size(), 2u);
  // No write reached the card, which still holds "T1".
  EXPECT_EQ(printer_->State().cards.card->tracks[0], Text("T1"));
}

// Track 2's data response carries a length that does not fit the reply.
TEST_F(EncoderEndToEnd, ATrackThatCannotBeReadFailsAfterFourAttempts) {
  sim::CardKnobs k;
  // 62 names the C62 frame, the request for track 2.
  k.malformedFor = 62;
  Reset({sim::CardWithTracks("T1", "T2", "T3")}, k);
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  script.Click(IDC_READ_CARD).AnswerBox(u"read card fail", IDOK).Click(IDOK);
  Run({"Card P"});
  ASSERT_EQ(script.Boxes().size(), 1u);
  const auto frames = EncoderFrames(printer_->Frames());
  // Each of the four attempts starts with one C60 read pass.
  EXPECT_EQ(Count(frames, sim::EncoderFrame('C', 60, "", {})), 4);
  EXPECT_EQ(Count(frames, sim::EncoderFrame('C', 62, "", {})), 40);  // 10 tries an attempt
  // The error box itself must be saved as a picture.
  EXPECT_TRUE(vtest::SnapshotBox(script.Boxes()[0], Pictures() + "/encoding-tool-error-box.png"));
}

// A card box that never delivers a card: 30 feeds, then "load card fail".
TEST_F(EncoderEndToEnd, AnEmptyCardBoxFailsAfterThirtyPasses) {
  // With no cards in the box, no feed ever brings one.
  Reset({});
  vtest::UiScript script;
  script.Click(IDC_READ_CARD).AnswerBox(u"load card fail", IDOK).Click(IDOK);
  Run({"Card P"});
  ASSERT_EQ(script.Boxes().size(), 1u);
  int feeds = 0;
  // Feeds are counted as frames starting ESC 'P', the feed command.
  for (const auto& f : printer_->Frames()) feeds += f.bytes[0] == 0x1B && f.bytes[1] == 'P';
  EXPECT_EQ(feeds, 30);
}

// A printer that does not listen: the port does not open, and every button
// says so until the tool restarts.
TEST_F(EncoderEndToEnd, APrinterThatDoesNotListenIsNotSupportedPortType) {
  // With the printer stopped, nothing listens on the TCP port. The dialog still opens, and each of
  // the three operations shows the same box.
  printer_->Stop();
  vtest::UiScript script;
  script.Click(IDC_READ_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Type(IDC_TRACK1, u"NEW")
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Click(IDC_RETURN_CARD)
      .AnswerBox(u"not suport port type", IDOK)
      .Click(IDOK);
  Run({"Card P"});
  EXPECT_EQ(script.Boxes().size(), 3u);
}

TEST_F(EncoderEndToEnd, ASlowPrinterStillReturnsTheCard) {
  Reset({});
  // The card starts at kCardAfterRead with the box empty, as after a read, so Return Card has a
  // card to bring out.
  sim::PrinterState s = printer_->State();
  s.cards.card = sim::CardWithTracks("T1", "", "");
  s.cards.position = sim::kCardAfterRead;
  printer_->SetState(s);
  // The printer answers slowly, yet the return succeeds without a box.
  printer_->SetSlow(300);
  vtest::UiScript script;
  script.Click(IDC_RETURN_CARD).Click(IDOK);
  Run({"Card P"});
  EXPECT_TRUE(script.Boxes().empty());
  EXPECT_EQ(printer_->State().cards.returned.size(), 1u);
}

// Replies that come in two parts, the second 100 ms after the first, are
// taken whole: the position replies report the card, and it is returned.
TEST_F(EncoderEndToEnd, PositionRepliesInTwoPartsReturnTheCard) {
  Reset({});
  sim::PrinterState s = printer_->State();
  s.cards.card = sim::CardWithTracks("T1", "", "");
  s.cards.position = sim::kCardFed;
  printer_->SetState(s);
  // Every reply from here on arrives in two parts 100 ms apart.
  printer_->SetReplySegments(2, 100);
  // The encoder is used directly, without the dialog. The temporary is destroyed at the end of
  // this statement, before the printer's state is read.
  EXPECT_EQ(CStripeEncoder(u"Card P").ReturnCard(), ENC_SUCCESS);
  const auto path = printer_->State().cards;
  EXPECT_FALSE(path.card);
  EXPECT_EQ(path.returned.size(), 1u);
}

// Start-up refusals and the tracks refused before anything is sent: the
// printer sees no frame.
TEST_F(EncoderEndToEnd, RefusalsSendNothing) {
  Reset({sim::CardWithTracks("T1", "T2", "T3")});
  // A second queue on the same loopback port.
  AddQueue(u"Busy P", u"IP_127.0.0.1");
  {
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(u"Busy P", &h, nullptr));
    DOC_INFO_1W info{const_cast<WCHAR*>(u"card"), nullptr, const_cast<WCHAR*>(u"RAW")};
    // After a RAW document is started and ended on "Busy P", the tool returns 0 without showing
    // any box. The empty frame list checked at the end covers this run too.
    EXPECT_NE(StartDocPrinterW(h, 1, reinterpret_cast<BYTE*>(&info)), 0u);
    EndDocPrinter(h);
    ClosePrinter(h);
    vtest::UiScript none;
    EXPECT_EQ(Run({"Busy", "P"}), 0);
    EXPECT_TRUE(none.Boxes().empty());
  }
  {
    vtest::UiScript script;
    script.AnswerBox(u"Open printer fail", IDOK);
    // Three arguments name a queue that does not exist, so the tool shows "Open printer fail" with
    // caption "Error".
    Run({"No", "Such", "P"});
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].caption, u"Error");
  }
  vtest::UiScript script;
  script
      .Click(IDC_WRITE_CARD)  // nothing ticked: nothing done
      .Type(IDC_TRACK1, std::u16string(129, u'1'))
      .Click(IDC_WRITE_TRACK1)
      .Click(IDC_WRITE_CARD)
      .AnswerBox(u"Track 1 is longer than 128 characters.", IDOK)
      .Click(IDC_WRITE_TRACK1)
      .Type(IDC_TRACK1 + 2, u"\u4E2D")
      .Click(IDC_WRITE_TRACK1 + 2)
      .Click(IDC_WRITE_CARD)
      .AnswerBox(u"Track 3 holds characters that cannot be written.", IDOK)
      .Click(IDOK);
  Run({"Card P"});
  EXPECT_EQ(script.Boxes().size(), 2u);
  // No frame at all reached the printer in this test, and the card is still in the box.
  EXPECT_TRUE(printer_->Frames().empty());
  EXPECT_EQ(printer_->State().cards.box.size(), 1u);
}

TEST_F(EncoderEndToEnd, ReadsACardOverTheUsbStandIn) {
  Reset({sim::CardWithTracks("%BUSB^CARD^?", ";1234=5?", "")});
  AddUsbQueue(u"Usb P");
  vtest::UiScript script;
  script.Click(IDC_READ_CARD).Do([&](HWND d) { ExpectTracks(d, {u"%BUSB^CARD^?", u";1234=5?", u""}); }).Click(IDOK);
  Run({"Usb P"});
  EXPECT_TRUE(script.Boxes().empty());
  const auto frames = printer_->Frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().transport, "usb");
  // The USB run opens no TCP connection, so the printer counts none.
  EXPECT_EQ(printer_->Connections(), 0);
}

}  // namespace
