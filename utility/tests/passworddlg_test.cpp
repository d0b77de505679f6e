// The service password dialogs against the simulated printer.
#include "utility/passworddlg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "testing/toolmachine.h"
#include "testing/uitestkit.h"

using namespace utility;

namespace {

constexpr char16_t kQueue[] = u"Card Printer";
using Bytes = sim::Bytes;

class PasswordTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    ASSERT_TRUE(machine_.AddTcpQueue(kQueue));
    SetPrinterPassword("246810");
    machine_.printer().ClearFrames();
  }
  void SetPrinterPassword(const char* digits) {
    auto state = machine_.printer().State();
    std::copy(digits, digits + 6, state.password.begin());
    machine_.printer().SetState(state);
  }
  std::string PrinterPassword() {
    const auto p = machine_.printer().State().password;
    return std::string(p.begin(), p.end());
  }
  size_t FramesSent() { return machine_.printer().Frames().size(); }
  INT_PTR RunVerify() {
    CDlgPasswordVerify dlg;
    dlg.PrinterNameField = kQueue;
    dlg.PrinterReserved = &reserved_;
    return dlg.DoModal();
  }
  static void SetText(HWND dialog, int id, const std::u16string& text) {
    SetWindowTextW(plat::ui::FindControl(dialog, id), text.c_str());
  }

  sim::ToolMachine machine_;
  std::atomic<bool> reserved_{false};
};

TEST_F(PasswordTest, VerifyAcceptsThePrintersPasswordAndKeepsTheDialogOpenOtherwise) {
  vtest::UiScript script;
  script.Do([](HWND d) { EXPECT_EQ(vtest::TitleOf(d), "Password Verify"); })
      .Click(IDOK)
      .AnswerBox(u"Input a empty password. Input again please !", IDOK)
      .Type(1015, u"246811")
      .Click(IDOK)
      .AnswerBox(u"Input a wrong password. Input again please !", IDOK)
      .Type(1015, u"24681")  // a prefix is not the password
      .Key(1015, VK_RETURN)
      .AnswerBox(u"Input a wrong password", IDOK)
      .Type(1015, u"246810")
      .Key(1015, VK_RETURN);
  EXPECT_EQ(RunVerify(), IDOK);
  for (const auto& box : script.Boxes()) {
    EXPECT_EQ(box.caption, u"Error");
    EXPECT_EQ(box.type & MB_ICONERROR, MB_ICONERROR);
  }
  // Each check is one GS R 82 on a connection of its own.
  const auto frames = machine_.printer().Frames();
  ASSERT_EQ(frames.size(), 3u);
  for (const auto& f : frames) EXPECT_EQ(f.bytes, (Bytes{0x1D, 0x52, 0x82}));
  EXPECT_EQ(frames[0].connection + 2, frames[2].connection);
}

TEST_F(PasswordTest, EscapeAndCancelEndTheDialog) {
  {
    vtest::UiScript script;
    script.Type(1015, u"1").Key(1015, VK_ESCAPE);
    EXPECT_EQ(RunVerify(), IDCANCEL);
  }
  vtest::UiScript script;
  script.Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
  EXPECT_EQ(FramesSent(), 0u);
}

TEST_F(PasswordTest, ShorterPasswordsAreComparedAsTyped) {
  machine_.printer().QueueReply({0x1D, 0x52, 0x82, 3, 0, '7', '1', '3'});
  machine_.printer().QueueReply({0x1D, 0x52, 0x82, 3, 0, '7', '1', '3'});
  vtest::UiScript script;
  script.Type(1015, u"7130").Click(IDOK).AnswerBox(u"wrong password", IDOK).Type(1015, u"713").Click(IDOK);
  EXPECT_EQ(RunVerify(), IDOK);
}

