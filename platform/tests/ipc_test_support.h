// A fresh stand-in machine per test and the helper program's processes.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/tempfiles.h"

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.ok());
    ::setenv("V350_ROOT", root_.path().c_str(), 1);
    ASSERT_TRUE(plat::EnsureMachineFolders());
  }
  const std::filesystem::path& Root() const { return root_.path(); }
  // The pipe sockets and lock files in the runtime folder.
  static std::vector<std::string> SocketAndLockFiles() {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(plat::RuntimeFolder()))
      if (e.path().extension() == ".sock" || e.path().extension() == ".lock") files.push_back(e.path().filename());
    return files;
  }

  // Starts the helper program with the arguments.
  static HANDLE Peer(const std::vector<std::string>& args, DWORD* pid = nullptr) {
    HANDLE h = plat::StartProcess(std::filesystem::path(V350_TEST_DIR) / "v350_ipc_peer", args, pid);
    EXPECT_NE(h, nullptr);
    return h;
  }
  // Waits for a helper and gives its exit code (-1 when it did not end in time).
  static int Finish(HANDLE process, DWORD timeoutMs = 20000) {
    if (!process) return -1;
    int code = -1;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
      DWORD exit = 0;
      GetExitCodeProcess(process, &exit);
      code = int(exit);
    } else {
      TerminateProcess(process, 99);
      WaitForSingleObject(process, INFINITE);
    }
    CloseHandle(process);
    return code;
  }

 private:
  plat::TempFolderGuard root_{"v350-ipc-"};
};
