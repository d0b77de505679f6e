// One brightness-bar step on an active "Graphics" page (WM_HSCROLL with its
// handler, then the repaint of the after picture) next to that repaint
// alone; prints both and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/meanreporter.h"
#include "drivercommon/settings.h"
#include "platform/module.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/ui/uiquery.h"
#include "ui/graphicspage.h"
#include "ui/module.h"

namespace {

// Builds one Graphics page dialog from the resource module once, and ThePage shares it between
// both benchmarks. BM_BrightnessStep moves the bar, sends the scroll notice and repaints the after
// picture into an off-screen 190 x 160 bitmap. BM_AfterRepaint sends only the owner-draw message.
// main's MeanTimeReporter keeps each benchmark's mean so the ratio can be printed after all runs.
constexpr int kBrightnessBar = 1061, kAfter = 1411;

// A "Graphics" page over default settings, one-sided, "User Defined".
struct Page {
  Page() {
    ui::ModuleState& m = ui::Module();
    m.folder = V350_BIN_DIR;
    m.resources = plat::LoadModule(m.folder / plat::ModuleFileName("TavrolinRC.dll"));
    std::memcpy(ctx.fieldTable, ui::kDevModeFields, sizeof ctx.fieldTable);
    dc::DefaultPrivateDevMode(nullptr, record.get());
    record->Graphic[0].ColorStyle = 2;
    dm.dmDuplex = DMDUP_SIMPLEX;
    ctx.privateDM = record.get();
    ctx.publicDM = &dm;
    HRSRC found = FindResourceW(m.resources, MAKEINTRESOURCEW(1108), MAKEINTRESOURCEW(5));
    const auto* dialog = found ? static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(m.resources, found)))
                               : nullptr;
    PROPSHEETPAGEW sheetPage{};
    sheetPage.dwSize = sizeof sheetPage;
    // The page procedure receives this sheet page as its creation parameter and reaches ctx, and
    // through it both records, by lParam.
    sheetPage.lParam = LPARAM(&ctx);
    if (dialog)
      window = CreateDialogIndirectParamW(m.resources, dialog, nullptr, ui::GraphicsPage<2>, LPARAM(&sheetPage));
    // Both stay null if the template or the dialog is missing; the benchmarks test them and skip.
    bar = window ? GetDlgItem(window, kBrightnessBar) : nullptr;
    after = window ? GetDlgItem(window, kAfter) : nullptr;
    // The bitmap matches rcItem in Repaint, and old is kept so the destructor can select it back
    // before deleting the DC.
    dc = CreateCompatibleDC(nullptr);
    surface = CreateCompatibleBitmap(dc, 190, 160);
    old = SelectObject(dc, surface);
  }
  ~Page() {
    SelectObject(dc, old);
    DeleteDC(dc);
    plat::ui::DeleteRasterObject(surface);
    if (window) DestroyWindow(window);
  }
  // What the window system does when the invalidated picture is painted.
  void Repaint() {
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = kAfter;
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = after;
    item.hDC = dc;
    item.rcItem = {0, 0, 190, 160};
    SendMessageW(window, WM_DRAWITEM, kAfter, LPARAM(&item));
  }
  void Step(int position) {
    // The bar takes the position first, then the page is told as at a thumb release, with the same
    // position in wParam's high word.
    SendMessageW(bar, TBM_SETPOS, TRUE, position);
    SendMessageW(window, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, WORD(position)), LPARAM(bar));
    Repaint();
  }

  std::unique_ptr<dc::PrivateDevMode> record = std::make_unique<dc::PrivateDevMode>();
  DEVMODEW dm{};
  ui::PageContext ctx{};
  HWND window = nullptr, bar = nullptr, after = nullptr;
  HDC dc = nullptr;
  HBITMAP surface = nullptr;
  HGDIOBJ old = nullptr;
};

Page& ThePage() {
  static Page page;
  return page;
}

void BM_BrightnessStep(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.bar) state.SkipWithError("no page");
  int position = 0;
  for (auto _ : state) {
    // From 0 the steps run 1, 2, ... 50, -50, -49, so each step changes the value.
    position = position == 50 ? -50 : position + 1;
    page.Step(position);
  }
  // The record's brightness must equal the last position stepped to, showing that the handler
  // stored it.
  if (page.record->Graphic[0].Brightness != position) state.SkipWithError("the step was not stored");
}

void BM_AfterRepaint(benchmark::State& state) {
  Page& page = ThePage();
  if (!page.after) state.SkipWithError("no page");
  for (auto _ : state) page.Repaint();
}

// Three repetitions produce the mean aggregate that the reporter keeps.
BENCHMARK(BM_BrightnessStep)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);
BENCHMARK(BM_AfterRepaint)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto step = reporter.times.find("BM_BrightnessStep"), repaint = reporter.times.find("BM_AfterRepaint");
  // Prints only when both means exist and are positive; for example, 300 us and 200 us give 1.50x.
  if (step != reporter.times.end() && repaint != reporter.times.end() && step->second > 0 && repaint->second > 0) {
    std::printf("brightness-bar step with the after picture's repaint: %.3f us\n", step->second);
    std::printf("repaint of the after picture alone: %.3f us\n", repaint->second);
    std::printf("step / repaint: %.2fx\n", step->second / repaint->second);
  }
  benchmark::Shutdown();
  return 0;
}
