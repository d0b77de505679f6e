// The platform tool, run as a program on a fresh stand-in machine.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/pipes.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/tests/child_process.h"
#include "platform/tests/filesizelimit.h"
#include "platform/tests/readonlytree.h"

namespace {

// Runs the v350machine program, and a few of its sibling programs, as child processes against a
// fresh root folder that V350_ROOT points to. Each test then checks exit codes and the text on
// standard output and error. It also reads the spooler state back in-process through the platform
// library, which finds the same root through the same variable. Failures are forced by a file-size
// limit the child inherits, a read-only root, special files in a target's place, damaged state
// files and text that is not UTF-8. The fixture's Tool puts the program path in front of the
// arguments, and GetConfig asks a port for its settings the way the port classification does.
const std::string kTool = std::string(V350_TEST_BIN_DIR) + "/v350machine";

// Each test gets its own temporary folder, so queues, ports and jobs never carry over from one
// test to the next.
class MachineToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", (root_.path() / "machine").c_str(), 1);
  }
  // Unsetting the variable stops later code from using a folder the guard removes.
  void TearDown() override { ::unsetenv("V350_ROOT"); }

  // args is taken by value, so putting the program path in front leaves the caller's vector as it
  // was. out and err may be null when a test needs only the exit code.
  int Tool(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
    args.insert(args.begin(), kTool);
    return testsupport::Run(args, out, err);
  }

  // The "GetConfig" answer of a port, asked as the port classification does.
  std::vector<BYTE> GetConfig(const std::u16string& port, DWORD size) {
    // The name ",XcvPort <port>" opens the port's configuration handle rather than a printer.
    HANDLE xcv = nullptr;
    std::u16string name = u",XcvPort " + port;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &xcv, nullptr));
    // The answer is zero-filled to size bytes, so a failed call still returns a buffer of zeros,
    // and a string the port writes stays terminated.
    std::vector<BYTE> answer(size, 0);
    DWORD needed = 0, status = 1;
    EXPECT_TRUE(XcvData(xcv, u"GetConfig", nullptr, 0, answer.data(), size, &needed, &status));
    EXPECT_EQ(status, 0u);
    ClosePrinter(xcv);
    return answer;
  }

  // The guard makes the folder under the given prefix; SetUp checks that it exists before using
  // it.
  plat::TempFolderGuard root_{"v350-tool-"};
};

TEST_F(MachineToolTest, InitMakesTheFoldersAndCopiesCompanions) {
  auto companions = root_.path() / "companions";
  std::filesystem::create_directory(companions);
  // The companion file's text is checked byte for byte after the copy.
  std::ofstream(companions / "TavrolinStatusStr.ini") << "[English]\n45000201=Ribbon out\n";
  std::string out;
  ASSERT_EQ(Tool({"init", "--companions", companions.string()}, &out), 0);
  EXPECT_NE(out.find("1 companion file copied"), std::string::npos) << out;
  for (const auto& f : {plat::SystemFolder(), plat::SpoolFolder(), plat::RegistryFolder(), plat::PublicFolder(),
                        plat::ColourFolder()})
    EXPECT_TRUE(std::filesystem::is_directory(f)) << f;
  std::ifstream copied(plat::SystemFolder() / "TavrolinStatusStr.ini");
  std::stringstream text;
  text << copied.rdbuf();
  EXPECT_EQ(text.str(), "[English]\n45000201=Ribbon out\n");
  // A companions folder that does not exist makes init fail.
  EXPECT_NE(Tool({"init", "--companions", (root_.path() / "none").string()}), 0);
  // Again on a full disk with a longer file: it fails, and the texts it had stay whole.
  std::ofstream(companions / "TavrolinStatusStr.ini") << "[English]\n" << std::string(8192, ';') << "\n";
  {
    // The limit lasts only for this block, so the checks after it run without it.
    testsupport::FileSizeLimit full(4096);
    ASSERT_TRUE(full.ok());
    EXPECT_EQ(Tool({"init", "--companions", companions.string()}), 1);
  }
  std::ifstream kept(plat::SystemFolder() / "TavrolinStatusStr.ini");
  std::stringstream keptText;
  keptText << kept.rdbuf();
  // The failed copy left the earlier text whole rather than cut short.
  EXPECT_EQ(keptText.str(), "[English]\n45000201=Ribbon out\n");
}

