// The "Maintenance" page: the test print, printer information and utility
// tool tiles, and the other settings (status monitor, compression, colour
// management with its profile, laminators, manual eject).
#include "ui/maintenance.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>

#include "drivercommon/publicsettings.h"
#include "platform/devcaps.h"
#include "platform/resources.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/prsht.h"
#include "ui/maintenancetiles.h"
#include "ui/module.h"
#include "ui/pictures.h"
#include "ui/settings.h"

namespace ui {

namespace {

enum : int {
  kTestTile = 1295, kInfoTile = 1297, kSettingTile = 1298, kStatusMonitor = 1481, kManualEject = 1484,
  kColorList = 1482, kColorLabel = 1483, kProfilePath = 1532, kBrowse = 1533, kLaminatorL = 1485,
  kLaminatorLLabel = 1487, kLaminatorR = 1488, kLaminatorRLabel = 1489, kCompressList = 1522, kResolutionList = 1521,
};
enum Tile : size_t { kTest, kInfo, kSetting };
constexpr TileSpec kTiles[] = {
    {kTestTile, 1161, 0, 1170}, {kInfoTile, 1159, 0, 1167}, {kSettingTile, 1188, 1209, 1187}};
constexpr int kTileLabels[] = {1047, 1050, 1499, 1500, 1049, 1322};

struct Text {
  int id;
  const WCHAR* text;
};
constexpr Text kTexts[] = {
    {1047, u"Test Data Printing"}, {1050, u"Perform a test card issuance."}, {1499, u"Printer Information"},
    {1500, u"Showing status of printer."}, {1049, u"Printer Setting"}, {1322, u"Read and modify printer's setting."},
    {1480, u"Other setting"}, {kStatusMonitor, u"Enable Status Monitor"}, {1490, u"Compress Data："},
    {kColorLabel, u"Color Management:"}, {kBrowse, u"Browse"}, {kLaminatorLLabel, u"Laminator(L) Setting"},
    {kLaminatorRLabel, u"Laminator(R) Setting"}, {kManualEject, u"Manual Eject card after print job end"},
};
constexpr INT kColorCodes[] = {257, 258, 260};
constexpr INT kUserProfile = 260;
constexpr WCHAR kEjectDriver[] = u"VARNEL XT-845";
constexpr WCHAR kProfileFilter[] =
    u"Files(*.icm;*icc)\0*.icm;*.icc\0ICM Files(*.icm)\0*.icm\0ICC Files(*.icc)\0*.icc\0";

// The page's own state: its context, tiles and whether it started the
// utility tool.
struct MaintenanceState {
  MaintenanceState(PageContext* c) : ctx(c), tiles(kTiles, std::size(kTiles), c->isConnection != 0) {}
  PageContext* ctx;
  TileSet tiles;
  bool startedTool = false;
};

MaintenanceState* StateOf(HWND page) { return reinterpret_cast<MaintenanceState*>(GetWindowLongPtrW(page, DWLP_USER)); }

void MarkChanged(HWND page) { SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0); }
void Enable(HWND page, int id, bool on) { EnableWindow(GetDlgItem(page, id), on ? TRUE : FALSE); }
void Show(HWND page, int id, bool on) { ShowWindow(GetDlgItem(page, id), on ? SW_SHOW : SW_HIDE); }
bool Checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }
LRESULT Selection(HWND page, int id) { return SendDlgItemMessageW(page, id, CB_GETCURSEL, 0, 0); }
void AddItems(HWND page, int id, std::initializer_list<const WCHAR*> items) {
  SendDlgItemMessageW(page, id, CB_RESETCONTENT, 0, 0);
  for (const WCHAR* item : items) SendDlgItemMessageW(page, id, CB_ADDSTRING, 0, LPARAM(item));
}

std::u16string ResolutionText(LONG x, LONG y) {
  char text[64];
  std::snprintf(text, sizeof text, "%d x %d dot per inch", int(x), int(y));
  return plat::Utf8ToUtf16(text);
}

