// The utility tool's own entry in the test process, with the printer
// communication library's port, against the simulated printer over loopback
// TCP (and the USB and HID stand-ins); the dialog is driven by a script.
// The clock is real and the tool's pauses are its defaults, so a first read
// takes seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/treeview.h"
#include "platform/ui/ui.h"
#include "printerlink/settings.h"
#include "testing/replysplits.h"
#include "testing/toolmachine.h"
#include "testing/uitestkit.h"
#include "utility/maindialogtemplate.h"
#include "utility/utilitytoolapp.h"
#include "utility/utilitytooldlg.h"

using namespace utility;

namespace {

constexpr char16_t kQueue[] = u"Card P";
constexpr char16_t kTitle[] = u"Card P_UtilityTool";
constexpr int IDC_VERIFY_EDIT = 1015;
// The frame that leaves the printer's mode 1.
const sim::Bytes kLeaveModeOne = {0x1D, 0x1A, 0x1B, 0x1C, 0x1D, 'M', 'O', 'D', 'E', 0x02};
// The change dialog: its link in the verify dialog, and its three edits.
constexpr int kChangeLinkId = 1022, kOldEditId = 1021, kNewEditId = 1022, kConfirmEditId = 1024;

std::vector<std::u16string> TreeTexts(HWND dialog) {
  std::vector<std::u16string> out;
  for (const auto& row : plat::ui::ReadTree(GetDlgItem(dialog, IDC_GROUP_TREE)))
    out.push_back(std::u16string(size_t(row.depth) * 2, u' ') + row.text);
  return out;
}

plat::ui::ControlState Control(HWND dialog, int id) {
  plat::ui::ControlState s;
  plat::ui::ReadControl(GetDlgItem(dialog, id), &s);
  return s;
}

CV350UtilityToolDlg& Tool(HWND dialog) { return *dynamic_cast<CV350UtilityToolDlg*>(CWnd::FromHandle(dialog)); }

// Serves the dialog's thread until cond holds; false after the time.
bool ServeUntil(const std::function<bool()>& cond, int ms = 30000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    plat::ui::PumpPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Every printer operation the dialog started has ended.
void Settle(HWND dialog) {
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Tool(dialog).WaitOperationsDone(120000));
}

class UtilityEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(machine_.ok());
    machine_.link().tcpPollMs = 20;  // the longest wait between two receives
    machine_.ApplyLink();
    sim::PrinterState state = sim::UtilityPrinterState();
    // Head 42.50, roller 55.20; main 0x4D000201, no error.
    const uint8_t reply[32] = {0,    0,    0,    0,    0, 0, 0x9A, 0x10, 0,    0, 0x90, 0x15,
                               0x4D, 0x00, 0x02, 0x01, 0, 0, 0,    0,    0x45, 0, 0,    0};
    std::copy(std::begin(reply), std::end(reply), state.statusReply.begin());
    const std::string customer = "\x01\x01WELCOME";
    std::copy(customer.begin(), customer.end(), state.customer.begin());
    machine_.printer().SetState(state);
    machine_.printer().SetRestartVanishMs(1000);
    ASSERT_TRUE(machine_.AddTcpQueue(kQueue));
    std::filesystem::create_directories(plat::SystemFolder());
    std::ofstream ini(plat::SystemFolder() / "TavrolinStatusStr.ini");
    ini << "[English]\n4D000201=Ready\n45000000=No Error\n";
  }
  static int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "Tavrolin UtilityTool");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return UtilityToolMain(int(argv.size()), argv.data());
  }
  static std::string Pictures() {
    const std::string folder = std::string(V350_TEST_DIR) + "/utility-snapshots";
    std::filesystem::create_directories(folder);
    return folder;
  }
  // What the tool sent, the status poll's requests left out.
  std::vector<sim::Bytes> Sent() {
    std::vector<sim::Bytes> out;
    for (const auto& f : machine_.printer().Frames())
      if (f.transport != "udp" && !(f.bytes.size() > 1 && f.bytes[0] == 0x1C && f.bytes[1] == 0x41))
        out.push_back(f.bytes);
    return out;
  }
  // UtilityTool.ini holding these lines under its section.
  static void WriteToolIni(const std::string& lines) {
    std::ofstream ini(plat::SystemFolder() / "UtilityTool.ini");
    ini << "[UtilityTool]\n" << lines;
  }
  // Service mode taken with the default password on "Printer Info", where
  // the customer characters are.
  static vtest::UiScript& ServiceModeOnPrinterInfo(vtest::UiScript& script) {
    return script.Do(Settle)
        .ClickTree(IDC_GROUP_TREE, u"Printer Info")
        .Do(Settle)
        .Click(IDC_SERVICE_MODE)
        .Type(IDC_VERIFY_EDIT, u"000000")
        .Click(IDOK)
        .Do(Settle);
  }
  // Reads every group of the tree: each shows rows with values.
  void ReadEveryGroup(vtest::UiScript& script, const std::vector<std::u16string>& groups) {
    for (size_t i = 0; i < groups.size(); ++i)
      script.ClickTree(IDC_GROUP_TREE, groups[i]).Do([group = groups[i], i](HWND d) {
        Settle(d);
        SCOPED_TRACE(std::string(group.begin(), group.end()));
        EXPECT_EQ(Tool(d).CurrentGroup(), int(i));
        const auto rows = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST));
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return !r[1].empty(); }));
      });
  }

  sim::ToolMachine machine_;
};

const std::vector<std::u16string> kUserTree = {
    u"Printer Info",       u"Head Info",           u"Version Info", u"Printer Setup",   u"Card Setup",
    u"  Card Type Config", u"Ribbon / Film Setup", u"Image Setup",  u"Interface Setup", u"Option"};
const std::vector<std::u16string> kServiceTree = {u"Print Pos Set",
                                                  u"  Front Side Print Pos Set",
                                                  u"  Back Side Print Pos Set",
                                                  u"Density Setup",
                                                  u"System Setup",
                                                  u"Head Info",
                                                  u"Option",
                                                  u"Dev Performance",
                                                  u"Clean Record",
                                                  u"Clean Period"};

