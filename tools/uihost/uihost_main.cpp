// v350ui: opens the UI plug-in's sheets for a printer queue of the stand-in
// machine and plays a script of user actions on them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/signals.h"
#include "platform/text.h"
#include "platform/ui/uimode.h"
#include "tools/uihost/uihost.h"

namespace {

// Printed whole to stdout for --help, and after a reason to stderr by Usage.
constexpr char kUsage[] =
    "usage: v350ui [--sheet document|device]... [--snapshots DIR] [--write-settings FILE]\n"
    "              [--no-permission] [--plugin PATH] PRINTER [SCRIPT]\n"
    "Opens the UI plug-in's sheets (the document sheet unless --sheet says otherwise; several --sheet\n"
    "options open the sheets one after another) and plays SCRIPT on them, one action per line:\n"
    "  click ID | type ID TEXT | select ID INDEX | trackbar ID POS | updown ID DELTA | key ID KEY\n"
    "  mouse ID X Y | ok | cancel | apply | help | page INDEX | close | answer WORD TEXT\n"
    "  choose PATH | choose-cancel | advance MS | snapshot NAME      (# starts a comment)\n"
    "  resolution X Y  the print quality on the document sheet's last page, \"Advanced\"\n"
    "  wait        (the last line) the user works the sheets from there\n"
    "Without SCRIPT the sheets wait for the user; that needs windows (a display, V350_UI).\n"
    "An applied sheet's settings become the queue's stored settings.\n"
    "Exit: 0 done, 1 bad input, 2 the queue or the plug-in failed, 3 the script failed or ran out.\n";

// Every usage error ends the program with exit code 1, the "bad input" code that the usage text
// lists.
int Usage(const char* why) {
  std::fprintf(stderr, "v350ui: %s\n%s", why, kUsage);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  plat::unidrv::UiHostOptions o;
  // The options start with one document sheet; clearing them lets each --sheet add its sheet in
  // command-line order, and the default comes back below when none was given.
  o.sheets.clear();
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value and moves i past it, so the value is not read again as a
    // positional; null when the option is the last argument.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)what;
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--sheet") {
      const char* v = value("sheet");
      if (!v) return Usage("--sheet needs document or device");
      if (std::strcmp(v, "document") == 0)
        o.sheets.push_back(plat::unidrv::SheetKind::Document);
      else if (std::strcmp(v, "device") == 0)
        o.sheets.push_back(plat::unidrv::SheetKind::Device);
      else
        return Usage("--sheet needs document or device");
    } else if (a == "--snapshots") {
      const char* v = value("snapshots");
      if (!v) return Usage("--snapshots needs a folder");
      o.snapshotFolder = v;
    } else if (a == "--write-settings") {
      const char* v = value("write-settings");
      if (!v) return Usage("--write-settings needs a file");
      o.settingsFile = v;
    } else if (a == "--plugin") {
      const char* v = value("plugin");
      if (!v) return Usage("--plugin needs a path");
      o.plugin = std::filesystem::absolute(v);
    } else if (a == "--no-permission") {
      o.noPermission = true;
    } else if (a.rfind("--", 0) == 0) {
      return Usage(("unknown option " + a).c_str());
    } else {
      positional.push_back(a);
    }
  }
  // The first positional is the printer and the optional second is the script; zero or three or
  // more are refused.
  if (positional.empty() || positional.size() > 2) return Usage("give a printer and, if any, a script");
  if (o.sheets.empty()) o.sheets.push_back(plat::unidrv::SheetKind::Document);
  // The name is checked as UTF-8 before conversion, and NotUtf8's non-empty message becomes the
  // usage reason.
  if (std::string bad = plat::NotUtf8("the printer name", positional[0]); !bad.empty()) return Usage(bad.c_str());
  o.printer = plat::Utf8ToUtf16(positional[0]);
  // A lone "wait" leaves the sheets to the user from the start.
  std::string text = "wait\n";  // no script: the user's sheets
  if (positional.size() == 2) {
    // Cleared so that the reason printed comes only from this open; a zero errno prints no reason
    // suffix.
    errno = 0;
    std::ifstream in(positional[1]);
    // A folder opens as a stream that reads nothing.
    std::error_code ec;
    // A folder is checked on its own, since its stream opens and reads nothing.
    if (in && std::filesystem::is_directory(positional[1], ec))
      return Usage(("cannot read the script " + positional[1] + ": it is a folder").c_str());
    if (!in) {
      const int why = errno;
      return Usage(
          ("cannot read the script " + positional[1] + (why ? std::string(": ") + std::strerror(why) : "")).c_str());
    }
    std::stringstream read;
    read << in.rdbuf();
    text = read.str();
  }
  std::string error;
  if (!plat::unidrv::ParseUiScript(text, &o.script, &error)) {
    // A script that does not parse is reported with the script's path and the parser's message,
    // then exit code 1.
    std::fprintf(stderr, "v350ui: %s: %s\n", positional[1].c_str(), error.c_str());
    return 1;
  }
  // SIGTERM and SIGINT close the dialogs as their close buttons would (the
  // sheet is cancelled). Watched before the display's thread starts.
  plat::WatchTerminationSignals([](int) { plat::unidrv::RequestScriptEnd(); });
  // Windows as the UI setting chooses; a sheet left to the user needs them.
  if (!plat::ui::StartUi() && !o.script.empty() && o.script.back().verb == "wait") {
    std::fprintf(stderr, "v350ui: the sheets wait for the user, which needs windows (a display, V350_UI)\n");
    return 1;
  }
  // A folder given on the command line is created first, and a failure to create it is ignored
  // here. Without one, a non-empty V350_UI_SNAPSHOTS names the folder.
  if (!o.snapshotFolder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(o.snapshotFolder, ec);
  } else if (const char* env = std::getenv("V350_UI_SNAPSHOTS"); env && *env) {
    o.snapshotFolder = env;
  }
  const plat::unidrv::UiHostResult r = plat::unidrv::RunUiHost(o);
  // One line per sheet that was opened, for example "document sheet: 3 pages, OK, settings stored"
  // or "device sheet: 1 page, cancelled".
  for (const auto& s : r.sheets)
    std::printf("%s sheet: %zu page%s, %s%s\n", s.kind == plat::unidrv::SheetKind::Document ? "document" : "device",
                s.pages, s.pages == 1 ? "" : "s", s.result == CPSUI_OK ? "OK" : "cancelled",
                s.stored ? ", settings stored" : "");
  for (const auto& p : r.snapshots) std::printf("snapshot %s\n", p.c_str());
  // RunUiHost's exit code becomes the process's: 0, 1, 2 or 3, with its message on stderr whenever
  // it is not 0.
  if (r.exitCode != 0) std::fprintf(stderr, "v350ui: %s\n", r.message.c_str());
  return r.exitCode;
}
