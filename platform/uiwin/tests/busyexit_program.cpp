// A program that ends while its display thread is still busy: it asks for
// screenshots whose answers take a while and land in a static built after
// the windows opened. Each answer must arrive before that static is
// destroyed, whichever way the program ends.
//   uiwin_busyexit return|exit FILE
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/display.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"

namespace {

constexpr int kShots = 40;
const plat::ui::ControlTemplate kControls[] = {
    {100, u"Static", u"Busy at exit", 10, 10, 100, 12, WS_CHILD | WS_VISIBLE, 0},
};
const plat::ui::DialogTemplate kDialog = {1, u"Busy Exit", u"MS Shell Dlg", 8, 0, 0, 140, 40,
                                          WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, kControls, std::size(kControls)};
INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct Answers {
  std::mutex mutex;
  std::vector<std::string> lines;
};
Answers& TheAnswers() {
  static Answers answers;  // destroyed with the program's statics
  return answers;
}

// Built before the answers, so destroyed after them, slowly: a display thread
// still running meanwhile would touch the answers after their end.
struct SlowEnd {
  ~SlowEnd() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
} g_slowEnd;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[1], file = argv[2];
  if (!plat::ui::StartUi()) return 3;
  HWND dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
  if (!dialog) return 4;
  TheAnswers();
  const uint64_t counter = plat::ui::WindowChangeCounter(dialog);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  if (!plat::ui::CaptureShownWindow(dialog, counter, 30000, &w, &h, &rgb)) return 5;  // on the screen
  for (int i = 0; i < kShots; ++i)
    plat::ui::RequestCapture(dialog, counter, [file](bool ok, int, int, std::vector<uint8_t>) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Answers& a = TheAnswers();
      std::lock_guard lock(a.mutex);
      a.lines.push_back(ok ? "shot\n" : "failed\n");
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
      if (fd >= 0 && ::write(fd, a.lines.back().data(), a.lines.back().size()) < 0) std::abort();
      if (fd >= 0) ::close(fd);
    });
  if (mode == "exit") std::exit(0);
  return 0;
}