std::vector<std::u16string> Names(const std::vector<std::u16string>& tree) {
  std::vector<std::u16string> out;
  for (auto t : tree) out.push_back(t.substr(t.find_first_not_of(u' ')));
  return out;
}

TEST_F(UtilityEndToEnd, StartsReadsEveryGroupOfBothModesAndTakesServiceModeWithThePassword) {
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  script
      .Do([&](HWND d) {
        EXPECT_EQ(plat::ui::FindProcessWindow(kTitle), d);
        EXPECT_EQ(TreeTexts(d), kUserTree);
        // It opens on the tree, which the start-up poll and read turn off
        // for a while: not on Exit, which one Space would press.
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_GROUP_TREE));
        // The first poll and the customer characters.
        ASSERT_TRUE(ServeUntil([&] { return Control(d, IDC_HEAD_TEMP).text == u"42.50"; }));
        Settle(d);
        EXPECT_EQ(GetFocus(), GetDlgItem(d, IDC_GROUP_TREE));
        EXPECT_EQ(Control(d, IDC_ROLLER_TEMP).text, u"55.20");
        EXPECT_EQ(Control(d, IDC_MAIN_STATUS).text, u"Ready");
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"WELCOME");
        EXPECT_EQ(Control(d, IDC_CUSTOMER_ALIGN).selection, 1);
        EXPECT_EQ(Control(d, IDC_CUSTOMER_SHOW).selection, 1);
        EXPECT_FALSE(Control(d, IDC_WRITE).enabled);
        EXPECT_FALSE(Control(d, IDC_MODIFY).enabled);
        // Escape and Enter do nothing.
        EXPECT_TRUE(plat::ui::PressKey(d, VK_ESCAPE));
        EXPECT_TRUE(plat::ui::PressKey(d, VK_RETURN));
        EXPECT_TRUE(IsWindow(d));
      })
      .Click(IDC_READ)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_TRUE(Tool(d).Store().firstReadDone);
        EXPECT_TRUE(Control(d, IDC_WRITE).enabled);
        EXPECT_TRUE(Control(d, IDC_EXPORT).enabled);
      });
  ReadEveryGroup(script, Names(kUserTree));
  script.ClickTree(IDC_GROUP_TREE, u"Version Info")
      .Do([&](HWND d) {
        Settle(d);
        // The printer's text "V350;V1.02.07;2026-11-30;": the part between its first two ';'.
        const auto rows = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST));
        const auto main = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r[0] == u"Main Version"; });
        ASSERT_NE(main, rows.end());
        EXPECT_EQ((*main)[1], u"V1.02.07");
      })
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do(Settle)
      .Snapshot("utility-tool-user-mode")
      // A wrong password, then cancel: user mode stays.
      .Click(IDC_SERVICE_MODE)
      .Type(IDC_VERIFY_EDIT, u"123456")
      .Click(IDOK)
      .AnswerBox(u"wrong password", IDOK)
      .Snapshot("utility-tool-password-verify")
      .Click(IDCANCEL)
      .Do([&](HWND d) {
        EXPECT_FALSE(Tool(d).ServiceMode());
        EXPECT_EQ(Control(d, IDC_USER_MODE).check, 1u);
        EXPECT_EQ(Control(d, IDC_SERVICE_MODE).check, 0u);
        EXPECT_EQ(TreeTexts(d), kUserTree);
      })
      .Click(IDC_SERVICE_MODE)
      .Type(IDC_VERIFY_EDIT, u"000000")
      .Click(IDOK)
      .Do([&](HWND d) {
        ASSERT_TRUE(Tool(d).ServiceMode());
        EXPECT_EQ(TreeTexts(d), kServiceTree);
        EXPECT_TRUE(Control(d, IDC_MODIFY).enabled);
        Settle(d);
      });
  ReadEveryGroup(script, Names(kServiceTree));
  script.ClickTree(IDC_GROUP_TREE, u"Density Setup")
      .Do(Settle)
      .Snapshot("utility-tool-service-mode")
      .Click(IDC_USER_MODE)
      .Do([&](HWND d) {
        EXPECT_FALSE(Tool(d).ServiceMode());
        EXPECT_EQ(TreeTexts(d), kUserTree);
        EXPECT_FALSE(Control(d, IDC_MODIFY).enabled);
        Settle(d);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_FALSE(plat::ui::FindProcessWindow(kTitle));
  EXPECT_TRUE(std::filesystem::file_size(Pictures() + "/utility-tool-service-mode.png") > 0);
}

TEST_F(UtilityEndToEnd, WritesAGroupEditedThroughBothEditorsAndARefusedValueSendsNothing) {
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  // Opens the in-place editor of a row's Status cell: the first click makes the row current.
  auto open = [](int row) {
    return [row](HWND d) {
      const HWND list = GetDlgItem(d, IDC_PARAM_LIST);
      ASSERT_TRUE(plat::ui::ClickListCell(list, row, 1));
      ASSERT_TRUE(plat::ui::ClickListCell(list, row, 1));
    };
  };
  auto type = [](std::u16string text) {
    return [text](HWND d) {
      const HWND edit = GetDlgItem(GetDlgItem(d, IDC_PARAM_LIST), kEditBoxId);
      ASSERT_TRUE(edit);
      ASSERT_TRUE(plat::ui::TypeText(edit, text));
    };
  };
  std::u16string buzzer;
  script.Do(Settle)
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do([&](HWND d) {
        Settle(d);
        const auto rows = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST));
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[0][0], u"Buzzer");
        EXPECT_EQ(rows[1][0], u"Delay Power Down");
        buzzer = rows[0][1];
        machine_.printer().ClearFrames();
      })
      // Out of range: refused with its box, nothing sent.
      .Do(open(1))
      .Do(type(u"500"))
      // The click and the wait in one step: the box comes from the worker,
      // maybe at once, and must find its step next.
      .Do([](HWND d) {
        ASSERT_TRUE(plat::ui::Click(GetDlgItem(d, IDC_WRITE)));
        Settle(d);
      })
      .AnswerBox(u"out of the range", IDOK)
      .Do([&](HWND) { EXPECT_TRUE(Sent().empty()); })
      .Do(open(1))
      .Do(type(u"30"))
      .Do(open(0))  // the list takes the click: the typed value is committed
      .Do([&](HWND d) {
        const HWND combo = GetDlgItem(GetDlgItem(d, IDC_PARAM_LIST), kComboBoxId);
        ASSERT_TRUE(combo);
        EXPECT_EQ(plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST))[1][1], u"30");
        ASSERT_TRUE(plat::ui::SelectItem(combo, buzzer == u"ON" ? 0 : 1));
      })
      .Snapshot("utility-tool-combo-editor")
      .Click(IDC_WRITE)
      .Do([&](HWND d) {
        Settle(d);
        const auto blocks = machine_.printer().State().blocks;
        ASSERT_TRUE(blocks.count(0x5000));
        EXPECT_EQ(blocks.at(0x5000)[3], 30);
        EXPECT_EQ(blocks.at(0x5000)[1], buzzer == u"ON" ? 0 : 1);
        // The group's three blocks (0x5000, 0x5002, 0x4D04) were written, then read back.
        const auto sent = Sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0][1], 0x77);
        EXPECT_EQ(sent[0][2], 0x50);
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const sim::Bytes& f) { return f[1] == 0x77; }), 3);
        const auto rows = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST));
        EXPECT_EQ(rows[1][1], u"30");
        EXPECT_EQ(rows[0][1], buzzer == u"ON" ? u"OFF" : u"ON");
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

