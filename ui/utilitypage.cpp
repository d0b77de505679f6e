// The "Utility" page of the device sheet: one tile that starts the
// firmware updater for the printer; two hidden tiles without a function.
#include <memory>

#include "platform/ui/prsht.h"
#include "ui/maintenance.h"
#include "ui/maintenancetiles.h"
#include "ui/settings.h"

namespace ui {

namespace {

constexpr int kFirmwareTile = 1294;
constexpr TileSpec kTiles[] = {{kFirmwareTile, 1163, 1175, 1176}, {1293, 1162, 0, 1173}, {1434, 1164, 0, 1179}};

struct UtilityState {
  // The TileSet is given the connection flag when it is built.
  explicit UtilityState(PageContext* c) : ctx(c), tiles(kTiles, std::size(kTiles), c->isConnection != 0) {}
  PageContext* ctx;
  TileSet tiles;
  bool startedUpdater = false;
};

// This returns null before the state is stored and after WM_DESTROY clears it.
UtilityState* StateOf(HWND page) { return reinterpret_cast<UtilityState*>(GetWindowLongPtrW(page, DWLP_USER)); }

}  // namespace

INT_PTR UtilityPage(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* ctx = sheetPage ? reinterpret_cast<PageContext*>(sheetPage->lParam) : nullptr;
    if (!ctx) return TRUE;
    auto* state = new (std::nothrow) UtilityState(ctx);
    if (!state) return TRUE;
    SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(state));
    SetDlgItemTextW(page, 1280, u"Updating firmware");
    SetDlgItemTextW(page, 1324, u"Click on the button to perform a printer firmware update.");
    state->tiles.LoadNormal();
    return TRUE;
  }
  UtilityState* s = StateOf(page);
  if (!s) return FALSE;
  switch (message) {
    case WM_DRAWITEM: return s->tiles.Draw(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
    // The pointer is shown only while over the firmware tile.
    case WM_MOUSEMOVE: ShowPointer(s->tiles.HitTest(page, lParam) == 0); return TRUE;
    case WM_LBUTTONDOWN: {
      const int tile = s->tiles.HitTest(page, lParam);
      // A miss, or any click on a connection, leaves the tiles as they are.
      if (tile < 0 || s->ctx->isConnection) return TRUE;
      s->tiles.Press(size_t(tile));
      ShowPointer(true);
      InvalidateRect(page, nullptr, TRUE);
      return TRUE;
    }
    case WM_LBUTTONUP:
      // The updater is started only when the button is released over the firmware tile. Any
      // release then puts the tiles back to normal.
      if (s->tiles.HitTest(page, lParam) == 0 && !s->ctx->isConnection &&
          ToolLauncher::Launch(ToolProgram::FirmwareUpdater, s->ctx->printerName))
        s->startedUpdater = true;
      s->tiles.LoadNormal();
      InvalidateRect(page, nullptr, TRUE);
      return TRUE;
    case WM_DESTROY:
      // The flag ensures that only a page that started the updater ends the updaters this thread
      // started.
      if (s->startedUpdater) ToolLauncher::TerminateForThisThread(ToolProgram::FirmwareUpdater);
      // The pointer is cleared before the delete so that any later message finds no state.
      SetWindowLongPtrW(page, DWLP_USER, 0);
      delete s;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace ui