// A reply is judged within the bytes received, at once: a length field that
// is negative, over six or beyond the bytes received is a wrong password,
// even when the typed text matches the bytes that came. Its first three
// bytes are not examined: a reply that does not repeat the command lets the
// right password in.
TEST_F(PasswordTest, RepliesAreJudgedWithinTheBytesReceived) {
  const char16_t* const kWrong = u"Input a wrong password";
  const struct {
    Bytes reply;
    const char16_t* box;  // null: accepted
  } cases[] = {
      {{0x1D, 0x52, 0x82, 7, 0, '2', '4', '6', '8', '1', '0', '0'}, kWrong},
      {{0x1D, 0x52, 0x82, 0, 0}, kWrong},
      {{0x1D, 0x52, 0x82, 0xFF, 0xFF, '2', '4', '6', '8', '1'}, kWrong},
      {{0x1D, 0x52, 0x82, 6, 0, '2', '4', '6', '8', '1'}, kWrong},
      {{0x1D, 0x52, 0x82, 0x40, 0}, kWrong},
      {{0x1D, 0x52, 0x82, 6}, kWrong},
      {{0, 0, 0, 5, 0, '2', '4', '6', '8', '1'}, nullptr},
      {{'E', 'E', 'E', 5, 0, '2', '4', '6', '8', '1'}, nullptr},
  };
  const auto replyTime = std::chrono::milliseconds(machine_.link().tcpReplyMs);
  for (const auto& c : cases) {
    machine_.printer().QueueReply(c.reply);
    vtest::UiScript script;
    script.Type(1015, u"24681").Click(IDOK);
    if (c.box) script.AnswerBox(c.box, IDOK).Click(IDCANCEL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunVerify(), c.box ? IDCANCEL : IDOK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, replyTime);
  }
}

TEST_F(PasswordTest, ReplyParser) {
  std::array<uint8_t, kPasswordMax> out{};
  size_t n = 9;
  const Bytes good{0, 0, 0, 2, 0, '4', '2', 'x'};
  EXPECT_TRUE(ParsePasswordReply(good.data(), good.size(), out, n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(out[1], '2');
  const Bytes empty{0, 0, 0, 0, 0};
  EXPECT_TRUE(ParsePasswordReply(empty.data(), empty.size(), out, n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(ParsePasswordReply(good.data(), 4, out, n));
  EXPECT_FALSE(ParsePasswordReply(nullptr, 0, out, n));
}

TEST_F(PasswordTest, BusyLostAndReservedPrinters) {
  machine_.printer().SetBusy(1);
  {
    vtest::UiScript script;
    script.Type(1015, u"246810").Click(IDOK).AnswerBox(u"The printer's interface is busy.", IDOK).Click(IDCANCEL);
    EXPECT_EQ(RunVerify(), IDCANCEL);
  }
  machine_.printer().SetBusy(-1);
  // While a print job holds the printer nothing is sent.
  machine_.printer().ClearFrames();
  reserved_ = true;
  {
    vtest::UiScript script;
    script.Type(1015, u"246810").Click(IDOK).AnswerBox(u"The printer's interface is busy.", IDOK).Click(IDCANCEL);
    EXPECT_EQ(RunVerify(), IDCANCEL);
  }
  EXPECT_EQ(FramesSent(), 0u);
  reserved_ = false;
  // A printer that closes the connection unanswered: an empty reply, no box.
  machine_.printer().SetCloseAfterCommand(true);
  {
    vtest::UiScript script;
    script.Type(1015, u"246810").Click(IDOK).Click(IDCANCEL);
    EXPECT_EQ(RunVerify(), IDCANCEL);
    EXPECT_TRUE(script.Boxes().empty());
  }
  machine_.printer().SetCloseAfterCommand(false);
  // A printer that is gone.
  machine_.printer().Stop();
  vtest::UiScript script;
  script.Type(1015, u"246810")
      .Click(IDOK)
      .AnswerBox(u"The connection is interrupted. Check the cable and printer, then try again later. ", IDOK)
      .Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
}

// The edit's style keeps letters out of typing; a text that reaches the box
// by other means is refused in code before anything is sent.
TEST_F(PasswordTest, OnlyDigitsAndAtMostSixReachThePrinter) {
  vtest::UiScript script;
  script.Type(1015, u"12ab34")
      .Do([](HWND d) {
        plat::ui::ControlState state;
        ASSERT_TRUE(plat::ui::ReadControl(plat::ui::FindControl(d, 1015), &state));
        EXPECT_EQ(state.text, u"1234");
      })
      .Do([](HWND d) { SetText(d, 1015, u"24681a"); })
      .Click(IDOK)
      .AnswerBox(u"Input a wrong password", IDOK)
      .Do([](HWND d) { SetText(d, 1015, u"2468100"); })
      .Click(IDOK)
      .AnswerBox(u"Input a wrong password", IDOK)
      .Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
  EXPECT_EQ(FramesSent(), 0u);
}

TEST_F(PasswordTest, ChangeChecksTheOldPasswordThenWritesTheNew) {
  vtest::UiScript script;
  script.ClickLink(1022)
      .Do([](HWND d) { EXPECT_EQ(vtest::TitleOf(d), "Change Password"); })
      .Type(1021, u"246810")
      .Type(1022, u"13579")
      .Type(1024, u"13579")
      .Click(IDOK)
      .AnswerBox(u"Input a 6 byte length password please", IDOK)
      .Type(1022, u"135790")
      .Type(1024, u"135791")
      .Click(IDOK)
      .AnswerBox(u"The two new passwords inputed are different. Input again please. ", IDOK)
      .Do([&](HWND) { EXPECT_EQ(FramesSent(), 0u); })
      .Type(1021, u"111111")
      .Type(1024, u"135790")
      .Click(IDOK)
      .AnswerBox(u"The old password inputed is wrong. Input again please.", IDOK)
      .Do([&](HWND) { EXPECT_EQ(PrinterPassword(), "246810"); })
      .Type(1021, u"246810")
      .Click(IDOK)
      // Back in the verify dialog, which now takes the new password.
      .Do([](HWND d) {
        EXPECT_EQ(vtest::TitleOf(d), "Password Verify");
        EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, 1015));
      })
      .Type(1015, u"135790")
      .Click(IDOK);
  EXPECT_EQ(RunVerify(), IDOK);
  EXPECT_EQ(PrinterPassword(), "135790");
  const auto frames = machine_.printer().Frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[2].bytes, (Bytes{0x1D, 0x57, 0x0D, '1', '3', '5', '7', '9', '0', 0xBA, 0x01}));
}

TEST_F(PasswordTest, CancellingTheChangeReturnsToThePasswordBox) {
  vtest::UiScript script;
  script.ClickLink(1022)
      .Do([](HWND d) { EXPECT_EQ(vtest::TitleOf(d), "Change Password"); })
      .Click(IDCANCEL)
      .Do([](HWND d) { EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, 1015)); })
      .Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
}