TEST_F(UtilityEndToEnd, AJobHoldsThePrinterThroughThePipe) {
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  std::thread sender;
  std::string reply;
  std::atomic<bool> answered{false};
  const std::u16string pipe = JobPipeName(kQueue);
  script.Do(Settle)
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do([&](HWND d) {
        Settle(d);
        sender = std::thread([&] {
          EXPECT_TRUE(sim::SendPipeMessage(pipe, u"StartPrintJob", true, kJobMessageMax, &reply));
          answered = true;
        });
        ASSERT_TRUE(ServeUntil([&] { return answered.load(); }));
        sender.join();
        EXPECT_EQ(reply.size(), kJobMessageMax);
        EXPECT_TRUE(Tool(d).Reserved());
        for (int id : {IDC_READ, IDC_WRITE, IDC_GROUP_TREE, IDC_PARAM_LIST, IDC_USER_MODE, IDC_SERVICE_MODE,
                       IDC_USER_MENU, IDC_FACTORY_MENU, IDC_RESTORE_ALL, IDC_REFRESH})
          EXPECT_FALSE(Control(d, id).enabled) << id;
        for (int id : {IDCANCEL, IDC_IMPORT, IDC_EXPORT}) EXPECT_TRUE(Control(d, id).enabled) << id;
        // The Part's example: the error field means no error, so the third number shows.
        EXPECT_TRUE(sim::SendPipeMessage(pipe, u"UpdateStatus/0x45000000/0x45000000/0x4D000201/0/4250/-100/0/", true, 0,
                                         nullptr));
        ASSERT_TRUE(ServeUntil([&] { return Control(d, IDC_ROLLER_TEMP).text == u"-1.00"; }));
        EXPECT_EQ(Control(d, IDC_HEAD_TEMP).text, u"42.50");
        EXPECT_EQ(Control(d, IDC_MAIN_STATUS).text, u"No Error");
        EXPECT_EQ(Control(d, IDC_ERROR_STATUS).text, u"Ready");
        EXPECT_TRUE(Tool(d).Reserved());
        machine_.printer().ClearFrames();
      })
      .Snapshot("utility-tool-job-holds-the-printer")
      .Do([&](HWND d) {
        // Nothing at all while the job runs, not even the poll.
        for (const auto& f : machine_.printer().Frames()) EXPECT_EQ(f.transport, "udp");
        EXPECT_TRUE(sim::SendPipeMessage(pipe, u"EndPrintJob", true, 0, nullptr));
        ASSERT_TRUE(ServeUntil([&] { return !Tool(d).Reserved(); }));
        EXPECT_TRUE(Control(d, IDC_READ).enabled);
        EXPECT_TRUE(Control(d, IDC_GROUP_TREE).enabled);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

TEST_F(UtilityEndToEnd, ServiceModeBeforeAGoodReadFallsBackAndASignalCancelsThePasswordDialogFirst) {
  vtest::UiScript script;
  script
      .Do(Settle)
      // The password is right, but nothing was read from the printer yet.
      .Click(IDC_SERVICE_MODE)
      .Type(IDC_VERIFY_EDIT, u"000000")
      .Click(IDOK)
      .Do([&](HWND d) {
        EXPECT_FALSE(Tool(d).ServiceMode());
        EXPECT_EQ(Control(d, IDC_USER_MODE).check, 1u);
        EXPECT_EQ(TreeTexts(d), kUserTree);
        Settle(d);  // the user tree's first group is read
      })
      // SIGTERM's path while the password dialog is open: it is cancelled, then the tool closes.
      .Click(IDC_SERVICE_MODE)
      .Do([](HWND) { AfxRequestMainWindowClose(); });
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_EQ(script.StepsLeft(), 0u);
  EXPECT_FALSE(plat::ui::FindProcessWindow(u"Password Verify"));
  EXPECT_FALSE(plat::ui::FindProcessWindow(kTitle));
}

// Every reply in N TCP segments or USB transfers G ms apart, at the link's
// default settings: the start-up status and customer characters, a full
// read, a read and a write in service mode all show and keep the printer's
// own values. Each block holds its own pattern, so a reply taken for
// another's shows.
class SplitReplies : public UtilityEndToEnd, public testing::WithParamInterface<vtest::ReplySplit> {
 protected:
  void SetUp() override {
    UtilityEndToEnd::SetUp();
    machine_.link().tcpPollMs = printerlink::LinkSettings{}.tcpPollMs;
    machine_.ApplyLink();
    sim::PrinterState state = machine_.printer().State();
    for (const TransferEntry& e : kTransferTable) {
      if (e.keep != EntryKeep::Block32 && e.keep != EntryKeep::Block64) continue;
      sim::Bytes block(ParamStore::BlockSize(e.block));
      for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(1 + (e.block * 7 + i) % 50);
      if (e.block == 0x4701) block[0] = 'B', block[1] = 'A';
      if (e.block == 0x4D05) block[4] = 'N';
      state.blocks[e.block] = block;
    }
    machine_.printer().SetState(state);
    if (GetParam().usb) {
      ASSERT_TRUE(machine_.AddUsbQueue(u"Card U"));
    }
    vtest::SplitReplies(machine_.printer(), GetParam());
  }
  // The queue of the printer on the split's transport.
  std::string Queue() const { return GetParam().usb ? "U" : "P"; }
  // Every block the tool holds is the printer's (only: that block alone).
  void ExpectPrinterBlocks(HWND d, uint16_t only = 0) {
    auto& store = const_cast<ParamStore&>(Tool(d).Store());  // read only, the workers settled
    EXPECT_EQ(store.failedBlockMask.load(), 0u);
    const auto blocks = machine_.printer().State().blocks;
    int held = 0;
    for (const TransferEntry& e : kTransferTable) {
      // FS 'A' 0x4F00 is a status request: the printer answers its status.
      if ((e.keep != EntryKeep::Block32 && e.keep != EntryKeep::Block64) || e.readCode == 0x41 ||
          !store.HoldsData(e.bit) || (only && e.block != only))
        continue;
      ++held;
      const uint8_t* copy = store.Block(e.block);
      EXPECT_EQ(sim::Bytes(copy, copy + ParamStore::BlockSize(e.block)), blocks.at(e.block)) << std::hex << e.block;
    }
    EXPECT_GT(held, 0);
  }
  static std::u16string RowValue(HWND d, const std::u16string& name) {
    for (const auto& row : plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST)))
      if (row[0] == name) return row[1];
    return u"(no row)";
  }
};

TEST_P(SplitReplies, ReadsAndWritesShowThePrintersValues) {
  vtest::UiScript script;
  script
      .Do([&](HWND d) {
        ASSERT_TRUE(ServeUntil([&] { return Control(d, IDC_HEAD_TEMP).text == u"42.50"; }));
        Settle(d);
        EXPECT_EQ(Control(d, IDC_ROLLER_TEMP).text, u"55.20");
        EXPECT_EQ(Control(d, IDC_MAIN_STATUS).text, u"Ready");
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"WELCOME");
      })
      .Click(IDC_READ)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_TRUE(Tool(d).Store().firstReadDone);
        ExpectPrinterBlocks(d);
        const ParamStore& store = Tool(d).Store();
        EXPECT_EQ(std::string(store.modelId.begin(), store.modelId.end() - 1), "VARNEL V350");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.printerSerial.data()), 16), "V350P00012345678");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(store.headSerial.data()), 16), "TH-9988776655443");
        EXPECT_EQ(store.mainVersion, "V350;V1.02.07;2026-11-30;");
        EXPECT_EQ(store.CleanCount(), 3u);
      })
      .ClickTree(IDC_GROUP_TREE, u"Printer Info")
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(RowValue(d, u"Model ID"), u"VARNEL V350");
        EXPECT_EQ(RowValue(d, u"Printer S/N"), u"V350P00012345678");
      })
      .Click(IDC_SERVICE_MODE)
      .Type(IDC_VERIFY_EDIT, u"000000")
      .Click(IDOK)
      .Do([&](HWND d) {
        ASSERT_TRUE(Tool(d).ServiceMode());
        Settle(d);
      })
      .ClickTree(IDC_GROUP_TREE, u"Density Setup")
      .Do(Settle)
      .Click(IDC_READ)
      .Do([&](HWND d) {
        Settle(d);
        ExpectPrinterBlocks(d);
        const std::string shown = std::to_string(int(machine_.printer().State().blocks.at(0x4700)[18]));
        EXPECT_EQ(RowValue(d, u"Density Adj(YMC)"), std::u16string(shown.begin(), shown.end()));
        const HWND list = GetDlgItem(d, IDC_PARAM_LIST);
        ASSERT_TRUE(plat::ui::ClickListCell(list, 0, 1));
        ASSERT_TRUE(plat::ui::ClickListCell(list, 0, 1));
        const HWND edit = GetDlgItem(list, kEditBoxId);
        ASSERT_TRUE(edit);
        ASSERT_TRUE(plat::ui::TypeText(edit, u"-12"));
        ASSERT_TRUE(plat::ui::ClickListCell(list, 1, 1));  // commits the edit
      })
      .Click(IDC_WRITE)
      .Do([&](HWND d) {
        Settle(d);
        const sim::Bytes written = machine_.printer().State().blocks.at(0x4700);
        EXPECT_EQ(int8_t(written[18]), -12);
        EXPECT_EQ(RowValue(d, u"Density Adj(YMC)"), u"-12");
        ExpectPrinterBlocks(d, 0x4700);  // written as read but for the edit, and read back
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", Queue()}), 0);
  EXPECT_TRUE(script.Boxes().empty());
  const auto frames = machine_.printer().Frames();
  const std::string transport = GetParam().usb ? "usb" : "tcp";
  EXPECT_TRUE(
      std::any_of(frames.begin(), frames.end(), [&](const sim::FrameRecord& f) { return f.transport == transport; }));
}

INSTANTIATE_TEST_SUITE_P(SegmentsAndGaps, SplitReplies, testing::ValuesIn(vtest::kReplySplits), vtest::ReplySplitName);
INSTANTIATE_TEST_SUITE_P(UsbTransfersAndGaps, SplitReplies, testing::ValuesIn(vtest::kUsbReplySplits),
                         vtest::ReplySplitName);

TEST_F(UtilityEndToEnd, RestoreAllRestoresThePrinterWaitsForItAndReadsAgain) {
  // Only this test shortens the wait for the restarting printer.
  WriteToolIni("RestartFirstWaitMs=500\nRestartRetryMs=300\n");
  sim::PrinterState state = machine_.printer().State();
  state.blocks[0x5000] = sim::Bytes(32, 0);
  state.blocks[0x5000][3] = 77;  // "Delay Power Down"
  machine_.printer().SetState(state);
  vtest::UiScript script;
  script.Do(Settle)
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST))[1][1], u"77");
        machine_.printer().ClearFrames();
        // The printer restarts as the restore leaves its mode 1 (away for a second).
        machine_.printer().SetRestartingCommand(kLeaveModeOne);
      })
      .Click(IDC_RESTORE_ALL)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_FALSE(machine_.printer().State().blocks.count(0x5000));  // back to the printer's default
        const auto sent = Sent();
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const sim::Bytes& f) {
          return f.size() == 3 && f[0] == 0x1D && f[1] == 0x02 && f[2] == 0x40;
        }));
        EXPECT_NE(plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST))[1][1], u"77");
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
}

