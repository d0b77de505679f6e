/*
 * Sets the utility tool up as a program. Four icons drawn pixel by pixel, three dialog templates
 * and one string make up the resource table, which InitInstance installs before anything else.
 * Pauses are read from UtilityTool.ini into a ToolTimings. InitInstance checks the queue name on
 * the command line, reports on standard error when the queue cannot be opened, and then runs the
 * main dialog modally with those timings. It returns FALSE on every path.
 */
#include "utility/utilitytoolapp.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "platform/errors.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/raster.h"
#include "utility/maindialogtemplate.h"
#include "utility/passworddlg.h"
#include "utility/utilitytooldlg.h"

namespace utility {

namespace {

// As the string table holds it.
constexpr char16_t kNoSockets[] = u"Windows ?????????";

// 402: a card printer with a card coming out. Outlines two pixels wide, so
// that the icon keeps them at 16 x 16.
uint32_t PrinterPixel(int x, int y) {
  // Each function maps a pixel of a 32 x 32 square to a colour, or to 0 outside every shape. Row
  // 12 belongs to both the card and the body; the card is tested first, so it wins there.
  if (x >= 9 && x <= 22 && y >= 3 && y <= 12) return (x <= 10 || x >= 21 || y <= 4) ? 0x30406A : 0xF4F0E6;
  // The body is tested in this order: its two-pixel frame, a dark band on rows 15 and 16, a small
  // patch at x 22..25 and y 21..23, then the fill.
  if (x >= 3 && x <= 28 && y >= 12 && y <= 27) {
    if (x <= 4 || x >= 27 || y <= 13 || y >= 26) return 0x202830;
    if (y >= 15 && y <= 16 && x >= 7 && x <= 24) return 0x202020;
    if (x >= 22 && x <= 25 && y >= 21 && y <= 23) return 0x2EA043;
    return 0x8A97A8;
  }
  return 0;
}

// 404: refresh, an open ring with an arrow head.
uint32_t RefreshPixel(int x, int y) {
  // Distances are measured from 15.5, the middle of the square, so the ring is symmetric; for
  // example (15, 5) has r of about 10.5 and lies on the ring.
  const double dx = x - 15.5, dy = y - 15.5, r = std::sqrt(dx * dx + dy * dy);
  // This corner is cut out of the ring to open it, and the arrow head is drawn there instead.
  const bool gap = x >= 16 && y <= 12;
  if (r >= 8 && r <= 12 && !gap) return 0x1F6FB2;
  // The head lies within x 16..24 and y 2..10 and narrows away from row 6 through the bound x <=
  // 16 + (8 - |y - 6|): at y 6 it reaches x 24, at y 2 or 10 only x 20.
  if (y >= 2 && y <= 10 && x >= 16 && x <= 24 && x - 16 >= std::abs(y - 6) * 2 - 8 && x <= 16 + (8 - std::abs(y - 6)))
    return 0x1F6FB2;
  return 0;
}

// 422: apply, a tick.
uint32_t ApplyPixel(int x, int y) {
  // Two bands, each three pixels thick. The first runs down along y = 16 + (x - 4) to y 25 at x
  // 13. The second runs up along y = 25 - (x - 12) from x 12 to y 9 at x 28, so the two meet at
  // the bottom.
  const bool down = x >= 4 && x <= 13 && std::abs((y - 16) - (x - 4)) <= 2;
  const bool up = x >= 12 && x <= 28 && std::abs((y - 25) + (x - 12)) <= 2;
  return down || up ? 0x2EA043 : 0;
}

// 423: cancel, a cross.
uint32_t CancelPixel(int x, int y) {
  const bool inside = x >= 5 && x <= 26 && y >= 5 && y <= 26;
  // A pixel is coloured when it lies within 2 of either diagonal of the square from 5 to 26, where
  // x = y or x + y = 31.
  return inside && (std::abs(x - y) <= 2 || std::abs(x + y - 31) <= 2) ? 0xC0392B : 0;
}

// The function-local statics are built on the first call and live for the whole program, as the
// table's raw pointers into the icon bytes and entries require.
const RESOURCE_TABLE* ProgramTable() {
  using plat::ui::MakeIconResource;
  static const std::vector<BYTE> icons[] = {MakeIconResource(32, PrinterPixel), MakeIconResource(32, RefreshPixel),
                                            MakeIconResource(32, ApplyPixel), MakeIconResource(32, CancelPixel)};
  // Each entry points at data kept elsewhere and gives its byte size: a DialogTemplate's size for
  // the dialogs, and for the string its length without the terminating char16_t.
  static const RESOURCE_ENTRY entries[] = {
      {RT_DIALOG, IDD_UTILITY_DIALOG, 1033, reinterpret_cast<const BYTE*>(&UtilityDialogTemplate()),
       DWORD(sizeof(plat::ui::DialogTemplate))},
      {RT_DIALOG, IDD_PASSWORD_VERIFY, 1033, reinterpret_cast<const BYTE*>(&PasswordVerifyTemplate()),
       DWORD(sizeof(plat::ui::DialogTemplate))},
      {RT_DIALOG, IDD_CHANGE_PASSWORD, 1033, reinterpret_cast<const BYTE*>(&ChangePasswordTemplate()),
       DWORD(sizeof(plat::ui::DialogTemplate))},
      {RT_GROUP_ICON, IDR_MAINFRAME, 1033, icons[0].data(), DWORD(icons[0].size())},
      {RT_GROUP_ICON, IDI_REFRESH, 1033, icons[1].data(), DWORD(icons[1].size())},
      {RT_GROUP_ICON, IDI_APPLY, 1033, icons[2].data(), DWORD(icons[2].size())},
      {RT_GROUP_ICON, IDI_CANCEL, 1033, icons[3].data(), DWORD(icons[3].size())},
      {RT_STRING, IDS_NO_SOCKETS, 1033, reinterpret_cast<const BYTE*>(kNoSockets),
       DWORD(sizeof kNoSockets - sizeof(char16_t))},
  };
  static const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, entries, std::size(entries)};
  return &table;
}

}  // namespace