// Both dialogs open on their first password edit, so the digits a user
// types at once go there; the keyboard alone reaches the link.
TEST_F(PasswordTest, EachDialogOpensOnItsFirstPasswordEditAndTheKeysReachTheLink) {
  auto key = [](HWND d, UINT vk) {
    MSG msg{GetFocus(), WM_KEYDOWN, vk, 0, 0, {}};
    return IsDialogMessageW(d, &msg) != FALSE;
  };
  vtest::UiScript script;
  script.Do([](HWND d) { EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, 1015)); })
      .Do([&](HWND d) {
        // Tab goes round the edit, the link, OK and Cancel.
        for (int id : {1022, IDOK, IDCANCEL, 1015}) {
          ASSERT_TRUE(key(d, VK_TAB));
          EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, id)) << id;
        }
        ASSERT_TRUE(key(d, VK_TAB));
      })
      .Do([&](HWND d) { EXPECT_TRUE(key(d, VK_SPACE)); })  // Space on the link opens the change dialog
      .Do([](HWND d) { EXPECT_EQ(GetFocus(), plat::ui::FindControl(d, 1021)); })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
}

// Pictures of both dialogs with typed passwords: bullets only.
TEST_F(PasswordTest, SnapshotsShowBullets) {
  const std::string folder = std::string(V350_TEST_DIR) + "/snapshots/utility";
  std::filesystem::create_directories(folder);
  vtest::UiScript script;
  script.Type(1015, u"2468")
      .Do([&](HWND d) {
        EXPECT_TRUE(plat::ui::SnapshotWindow(d, folder + "/password-verify.png"));
        EXPECT_EQ(vtest::DescribeWindow(d).find("2468"), std::string::npos);
      })
      .ClickLink(1022)
      .Type(1021, u"246810")
      .Type(1022, u"135790")
      .Do([&](HWND d) { EXPECT_TRUE(plat::ui::SnapshotWindow(d, folder + "/password-change.png")); })
      .Click(IDCANCEL)
      .Click(IDCANCEL);
  EXPECT_EQ(RunVerify(), IDCANCEL);
}

}  // namespace
