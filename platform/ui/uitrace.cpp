/*
 * An observer registered at static initialisation writes one UI log line per traced change while
 * tracing is on; SetUiTrace's value, when not -1, overrides V350_UI_TRACE, which is read on each
 * event.
 */
#include "platform/ui/uitrace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

std::atomic<int> g_mode{-1};

bool TraceOn() {
  int mode = g_mode.load();
  if (mode >= 0) return mode == 1;
  const char* v = std::getenv("V350_UI_TRACE");
  // Only the exact value "1" turns tracing on.
  return v && std::strcmp(v, "1") == 0;
}

std::string Colour(COLORREF c) {
  char b[8];
  // Red, green and blue in hex: RGB(255, 0, 16) gives #FF0010, seven characters plus the
  // terminator.
  std::snprintf(b, sizeof b, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return b;
}

void Trace(HWND hwnd, const char* what) {
  const std::string w = what;
  const bool window = w == "create" || w == "destroy";
  // Filtering comes before the environment lookup and ReadControl, so focus, paint and other
  // events cost nothing.
  if (!window && w != "text" && w != "enabled" && w != "visible" && w != "colours") return;
  if (!TraceOn()) return;
  ControlState s;
  if (!ReadControl(hwnd, &s)) return;
  char head[128];
  std::snprintf(head, sizeof head, "ui t=%llu event=%s hwnd=0x%llX id=%d", (unsigned long long)plat::ClockNow(), what,
                (unsigned long long)reinterpret_cast<uintptr_t>(hwnd), GetDlgCtrlID(hwnd));
  std::string line = head;
  line += " class=\"" + EscapeForLog(s.className) + "\"";
  // Matched by class name in any case plus ES_PASSWORD; such a title or text is logged as
  // (hidden).
  const bool secret = plat::EqualNoCase(s.className, u"Edit") && (s.style & ES_PASSWORD);
  if (window || w == "text") {
    line += window ? " title=" : " text=";
    if (secret) {
      line += "(hidden)";
    } else {
      line += '"';
      line += EscapeForLog(s.text);
      line += '"';
    }
  } else if (w == "enabled") {
    line += s.enabled ? " value=1" : " value=0";
  } else if (w == "visible") {
    line += s.visible ? " value=1" : " value=0";
  } else {
    line += " text=" + Colour(s.textColour) + " bk=" + Colour(s.bkColour) + " mode=" + std::to_string(s.bkMode);
  }
  UiLog(line);
}

const int g_token = AddObserver(Trace);

}  // namespace

void SetUiTrace(int mode) { g_mode.store(mode); }

}  // namespace plat::ui
