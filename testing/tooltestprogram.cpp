// A stand-in for a program the UI plug-in launches. It registers the window
// title $V350_TOOL_TITLE (its "%s" replaced by the first argument), then
// writes its arguments, one a line, to "<program>-<first argument>.txt" in
// the folder $V350_TOOL_RECORDS, and runs until asked to end (SIGTERM),
// when it adds the line "asked to end" and ends with 0. With
// $V350_TOOL_IGNORE_END=1 it ignores the request. Its $V350_UI goes to
// "<program>-<first argument>.ui".
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text.h"
#include "platform/windowtitles.h"

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  const char* folder = std::getenv("V350_TOOL_RECORDS");
  const char* format = std::getenv("V350_TOOL_TITLE");
  const bool ignoreEnd = std::getenv("V350_TOOL_IGNORE_END") && std::string(std::getenv("V350_TOOL_IGNORE_END")) == "1";
  if (!folder) return 2;

  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  if (ignoreEnd)
    ::signal(SIGTERM, SIG_IGN);
  else
    ::sigprocmask(SIG_BLOCK, &term, nullptr);

  if (format) {
    std::string title = format;
    if (size_t at = title.find("%s"); at != std::string::npos) title.replace(at, 2, first);
    plat::RegisterWindowTitle(1, plat::Utf8ToUtf16(title));
  }
  const std::filesystem::path record =
      std::filesystem::path(folder) / (std::filesystem::path(argv[0]).filename().string() + "-" + first + ".txt");
  const std::filesystem::path partial = record.string() + ".part";
  {
    std::ofstream out(partial);
    for (int i = 1; i < argc; ++i) out << argv[i] << '\n';
  }
  const char* ui = std::getenv("V350_UI");
  std::ofstream(record.string() + ".ui.part") << (ui ? ui : "(unset)");
  std::filesystem::rename(record.string() + ".ui.part", record.parent_path() / (record.stem().string() + ".ui"));
  std::filesystem::rename(partial, record);  // whole when it appears

  if (ignoreEnd)
    for (;;) ::pause();
  int signal = 0;
  ::sigwait(&term, &signal);
  plat::UnregisterWindowTitle(1);
  std::ofstream(record, std::ios::app) << "asked to end\n";
  return 0;
}