// The device's resolutions as pairs, asked by the full queue name.
std::vector<LONG> DeviceResolutions(const PageContext* ctx) {
  const INT count = DeviceCapabilitiesW(ctx->printerName, nullptr, DC_ENUMRESOLUTIONS, nullptr, nullptr);
  if (count <= 0 || count > 64) return {};
  std::vector<LONG> pairs(size_t(count) * 2);
  if (DeviceCapabilitiesW(ctx->printerName, nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<WCHAR*>(pairs.data()),
                          nullptr) != count)
    return {};
  return pairs;
}

bool IsEjectDriver(const PageContext* ctx) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(ctx->printerName, &printer, nullptr)) return false;
  bool match = false;
  if (dc::PrinterInfo2Ptr info = dc::GetPrinterInfo2(printer))
    match = info->pDriverName && std::u16string_view(info->pDriverName) == kEjectDriver;
  ClosePrinter(printer);
  return match;
}

void ShowProfile(HWND page, const dc::PrivateDevMode* r) {
  const bool user = r->ColorManagement == kUserProfile;
  Enable(page, kProfilePath, user);
  Enable(page, kBrowse, user);
  WCHAR path[260] = {};
  if (user) plat::CopyBounded(path, plat::ViewOf(r->IccProfilePath, 259));
  SetDlgItemTextW(page, kProfilePath, path);
}

void ShowLaminators(HWND page, const dc::PrivateDevMode* r) {
  static constexpr std::initializer_list<const WCHAR*> kItems = {u"None", u"Front Side", u"Back Side", u"Double Side"};
  AddItems(page, kLaminatorL, kItems);
  AddItems(page, kLaminatorR, kItems);
  const INT code = r->LaminatorCode;
  if (code < 0 || code > 3) return;  // as the template has them
  const bool left = code == 1 || code == 3, right = code == 2 || code == 3;
  for (int id : {kLaminatorL, kLaminatorLLabel}) {
    Show(page, id, left);
    Enable(page, id, left);
  }
  for (int id : {kLaminatorR, kLaminatorRLabel}) {
    Show(page, id, right);
    Enable(page, id, right);
  }
  if (left) SendDlgItemMessageW(page, kLaminatorL, CB_SETCURSEL, WPARAM(r->LaminatorL), 0);
  if (right) SendDlgItemMessageW(page, kLaminatorR, CB_SETCURSEL, WPARAM(r->LaminatorR), 0);
}

void OnInit(HWND page, PageContext* ctx) {
  for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, t.text);
  dc::PrivateDevMode* r = ctx->privateDM;
  if (IsEjectDriver(ctx)) Show(page, kManualEject, true);
  INT value = 0;
  CheckDlgButton(page, kManualEject,
                 FAILED(GetPrivateField(ctx, "IsMnlEjectCrd", &value, sizeof value)) || value ? BST_CHECKED
                                                                                             : BST_UNCHECKED);
  CheckDlgButton(page, kStatusMonitor,
                 FAILED(GetPrivateField(ctx, "IsSmEnable", &value, sizeof value)) || value ? BST_CHECKED
                                                                                          : BST_UNCHECKED);
  AddItems(page, kColorList, {u"Disable", u"Built-In1", u"User Defined"});
  for (size_t i = 0; i < std::size(kColorCodes); ++i)
    if (r->ColorManagement == kColorCodes[i]) SendDlgItemMessageW(page, kColorList, CB_SETCURSEL, WPARAM(i), 0);
  ShowProfile(page, r);
  ShowLaminators(page, r);

  SendDlgItemMessageW(page, kResolutionList, CB_RESETCONTENT, 0, 0);
  const std::vector<LONG> pairs = DeviceResolutions(ctx);
  bool selected = false;
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    SendDlgItemMessageW(page, kResolutionList, CB_ADDSTRING, 0, LPARAM(ResolutionText(pairs[i], pairs[i + 1]).c_str()));
    if (!selected && pairs[i + 1] == ctx->publicDM->dmYResolution) {
      SendDlgItemMessageW(page, kResolutionList, CB_SETCURSEL, WPARAM(i / 2), 0);
      selected = true;
    }
  }
  AddItems(page, kCompressList, {u"Off", u"On"});
  SendDlgItemMessageW(page, kCompressList, CB_SETCURSEL, WPARAM(r->CompressData), 0);
}

