// The main of every test program. A test program runs the same whether CTest
// or a user starts it: headless unless a test asks for windows itself, none
// of the caller's UI settings (snapshot folder, answers file, UI log, trace),
// and a home, data, configuration and runtime folder of its own, so that the
// default stand-in machine, the UI log and the toolkit's settings file of a
// test that makes no root of its own stay out of the user's. The folder is
// removed when the program ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

std::string MakeOwnFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/v350-test-home-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return {};
  return name.data();
}

void IsolateEnvironment(const std::string& own) {
  // The caller's V350_UI* and V350_ROOT go; a test sets what it needs.
  std::vector<std::string> drop;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (name.rfind("V350_UI", 0) == 0 || name == "V350_ROOT") drop.push_back(name);
  }
  for (const std::string& name : drop) unsetenv(name.c_str());
  setenv("V350_UI", "headless", 1);
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) unsetenv(name);
  const std::string home = own + "/home";
  const std::string run = own + "/run";
  mkdir(home.c_str(), 0700);
  mkdir(run.c_str(), 0700);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
}

// The folder of the test program that made it; a test program started with
// this environment (by a test) runs its tests in it.
constexpr char kOwnFolder[] = "V350_TEST_OWN_FOLDER";

pid_t g_tests = 0;

void PassOn(int signal) { kill(g_tests, signal); }

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv(kOwnFolder)) {
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
  }
  const std::string own = MakeOwnFolder();
  if (own.empty()) {
    std::perror("cannot make the test program's home folder");
    return 1;
  }
  IsolateEnvironment(own);
  setenv(kOwnFolder, own.c_str(), 1);
  // The tests run in a child started afresh: the libraries read some
  // settings as they load, before main (the snapshot folder), and write
  // into the home folder until the very end of the process (the UI log), so
  // the folder goes once the child has ended.
  g_tests = fork();
  if (g_tests < 0) {
    std::perror("cannot start the tests");
    return 1;
  }
  if (g_tests == 0) {
    execv("/proc/self/exe", argv);
    std::perror("cannot start the tests");
    _exit(127);
  }
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) std::signal(signal, PassOn);
  int status = 0;
  while (waitpid(g_tests, &status, 0) < 0 && errno == EINTR) {
  }
  std::error_code ignored;
  std::filesystem::remove_all(own, ignored);
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
