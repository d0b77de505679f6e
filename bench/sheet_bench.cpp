// The document sheet's cycle through the UI plug-in's entry points (load,
// factory, settings, INIT, all five pages created, OK with the recording
// status server answering at once, SET_RESULT, DESTROY, unload), next to
// the same cycle on a dialog-model sheet of five empty pages; prints both
// and the ratio. The queue's settings have the ribbon check off, so the
// Card page does not ask the printer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "drivercommon/privatedevmode.h"
#include "platform/spooler.h"

#include "bench/meanreporter.h"
#include "platform/unidrv/sheethost.h"
#include "testing/monitorpipeserver.h"
#include "testing/uifixture.h"
#include "tools/uihost/uihost.h"
#include "tools/uihost/uiscript.h"

namespace {

constexpr char kCycle[] = "page 1\npage 2\npage 3\npage 4\nok\n";

std::vector<plat::unidrv::ScriptStep> Cycle() {
  std::vector<plat::unidrv::ScriptStep> steps;
  std::string error;
  plat::unidrv::ParseUiScript(kCycle, &steps, &error);
  return steps;
}

struct Machine {
  Machine() {
    machine.AddPrinter(u"Card P");
    // The plug-in's settings stored once, then AutoRbCheck set to 0.
    plat::unidrv::UiHostOptions o;
    o.printer = u"Card P";
    o.plugin = machine.PluginPath();
    std::string error;
    plat::unidrv::ParseUiScript("ok\n", &o.script, &error);
    plat::unidrv::RunUiHost(o);
    plat::SpoolPrinter p;
    if (!plat::ReadSpoolPrinter(u"Card P", p) || p.devMode.size() < sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode))
      return;
    const INT off = 0;
    std::memcpy(p.devMode.data() + sizeof(DEVMODEW) + offsetof(dc::PrivateDevMode, AutoRbCheck), &off, sizeof off);
    plat::UpdateSpoolPrinter(p);
  }
  vtest::UiMachine machine;
  vtest::MonitorPipeServer monitor;
};

Machine& TheMachine() {
  static Machine m;
  return m;
}

void BM_PluginDocumentSheet(benchmark::State& state) {
  Machine& m = TheMachine();
  plat::unidrv::UiHostOptions o;
  o.printer = u"Card P";
  o.plugin = m.machine.PluginPath();
  o.script = Cycle();
  for (auto _ : state) {
    plat::unidrv::UiHostResult r = plat::unidrv::RunUiHost(o);
    if (r.exitCode != 0 || r.sheets.empty() || r.sheets[0].pages != 5) state.SkipWithError(r.message.c_str());
  }
  m.monitor.Clear();
}

const plat::ui::DialogTemplate kEmptyPage = {300, u"Page", nullptr, 8, 0, 0, 415, 252, WS_CHILD, 0, nullptr, 0};

INT_PTR EmptyPageProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

void BM_EmptyModelSheet(benchmark::State& state) {
  const char16_t* titles[] = {u"One", u"Two", u"Three", u"Four", u"Five"};
  for (auto _ : state) {
    plat::unidrv::SheetHost host(plat::unidrv::SheetCaption(u"Card P", true));
    for (const char16_t* title : titles) {
      PROPSHEETPAGEW p{};
      p.dwSize = sizeof p;
      p.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
      p.pResource = &kEmptyPage;
      p.pszTitle = title;
      p.pfnDlgProc = EmptyPageProc;
      plat::unidrv::SheetHost::Callback(host.Handle(), CPSFUNC_ADD_PROPSHEETPAGEW, LPARAM(&p), 0);
    }
    plat::unidrv::ScriptPlayer player(Cycle(), "");
    if (host.Run() != CPSUI_OK || !player.Error().empty()) state.SkipWithError("the sheet failed");
  }
}

BENCHMARK(BM_PluginDocumentSheet)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_EmptyModelSheet)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto plugin = reporter.times.find("BM_PluginDocumentSheet"), empty = reporter.times.find("BM_EmptyModelSheet");
  if (plugin != reporter.times.end() && empty != reporter.times.end() && plugin->second > 0 && empty->second > 0) {
    std::printf("document sheet through the plug-in: %.3f ms per cycle\n", plugin->second);
    std::printf("dialog-model sheet of five empty pages: %.3f ms per cycle\n", empty->second);
    std::printf("plug-in / empty sheet (time per cycle): %.2fx\n", plugin->second / empty->second);
  }
  benchmark::Shutdown();
  return 0;
}