// A check box bound to a named field; nothing is stored when it cannot be read.
void OnFlag(HWND page, PageContext* ctx, int id, const char* name) {
  INT stored = 0;
  if (FAILED(GetPrivateField(ctx, name, &stored, sizeof stored))) return;
  const INT state = Checked(page, id) ? 1 : 0;
  if (state == stored) return;
  SetPrivateField(ctx, name, &state, sizeof state);
  MarkChanged(page);
}

void OnResolution(HWND page, PageContext* ctx) {
  const LRESULT item = Selection(page, kResolutionList);
  if (item == CB_ERR || SendDlgItemMessageW(page, kResolutionList, CB_GETLBTEXTLEN, WPARAM(item), 0) >= 64) return;
  WCHAR chosen[64] = {};
  SendDlgItemMessageW(page, kResolutionList, CB_GETLBTEXT, WPARAM(item), LPARAM(chosen));
  const std::vector<LONG> pairs = DeviceResolutions(ctx);
  for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (ResolutionText(pairs[i], pairs[i + 1]) != chosen) continue;
    ctx->publicDM->dmPrintQuality = SHORT(pairs[i]);
    ctx->publicDM->dmYResolution = SHORT(pairs[i + 1]);
    ctx->privateDM->Resolution = SHORT(pairs[i + 1]);
    MarkChanged(page);
    return;
  }
}

std::u16string ResourceString(UINT id) {
  WCHAR text[256] = {};
  LoadStringW(static_cast<HINSTANCE>(Module().resources), id, text, 256);
  return text;
}

void OnBrowse(HWND page, PageContext* ctx) {
  WCHAR path[260] = {};
  const INT chosen = BrowseForFile(page, path, kProfileFilter);
  if (chosen == 0) return;
  if (chosen == 1 && IsRgbProfile(path)) {
    std::memset(ctx->privateDM->IccProfilePath, 0, sizeof ctx->privateDM->IccProfilePath);
    plat::CopyBounded(ctx->privateDM->IccProfilePath, plat::ViewOf(path, 259));
    SetDlgItemTextW(page, kProfilePath, ctx->privateDM->IccProfilePath);
    MarkChanged(page);
    return;
  }
  MessageBoxW(page, u"Only support RGB ICC or ICM file", ResourceString(118).c_str(), MB_OK | MB_ICONWARNING);
}

void OnCommand(HWND page, PageContext* ctx, int id, WORD code) {
  dc::PrivateDevMode* r = ctx->privateDM;
  switch (id) {
    case kStatusMonitor: OnFlag(page, ctx, id, "IsSmEnable"); break;
    case kManualEject: OnFlag(page, ctx, id, "IsMnlEjectCrd"); break;
    case kColorList: {
      const LRESULT item = Selection(page, id);
      if (code != CBN_SELCHANGE || item < 0 || item >= LRESULT(std::size(kColorCodes))) break;
      if (kColorCodes[item] == r->ColorManagement) break;
      r->ColorManagement = kColorCodes[item];
      ShowProfile(page, r);
      MarkChanged(page);
      break;
    }
    case kLaminatorL:
    case kLaminatorR:
    case kCompressList: {
      SHORT& field = id == kLaminatorL ? r->LaminatorL : id == kLaminatorR ? r->LaminatorR : r->CompressData;
      const LRESULT item = Selection(page, id);
      if (code != CBN_SELCHANGE || item == CB_ERR || item == field) break;
      field = SHORT(item);
      MarkChanged(page);
      break;
    }
    case kResolutionList:
      if (code == CBN_SELCHANGE) OnResolution(page, ctx);
      break;
    case kBrowse:
      if (code == BN_CLICKED) OnBrowse(page, ctx);
      break;
    default: break;
  }
}

