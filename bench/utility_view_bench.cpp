// The utility tool's parameter view: every group of both modes filled from a
// full store into the dialog model's report list, next to inserting the same
// texts into the same list directly; prints both times and the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/meanreporter.h"
#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"
#include "utility/editablelist.h"
#include "utility/paramlist.h"

namespace {

// Dialog procedure that handles no message, so the dialog only hosts the list.
INT_PTR CALLBACK_Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

const plat::ui::ControlTemplate kControls[] = {
    {1002, u"SysListView32", nullptr, 2, 2, 300, 200, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0}};
const plat::ui::DialogTemplate kDialog = {
    1, u"Bench", u"MS Shell Dlg", 8, 0, 0, 310, 210, WS_POPUP | WS_CAPTION, 0, kControls, std::size(kControls)};

// A store as a full read leaves it: every block, reply and record holds data.
void FillStore(utility::ParamStore& s) {
  // Each block gets the pattern (i * 7 + id) % 23, so neighbouring bytes differ; for example,
  // block id 1 at offset 2 holds 15.
  for (const utility::DataBlockInfo& info : utility::kDataBlocks)
    for (size_t i = 0; i < info.size; ++i) s.Block(info.id)[i] = uint8_t((i * 7 + info.id) % 23);
  std::memcpy(s.headSerial.data(), "HS0123456789ABCDE", utility::kSerialBytes);
  std::memcpy(s.printerSerial.data(), "PS0123456789ABCDE", utility::kSerialBytes);
  s.mainVersion = "V1.23.45";
  s.devicePerformance = {1, 2, 3, 4, 5, 6};
  for (size_t i = 0; i < utility::kCleanRecordBytes; ++i) s.cleanRecords[i] = uint8_t(i % 11);
  s.cleanRecords[16] = 23;  // clean count: ten records shown
  s.modelId = {'V', '3', '5', '0', 0};
  s.deviceConfig = {1, 0, 1, 0};
  s.ribbonType = 28;
  s.firstReadDone = true;
  // Sets every bit of the valid mask, as a full read would leave it.
  s.MarkValid(~uint64_t(0));
}

// Index 0 of View::modes is the normal mode and index 1 the service mode, since the constructor
// indexes by the bool.
struct Mode {
  utility::ParamCatalog catalog;
  int groups = 0;
};

struct View {
  // root is the first member, so the folder exists before V350_ROOT points at it. All of the
  // costly setup happens here, including one fill of every group to collect the texts.
  View() : root("v350-bench-") {
    ::setenv("V350_ROOT", root.path().c_str(), 1);
    dialog = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, CALLBACK_Quiet, 0);
    list = GetDlgItem(dialog, 1002);
    for (const char16_t* name : {u"Item", u"Status", u"Units", u"Attribute"}) {
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 120, const_cast<WCHAR*>(name), 0, 0, 0, 0};
      SendMessageW(list, LVM_INSERTCOLUMNW, 4, LPARAM(&col));
    }
    utility::BuildTextCatalog(texts);
    FillStore(store);
    for (bool service : {false, true}) {
      Mode& m = modes[service];
      // Both catalogs use the filled store's ribbon type (28) and the network port kind.
      m.catalog.BuildParamTables(service, store.ribbonType, utility::kNetworkPortKind);
      m.catalog.BuildGroupMaps();
      m.groups = int(m.catalog.titles().count);
    }
    // The wrapper must exist before any ParamList, which takes it by reference.
    editable = std::make_unique<utility::EditableList>(list, 4);
    // The texts the fills show, group by group, for the direct insertion.
    for (Mode& m : modes) {
      utility::ParamList view(m.catalog, texts, store, *editable);
      for (int g = 0; g < m.groups; ++g) {
        view.FillParamList(g);
        // The rows are read back after each fill, so shown holds mode 0's groups followed by mode
        // 1's, in fill order.
        shown.push_back(plat::ui::ReadListRows(list));
      }
    }
  }
  // The list wrapper is released before the dialog that holds its list is destroyed.
  ~View() {
    editable.reset();
    DestroyWindow(dialog);
  }

  plat::TempFolderGuard root;
  HWND dialog = nullptr, list = nullptr;
  utility::TextCatalog texts;
  utility::ParamStore store;
  Mode modes[2];
  std::unique_ptr<utility::EditableList> editable;
  // One entry per fill; each row is its cell texts, the item text first.
  std::vector<std::vector<std::vector<std::u16string>>> shown;
};

// The static is built on the first call, which comes before the timed loop of whichever benchmark
// runs first.
View& TheView() {
  static View view;
  return view;
}

// One iteration fills every group of both modes.
void BM_FillEveryGroup(benchmark::State& state) {
  View& v = TheView();
  size_t rows = 0;
  for (auto _ : state) {
    for (Mode& m : v.modes) {
      utility::ParamList view(m.catalog, v.texts, v.store, *v.editable);
      for (int g = 0; g < m.groups; ++g)
        if (!view.FillParamList(g)) state.SkipWithError("a fill failed");
      // Counts only the rows left by each mode's last fill; the sum exists only to be kept from
      // optimisation.
      rows += size_t(SendMessageW(v.list, LVM_GETITEMCOUNT, 0, 0));
    }
  }
  benchmark::DoNotOptimize(rows);
}

// The baseline inserts the same texts group by group with plain list messages, without catalog or
// store lookups.
void BM_InsertTextsDirectly(benchmark::State& state) {
  View& v = TheView();
  for (auto _ : state) {
    for (const auto& group : v.shown) {
      SendMessageW(v.list, LVM_DELETEALLITEMS, 0, 0);
      int row = 0;
      for (const auto& cells : group) {
        LVITEMW item{LVIF_TEXT, row, 0, 0, 0, const_cast<WCHAR*>(cells[0].c_str()), 0, 0, 0};
        // The insert must land at the requested row; any other index fails the run.
        if (SendMessageW(v.list, LVM_INSERTITEMW, 0, LPARAM(&item)) != row) state.SkipWithError("insert failed");
        // Cells past the fourth column or past the row's texts are not set.
        for (int c = 1; c < 4 && size_t(c) < cells.size(); ++c) utility::SetListCell(v.list, row, c, cells[size_t(c)]);
        ++row;
      }
    }
  }
}

BENCHMARK(BM_InsertTextsDirectly)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_FillEveryGroup)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vbench::MeanTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto direct = reporter.times.find("BM_InsertTextsDirectly"), fill = reporter.times.find("BM_FillEveryGroup");
  // The ratio is printed only when both means exist and the direct one is positive, which avoids a
  // division by zero.
  if (direct != reporter.times.end() && fill != reporter.times.end() && direct->second > 0)
    std::printf("fill every group: %.1f us, the same texts inserted directly: %.1f us, ratio %.2f\n", fill->second,
                direct->second, fill->second / direct->second);
  benchmark::Shutdown();
  return 0;
}
