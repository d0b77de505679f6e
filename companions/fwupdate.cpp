// Stand-in for the firmware updater "Tavrolin FWUpdate.exe" that the
// Utility page starts with a printer's name: it registers its window title
// "<printer>_FW Update", says which printer it was started for, and runs
// until it is asked to end. It updates no firmware.
#include <signal.h>

#include <cstdio>
#include <string>

#include "platform/text.h"
#include "platform/ui/msgbox.h"
#include "platform/windowtitles.h"

int main(int argc, char** argv) {
  if (argc != 2 || !*argv[1]) {
    std::fprintf(stderr, "usage: %s <printer>\n", argv[0]);
    return 1;
  }
  sigset_t end;
  sigemptyset(&end);
  sigaddset(&end, SIGTERM);
  sigaddset(&end, SIGINT);
  ::sigprocmask(SIG_BLOCK, &end, nullptr);

  const std::string printer = argv[1];
  plat::RegisterWindowTitle(1, plat::Utf8ToUtf16(printer + "_FW Update"));
  const std::string line = "Firmware update for printer \"" + printer + "\"";
  plat::ui::UiLog(line);
  std::fprintf(stderr, "%s\n", line.c_str());

  int signal = 0;
  ::sigwait(&end, &signal);
  plat::UnregisterWindowTitle(1);
  return 0;
}
