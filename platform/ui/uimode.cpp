/*
 * Decides once per process whether real windows are shown: a SetUiMode override, else V350_UI,
 * else auto. StartUi passes that mode and $DISPLAY to ChooseUi with OpenWithWindowsModule, which
 * loads the module beside this library, opens the display and records its close function and the
 * opening process. g_shown and g_chosen keep the result for WindowsShown and UiSettingForChildren.
 * EndUi, registered for the program's end, calls the close function at most once.
 */
#include "platform/ui/uimode.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/module.h"
#include "platform/signals.h"
#include "platform/ui/msgbox.h"

namespace plat::ui {

namespace {

std::mutex g_mutex;
std::optional<UiMode> g_override;
std::atomic<bool> g_shown{false};
std::atomic<bool> g_chosen{false};
// The windows module's end: stops its display thread (waits up to the bound).
using Close = void (*)(int timeoutMs);
// EndUi swaps this to nullptr, so a second EndUi call finds nothing to close.
std::atomic<Close> g_close{nullptr};
std::atomic<pid_t> g_displayProcess{0};  // a forked child has no display thread to stop
constexpr int kEndBoundMs = 5000;

// The windows module beside this library: loads it and opens the display.
bool OpenWithWindowsModule(const std::string&, std::string* error) {
  const auto path = V350_THIS_MODULE_FOLDER() / "libv350uiwin.so";
  HMODULE module = plat::LoadModule(path);
  if (module == nullptr) {
    *error = "the windows module " + path.string() + " does not load";
    return false;
  }
  using Open = int (*)(char* error, size_t size);
  auto open = reinterpret_cast<Open>(plat::ModuleSymbol(module, "V350WindowsOpen"));
  if (open == nullptr) {
    *error = "the windows module " + path.string() + " lacks V350WindowsOpen";
    return false;
  }
  auto close = reinterpret_cast<Close>(plat::ModuleSymbol(module, "V350WindowsClose"));
  if (close == nullptr) {
    *error = "the windows module " + path.string() + " lacks V350WindowsClose";
    return false;
  }
  char message[512] = {0};
  // Only a return of 1 counts as opened; otherwise the module's message in the buffer becomes the
  // error.
  if (open(message, sizeof message) != 1) {
    *error = message;
    return false;
  }
  // Set only after a successful open, so EndUi does nothing when opening failed.
  g_displayProcess.store(::getpid());
  g_close.store(close);
  plat::AtProgramEnd(EndUi);
  return true;
}

}  // namespace

std::optional<UiMode> ParseUiMode(std::string_view text) {
  if (text == "auto") return UiMode::Auto;
  if (text == "windows") return UiMode::Windows;
  if (text == "headless") return UiMode::Headless;
  return std::nullopt;
}

void SetUiMode(std::optional<UiMode> mode) {
  std::lock_guard lock(g_mutex);
  g_override = mode;
}

UiMode UiModeSetting() {
  {
    std::lock_guard lock(g_mutex);
    if (g_override) return *g_override;
  }
  const char* value = std::getenv("V350_UI");
  if (!value || !*value) return UiMode::Auto;
  return ParseUiMode(value).value_or(UiMode::Auto);
}

UiChoice ChooseUi(UiMode mode, const char* display, const DisplayOpener& open) {
  // The display is never opened here; the default choice means no windows, not fatal, nothing to
  // say.
  if (mode == UiMode::Headless) return {};
  const bool forced = mode == UiMode::Windows;
  if (!display || !*display) {
    if (forced) return {false, true, "windows were asked for (V350_UI=windows) but $DISPLAY is not set"};
    return {false, false, "no windows: $DISPLAY is not set"};
  }
  std::string error;
  if (!open(display, &error)) {
    const std::string where = "display \"" + std::string(display) + "\" does not open" +
                              (error.empty() ? std::string() : " (" + error + ")");
    if (forced) return {false, true, "windows were asked for (V350_UI=windows) but the " + where};
    return {false, false, "no windows: the " + where};
  }
  return {true, false, ""};
}

bool StartUi() {
  static std::once_flag once;
  std::call_once(once, [] {
    const UiMode mode = UiModeSetting();
    // Also warns when an override chose auto, as long as V350_UI holds a non-empty unknown value.
    if (mode == UiMode::Auto && std::getenv("V350_UI") && *std::getenv("V350_UI") && !ParseUiMode(std::getenv("V350_UI")))
      std::fprintf(stderr, "V350_UI=%s is not auto, windows or headless: taken as auto\n", std::getenv("V350_UI"));
    const UiChoice choice = ChooseUi(mode, std::getenv("DISPLAY"), OpenWithWindowsModule);
    if (choice.fatal) {
      std::fprintf(stderr, "%s\n", choice.why.c_str());
      UiLog("ui " + choice.why);
      // Flushes every stream so the reason reaches standard error before the exit.
      std::fflush(nullptr);
      plat::ExitNow(1);
    }
    if (!choice.why.empty()) {
      std::fprintf(stderr, "%s\n", choice.why.c_str());
      UiLog("ui " + choice.why);
    }
    g_shown.store(choice.windows);
    // Stored after g_shown, so a reader that sees g_chosen also sees the final g_shown.
    g_chosen.store(true);
  });
  return g_shown.load();
}

bool WindowsShown() { return g_shown.load(); }

std::string UiSettingForChildren() {
  // After StartUi a child gets the settled result, so an auto parent without a display passes
  // headless, not auto.
  if (g_chosen.load()) return g_shown.load() ? "V350_UI=windows" : "V350_UI=headless";
  switch (UiModeSetting()) {
    case UiMode::Windows: return "V350_UI=windows";
    case UiMode::Headless: return "V350_UI=headless";
    case UiMode::Auto: break;
  }
  return "V350_UI=auto";
}

void EndUi() {
  // A forked child inherits g_close but has another pid, so it never stops the parent's display
  // thread.
  if (::getpid() != g_displayProcess.load()) return;
  if (Close close = g_close.exchange(nullptr)) close(kEndBoundMs);
}

}  // namespace plat::ui