TEST_F(MachineToolTest, PortsCarryTheAnswersTheirMonitorsGive) {
  // One queue on each kind of port. The HID vendor ID is given in hex and the product ID in
  // decimal, and both are read back below as numbers.
  ASSERT_EQ(Tool({"add-printer", "Net Card", "--tcp", "IP_192.168.0.20", "--host", "192.168.0.20"}), 0);
  ASSERT_EQ(Tool({"add-printer", "Usb Card", "--usb", "USB001"}), 0);
  ASSERT_EQ(Tool({"add-printer", "Hid Card", "--hid", "HIDPRN1", "--vid", "0x0F3C", "--pid", "4660",
                  "--shared-from-another-computer"}),
            0);

  // TCP/IP: 1560 bytes, the host address as UTF-16 at byte 520.
  auto tcp = GetConfig(u"IP_192.168.0.20", 1560);
  // Reads UTF-16 from byte 520 up to the first zero unit, which the zero-filled buffer guarantees.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(tcp.data() + 520)), u"192.168.0.20");
  // HID: 528 bytes, vendor and product IDs at 520 and 524.
  auto hid = GetConfig(u"HIDPRN1", 528);
  // Rebuilds a little-endian 32-bit value from four bytes.
  EXPECT_EQ(hid[520] | hid[521] << 8 | hid[522] << 16 | hid[523] << 24, 0x0F3C);
  EXPECT_EQ(hid[524] | hid[525] << 8 | hid[526] << 16 | hid[527] << 24, 4660);

  std::vector<plat::SpoolPort> ports;
  ASSERT_TRUE(plat::ListSpoolPorts(ports));
  // Three ports, one per queue. The checks use the order the listing gives.
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[0].monitor, plat::kHidMonitorName);
  EXPECT_EQ(ports[1].monitor, plat::kTcpMonitorName);
  EXPECT_EQ(ports[2].name, u"USB001");

  plat::SpoolPrinter hidPrinter;
  ASSERT_TRUE(plat::ReadSpoolPrinter(u"Hid Card", hidPrinter));
  // --shared-from-another-computer shows up as the network attribute on the queue.
  EXPECT_NE(hidPrinter.attributes & PRINTER_ATTRIBUTE_NETWORK, 0u);
  EXPECT_EQ(hidPrinter.driver, u"V350 Card Driver");
  EXPECT_EQ(hidPrinter.driverVersion, plat::kDefaultDriverVersion);
  ASSERT_EQ(Tool({"add-printer", "Old Card", "--usb", "USB001", "--driver-version", "1.2.3.65535"}), 0);
  plat::SpoolPrinter old;
  ASSERT_TRUE(plat::ReadSpoolPrinter(u"Old Card", old));
  // Each of the four parts of 1.2.3.65535 fills 16 bits: 0001, 0002, 0003 and FFFF.
  EXPECT_EQ(old.driverVersion, 0x000100020003FFFFull);
  // Refused: only three parts, a part above 65535, trailing letters, and parts that are not
  // numbers.
  for (const char* bad : {"1.2.3", "1.2.3.65536", "1.2.3.4x", "a.b.c.d"})
    EXPECT_NE(Tool({"add-printer", "Bad Card", "--usb", "USB001", "--driver-version", bad}), 0) << bad;
  EXPECT_EQ(Tool({"remove-printer", "Old Card"}), 0);
  // A queue made without --resolutions carries 600 x 600 only.
  EXPECT_EQ(hidPrinter.resolutions, (std::vector<std::pair<LONG, LONG>>{{600, 600}}));
  ASSERT_EQ(Tool({"add-printer", "Fine Card", "--usb", "USB001", "--resolutions", "300x300,1200x600"}), 0);
  plat::SpoolPrinter fine;
  ASSERT_TRUE(plat::ReadSpoolPrinter(u"Fine Card", fine));
  EXPECT_EQ(fine.resolutions, (std::vector<std::pair<LONG, LONG>>{{300, 300}, {1200, 600}}));
  // Refused: an empty list, a value with no height, a zero width, 600x9601, a trailing comma, and
  // a value with three parts.
  for (const char* bad : {"", "600", "0x600", "600x9601", "600x600,", "600x600x2"})
    EXPECT_NE(Tool({"add-printer", "Bad Card", "--usb", "USB001", "--resolutions", bad}), 0) << bad;
  EXPECT_EQ(Tool({"remove-printer", "Fine Card"}), 0);

  std::string out;
  ASSERT_EQ(Tool({"list-ports"}, &out), 0);
  EXPECT_NE(out.find("host=192.168.0.20"), std::string::npos) << out;
  // list-ports prints both IDs in hex, so the product ID 4660 appears as 0x1234.
  EXPECT_NE(out.find("vid=0x0f3c\tpid=0x1234"), std::string::npos) << out;
  ASSERT_EQ(Tool({"list-printers"}, &out), 0);
  EXPECT_NE(out.find("Hid Card\tport=HIDPRN1"), std::string::npos) << out;
  EXPECT_NE(out.find("shared from another computer"), std::string::npos) << out;

  // A second queue may share a port only with the same settings.
  EXPECT_EQ(Tool({"add-printer", "Net Card 2", "--tcp", "IP_192.168.0.20", "--host", "192.168.0.20"}), 0);
  // Another queue may join the port only with the same host; a different host is refused.
  EXPECT_NE(Tool({"add-printer", "Net Card 3", "--tcp", "IP_192.168.0.20", "--host", "10.1.1.1"}), 0);
  // A port is not removed while a queue still uses it; once both queues are gone, the removal
  // below succeeds.
  EXPECT_NE(Tool({"remove-port", "IP_192.168.0.20"}), 0);
  EXPECT_EQ(Tool({"remove-printer", "Net Card"}), 0);
  EXPECT_EQ(Tool({"remove-printer", "Net Card 2"}), 0);
  EXPECT_EQ(Tool({"remove-port", "IP_192.168.0.20"}), 0);
}

