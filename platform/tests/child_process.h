// Test support: runs a program as a child process (argv, no shell), with
// its output captured in files of a private folder.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/tempfiles.h"

extern char** environ;

namespace testsupport {

class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) : folder_("v350-child-") {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit code; 128 + signal when killed; -1 when it never started.
  int Wait() {
    if (pid_ <= 0) return -1;
    if (!waited_) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0) {
      }
      waited_ = true;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return code_;
  }
  void Kill() {
    if (pid_ > 0 && !waited_) ::kill(pid_, SIGKILL);
  }
  std::string Out() const { return Read("out"); }
  std::string Err() const { return Read("err"); }

 private:
  std::string Read(const char* name) const {
    std::ifstream in(folder_.path() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  plat::TempFolderGuard folder_;
  pid_t pid_ = -1;
  bool waited_ = false;
  int code_ = -1;
};

// Runs to the end; returns the exit code, output in *out when given.
inline int Run(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr) {
  Child child(argv);
  int code = child.Wait();
  if (out) *out = child.Out();
  if (err) *err = child.Err();
  return code;
}

}  // namespace testsupport