// Queues on the USB and HID stand-ins. Over HID the status-block read
// succeeds without data: the start goes on without ribbon and laminator,
// and the parameters still come.
TEST_F(UtilityEndToEnd, ReadsAGroupOverTheUsbAndHidStandIns) {
  ASSERT_TRUE(machine_.AddUsbQueue(u"Card U"));
  ASSERT_TRUE(machine_.AddHidQueue(u"Card H"));
  for (const auto& [queue, transport] : {std::pair<std::string, std::string>{"U", "usb"}, {"H", "hid"}}) {
    SCOPED_TRACE(transport);
    machine_.printer().ClearFrames();
    vtest::UiScript script;
    script.Do(Settle)
        .Do([&](HWND d) { EXPECT_EQ(TreeTexts(d), kUserTree); })
        .ClickTree(IDC_GROUP_TREE, u"Printer Info")
        .Do([&, transport = transport](HWND d) {
          Settle(d);
          const auto rows = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST));
          EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const auto& r) { return r[1] == u"V350P00012345678"; }));
          const auto frames = machine_.printer().Frames();
          EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                                  [&](const sim::FrameRecord& f) { return f.transport == transport; }));
        })
        .Click(IDCANCEL);
    EXPECT_EQ(Run({"Card", queue}), 0);
    EXPECT_TRUE(script.Boxes().empty());
  }
}

