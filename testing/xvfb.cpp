/*
 * Starts an Xvfb server for on-screen tests and compares what it shows with pictures drawn by the
 * headless dialog model. Start forks the server, which writes its display number to a pipe through
 * -displayfd; Kill, which the destructor also calls, stops the server and reaps it. A comparison
 * needs a screenshot and a model picture of the same size, plus one area per control. It checks
 * that the screen shows ink wherever the model does, that owner-drawn and picture controls match
 * pixel for pixel, and that little ink lies outside the controls. Failing pictures are kept as PNG
 * files.
 */
#include "testing/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/ui/display.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"

namespace vtest {

XvfbServer::~XvfbServer() { Kill(); }

bool XvfbServer::Start(std::string* why) {
  const char* candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
  const char* program = nullptr;
  // The loop does not stop at the first hit, so when both programs exist the later candidate is
  // used.
  for (const char* c : candidates)
    if (::access(c, X_OK) == 0) program = c;
  if (!program) {
    *why = "Xvfb is not installed (apt-get install xvfb)";
    return false;
  }
  int fds[2];
  // Both ends start close-on-exec; only the write end is made inheritable again in the child, so
  // the server receives no other copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return false;
  }
  const std::string fd = std::to_string(fds[1]);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // The server ends with the test program: a suite's server lives for the
    // whole process and is never deleted.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have exited before prctl took effect, in which case the signal would never
    // arrive; comparing with the recorded pid catches that case.
    if (::getppid() != parent) ::_exit(127);
    ::fcntl(fds[1], F_SETFD, 0);  // the one descriptor it keeps
    // The standard streams go to /dev/null so the server's output does not mix with the test's.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
    ::execl(program, "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
            "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid_ < 0) {
    ::close(fds[0]);
    *why = "fork failed";
    return false;
  }
  // The parent has already closed its write end, so a server that exits before reporting makes
  // read return end-of-file and ends the loop. Each character may take up to 60 s. Digits are
  // collected until the newline, so "99\n" gives display :99.
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    char c;
    if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  // An empty number covers a time-out, a poll or read error and an early server exit alike. Kill
  // reaps the child in every case.
  if (number.empty()) {
    *why = "Xvfb did not report its display within 60 s";
    Kill();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void XvfbServer::Kill() {
  // pid_ is negative after a failed fork and is set to -1 after reaping, so a second Kill does
  // nothing.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

bool XvfbRequired() {
  // Only the exact value 1 gives true; an unset variable or any other value gives false.
  const char* v = std::getenv("V350_REQUIRE_XVFB");
  return v && std::strcmp(v, "1") == 0;
}

uint32_t Picture::At(int x, int y) const {
  // Pixels take three bytes each, in rows packed without padding. The result puts the first stored
  // byte in bits 16–23.
  const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
  return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

Picture ModelPicture(HWND window) {
  Picture p;
  if (HBITMAP b = plat::ui::DrawWindow(window)) {
    plat::ui::ReadBitmapRgb(b, &p.width, &p.height, &p.rgb);
    DeleteObject(b);
  }
  return p;
}

namespace {

// A pixel is ink unless every channel lies within 8 of 0xF0. For example, 0xF4EEF0 is not ink, but
// pure white 0xFFFFFF is, because 0xFF is 15 away.
bool Ink(uint32_t c) {
  auto near = [](int a, int b) { return std::abs(a - b) <= 8; };
  return !(near(int(c >> 16), 0xF0) && near(int((c >> 8) & 0xFF), 0xF0) && near(int(c & 0xFF), 0xF0));
}

bool Inside(const RECT& r, int x, int y, int widen) {
  return x >= r.left - widen && x < r.right + widen && y >= r.top - widen && y < r.bottom + widen;
}

void Keep(const Picture& model, const Picture& screen, const std::string& folder, const std::string& name) {
  std::filesystem::create_directories(folder);
  plat::ui::WritePngFile(folder + "/" + name + "-model.png", model.width, model.height, model.rgb);
  plat::ui::WritePngFile(folder + "/" + name + "-screen.png", screen.width, screen.height, screen.rgb);
  if (model.width != screen.width || model.height != screen.height) return;
  Picture diff = model;
  // Each byte becomes 255 minus the channel difference, so equal pixels come out white and
  // differences appear darker.
  for (size_t i = 0; i < diff.rgb.size(); ++i) diff.rgb[i] = uint8_t(255 - std::abs(int(model.rgb[i]) - int(screen.rgb[i])));
  plat::ui::WritePngFile(folder + "/" + name + "-difference.png", diff.width, diff.height, diff.rgb);
}
}  // namespace

PictureCheck ComparePictures(const Picture& model, const Picture& screen, const std::vector<ControlArea>& areas,
                             const std::string& keepFolder, const std::string& name) {
  PictureCheck check;
  // A zero width is also reported as a size mismatch, so an empty capture can never pass.
  if (model.width != screen.width || model.height != screen.height || model.width == 0) {
    check.failures = "sizes differ: model " + std::to_string(model.width) + "x" + std::to_string(model.height) +
                     ", screen " + std::to_string(screen.width) + "x" + std::to_string(screen.height) + "\n";
    Keep(model, screen, keepFolder, name);
    return check;
  }
  for (const ControlArea& a : areas) {
    bool modelInk = false, screenInk = false;
    size_t unequal = 0;
    // Areas are clipped to the picture. An area lying wholly outside covers no pixels and cannot
    // fail.
    for (int y = std::max<int>(0, a.rect.top); y < std::min<int>(model.height, a.rect.bottom); ++y)
      for (int x = std::max<int>(0, a.rect.left); x < std::min<int>(model.width, a.rect.right); ++x) {
        modelInk |= Ink(model.At(x, y));
        screenInk |= Ink(screen.At(x, y));
        if (a.pixelEqual && model.At(x, y) != screen.At(x, y)) ++unequal;
      }
    // Extra ink that appears only on the screen is allowed; only ink missing from the screen
    // fails.
    if (modelInk && !screenInk) check.failures += "no ink inside " + a.name + "\n";
    if (unequal) check.failures += a.name + ": " + std::to_string(unequal) + " pixels differ\n";
  }
  size_t outside = 0, inkOutside = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      bool in = false;
      // A pixel within 3 of any area counts as inside, which allows for drawing just beyond a
      // control's clip.
      for (const ControlArea& a : areas) in = in || Inside(a.rect, x, y, 3);
      if (in) continue;
      ++outside;
      if (Ink(screen.At(x, y))) ++inkOutside;
    }
  // The check fails when more than 1% of the outside pixels are ink. With 10,000 outside pixels,
  // 101 inked pixels fail and 100 pass.
  if (outside && inkOutside * 100 > outside)
    check.failures += "ink outside the controls: " + std::to_string(inkOutside) + " of " + std::to_string(outside) + " pixels\n";
  const char* keep = std::getenv("V350_KEEP_PICTURES");
  // Pictures are also kept after a pass when V350_KEEP_PICTURES is exactly 1.
  if (!check.failures.empty() || (keep && std::strcmp(keep, "1") == 0)) Keep(model, screen, keepFolder, name);
  return check;
}

Picture SettledScreenshot(HWND window) {
  Picture p;
  // A capture counts as settled only when the window's change counter is the same after it as
  // before. After 50 unsettled tries, the last capture is returned anyway. A failed capture
  // returns an empty picture, which CompareWithModel reports as no screenshot.
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint64_t counter = plat::ui::WindowChangeCounter(window);
    if (!plat::ui::CaptureShownWindow(window, counter, 30000, &p.width, &p.height, &p.rgb)) return {};
    if (plat::ui::WindowChangeCounter(window) == counter) return p;
  }
  return p;
}

bool ReadPicture(const std::string& path, Picture* p) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or empty file gives no bytes and fails without any attempt to decode.
  HBITMAP b = bytes.empty() ? nullptr : plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  if (!b) return false;
  const bool ok = plat::ui::ReadBitmapRgb(b, &p->width, &p->height, &p->rgb);
  DeleteObject(b);
  return ok;
}

PictureCheck CompareWithModel(HWND topLevel, const std::string& keepFolder, const std::string& name) {
  const Picture screen = SettledScreenshot(topLevel);
  if (screen.width == 0) return {"no screenshot\n"};
  const Picture model = ModelPicture(topLevel);
  plat::ui::ShownWindow shown;
  // The shown controls are read after both pictures, so a window closed in between is reported
  // instead of compared.
  if (!plat::ui::ReadShownWindow(topLevel, &shown)) return {"the window went away\n"};
  std::vector<ControlArea> areas;
  for (const auto& c : shown.controls) {
    if (c.kind == plat::ui::ShownKind::Page) continue;
    // Pages get no area. Owner-drawn and picture controls must match pixel for pixel; other
    // controls only need ink.
    const bool exact = c.kind == plat::ui::ShownKind::OwnerDraw || c.kind == plat::ui::ShownKind::Picture;
    areas.push_back({c.clip, "control " + std::to_string(GetDlgCtrlID(c.hwnd)), exact});
  }
  return ComparePictures(model, screen, areas, keepFolder, name);
}

PictureCheck ComparePair(const std::string& base, int seconds, const std::string& keepFolder,
                         const std::string& name) {
  Picture model, screen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The screenshot is written by another program, so it is polled every 20 ms until it decodes or
  // the deadline of `seconds` passes. The model picture and the control list are then read once.
  while (!ReadPicture(base + "-screen.png", &screen)) {
    if (std::chrono::steady_clock::now() > deadline) return {"no screenshot " + base + "-screen.png\n"};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ReadPicture(base + ".png", &model)) return {"no model picture " + base + ".png\n"};
  std::ifstream list(base + "-controls.txt");
  if (!list) return {"no control list " + base + "-controls.txt\n"};
  std::vector<ControlArea> areas;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string id, kind;
    RECT r{};
    // Each line gives id, kind, left, top, right and bottom separated by whitespace. One malformed
    // line fails the whole comparison.
    if (!(fields >> id >> kind >> r.left >> r.top >> r.right >> r.bottom)) return {"a bad line: " + line + "\n"};
    // As in CompareWithModel, pages get no area and ownerdraw or picture kinds must match exactly.
    if (kind != "page") areas.push_back({r, "control " + id + " (" + kind + ")", kind == "ownerdraw" || kind == "picture"});
  }
  return ComparePictures(model, screen, areas, keepFolder, name);
}

}  // namespace vtest