const RESOURCE_TABLE* UtilityToolResources() { return ProgramTable(); }

std::filesystem::path ToolTimingsFile() { return plat::SystemFolder() / "UtilityTool.ini"; }

ToolTimings LoadToolTimings(const std::filesystem::path& file) {
  ToolTimings t;
  std::ifstream in(file, std::ios::binary);
  // With no file, every field keeps its default.
  if (!in) return t;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // The file is read whole and decoded to UTF-16 once, and each key is then looked up in that
  // text.
  const std::u16string text = plat::DecodeTextFileBytes(bytes.str());
  const struct {
    const char16_t* key;
    int* value;
  } keys[] = {{u"FrameGapMs", &t.frameGapMs},
              {u"InterfaceGapMs", &t.interfaceGapMs},
              {u"WriteDelayMs", &t.writeDelayMs},
              {u"RestartFirstWaitMs", &t.restartFirstWaitMs},
              {u"RestartRetryMs", &t.restartRetryMs},
              {u"RestartRetries", &t.restartRetries},
              {u"PollMs", &t.pollMs},
              {u"BusyPauseMs", &t.busyPauseMs},
              {u"StartJobStepMs", &t.startJobStepMs},
              {u"PipeClientTimeoutMs", &t.pipeClientTimeoutMs}};
  // This bound holds for every key, RestartRetries included. For example "PollMs=700000",
  // "PollMs=-5" and "PollMs=20x" all leave PollMs at its default.
  constexpr int kMax = 600000;
  for (const auto& k : keys) {
    const auto value = plat::ProfileValue(text, u"UtilityTool", k.key);
    if (!value) continue;
    const plat::ParsedLong n = plat::ParseLong(*value, 10);
    // A value that is not a whole number in range keeps the default.
    if (n.consumed == value->size() && n.consumed > 0 && n.value >= 0 && n.value <= kMax) *k.value = n.value;
  }
  // A poll or a step of zero would spin.
  if (t.pollMs == 0) t.pollMs = ToolTimings{}.pollMs;
  if (t.startJobStepMs == 0) t.startJobStepMs = ToolTimings{}.startJobStepMs;
  return t;
}

CV350UtilityToolApp::CV350UtilityToolApp() : CWinApp(u"Tavrolin UtilityTool") {}

BOOL CV350UtilityToolApp::InitInstance() {
  plat::SetProgramResources(UtilityToolResources());
  INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&init);
  // With no queue name the program ends without showing a window.
  if (m_lpCmdLine.empty()) return FALSE;
  if (m_lpCmdLine.size() > kPrinterNameMax) {
    // A cut name could address another queue.
    std::fprintf(stderr, "Tavrolin UtilityTool: the printer name is longer than %zu characters\n", kPrinterNameMax);
    return FALSE;
  }
  // The window shows without a printer all the same; standard error says why.
  if (HANDLE printer = nullptr; OpenPrinterW(m_lpCmdLine.c_str(), &printer, nullptr)) {
    ClosePrinter(printer);
  } else if (GetLastError() == ERROR_INVALID_PRINTER_NAME) {
    std::fprintf(stderr, "Tavrolin UtilityTool: no printer queue \"%s\"\n", plat::Utf16ToUtf8(m_lpCmdLine).c_str());
  } else {
    std::fprintf(stderr, "Tavrolin UtilityTool: cannot open the printer queue \"%s\": %s\n",
                 plat::Utf16ToUtf8(m_lpCmdLine).c_str(), plat::LastErrorReason().c_str());
  }
  // The flush comes before the modal loop, which may run until a signal, so the message does not
  // wait in a buffer meanwhile.
  std::fflush(stderr);
  CV350UtilityToolDlg dlg(m_lpCmdLine, LoadToolTimings(ToolTimingsFile()));
  // While the dialog runs, m_pMainWnd points at it, the window that the signal handling installed
  // in UtilityToolMain closes. It is cleared before dlg leaves scope, so it never points at a
  // destroyed dialog.
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  return FALSE;
}

int UtilityToolMain(int argc, char** argv) {
  // The handling is installed before the application object exists, so a signal at any later point
  // finds it in place.
  AfxCloseMainWindowOnTerminationSignals();
  CV350UtilityToolApp app;
  return app.Run(argc, argv);
}

}  // namespace utility
