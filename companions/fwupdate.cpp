// Stand-in for the firmware updater "Tavrolin FWUpdate.exe" that the
// Utility page starts with a printer's name: it registers its window title
// "<printer>_FW Update", says which printer it was started for, and runs
// until it is asked to end. It updates no firmware.
#include <cstdio>
#include <string>

#include "platform/handles.h"
#include "platform/signals.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/ui/msgbox.h"
#include "platform/windowtitles.h"

int main(int argc, char** argv) {
  if (argc != 2 || !*argv[1]) {
    std::fprintf(stderr, "usage: %s <printer>\n", argv[0]);
    return 1;
  }
  static HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!ended || !plat::WatchTerminationSignals([](int) { SetEvent(ended); })) {
    std::fprintf(stderr, "%s: cannot watch for the end signals\n", argv[0]);
    return 1;
  }

  const std::string printer = argv[1];
  plat::RegisterWindowTitle(1, plat::Utf8ToUtf16(printer + "_FW Update"));
  const std::string line = "Firmware update for printer \"" + printer + "\"";
  plat::ui::UiLog(line);
  std::fprintf(stderr, "%s\n", line.c_str());

  WaitForSingleObject(ended, INFINITE);
  plat::UnregisterWindowTitle(1);
  return 0;
}
