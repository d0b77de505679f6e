/*
 * Exercises the platform's process layer and its cross-process window-title registry. Each test
 * runs on a FreshMachine fixture, starts the peer program through Peer or CreateProcessW, and
 * checks the outcome through the Win32-style wait, exit-code and terminate calls. The window tests
 * poll FindWindowByTitle, because the peer records its title some time after it starts. Titles
 * kept for a process that has died must vanish from lookups and from the runtime "windows" folder.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ipc_test_support.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/windowtitles.h"

namespace {

using Processes = FreshMachine;

TEST_F(Processes, StartWaitEnd) {
  // Not even a descriptor opened without close-on-exec reaches the child.
  int leaky = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, so a value of 3 or more shows that a real extra
  // descriptor is open while the "fds" peer runs.
  ASSERT_GE(leaky, 3);
  EXPECT_EQ(Finish(Peer({"fds"})), 0);
  ::close(leaky);
  // Arguments arrive as given, blanks and quotes included, with no shell.
  EXPECT_EQ(Finish(Peer({"exit", "7"})), 7);
  // The whole text arrives as one argument. The peer ends with 64, not 3, so no shell split it or
  // ran "exit 3".
  EXPECT_EQ(Finish(Peer({"exit 3; true"})), 64);

  HANDLE sleeper = Peer({"sleep"});
  DWORD code = 0;
  // A 50 ms wait times out while the sleeper runs, and its exit code reads STILL_ACTIVE until it
  // ends.
  EXPECT_EQ(WaitForSingleObject(sleeper, 50), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeProcess(sleeper, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(plat::AskProcessToEnd(sleeper));
  EXPECT_EQ(WaitForSingleObject(sleeper, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(sleeper, &code));
  // 128 + 15 = 143 is the usual status for a process ended by signal 15 (SIGTERM), so
  // AskProcessToEnd delivers SIGTERM rather than reporting a chosen code.
  EXPECT_EQ(code, 128u + 15u);
  // Once the process has ended, TerminateProcess fails instead of reporting success a second time.
  EXPECT_FALSE(TerminateProcess(sleeper, 0));  // already ended
  CloseHandle(sleeper);

  DWORD pid = 0;
  HANDLE killed = Peer({"sleep"}, &pid);
  EXPECT_EQ(GetProcessId(killed), pid);
  EXPECT_TRUE(TerminateProcess(killed, 0));
  EXPECT_EQ(WaitForSingleObject(killed, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(killed, &code));
  // Unlike the SIGTERM case above, a killed process reports the code passed to TerminateProcess,
  // here 0.
  EXPECT_EQ(code, 0u);
  CloseHandle(killed);

  // A missing absolute path gives a null handle and ERROR_FILE_NOT_FOUND. A relative path is
  // refused as well, checked here only by the null result.
  EXPECT_EQ(plat::StartProcess("/nonexistent/program", {}), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(plat::StartProcess("relative/program", {}), nullptr);
}

TEST_F(Processes, CreateProcessPassesTheRestOfTheCommandLine) {
  // As a launcher starts a tool: quoted "X.exe" path, then the printer name.
  std::u16string line = u"\"";
  // The command line is a quoted program path, two blanks, then an argument with two inner blanks
  // and inner quotes. The title search below matches it only if that rest is passed through
  // unsplit and unstripped.
  line += plat::Utf8ToUtf16(V350_TEST_DIR);
  line += u"/v350_ipc_peer.exe\"  title:My  \"Printer\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  std::optional<plat::WindowOwner> found;
  // Polls up to 200 times at 20 ms, about 4 seconds in all, since the peer registers its title
  // only after it has started.
  for (int i = 0; i < 200 && !found; ++i) {
    found = plat::FindWindowByTitle(u"My  \"Printer\"");
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found && found->processId == pi.dwProcessId);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 0));
  // The thread handle from CreateProcessW becomes signalled when the process ends, so waiting on
  // it suffices here.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // The quoted path contains a blank and names no file, so CreateProcessW fails with
  // ERROR_FILE_NOT_FOUND.
  std::u16string missing = u"\"/nonexistent/Tavrolin UtilityTool.exe\" P";
  EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Processes, WindowTitlesAcrossProcesses) {
  DWORD pid = 0;
  HANDLE tool = Peer({"title", "Card Printer_UtilityTool", "7"}, &pid);
  std::optional<plat::WindowOwner> found;
  for (int i = 0; i < 200 && !found; ++i) {
    // The search text differs from the registered title only in case, so the lookup ignores case.
    found = plat::FindWindowByTitle(u"card printer_utilitytool");
    if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(found ? found->processId : 0, pid);
  // The window id is the peer's third argument, 7.
  EXPECT_EQ(found ? found->windowId : 0, 7u);
  // A prefix of the title does not match, because the whole title must be equal.
  EXPECT_FALSE(plat::FindWindowByTitle(u"Card Printer_Utility"));

  // Its process dies: the entry it left is ignored and removed.
  TerminateProcess(tool, 0);
  WaitForSingleObject(tool, INFINITE);
  EXPECT_FALSE(plat::FindWindowByTitle(u"Card Printer_UtilityTool"));
  CloseHandle(tool);
  // The dead process's entry was a file under the runtime "windows" folder, and the lookup above
  // deleted it.
  EXPECT_TRUE(std::filesystem::is_empty(plat::RuntimeFolder() / "windows"));

  // A window of this process: found, shown as an X window, re-titled
  // with its X window kept, removed; an X window for an unknown id is
  // not recorded.
  EXPECT_TRUE(plat::RegisterWindowTitle(1, u"P Status Monitor"));
  EXPECT_EQ(plat::FindWindowByTitle(u"P Status Monitor")->processId, DWORD(::getpid()));
  EXPECT_EQ(plat::FindWindowByTitle(u"P Status Monitor")->xWindow, 0u);
  // Attaches an X window to window id 1. Re-registering id 1 under a new title keeps that X
  // window, while the old title stops matching.
  plat::SetWindowXid(1, 0x2A00007);
  EXPECT_TRUE(plat::RegisterWindowTitle(1, u"Q Status Monitor"));
  EXPECT_FALSE(plat::FindWindowByTitle(u"P Status Monitor"));
  ASSERT_TRUE(plat::FindWindowByTitle(u"Q Status Monitor"));
  EXPECT_EQ(plat::FindWindowByTitle(u"Q Status Monitor")->xWindow, 0x2A00007u);
  ASSERT_TRUE(plat::FindWindowById(DWORD(::getpid()), 1));
  EXPECT_EQ(plat::FindWindowById(DWORD(::getpid()), 1)->xWindow, 0x2A00007u);
  // Id 2 was never registered, so its X window is dropped and FindWindowById finds nothing.
  plat::SetWindowXid(2, 0x2A00009);
  EXPECT_FALSE(plat::FindWindowById(DWORD(::getpid()), 2));
  plat::UnregisterWindowTitle(1);
  // After unregistering, a late SetWindowXid does not bring id 1 back.
  plat::SetWindowXid(1, 0x2A00008);
  EXPECT_FALSE(plat::FindWindowByTitle(u"Q Status Monitor"));
  EXPECT_FALSE(plat::FindWindowById(DWORD(::getpid()), 1));
}

}  // namespace