TEST_F(MachineToolTest, BadSettingsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Each case pairs the arguments with a piece of the message that must appear on standard error
  // when the tool exits with 1.
  const Case cases[] = {
      {{"add-printer", "P", "--tcp", "IP_X", "--host", "a-host-name-longer-than-31-chars.example"}, "1 to 31"},
      {{"add-printer", "P", "--tcp", "IP_X"}, "--host"},
      {{"add-printer", "P", "--hid", "H", "--vid", "0", "--pid", "1"}, "--vid and --pid"},
      {{"add-printer", "P", "--hid", "H", "--vid", "0x10000", "--pid", "1"}, "--vid and --pid"},
      {{"add-printer", "P", "--usb", "USB001", "--tcp", "IP_X"}, "exactly one"},
      {{"add-printer", "Bad,Name", "--usb", "USB001"}, "bad name"},
      {{"add-printer", "P", "--usb", "USB001", "--color"}, "unknown option"},
      {{"list-jobs", "Nobody"}, "no such printer"},
      {{"dump-job", "Nobody", "1"}, "no printer"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Tool(c.args, nullptr, &err), 1) << c.args[0];
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // A refused printer leaves no port behind.
  std::vector<plat::SpoolPort> ports;
  ASSERT_TRUE(plat::ListSpoolPorts(ports));
  // None of the refused add-printer calls left a port behind.
  EXPECT_TRUE(ports.empty());
}

TEST_F(MachineToolTest, JobsAreListedSavedAndShown) {
  ASSERT_EQ(Tool({"add-printer", "Card", "--usb", "USB002"}), 0);
  auto input = root_.path() / "frames.bin";
  // The length is given explicitly because the data holds zero bytes, which a plain string literal
  // would end at.
  const std::string frames("\x1b" "A\0\0\x03\0\0\0xyz\x1c" "B\1\2\0\0\0\0", 19);
  std::ofstream(input, std::ios::binary) << frames;
  std::string out;
  ASSERT_EQ(Tool({"print-raw", "Card", input.string(), "--document", "Self check"}, &out), 0);
  EXPECT_NE(out.find("19 bytes"), std::string::npos) << out;
  // std::stoul parses from the fifth character of the output and stops at the first non-digit,
  // which yields the new job's ID.
  DWORD id = DWORD(std::stoul(out.substr(4)));

  ASSERT_EQ(Tool({"list-jobs", "Card"}, &out), 0);
  EXPECT_NE(out.find("queued"), std::string::npos) << out;
  EXPECT_NE(out.find("Self check"), std::string::npos) << out;

  auto saved = root_.path() / "saved.bin";
  ASSERT_EQ(Tool({"save-job", "Card", std::to_string(id), saved.string()}), 0);
  std::ifstream in(saved, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  // save-job gives back exactly the bytes that were queued.
  EXPECT_EQ(bytes.str(), frames);

  ASSERT_EQ(Tool({"dump-job", "Card", std::to_string(id)}, &out), 0);
  // The dump shows 16 bytes per row, split into two groups of 8, with an ASCII column that prints
  // a dot for each byte that is not printable.
  EXPECT_NE(out.find("00000000  1b 41 00 00 03 00 00 00  78 79 7a 1c 42 01 02 00  |.A......xyz.B...|"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("00000010  00 00 00"), std::string::npos) << out;

  ASSERT_EQ(Tool({"remove-job", "Card", std::to_string(id)}), 0);
  // Once the job is removed, saving it fails.
  EXPECT_NE(Tool({"save-job", "Card", std::to_string(id), saved.string()}), 0);
}

// A full disk (a file-size limit the tool inherits) fails save-job and
// draw-dialog with the file and the system's reason, and leaves no part of
// the file behind.
TEST_F(MachineToolTest, FullDiskFailsAndLeavesNoFileBehind) {
  ASSERT_EQ(Tool({"add-printer", "Card", "--usb", "USB002"}), 0);
  const auto input = root_.path() / "big.bin";
  // 64 KiB of input makes a job far larger than the 4096-byte limit used below.
  std::ofstream(input, std::ios::binary) << std::string(64 * 1024, 'x');
  std::string out;
  ASSERT_EQ(Tool({"print-raw", "Card", input.string()}, &out), 0);
  // The job ID is read from print-raw's output in the same way as in JobsAreListedSavedAndShown.
  const std::string id = std::to_string(std::stoul(out.substr(4)));
  const std::string module = std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so";
  const struct {
    std::vector<std::string> args;
    std::string file;
  } cases[] = {{{"save-job", "Card", id}, "job.bin"}, {{"draw-dialog", module, "1107"}, "card-page.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto file = root_.path() / c.file;
    std::vector<std::string> args = c.args;
    args.push_back(file.string());
    std::string err;
    int code = 0;
    {
      // The limit is scoped to this one run; the later run below has room again.
      testsupport::FileSizeLimit full(4096);
      ASSERT_TRUE(full.ok());
      code = Tool(args, nullptr, &err);
    }
    EXPECT_EQ(code, 1);
    // The system's reason follows the file.
    EXPECT_NE(err.find("cannot write " + file.string() + ": File too large"), std::string::npos) << err;
    // The failed write leaves no partial file under the target name.
    EXPECT_FALSE(std::filesystem::exists(file));
    // With room, the same command writes the whole file.
    ASSERT_EQ(Tool(args), 0);
    // A file larger than the limit shows the earlier failure came from the limit alone.
    EXPECT_GT(std::filesystem::file_size(file), 4096u);
  }
}

// save-job and draw-dialog write over a regular file or a new name only: a
// FIFO, a socket, a folder, a device (as root) or a link in the target's
// place stays as it is, and the message names it and what it is.
TEST_F(MachineToolTest, OnlyARegularFileOrANewNameIsWritten) {
  ASSERT_EQ(Tool({"add-printer", "Card", "--usb", "USB002"}), 0);
  const auto input = root_.path() / "job.bin";
  std::ofstream(input, std::ios::binary) << "job bytes";
  std::string out;
  ASSERT_EQ(Tool({"print-raw", "Card", input.string()}, &out), 0);
  const std::string id = std::to_string(std::stoul(out.substr(4)));
  const std::string module = std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so";
  namespace fs = std::filesystem;
  const fs::path kept = root_.path() / "kept.png";
  std::ofstream(kept) << "keep";
  fs::create_symlink(kept, root_.path() / "link");
  fs::create_directory(root_.path() / "folder");
  ASSERT_EQ(::mkfifo((root_.path() / "fifo").c_str(), 0600), 0);
  // Making a device node may be refused to a user without the privilege; in that case the device
  // case is skipped below.
  const bool device = ::mknod((root_.path() / "device").c_str(), S_IFCHR | 0600, makedev(1, 7)) == 0;
  std::ofstream(root_.path() / "readonly") << "keep";
  ::chmod((root_.path() / "readonly").c_str(), 0444);
  ::chmod(kept.c_str(), 0644);
  const std::pair<const char*, const char*> targets[] = {
      // Refused even for root, as Windows refuses a read-only file.
      {"readonly", ::geteuid() == 0 ? "it is read-only (no write permission for anyone)"
                                    : "you have no permission to write it (it is read-only for you)"},
      {"link", "it is a symbolic link (not followed): name the file itself, or remove the link"},
      {"folder", "it is a folder, not a file"},
      {"fifo", "it is a FIFO (named pipe), not a regular file"},
      {"device", "it is a device, not a regular file"},
  };
  for (const auto& command :
       {std::vector<std::string>{"save-job", "Card", id}, std::vector<std::string>{"draw-dialog", module, "1107"}}) {
    for (const auto& [name, reason] : targets) {
      if (std::string(name) == "device" && !device) continue;
      SCOPED_TRACE(command[0] + " onto " + name);
      const fs::path target = root_.path() / name;
      // symlink_status does not follow the link, so the check afterwards sees whether the link
      // itself, or the special file, was replaced.
      const fs::file_type type = fs::symlink_status(target).type();
      std::vector<std::string> args = command;
      args.push_back(target.string());
      std::string err;
      EXPECT_EQ(Tool(args, &out, &err), 1);
      EXPECT_NE(err.find("v350machine: cannot write " + target.string() + ": " + reason + "\n"), std::string::npos)
          << err;
      // A refused write prints nothing on standard output.
      EXPECT_EQ(out, "");
      EXPECT_EQ(fs::symlink_status(target).type(), type);
    }
    std::vector<std::string> args = command;
    args.push_back(kept.string());
    // A regular file in the target's place is written over, and keeps its 0644 mode.
    EXPECT_EQ(Tool(args), 0) << "a regular file is written over";
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "it keeps its mode";
  }
  std::ifstream readOnly(root_.path() / "readonly");
  // Neither command changed the read-only file's contents.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(readOnly), {}), "keep");
  EXPECT_TRUE(fs::is_symlink(root_.path() / "link"));
}

TEST_F(MachineToolTest, DamagedStateIsNamed) {
  ASSERT_EQ(Tool({"add-printer", "Card", "--usb", "USB001"}), 0);
  // Overwrites the port's state file with a header naming format version 9, which list-ports then
  // reports as damaged state, naming the file and the version.
  std::ofstream(plat::SpoolFolder() / "ports" / "USB001.port", std::ios::trunc) << "v350-spool 9 port\n";
  std::string err;
  EXPECT_EQ(Tool({"list-ports"}, nullptr, &err), 1);
  EXPECT_NE(err.find("damaged state"), std::string::npos) << err;
  EXPECT_NE(err.find("USB001.port: format version 9"), std::string::npos) << err;
}

// Messages that say what to do: a job asked for on the wrong printer lists
// that printer's jobs; a pipe that nobody serves names the program to start;
// a host name is refused since names are never resolved.
TEST_F(MachineToolTest, MistakesAreExplained) {
  ASSERT_EQ(Tool({"add-printer", "V350 Card Printer", "--usb", "USB001"}), 0);
  ASSERT_EQ(Tool({"add-printer", "V350 USB", "--usb", "USB002"}), 0);
  ASSERT_EQ(Tool({"add-printer", "V350 Empty", "--usb", "USB003"}), 0);
  // Jobs 1 and 2 go to the first queue and jobs 3 and 4 to the second, because job IDs are counted
  // across queues; that is why the messages below list 3 and 4.
  for (const char* printer : {"V350 Card Printer", "V350 Card Printer", "V350 USB", "V350 USB"})
    ASSERT_EQ(Tool({"add-job", printer, "--document", "d"}), 0);

  // A folder given as the job's file: the reason, not the spooler's error 0.
  const std::string folderUnread = "cannot read " + root_.path().string() + ": Is a directory";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"set-job-status", "V350 USB", "1", "0x80"}, "no job 1 on 'V350 USB' (its jobs: 3, 4)"},
      {{"remove-job", "V350 USB", "2"}, "no job 2 on 'V350 USB' (its jobs: 3, 4)"},
      {{"dump-job", "V350 USB", "1"}, "no job 1 on 'V350 USB' (its jobs: 3, 4)"},
      {{"save-job", "V350 Empty", "1", (root_.path() / "j.bin").string()}, "no job 1 on 'V350 Empty' (it has no jobs)"},
      {{"set-job-status", "Nobody", "1", "0x80"}, "cannot open printer Nobody"},
      {{"send-pipe", "Tavrolinnamedpipe", "ShowSM/V350 USB/"},
       "nothing serves the pipe \\\\.\\pipe\\Tavrolinnamedpipe: start the status monitor first (build/bin/TavrolinSM "
       "&)"},
      {{"send-pipe", "otherpipe", "x"},
       "nothing serves the pipe \\\\.\\pipe\\otherpipe: start the program that serves it"},
      {{"add-printer", "Net", "--tcp", "IP_card", "--host", "card-printer.local"},
       "--host card-printer.local is not a dotted IPv4 address"},
      {{"add-port", "--tcp", "IP_X", "--host", "192.168.1"}, "not a dotted IPv4 address"},
      {{"print-raw", "V350 USB", root_.path().string()}, folderUnread.c_str()},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Tool(c.args, nullptr, &err), 1) << c.args[0];
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The jobs asked for on their own printer are found.
  EXPECT_EQ(Tool({"set-job-status", "V350 USB", "3", "0x80"}), 0);
  EXPECT_EQ(Tool({"remove-job", "V350 Card Printer", "2"}), 0);
}

// A failure the system caused names the file or folder and the system's
// reason: a missing input, a module the loader refuses, a full spool, a
// read-only root.
TEST_F(MachineToolTest, FailuresNameTheFileAndTheSystemsReason) {
  ASSERT_EQ(Tool({"add-printer", "Card", "--usb", "USB001"}), 0);
  const auto input = root_.path() / "big.bin", text = root_.path() / "text.so";
  std::ofstream(input, std::ios::binary) << std::string(64 * 1024, 'x');
  std::ofstream(text) << std::string(200, 'x');
  // The jobs folder is the parent of job 1's data path; the full-disk message starts with that
  // folder and ends with the data file's suffix and error.
  const std::string jobs = plat::SpoolJobDataPath(u"Card", 1).parent_path().string() + "/";
  // The message expected when the spool lock cannot be opened on a read-only root.
  const std::string lock = (plat::SpoolFolder() / "lock").string() + ": Permission denied (error 5)";
  enum class Fault { kNone, kFullDisk, kReadOnly };
  struct Case {
    Fault fault;
    std::vector<std::string> args;
    std::string head, tail;  // the message's start and end
  };
  const Case cases[] = {
      {Fault::kNone, {"print-raw", "Card", "nosuch.bin"}, "cannot read nosuch.bin: No such file or directory", ""},
      {Fault::kNone,
       {"draw-dialog", text.string(), "1107", "x.png"},
       "cannot load " + text.string() + ": " + text.string() + ": invalid ELF header (error 126)",
       ""},
      {Fault::kNone,
       {"draw-dialog", "nosuch.so", "1107", "x.png"},
       "cannot load nosuch.so: " + std::filesystem::current_path().string() +
           "/nosuch.so: cannot open shared object file",
       "; a module loads by its full path (a relative name is taken from the current folder)"},
      {Fault::kFullDisk,
       {"print-raw", "Card", input.string()},
       "the job was not written: " + jobs,
       ".data: File too large (error 112)"},
      {Fault::kReadOnly, {"list-jobs", "Card"}, "cannot open printer Card: " + lock, ""},
      {Fault::kReadOnly, {"print-raw", "Card", input.string()}, "cannot open printer Card: " + lock, ""},
      {Fault::kReadOnly, {"list-printers"}, "cannot list the printers: " + lock, ""},
      {Fault::kReadOnly, {"dump-job", "Card", "1"}, "cannot open printer Card: " + lock, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string err;
    int code = 0;
    // Each fault is applied for that case's run only; the limit and the read-only tree are both
    // undone at the end of their block.
    if (c.fault == Fault::kFullDisk) {
      testsupport::FileSizeLimit full(4096);
      ASSERT_TRUE(full.ok());
      code = Tool(c.args, nullptr, &err);
    } else if (c.fault == Fault::kReadOnly) {
      testsupport::ReadOnlyTree readOnly(plat::RootFolder());
      // GTEST_SKIP ends the whole test, and the read-only cases come last in the table so that
      // every other case has run by then.
      if (!readOnly.ok()) GTEST_SKIP() << "the root cannot be made read-only here";
      code = Tool(c.args, nullptr, &err);
    } else {
      code = Tool(c.args, nullptr, &err);
    }
    EXPECT_EQ(code, 1);
    // Keeps the first line of standard error and drops its first 13 characters, the length of
    // "v350machine: "; std::min keeps substr in range when err is shorter.
    const std::string message = err.substr(0, err.find('\n')).substr(std::min(err.size(), size_t(13)));
    EXPECT_TRUE(err.starts_with("v350machine: ") && message.starts_with(c.head) && message.ends_with(c.tail)) << err;
  }
}

// Text from the command line that is not UTF-8 is refused wherever it would
// become a name: converted, two such names would name one object (here the
// queue named with U+FFFD, which both would become).
TEST_F(MachineToolTest, NamesThatAreNotUtf8AreRefused) {
  // taken holds U+FFFD as UTF-8, while 0xC0 in bad is not valid UTF-8. Converting bad with
  // replacement would give taken's name, so the two would name the same queue.
  const std::string taken = "bad\xEF\xBF\xBDname", bad = "bad\xC0name";
  ASSERT_EQ(Tool({"add-printer", taken, "--usb", "USB001"}), 0);
  ASSERT_EQ(Tool({"add-job", taken, "--document", "d"}), 0);
  const auto file = root_.path() / "card.txt";
  std::ofstream(file) << "page\n";
  const std::string bin = std::string(V350_TEST_BIN_DIR) + "/";
  // A file name with a 0xFF byte, for the commands that turn a file path into a name.
  const std::string badFile = (root_.path() / "card\xFF.txt").string();
  std::ofstream(badFile) << "page\n";
  const std::string shown = "\"bad\\xC0name\" is not valid UTF-8";
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  const Case cases[] = {
      {{kTool, "remove-printer", bad}, "the printer name " + shown},
      {{kTool, "add-printer", bad, "--usb", "USB002"}, "the printer name " + shown},
      {{kTool, "remove-job", bad, "1"}, "the printer name " + shown},
      {{kTool, "add-job", bad, "--document", "d"}, "the printer name " + shown},
      {{kTool, "add-job", taken, "--document", "d\xFF"}, "--document \"d\\xFF\" is not valid UTF-8"},
      {{kTool, "print-raw", taken, badFile}, "is not valid UTF-8"},
      {{kTool, "remove-port", bad}, "the port name " + shown},
      {{bin + "v350print", bad, file.string()}, "the printer name " + shown},
      {{bin + "v350print", taken, badFile}, "is not valid UTF-8"},
      {{bin + "v350print", "--show-job", bad, "1"}, "the printer name " + shown},
      {{bin + "samplecard", bad, file.string()}, "the printer name " + shown},
      {{bin + "v350ui", bad, file.string()}, "the printer name " + shown},
      {{bin + "TavrolinEncodingTool", bad}, "the command line " + shown},
      {{bin + "Tavrolin UtilityTool", bad}, "the command line " + shown},
  };
  for (const Case& c : cases) {
    // The trace shows the program and its first argument for the failing case.
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1]);
    std::string err;
    EXPECT_NE(testsupport::Run(c.argv, nullptr, &err), 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The queue named with U+FFFD and its one job are as they were.
  std::string out;
  ASSERT_EQ(Tool({"list-jobs", taken}, &out), 0);
  // Two newlines: the heading and the one job added before, so no refused command added a job.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;  // the heading and the job
}

// The commands with windows refuse to run headless; open-sheet hands over to
// the UI host, whose refusal comes back.
TEST_F(MachineToolTest, WindowCommandsNeedADisplay) {
  // The caller's V350_UI is kept so that it can be put back at the end of the test.
  const char* mode = ::getenv("V350_UI");
  const std::string saved = mode ? mode : "";
  ::setenv("V350_UI", "headless", 1);
  ASSERT_EQ(Tool({"add-printer", "V350 Card Printer", "--usb", "USB001"}), 0);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"show-dialog", std::string(V350_TEST_BIN_DIR) + "/libTavrolinRC.so", "1133"}, "show-dialog needs windows"},
      {{"show-dialog", "libTavrolinRC.so", "0"}, "bad template id 0"},
      {{"open-sheet", "V350 Card Printer", "sideways"}, "open-sheet needs a printer, document or device"},
      {{"open-sheet", "V350 Card Printer", "device"}, "v350ui: the sheets wait for the user, which needs windows"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Tool(c.args, nullptr, &err), 1) << c.args[0];
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  if (mode) ::setenv("V350_UI", saved.c_str(), 1);
  else ::unsetenv("V350_UI");
}