void OnButtonUp(HWND page, MaintenanceState* s, LPARAM point) {
  const int tile = s->tiles.HitTest(page, point);
  if (tile >= 0 && s->tiles.Pressed(size_t(tile))) {
    PageDialogRecord record{0, s->ctx};
    switch (tile) {
      case kTest: RunLibraryDialog(page, 1134, PrintTestDialog, LPARAM(&record)); break;
      case kInfo: PrinterInformationSheet(page, &record); break;
      case kSetting:
        if (!s->ctx->isConnection && ToolLauncher::Launch(ToolProgram::UtilityTool, s->ctx->printerName))
          s->startedTool = true;
        break;
      default: break;
    }
  }
  s->tiles.LoadNormal();
  InvalidateRect(page, nullptr, TRUE);
}

void OnNotify(HWND page, PageContext* ctx, const NMHDR* header) {
  switch (header->code) {
    case PSN_SETACTIVE:
      ctx->pageNumber = 5;
      SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
      break;
    case PSN_HELP: ShowDriverHelp(page); break;
    default: break;
  }
}

}  // namespace

bool IsRgbProfile(const WCHAR* path) {
  if (!path || !*path) return false;
  const std::string file = plat::Utf16ToUtf8(plat::ViewOf(path, 259));
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  cmsHPROFILE profile = cmsOpenProfileFromFile(file.c_str(), "r");
  if (!profile) return false;
  bool rgb = cmsGetColorSpace(profile) == cmsSigRgbData;
  // Taken only when the render plug-in can print with it: the output of its
  // transform from sRGB (a profile cut short, or one without output tables,
  // would print the card without colour management).
  if (rgb) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        srgb ? cmsCreateTransform(srgb, TYPE_BGR_8, profile, TYPE_BGR_8, INTENT_PERCEPTUAL, 0) : nullptr;
    rgb = transform != nullptr;
    if (transform) cmsDeleteTransform(transform);
    if (srgb) cmsCloseProfile(srgb);
  }
  cmsCloseProfile(profile);
  return rgb;
}

INT_PTR MaintenancePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    auto* ctx = sheetPage ? reinterpret_cast<PageContext*>(sheetPage->lParam) : nullptr;
    if (!ctx || !ctx->privateDM || !ctx->publicDM) return TRUE;
    auto* state = new (std::nothrow) MaintenanceState(ctx);
    if (!state) return TRUE;
    SetWindowLongPtrW(page, DWLP_USER, LONG_PTR(state));
    OnInit(page, ctx);
    state->tiles.LoadNormal();
    return TRUE;
  }
  MaintenanceState* s = StateOf(page);
  if (!s) return FALSE;
  PageContext* ctx = s->ctx;
  switch (message) {
    case WM_COMMAND: OnCommand(page, ctx, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_DRAWITEM: return s->tiles.Draw(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
    case WM_MOUSEMOVE: {
      const int tile = s->tiles.HitTest(page, lParam);
      ShowPointer(tile >= 0 && !(tile == kSetting && ctx->isConnection));
      return TRUE;
    }
    case WM_LBUTTONDOWN: {
      const int tile = s->tiles.HitTest(page, lParam);
      if (tile < 0 || (tile == kSetting && ctx->isConnection)) return TRUE;
      s->tiles.Press(size_t(tile));
      InvalidateRect(page, nullptr, TRUE);
      return TRUE;
    }
    case WM_LBUTTONUP: OnButtonUp(page, s, lParam); return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      if (header->code == PSN_APPLY) {
        const INT_PTR result = ApplySettings(page, ctx);
        SetFocus(page);
        return result;
      }
      OnNotify(page, ctx, header);
      return header->code == PSN_SETACTIVE || header->code == PSN_HELP;
    }
    case WM_SHOWWINDOW:
      if (ctx->noPermission) {
        for (int id : kTileLabels) Enable(page, id, false);
        for (const TileSpec& tile : kTiles) Enable(page, tile.id, true);
      }
      return FALSE;
    case WM_DESTROY:
      if (s->startedTool) ToolLauncher::TerminateForThisThread(ToolProgram::UtilityTool);
      SetWindowLongPtrW(page, DWLP_USER, 0);
      delete s;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace ui