TEST_F(UtilityEndToEnd, CustomerCharactersOverTwentySixAreRefusedAndTwentySixAreWritten) {
  WriteToolIni("RestartFirstWaitMs=500\nRestartRetryMs=300\n");  // the restart's wait shortened
  const std::u16string text26 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  vtest::UiScript script;
  ServiceModeOnPrinterInfo(script)
      .Click(IDC_MODIFY)
      .Type(IDC_CUSTOMER_TEXT, text26 + u"!")
      .Click(IDC_CUSTOMER_APPLY)
      .AnswerBox(u"can not more than 26", IDOK)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_TRUE(Control(d, IDC_CUSTOMER_APPLY).visible);  // still editing; nothing written
        machine_.printer().ClearFrames();
      })
      .Type(IDC_CUSTOMER_TEXT, text26)
      .Select(IDC_CUSTOMER_ALIGN, 2)
      .Click(IDC_CUSTOMER_APPLY)
      .Do([&](HWND d) {
        Settle(d);
        const sim::Bytes customer = machine_.printer().State().customer;
        ASSERT_EQ(customer.size(), 28u);
        EXPECT_EQ(customer[0], 1);  // "Show"
        EXPECT_EQ(customer[1], 2);  // "Scroll"
        EXPECT_EQ(std::string(customer.begin() + 2, customer.end()), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        EXPECT_FALSE(Control(d, IDC_CUSTOMER_APPLY).visible);
        EXPECT_TRUE(Control(d, IDC_MODIFY).visible);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

TEST_F(UtilityEndToEnd, AnExportedConfigurationImportedAndWrittenAllRestoresThePrinter) {
  sim::PrinterState state = machine_.printer().State();
  state.blocks[0x5000] = sim::Bytes(32, 0);
  state.blocks[0x5000][3] = 42;  // "Delay Power Down"
  machine_.printer().SetState(state);
  const std::string file = (plat::SystemFolder().parent_path() / "card.ccfg").string();
  vtest::UiScript script;
  script.Do(Settle)
      .Click(IDC_READ)
      .Do(Settle)
      .Click(IDC_EXPORT)
      .ChooseFile(std::u16string(file.begin(), file.end()))
      .Do([&](HWND) {
        ASSERT_TRUE(std::filesystem::exists(file));
        sim::PrinterState changed = machine_.printer().State();
        changed.blocks[0x5000][3] = 99;
        machine_.printer().SetState(changed);
      })
      .Click(IDC_IMPORT)
      .ChooseFile(std::u16string(file.begin(), file.end()))
      .Do([&](HWND d) {
        EXPECT_TRUE(Control(d, IDC_WRITE_PRESENT).enabled);
        EXPECT_TRUE(Control(d, IDC_WRITE_ALL).enabled);
        EXPECT_FALSE(Control(d, IDC_IMPORTED_FILE).text.empty());
      })
      .Click(IDC_WRITE_ALL)
      .Click(IDC_WRITE)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(machine_.printer().State().blocks.at(0x5000)[3], 42);
        // Written: the imported configuration is done with.
        EXPECT_FALSE(Control(d, IDC_WRITE_PRESENT).enabled);
        EXPECT_FALSE(Control(d, IDC_WRITE_ALL).enabled);
        EXPECT_TRUE(Control(d, IDC_IMPORTED_FILE).text.empty());
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
}

// A second import that is cancelled, or refused, leaves the first one
// pending: its name shown, both write choices on, and Write sends its values.
TEST_F(UtilityEndToEnd, ACancelledOrRefusedSecondImportKeepsTheFirstPending) {
  sim::PrinterState state = machine_.printer().State();
  state.blocks[0x5000] = sim::Bytes(32, 0);
  state.blocks[0x5000][3] = 42;  // "Delay Power Down"
  machine_.printer().SetState(state);
  const std::string file = (plat::SystemFolder().parent_path() / "card.ccfg").string();
  const std::string bad = (plat::SystemFolder().parent_path() / "bad.ccfg").string();
  std::ofstream(bad) << "not a configuration";
  const std::u16string path(file.begin(), file.end()), badPath(bad.begin(), bad.end());
  const auto stillPending = [&](HWND d) {
    EXPECT_EQ(Control(d, IDC_IMPORTED_FILE).text, path);
    EXPECT_TRUE(Control(d, IDC_WRITE_PRESENT).enabled);
    EXPECT_TRUE(Control(d, IDC_WRITE_ALL).enabled);
    EXPECT_TRUE(Tool(d).Store().configImported);
  };
  vtest::UiScript script;
  script.Do(Settle)
      .Click(IDC_READ)
      .Do(Settle)
      .Click(IDC_EXPORT)
      .ChooseFile(path)
      .Do([&](HWND) {
        sim::PrinterState changed = machine_.printer().State();
        changed.blocks[0x5000][3] = 99;
        machine_.printer().SetState(changed);
      })
      .Click(IDC_IMPORT)
      .ChooseFile(path)
      .Click(IDC_IMPORT)
      .CancelFile()
      .Do(stillPending)
      .Click(IDC_IMPORT)
      .ChooseFile(badPath)
      .AnswerBox(u"", IDOK)
      .Do(stillPending)
      .Click(IDC_WRITE_ALL)
      .Click(IDC_WRITE)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(machine_.printer().State().blocks.at(0x5000)[3], 42);
        EXPECT_TRUE(Control(d, IDC_IMPORTED_FILE).text.empty());
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  ASSERT_EQ(script.Boxes().size(), 1u);  // the refusal of the bad file only
}

// A job that starts while a Read runs holds the printer as any job does
// once the Read is over: Write off with the rest of the job's list, Import
// and Export as they are without a job; its end asks for a new Read.
TEST_F(UtilityEndToEnd, AJobThatStartsDuringAReadHoldsThePrinterByTheJobsRule) {
  std::thread sender;
  std::atomic<bool> answered{false};
  const std::u16string pipe = JobPipeName(kQueue);
  vtest::UiScript script;
  script.Do(Settle)
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do(Settle)
      .Do([&](HWND d) {
        machine_.printer().ClearFrames();
        ASSERT_TRUE(plat::ui::Click(GetDlgItem(d, IDC_READ)));
        // The job comes once the Read's exchange runs.
        ASSERT_TRUE(ServeUntil([&] { return !Sent().empty(); }));
        sender = std::thread([&] {
          std::string reply;
          EXPECT_TRUE(sim::SendPipeMessage(pipe, u"StartPrintJob", true, kJobMessageMax, &reply));
          answered = true;
        });
        ASSERT_TRUE(ServeUntil([&] { return answered.load(); }));
        sender.join();
        Settle(d);
        EXPECT_TRUE(Tool(d).Reserved());
        EXPECT_TRUE(Tool(d).Store().firstReadDone);
        for (int id : {IDC_READ, IDC_WRITE, IDC_GROUP_TREE, IDC_PARAM_LIST, IDC_USER_MODE, IDC_SERVICE_MODE,
                       IDC_RESTORE_ALL, IDC_REFRESH})
          EXPECT_FALSE(Control(d, id).enabled) << id;
        for (int id : {IDCANCEL, IDC_IMPORT, IDC_EXPORT}) EXPECT_TRUE(Control(d, id).enabled) << id;
        EXPECT_TRUE(sim::SendPipeMessage(pipe, u"EndPrintJob", true, 0, nullptr));
        ASSERT_TRUE(ServeUntil([&] { return !Tool(d).Reserved(); }));
        EXPECT_TRUE(Control(d, IDC_READ).enabled);
        EXPECT_FALSE(Control(d, IDC_WRITE).enabled);
        EXPECT_FALSE(Control(d, IDC_EXPORT).enabled);
        EXPECT_TRUE(Control(d, IDC_IMPORT).enabled);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

// Customer characters that could not be written stay open for editing as
// typed, without "Modify" again.
TEST_F(UtilityEndToEnd, CustomerCharactersThatFailToWriteStayEditable) {
  WriteToolIni("PollMs=600000\n");
  vtest::UiScript script;
  ServiceModeOnPrinterInfo(script)
      .Click(IDC_MODIFY)
      .Type(IDC_CUSTOMER_TEXT, u"HELLO")
      .Do([&](HWND d) {
        machine_.printer().Vanish(20000);
        const size_t left = script.StepsLeft();
        ASSERT_TRUE(plat::ui::Click(GetDlgItem(d, IDC_CUSTOMER_APPLY)));
        EXPECT_TRUE(ServeUntil(
            [&] {
              const HWND tool = plat::ui::FindProcessWindow(kTitle);
              return script.StepsLeft() < left && tool && IsWindowEnabled(tool);
            },
            120000));
      })
      .AnswerBox(u"The connection is interrupted.", IDOK)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_TRUE(Control(d, IDC_CUSTOMER_APPLY).visible);
        EXPECT_TRUE(Control(d, IDC_CUSTOMER_CANCEL).visible);
        EXPECT_FALSE(Control(d, IDC_MODIFY).visible);
        EXPECT_TRUE(Control(d, IDC_CUSTOMER_ALIGN).enabled);
        EXPECT_TRUE(Control(d, IDC_CUSTOMER_SHOW).enabled);
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).style & ES_READONLY, 0u);
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"HELLO");
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].caption, u"Tavrolin UtilityTool");
}

// A job holds the customer characters as it holds Read and Write: Modify,
// the refresh button and an open edit are off until it ends, so nothing
// is applied meanwhile and nothing is written when it ends.
TEST_F(UtilityEndToEnd, AJobTurnsTheCustomerCharactersOff) {
  WriteToolIni("PollMs=600000\n");
  const std::u16string pipe = JobPipeName(kQueue);
  // A job's start, answered once the tool gave the printer up.
  const auto startJob = [&] {
    std::atomic<bool> answered{false};
    std::thread sender([&] {
      std::string reply;
      EXPECT_TRUE(sim::SendPipeMessage(pipe, u"StartPrintJob", true, kJobMessageMax, &reply));
      answered = true;
    });
    EXPECT_TRUE(ServeUntil([&] { return answered.load(); }));
    sender.join();
  };
  const auto endJob = [&](HWND d) {
    EXPECT_TRUE(sim::SendPipeMessage(pipe, u"EndPrintJob", true, 0, nullptr));
    ASSERT_TRUE(ServeUntil([&] { return !Tool(d).Reserved(); }));
    Settle(d);
  };
  const auto customerWrites = [&] {
    const auto sent = Sent();
    return std::count_if(sent.begin(), sent.end(), [](const sim::Bytes& f) {
      return f.size() > 2 && f[0] == 0x1D && f[1] == 'W' && f[2] == 't';
    });
  };
  vtest::UiScript script;
  ServiceModeOnPrinterInfo(script)
      .Do([&](HWND d) {
        ASSERT_TRUE(Control(d, IDC_MODIFY).enabled);
        startJob();
        for (int id : {IDC_MODIFY, IDC_REFRESH, IDC_CUSTOMER_TEXT}) EXPECT_FALSE(Control(d, id).enabled) << id;
        EXPECT_FALSE(plat::ui::Click(GetDlgItem(d, IDC_MODIFY)));
        endJob(d);
        for (int id : {IDC_MODIFY, IDC_REFRESH, IDC_CUSTOMER_TEXT}) EXPECT_TRUE(Control(d, id).enabled) << id;
        EXPECT_FALSE(Control(d, IDC_CUSTOMER_APPLY).visible);
      })
      .Click(IDC_MODIFY)
      .Type(IDC_CUSTOMER_TEXT, u"HELLO")
      .Do([&](HWND d) {
        machine_.printer().ClearFrames();
        startJob();
        for (int id :
             {IDC_CUSTOMER_TEXT, IDC_CUSTOMER_APPLY, IDC_CUSTOMER_CANCEL, IDC_CUSTOMER_ALIGN, IDC_CUSTOMER_SHOW})
          EXPECT_FALSE(Control(d, id).enabled) << id;
        EXPECT_FALSE(plat::ui::Click(GetDlgItem(d, IDC_CUSTOMER_APPLY)));
        endJob(d);
        EXPECT_EQ(customerWrites(), 0);
        // The edit is open again as it was.
        for (int id :
             {IDC_CUSTOMER_TEXT, IDC_CUSTOMER_APPLY, IDC_CUSTOMER_CANCEL, IDC_CUSTOMER_ALIGN, IDC_CUSTOMER_SHOW})
          EXPECT_TRUE(Control(d, id).enabled) << id;
        EXPECT_FALSE(Control(d, IDC_MODIFY).visible);
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"HELLO");
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).style & ES_READONLY, 0u);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

// The printer's record holds printable ASCII: the box refuses other
// characters as they are typed, so it shows what is written.
TEST_F(UtilityEndToEnd, CustomerCharactersTheRecordCannotHoldAreRefusedAsTyped) {
  WriteToolIni("PollMs=600000\n");
  vtest::UiScript script;
  ServiceModeOnPrinterInfo(script)
      .Click(IDC_MODIFY)
      .Type(IDC_CUSTOMER_TEXT, u"Caf\u00E9 \u20AC5\t\u6B22\U0001F600!")
      .Do([&](HWND d) { EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"Caf 5!"); })
      .Click(IDC_CUSTOMER_APPLY)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_TRUE(ServeUntil([&] {
          const auto customer = machine_.printer().State().customer;
          return std::string(customer.begin() + 2, customer.begin() + 8) == "Caf 5!";
        }));
        EXPECT_EQ(Control(d, IDC_CUSTOMER_TEXT).text, u"Caf 5!");
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
}