TEST_F(MachineToolTest, SendPipeShowsALongReplyUpToItsFirstNul) {
  ASSERT_EQ(Tool({"init"}), 0);
  // A reply as the utility tool gives to "StartPrintJob": 2048 bytes, the message and zeros.
  HANDLE pipe = CreateNamedPipeW(u"\\\\.\\pipe\\LONGREPLY", PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 10000, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  std::thread server([pipe] {
    // ERROR_PIPE_CONNECTED means the client connected before this call, which still counts as a
    // connection.
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    std::vector<char> buffer(2048, 0);
    DWORD got = 0, written = 0;
    // The request lands in the zero-filled 2048-byte buffer, and the whole buffer is sent back.
    // The reply is therefore the request's text followed by zeros, 2048 bytes in all.
    ReadFile(pipe, buffer.data(), DWORD(buffer.size()), &got, nullptr);
    WriteFile(pipe, buffer.data(), DWORD(buffer.size()), &written, nullptr);
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
  });
  std::string out;
  EXPECT_EQ(Tool({"send-pipe", "LONGREPLY", "StartPrintJob"}, &out), 0);
  server.join();
  CloseHandle(pipe);
  // The tool reports the full reply length but prints the text only up to the first zero byte.
  EXPECT_EQ(out, "reply (2048 bytes): StartPrintJob\n");
}

}  // namespace
