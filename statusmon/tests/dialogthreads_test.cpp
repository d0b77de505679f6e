/*
 * Tests how MonitorDialogThread chooses between sending an update to an open status window,
 * running a new dialog, and doing nothing. A Fake host counts runs, sends and sleeps and returns
 * scripted answers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/text.h"
#include "statusmon/dialogthreads.h"

using namespace statusmon;

namespace {
_PRINT_STAUTS Record(bool show, DWORD err, DWORD wrn) {
  _PRINT_STAUTS r;
  std::memset(&r, 0, sizeof r);
  plat::CopyBounded(r.szPrinterName, u"P");
  r.bShow = show;
  r.dwErrCode = err;
  r.dwWrnCode = wrn;
  return r;
}

// runDialog returns results[runs], clamped to the last entry, or 1 when results is empty.
struct Fake {
  bool window = false;
  bool idle = false;
  std::vector<INT_PTR> results;  // modal results, last one repeats
  int runs = 0, sends = 0, sleeps = 0;
  std::u16string sentTitle;
  StatusDialogHost Host() {
    StatusDialogHost h;
    h.windowExists = [this](const std::u16string&) { return window; };
    h.sendUpdate = [this](const std::u16string& t, const _PRINT_STAUTS&) {
      ++sends;
      sentTitle = t;
    };
    h.runDialog = [this](const _PRINT_STAUTS&) {
      INT_PTR r = results.empty() ? 1 : results[std::min<size_t>(runs, results.size() - 1)];
      ++runs;
      return r;
    };
    h.isPrinterIdle = [this](const std::u16string&) { return BOOL(idle); };
    h.sleep = [this](DWORD) { ++sleeps; };
    return h;
  }
};
}  // namespace

// An open window gets one update and no dialog. An idle printer gets nothing, even with an error
// on a shown record. A hidden record opens a dialog only for an error or the opening warning. A
// shown record opens one even without an error.
TEST(DialogThreads, DecisionTable) {
  struct Case {
    const char* name;
    bool window, idle, show;
    DWORD err, wrn;
    int runs, sends;
  } cases[] = {
      {"open dialog gets the update", true, false, false, kNoErrorCode, kNoWarningCode, 0, 1},
      {"idle printer opens nothing", false, true, true, 0x45000123, kNoWarningCode, 0, 0},
      {"hidden, no error, no warning", false, false, false, kNoErrorCode, kNoWarningCode, 0, 0},
      {"hidden, opening warning", false, false, false, kNoErrorCode, kOpenDialogWarningCode, 1, 0},
      {"hidden, other warning only", false, false, false, kNoErrorCode, 0x57000001, 0, 0},
      {"hidden, error", false, false, false, 0x45000123, kNoWarningCode, 1, 0},
      {"shown, job but no error", false, false, true, kNoErrorCode, kNoWarningCode, 1, 0},
  };
  for (const auto& c : cases) {
    Fake f;
    f.window = c.window;
    f.idle = c.idle;
    MonitorDialogThread(Record(c.show, c.err, c.wrn), f.Host());
    EXPECT_EQ(f.runs, c.runs) << c.name;
    EXPECT_EQ(f.sends, c.sends) << c.name;
  }
}

// When a dialog reports kStatusDialogExists, a shown record looks again for the first window and
// sends it the update.
TEST(DialogThreads, SecondDialogHandsOverOrGivesUp) {
  // Shown: a result 4 looks again and finds the first dialog.
  Fake f;
  f.results = {kStatusDialogExists};
  auto host = f.Host();
  host.runDialog = [&](const _PRINT_STAUTS&) {
    ++f.runs;
    f.window = true;  // the first dialog's window is up now
    return kStatusDialogExists;
  };
  MonitorDialogThread(Record(true, kNoErrorCode, kNoWarningCode), host);
  EXPECT_EQ(f.runs, 1);
  EXPECT_EQ(f.sends, 1);
  // The title is the printer name followed by " Status Monitor", the same form StatusServerCore
  // waits for.
  EXPECT_EQ(f.sentTitle, u"P Status Monitor");

  // A window that never shows: the retries are bounded.
  Fake g;
  g.results = {kStatusDialogExists};
  MonitorDialogThread(Record(true, kNoErrorCode, kNoWarningCode), g.Host());
  EXPECT_EQ(g.runs, 50);
  EXPECT_EQ(g.sleeps, 49);

  // Hidden: a second dialog meeting the first one's guard drops its record.
  Fake h;
  h.results = {kStatusDialogExists};
  MonitorDialogThread(Record(false, 0x45000123, kNoWarningCode), h.Host());
  EXPECT_EQ(h.runs, 1);
  EXPECT_EQ(h.sends, 0);
}
