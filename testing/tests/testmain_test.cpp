// A test program run directly, by a user with or without their own UI
// settings and machine (as the README's walk-throughs leave them), runs as
// under CTest and leaves the user's home, folders and temporary folder as
// they were.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lists every path below the folder at any depth, and is empty for an empty folder; the iterator
// throws if the folder is missing.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
  return names;
}

// Runs the program with no arguments and with exactly the given environment, nothing inherited. It
// returns the exit status, or 128 plus the signal number when a signal ended the child, so a crash
// never reads as 0; 127 means execve failed.
int RunProgram(const std::string& program, std::vector<std::string> env) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), nullptr};
    std::vector<char*> envp;
    // envp points into env, the child's own copy of the parameter, so the pointers stay valid
    // through execve.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(TestProgram, KeepsToItsOwnFoldersWhateverTheCallersSettings) {
  enum class Settings { kNone, kSnapshotFolder, kWindowsWalkThrough };
  struct Caller {
    const char* what;
    Settings settings;
  };
  for (const Caller& c : {Caller{"home only", Settings::kNone},
                          Caller{"a snapshot folder (read as the libraries load)", Settings::kSnapshotFolder},
                          Caller{"windows, pictures, log and a machine", Settings::kWindowsWalkThrough}}) {
    SCOPED_TRACE(c.what);
    // mkdtemp overwrites the trailing XXXXXX in place, so pattern then holds the created folder's
    // path.
    std::string pattern = (fs::temp_directory_path() / "v350-caller-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path caller = pattern;
    const fs::path home = caller / "home", pictures = caller / "pictures", tmp = caller / "tmp";
    const fs::path root = caller / "root", log = caller / "ui.log";
    for (const fs::path& p : {home, pictures, tmp}) fs::create_directory(p);
    const char* path = std::getenv("PATH");
    // Every case passes PATH, HOME and TMPDIR; when the test has no PATH of its own, a default is
    // passed.
    std::vector<std::string> env = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.string(),
                                    "TMPDIR=" + tmp.string()};
    // A sanitizer build's own settings (its leak suppressions) go with it.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    // Both cases with settings point snapshots at pictures, which must still be empty after the
    // run.
    if (c.settings != Settings::kNone) env.push_back("V350_UI_SNAPSHOTS=" + pictures.string());
    if (c.settings == Settings::kWindowsWalkThrough)
      env.insert(env.end(), {"V350_UI=windows", "V350_UI_LOG=" + log.string(), "V350_UI_TRACE=1",
                             "V350_ROOT=" + root.string(), "XDG_DATA_HOME=" + (home / "data").string()});
    // Exit status 0 means the probe's own test passed; 127 would mean it could not be started.
    EXPECT_EQ(RunProgram(std::string(V350_TEST_DIR) + "/testmain_probe", env), 0);
    EXPECT_EQ(Contents(home), std::vector<std::string>{});
    EXPECT_EQ(Contents(pictures), std::vector<std::string>{});
    // TMPDIR must be empty afterwards, so the program's temporary folder, and anything else it put
    // there, is gone.
    EXPECT_EQ(Contents(tmp), std::vector<std::string>{}) << "the program's own folder is removed at its end";
    // The test never creates root or the log, so either existing would mean the program wrote it.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_FALSE(fs::exists(log));
    // Removes the caller folder so each case starts fresh.
    fs::remove_all(caller);
  }
}