// Service mode through the change dialog: the old password checked, the
// new one written to the printer and then taken by the verify dialog.
TEST_F(UtilityEndToEnd, ThePasswordChangedFromTheVerifyDialogOpensServiceMode) {
  vtest::UiScript script;
  script.SetSnapshotFolder(Pictures());
  script.Do(Settle)
      .Click(IDC_READ)
      .Do(Settle)
      .Click(IDC_SERVICE_MODE)
      .ClickLink(kChangeLinkId)
      .Type(kOldEditId, u"000000")
      .Type(kNewEditId, u"24680")
      .Type(kConfirmEditId, u"24680")
      .Click(IDOK)
      .AnswerBox(u"Input a 6 byte length password please", IDOK)
      .Type(kNewEditId, u"246801")
      .Type(kConfirmEditId, u"246801")
      .Snapshot("utility-tool-password-change")
      .Click(IDOK)
      .Do([&](HWND d) {
        EXPECT_EQ(vtest::TitleOf(d), "Password Verify");
        // The write is not answered: the printer may take it a moment later.
        EXPECT_TRUE(ServeUntil([&] {
          const auto password = machine_.printer().State().password;
          return std::string(password.begin(), password.end()) == "246801";
        }));
      })
      .Type(IDC_VERIFY_EDIT, u"000000")
      .Click(IDOK)
      .AnswerBox(u"wrong password", IDOK)
      .Type(IDC_VERIFY_EDIT, u"246801")
      .Click(IDOK)
      .Do([&](HWND d) {
        EXPECT_TRUE(Tool(d).ServiceMode());
        EXPECT_EQ(TreeTexts(d), kServiceTree);
        Settle(d);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_EQ(script.StepsLeft(), 0u);
}

// The failure boxes, each from a knob of the simulated printer once the
// tool has started and read its first group. The poll is held off so that
// only the clicked operation meets the knob.
struct FailureCase {
  const char* name;
  std::function<void(sim::ToolMachine&)> knob;
  int button;
  const char16_t* box;
};

class UtilityFailures : public UtilityEndToEnd, public testing::WithParamInterface<FailureCase> {};

TEST_P(UtilityFailures, ShowTheirBox) {
  WriteToolIni("PollMs=600000\nRestartFirstWaitMs=500\nRestartRetryMs=300\n");
  const FailureCase& c = GetParam();
  vtest::UiScript script;
  script.Do(Settle)
      .Do([&](HWND) { c.knob(machine_); })
      // The click and the wait in one step, so that the box, which a worker
      // may show at once, finds the next step ready to answer it. Served until
      // it is answered and the dialog, which the box disables, takes input again.
      .Do([&](HWND d) {
        const size_t left = script.StepsLeft();
        ASSERT_TRUE(plat::ui::Click(GetDlgItem(d, c.button)));
        EXPECT_TRUE(ServeUntil(
            [&] {
              const HWND tool = plat::ui::FindProcessWindow(kTitle);
              return script.StepsLeft() < left && tool && IsWindowEnabled(tool);
            },
            120000));
      })
      .AnswerBox(c.box, IDOK)
      .Do(Settle)
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_EQ(script.StepsLeft(), 0u);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].caption, u"Error");
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, UtilityFailures,
    testing::Values(
        FailureCase{"Busy",
                    [](sim::ToolMachine& m) {
                      sim::FrameRule rule;
                      rule.prefix = {0x1C, 0x72};
                      m.printer().AddFrameRule(rule);
                    },
                    IDC_READ, u"The printer's interface is busy."},
        FailureCase{"ConnectionLost", [](sim::ToolMachine& m) { m.printer().Vanish(20000); }, IDC_READ,
                    u"The connection is interrupted."},
        // The printer restarts as the restore leaves its mode 1 and stays
        // away; the network module's silence is cut short for each try.
        FailureCase{"NotBackAfterRestart",
                    [](sim::ToolMachine& m) {
                      m.printer().SetRestartVanishMs(600000);
                      m.printer().SetRestartingCommand(kLeaveModeOne);
                      m.link().discoveryTotalMs = 300;
                      m.link().discoveryQuietMs = 100;
                      m.link().udpReceiveMs = 100;
                      m.ApplyLink();
                    },
                    IDC_RESTORE_ALL, u"the printer is power down"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// A reply to another command fails its entry without a box (its rows
// hide); the next read fetches the entry again.
TEST_F(UtilityEndToEnd, AReplyToAnotherCommandFailsItsEntryUntilTheNextRead) {
  WriteToolIni("PollMs=600000\n");
  size_t shown = 0;
  vtest::UiScript script;
  script.Do(Settle)
      .ClickTree(IDC_GROUP_TREE, u"Printer Setup")
      .Do([&](HWND d) {
        Settle(d);
        shown = plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST)).size();
        // Sized once: GCC 12 at -O3 misreads the growth of a short vector.
        sim::Bytes other(40, 0);
        other[0] = 0x1C, other[1] = 0x72, other[2] = 0x4F, other[4] = 32;
        machine_.printer().QueueReply(other);
      })
      .Click(IDC_READ)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_NE(Tool(d).Store().failedBlockMask.load(), 0u);
        // The failed block's rows hide.
        EXPECT_LT(plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST)).size(), shown);
      })
      .Click(IDC_READ)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(Tool(d).Store().failedBlockMask.load(), 0u);
        EXPECT_EQ(plat::ui::ReadListRows(GetDlgItem(d, IDC_PARAM_LIST)).size(), shown);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
}

