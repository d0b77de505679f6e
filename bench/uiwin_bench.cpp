// A burst of model changes (texts, colours and 500 list rows of one window) on the
// window's own thread, headless and then with the real windows attached
// under Xvfb; prints both rates, their ratio and the number of times the
// display brought the window to the model's state. A ratio far below 1
// means the windows cost the model's threads too much.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "bench/meanreporter.h"
#include "platform/module.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"
#include "testing/xvfb.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const plat::ui::ControlTemplate kControls[] = {
    {100, u"Static", u"", 7, 7, 200, 10, kChild, 0},
    {101, u"Edit", u"", 7, 20, 200, 12, kChild, 0},
    {102, u"SysListView32", nullptr, 7, 36, 200, 120, kChild | LVS_REPORT, 0},
};
const plat::ui::DialogTemplate kDialog = {1, u"Burst", u"MS Shell Dlg", 8, 20, 20, 214, 164,
                                          WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, kControls, std::size(kControls)};

// The colours of the burst's current step: the text and edit take them
// when asked, as the status dialog colours its texts.
constexpr COLORREF kColours[] = {RGB(200, 30, 30), RGB(20, 140, 40), RGB(20, 40, 220), RGB(230, 160, 0)};
HBRUSH__ g_brushes[] = {{kColours[0]}, {kColours[1]}, {kColours[2]}, {kColours[3]}};
size_t g_step = 0;

INT_PTR Proc(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, kColours[(g_step + 1) % std::size(kColours)]);
    SetBkMode(dc, OPAQUE);
    return INT_PTR(reinterpret_cast<uintptr_t>(&g_brushes[g_step % std::size(g_brushes)]));
  }
  return message == WM_INITDIALOG;
}

void Burst(benchmark::State& state) {
  HWND d = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0);
  HWND list = GetDlgItem(d, 102);
  LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<WCHAR*>(u"Row"), 0, 0, 0, 0};
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
  std::u16string texts[10];
  for (int i = 0; i < 10; ++i) texts[i] = plat::Utf8ToUtf16("text " + std::to_string(i));
  for (auto _ : state) {
    for (const auto& t : texts) {
      ++g_step;
      SetDlgItemTextW(d, 100, t.c_str());
      SetDlgItemTextW(d, 101, t.c_str());
      InvalidateRect(GetDlgItem(d, 100), nullptr, TRUE);  // asks for the step's colours
      InvalidateRect(GetDlgItem(d, 101), nullptr, TRUE);
      SendMessageW(list, LVM_SETBKCOLOR, 0, LPARAM(kColours[g_step % std::size(kColours)]));
      SendMessageW(list, LVM_SETTEXTCOLOR, 0, LPARAM(kColours[(g_step + 2) % std::size(kColours)]));
    }
    for (int r = 0; r < 500; ++r) {
      LVITEMW item{LVIF_TEXT, r, 0, 0, 0, texts[r % 10].data(), 0, 0, 0};
      SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    plat::ui::PumpPendingMessages();
  }
  DestroyWindow(d);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_BurstHeadless(benchmark::State& state) { Burst(state); }

uint64_t (*g_applied)() = nullptr;
uint64_t g_redraws = 0;

// Starts the windows once, on an Xvfb of its own (after the headless runs).
bool StartWindows() {
  static bool started = [] {
    static vtest::XvfbServer server;
    std::string why;
    if (!server.Start(&why)) {
      std::printf("no Xvfb: %s\n", why.c_str());
      return false;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    plat::ui::SetUiMode(plat::ui::UiMode::Windows);
    if (!plat::ui::StartUi()) return false;
    g_applied = reinterpret_cast<uint64_t (*)()>(plat::ModuleSymbol(
        plat::LoadModule(std::string(V350_BIN_DIR) + "/libv350uiwin.so"), "V350WindowsApplied"));
    return g_applied != nullptr;
  }();
  return started;
}

void BM_BurstWithWindows(benchmark::State& state) {
  if (!StartWindows()) {
    state.SkipWithError("no windows");
    return;
  }
  const uint64_t before = g_applied();
  Burst(state);
  g_redraws += g_applied() - before;
  state.counters["redraws"] = double(g_applied() - before);
}

BENCHMARK(BM_BurstHeadless)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_BurstWithWindows)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  plat::TempFolderGuard root("v350-uiwin-bench-");
  setenv("V350_ROOT", root.path().c_str(), 1);
  plat::ui::SetUiMode(plat::ui::UiMode::Headless);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto headless = reporter.times.find("BM_BurstHeadless"), windows = reporter.times.find("BM_BurstWithWindows");
  if (headless != reporter.times.end() && windows != reporter.times.end() && headless->second > 0 && windows->second > 0) {
    std::printf("bursts headless: %.1f per second\n", 1e3 / headless->second);
    std::printf("bursts with windows: %.1f per second\n", 1e3 / windows->second);
    std::printf("with windows / headless (rate): %.2f\n", headless->second / windows->second);
    std::printf("redraws of the window (all runs): %llu\n", (unsigned long long)g_redraws);
  }
  benchmark::Shutdown();
  return 0;
}
