/*
 * Tests the status monitor's server core by feeding it encoded pipe messages through a recording
 * host. Recorder stands in for message boxes, dialog-thread starts, window lookups, a port-name
 * lookup and a clock that moves only when the core sleeps. Send encodes a text, parses it back and
 * passes it to Handle, keeping the reply given to the callback. The tests check the replies, the
 * per-printer records, the order of box, reply and dialog events, and how long the core waited in
 * simulated time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/text.h"
#include "statusmon/statusserver.h"

using namespace statusmon;

namespace {
struct Recorder {
  struct Box {
    std::u16string caption, text;
    UINT flags;
  };
  std::vector<Box> boxes;
  std::vector<_PRINT_STAUTS> dialogs;
  std::vector<std::string> events;
  // The value every message box returns; the tests map 1 to IdOk and 2 to Fail.
  int answer = 1;
  // Advanced only by the host's sleep, so a wait shows up as simulated milliseconds and costs no
  // real time.
  uint64_t clock = 0;
  bool windowShown = false;

  StatusMonitorHost Host() {
    StatusMonitorHost h;
    h.messageBox = [this](const std::u16string& c, const std::u16string& t, UINT f) {
      boxes.push_back({c, t, f});
      events.push_back("box");
      return answer;
    };
    h.startDialogThread = [this](const _PRINT_STAUTS& r) {
      dialogs.push_back(r);
      events.push_back("dialog");
    };
    h.windowExists = [this](const std::u16string&) { return windowShown; };
    // Only printer "P" has a port name; any other printer gets an empty one.
    h.portNameOf = [](const std::u16string& p) { return p == u"P" ? std::u16string(u"IP_10.0.0.5") : u""; };
    h.tickCount = [this] { return clock; };
    h.sleep = [this](DWORD ms) { clock += ms; };
    return h;
  }
};

// Returns nullopt only when the encoded text fails to parse; if Handle never calls back, the reply
// stays None.
std::optional<StatusReply> Send(StatusServerCore& core, std::u16string_view text, Recorder* rec = nullptr) {
  std::string bytes = EncodeStatusMessage(text);
  auto m = ParseStatusMessage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!m) return std::nullopt;
  StatusReply reply = StatusReply::None;
  core.Handle(*m, [&](StatusReply r) {
    reply = r;
    // Logged only when a Recorder is given, so the tests can see where the reply falls between box
    // and dialog.
    if (rec) rec->events.push_back("reply");
  });
  return reply;
}
}  // namespace

// Each step carries the running count of dialog threads: ShowSM and UnshowSM answer IdOk and start
// none, and each of the other five starts one.
TEST(StatusServer, CommandsReplyAndUpdateRecords) {
  Recorder rec;
  StatusServerCore core(rec.Host());
  struct Step {
    const char16_t* text;
    StatusReply reply;
    size_t dialogs;  // dialog threads started so far
  } steps[] = {
      {u"ShowSM/P/", StatusReply::IdOk, 0},
      {u"UnshowSM/P/", StatusReply::IdOk, 0},
      {u"UpdateStatus/P/7/0x45000000/0/0x57000000/9/", StatusReply::None, 1},
      {u"PageEnd/P/7/-2/", StatusReply::None, 2},
      {u"EndPrintJob/P/7/", StatusReply::None, 3},
      {u"SetPtrInfo/P/8/SN123/42/0x45000201/1/2/3/", StatusReply::None, 4},
      {u"UpdataBKBoxStatus/P/0x12/box text/", StatusReply::None, 5},
  };
  for (const auto& s : steps) {
    auto reply = Send(core, s.text);
    ASSERT_TRUE(reply) << plat::Utf16ToUtf8(s.text);
    EXPECT_EQ(*reply, s.reply) << plat::Utf16ToUtf8(s.text);
    EXPECT_EQ(rec.dialogs.size(), s.dialogs) << plat::Utf16ToUtf8(s.text);
  }
  // The final record after all seven commands; a missing "P" would throw from at().
  const auto& r = core.Printers().at(u"P");
  EXPECT_EQ(r.bShow, 0);
  EXPECT_EQ(r.dwJobID, 8u);
  EXPECT_EQ(plat::ViewOf(r.szDeviceSN), u"SN123");
  EXPECT_EQ(r.dwDeviceID, 42);
  EXPECT_EQ(r.dwErrCode, 0x45000201u);
  EXPECT_EQ(r.bNoError, 0);
  EXPECT_EQ(r.bJobEnded, 1);  // SetPtrInfo keeps it
  EXPECT_EQ(r.nKind, 5);
  EXPECT_EQ(r.dwBoxCode, 0x12u);
  EXPECT_EQ(plat::ViewOf(r.szBoxText), u"box text");
  EXPECT_EQ(plat::ViewOf(r.szPages), u"0");
  // Each dialog thread got the record as it was after its own update.
  EXPECT_EQ(rec.dialogs[0].bNoError, 1);
  EXPECT_EQ(rec.dialogs[0].dwAuxCode, 9u);
  EXPECT_EQ(plat::ViewOf(rec.dialogs[1].szPages), u"-2");
  EXPECT_EQ(rec.dialogs[1].nKind, 2);
  EXPECT_EQ(core.CurrentPrinter(), u"P");
  // None of these commands opens a message box.
  EXPECT_TRUE(rec.boxes.empty());
}

TEST(StatusServer, BoxesTextsAndAnswers) {
  Recorder rec;
  StatusServerCore core(rec.Host());
  rec.answer = 1;  // OK
  // A box answered with 1 gives IdOk; the next one, answered with 2, gives Fail.
  EXPECT_EQ(*Send(core, u"ShowError/Card P/"), StatusReply::IdOk);
  rec.answer = 2;  // Cancel, or the box closed
  EXPECT_EQ(*Send(core, u"ShowError/Card P/"), StatusReply::Fail);
  // UnknowRbn still replies IdOk although the box returned 2.
  EXPECT_EQ(*Send(core, u"UnknowRbn/Card P/"), StatusReply::IdOk);
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].caption, u"Card P");
  EXPECT_EQ(rec.boxes[0].text,
            u"The Ribbon Type of printer using is not the same with the driver's setting.\r\n  You can change the "
            u"printer's ribbon, and then click the \"OK\" button to continue the print job. Or click \"Cancel\" button "
            u"to delete the print job.");
  // Win32's MB_OKCANCEL, MB_ICONHAND, MB_SYSTEMMODAL and MB_TOPMOST.
  EXPECT_EQ(rec.boxes[0].flags, 0x1u | 0x10u | 0x1000u | 0x40000u);
  EXPECT_EQ(rec.boxes[2].text,
            u"The Driver does not support the type of ribbon that the printer is using. \r\n Please upgrade the "
            u"printer driver.");
  // A low nibble of zero is the plain MB_OK button set.
  EXPECT_EQ(rec.boxes[2].flags & 0xF, 0u);
  EXPECT_TRUE(core.Printers().empty());  // boxes change no record
}

TEST(StatusServer, EncodingFailedOrderAndTexts) {
  Recorder rec;
  StatusServerCore core(rec.Host());
  EXPECT_EQ(*Send(core, u"EncodingFailed/P/0/", &rec), StatusReply::IdOk);
  // The reply goes out after the box closes and before the dialog thread starts.
  EXPECT_EQ((std::vector<std::string>{"box", "reply", "dialog"}), rec.events);
  EXPECT_EQ(rec.boxes[0].text, u"Encoding failed. Check the encoder's status please.");
  EXPECT_EQ(rec.dialogs[0].dwErrCode, 0x450004u);
  EXPECT_EQ(rec.dialogs[0].dwWrnCode, 0x57000000u);
  EXPECT_EQ(rec.dialogs[0].dwMsgCode, 0x4D000201u);
  EXPECT_EQ(rec.dialogs[0].nKind, 1);
  // A last field of 1 picks the timeout text instead of the failure text.
  Send(core, u"EncodingFailed/P/1/");
  EXPECT_EQ(rec.boxes[1].text, u"Encoding timeout. Check the encoder's status please.");
}

TEST(StatusServer, ShowStatusNewRecordShowsAndWaitsForWindow) {
  Recorder rec;
  StatusServerCore core(rec.Host());
  EXPECT_EQ(*Send(core, u"ShowStatus/P/3/SN/5/"), StatusReply::None);
  const auto& r = core.Printers().at(u"P");
  EXPECT_EQ(r.bShow, 1);
  EXPECT_EQ(plat::ViewOf(r.szPortName), u"IP_10.0.0.5");
  EXPECT_EQ(r.dwErrCode, 0x45000000u);
  EXPECT_EQ(r.dwWrnCode, 0u);  // kept as zero, not the "none" warning
  EXPECT_EQ(r.bNoError, 1);
  // These bounds mean the core slept in steps until about 10000 ms had passed, overshooting by
  // less than 100 ms.
  EXPECT_GE(rec.clock, 10000u);  // no window appeared: the wait ran out
  EXPECT_LT(rec.clock, 10100u);

  // An existing record keeps its cleared flag, and nothing waits.
  rec.clock = 0;
  // UnshowSM creates Q with bShow 0; the later ShowStatus neither sets it nor waits.
  Send(core, u"UnshowSM/Q/");
  Send(core, u"ShowStatus/Q/3/SN/5/");
  EXPECT_EQ(core.Printers().at(u"Q").bShow, 0);
  EXPECT_EQ(plat::ViewOf(core.Printers().at(u"Q").szPortName), u"");
  EXPECT_EQ(rec.clock, 0u);

  rec.windowShown = true;
  // With windowExists true, the core does not sleep.
  Send(core, u"ShowStatus/P/4/SN/5/");
  EXPECT_EQ(rec.clock, 0u);
}

TEST(StatusServer, LongTextsAreCut) {
  Recorder rec;
  StatusServerCore core(rec.Host());
  std::u16string longText(2000, u'x');
  Send(core, u"UpdataBKBoxStatus/P/1/" + longText + u"/");
  // A 2000-character text is kept as its first 1023 characters.
  EXPECT_EQ(plat::ViewOf(core.Printers().at(u"P").szBoxText).size(), 1023u);
  Send(core, u"UpdataBKBoxStatus/P/1/short/");
  // A shorter text replaces the whole previous one.
  EXPECT_EQ(plat::ViewOf(core.Printers().at(u"P").szBoxText), u"short");
  std::u16string longName(200, u'n');
  Send(core, u"ShowSM/" + longName + u"/");
  Send(core, u"ShowSM/" + longName.substr(0, 127) + u"/");
  // The 200-character name and its 127-character prefix reach the same record, so names are cut to
  // 127 characters.
  EXPECT_EQ(core.Printers().size(), 2u);  // P and the cut name
  // A message with no fields still parses and gets a reply, and it sets ExitRequested.
  EXPECT_TRUE(Send(core, u"ExitStatus"));
  EXPECT_TRUE(core.ExitRequested());
}