// A configuration exported from one printer (over TCP/IP) and imported into
// a second (on the USB stand-in): "Write all config" gives the second the
// first one's values.
TEST_F(UtilityEndToEnd, AConfigurationExportedFromOnePrinterIsWrittenIntoASecond) {
  sim::PrinterState first = machine_.printer().State();
  first.blocks[0x5000] = sim::Bytes(32, 0);
  first.blocks[0x5000][3] = 42;  // "Delay Power Down"
  machine_.printer().SetState(first);
  sim::SimPrinter::Options options;
  options.tcp = options.udp = false;
  sim::SimPrinter second(options);
  ASSERT_TRUE(second.Start());
  sim::PrinterState state = sim::UtilityPrinterState();
  state.blocks[0x5000] = sim::Bytes(32, 0);
  state.blocks[0x5000][3] = 7;
  second.SetState(state);
  ASSERT_TRUE(machine_.AddUsbQueue(u"Card U", &second));
  const std::string file = (plat::SystemFolder().parent_path() / "first.ccfg").string();
  const std::u16string path(file.begin(), file.end());
  {
    vtest::UiScript script;
    script.Do(Settle).Click(IDC_READ).Do(Settle).Click(IDC_EXPORT).ChooseFile(path).Click(IDCANCEL);
    EXPECT_EQ(Run({"Card", "P"}), 0);
    EXPECT_TRUE(script.Boxes().empty());
  }
  ASSERT_TRUE(std::filesystem::exists(file));
  vtest::UiScript script;
  script.Do(Settle)
      .Click(IDC_READ)
      .Do(Settle)
      .Click(IDC_IMPORT)
      .ChooseFile(path)
      .Click(IDC_WRITE_ALL)
      .Click(IDC_WRITE)
      .Do([&](HWND d) {
        Settle(d);
        EXPECT_EQ(second.State().blocks.at(0x5000)[3], 42);
        EXPECT_EQ(machine_.printer().State().blocks.at(0x5000)[3], 42);
      })
      .Click(IDCANCEL);
  EXPECT_EQ(Run({"Card", "U"}), 0);
  EXPECT_TRUE(script.Boxes().empty());
}

// A queue that does not exist: the window shows all the same, and standard
// error says so (headless, nothing else would).
TEST_F(UtilityEndToEnd, AQueueThatDoesNotExistIsNamedOnStandardError) {
  vtest::UiScript script;
  script.Do([](HWND d) { EXPECT_EQ(plat::ui::FindProcessWindow(u"No Queue_UtilityTool"), d); }).Close();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"No", "Queue"}), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Tavrolin UtilityTool: no printer queue \"No Queue\"\n"), std::string::npos) << said;
  ::testing::internal::CaptureStderr();
  script.Do([](HWND) {}).Close();
  EXPECT_EQ(Run({"Card", "P"}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find("Tavrolin UtilityTool:"), std::string::npos);
}

TEST_F(UtilityEndToEnd, NamesOfNoLengthOrTooLongShowNoDialog) {
  EXPECT_EQ(Run({}), 0);
  EXPECT_EQ(Run({std::string(260, 'Q')}), 0);
  EXPECT_FALSE(plat::ui::FindProcessWindow(u"UtilityTool"));
}

}  // namespace
