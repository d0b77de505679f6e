// A program of the build started with real windows on the test's display
// (whatever V350_UI the test runs under), its snapshot pairs written to a
// folder; ended by SIGTERM, and reaped when a failed check leaves it running.
#pragma once
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/tests/started_program.h"

namespace vtest {

class WindowedProgram {
 public:
  // env: further "NAME=value" entries of the program's environment.
  WindowedProgram(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& folder, std::vector<std::string> env = {}) {
    env.push_back("V350_UI=windows");
    process_ = testsupport::StartWithSnapshots(program, args, folder, &pid_, std::move(env));
  }
  ~WindowedProgram() {
    if (process_) testsupport::Reaper reaper{process_};
  }
  WindowedProgram(const WindowedProgram&) = delete;
  WindowedProgram& operator=(const WindowedProgram&) = delete;

  bool started() const { return process_ != nullptr; }
  // SIGTERM, then the exit code; -1 when it did not end within 60 s.
  int End() { return testsupport::TerminateAndWait(process_, pid_, 60000); }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

}  // namespace vtest
