/*
 * Builds the dialog and its card icon from in-memory templates, checks the printer queue before
 * the dialog is shown, and turns the three card buttons into engine operations. The engine is
 * created by Engine() on the first button press, so the port opens only then, and it closes with
 * the dialog. Each operation disables the buttons while it runs and reports a failure code in a
 * message box through EncoderErrorText. Boxes are suppressed once the program is ending.
 * OnWriteCard checks every ticked track before the engine is touched.
 */
#include "encoder/stripecoderdlg.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ending.h"
#include "platform/errors.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/raster.h"

namespace encoder {

namespace {
// Track reads tried after PrepareCard succeeds, 50 ms apart.
constexpr int kReadAttempts = 4;
constexpr size_t kErrorTextSize = 260;
constexpr WORD IDC_STATIC = 0xFFFF;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kCheck = kChild | WS_TABSTOP | BS_AUTOCHECKBOX;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// Positions are in dialog units. The second and third track rows use IDC_TRACK1 and
// IDC_WRITE_TRACK1 plus one and two, which the loops over i rely on.
const plat::ui::ControlTemplate kControls[] = {
    {IDC_STATIC, u"Static", u"CardType:", 7, 13, 42, 8, kChild | SS_LEFT, 0},
    {IDC_CARD_TYPE, u"ComboBox", nullptr, 50, 11, 143, 47, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
    {IDC_STATIC, u"Button", nullptr, 7, 31, 210, 80, kChild | BS_GROUPBOX, 0},
    {IDC_STATIC, u"Static", u"Track1:", 15, 46, 30, 8, kChild | SS_LEFT, 0},
    {IDC_TRACK1, u"Edit", nullptr, 50, 43, 143, 14, kEdit, 0},
    {IDC_WRITE_TRACK1, u"Button", nullptr, 199, 43, 10, 15, kCheck, 0},
    {IDC_STATIC, u"Static", u"Track2:", 15, 68, 30, 8, kChild | SS_LEFT, 0},
    {IDC_TRACK1 + 1, u"Edit", nullptr, 50, 65, 143, 14, kEdit, 0},
    {IDC_WRITE_TRACK1 + 1, u"Button", nullptr, 199, 66, 10, 15, kCheck, 0},
    {IDC_STATIC, u"Static", u"Track3:", 15, 90, 30, 8, kChild | SS_LEFT, 0},
    {IDC_TRACK1 + 2, u"Edit", nullptr, 50, 87, 143, 14, kEdit, 0},
    {IDC_WRITE_TRACK1 + 2, u"Button", nullptr, 199, 89, 10, 15, kCheck, 0},
    {IDC_READ_CARD, u"Button", u"Read card", 15, 124, 39, 14, kButton, 0},
    {IDC_WRITE_CARD, u"Button", u"Write card", 65, 124, 39, 14, kButton, 0},
    {IDC_RETURN_CARD, u"Button", u"Return Card", 115, 124, 45, 14, kButton, 0},
    {IDOK, u"Button", u"Close", 169, 124, 39, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
};
// ProgramTable stores this object's address and size as the bytes of the dialog resource.
const plat::ui::DialogTemplate kTemplate = {IDD_STRIPE_CODER_DIALOG,
                                            u"magnetic card read and write tool",
                                            u"MS Shell Dlg",
                                            9,
                                            0,
                                            0,
                                            224,
                                            149,
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                                            0,
                                            kControls,
                                            std::size(kControls)};

// Icon 128: a 32 x 32 card with its magnetic stripe; edges two pixels wide,
// so that the icon keeps them at 16 x 16.
uint32_t CardPixel(int x, int y) {
  // Example: (0,10) is outside the card and gives 0; (15,12) lies in stripe rows 10..14 and gives
  // 0x202020; (1,12) is also in those rows, but the edge test comes first and gives 0x30406A.
  const bool card = x >= 1 && x <= 30 && y >= 6 && y <= 25;
  if (!card) return 0;
  const bool edge = x <= 2 || x >= 29 || y <= 7 || y >= 24;
  const bool stripe = y >= 10 && y <= 14;
  return edge ? 0x30406Au : stripe ? 0x202020u : 0xE8D9B4u;
}

const RESOURCE_TABLE* ProgramTable() {
  // Built once and kept static, so the icon entry's pointer into it stays valid for the process.
  static const std::vector<BYTE> icon = plat::ui::MakeIconResource(32, CardPixel);
  static const RESOURCE_ENTRY entries[] = {
      {RT_DIALOG, IDD_STRIPE_CODER_DIALOG, 1033, reinterpret_cast<const BYTE*>(&kTemplate), DWORD(sizeof kTemplate)},
      {RT_GROUP_ICON, IDR_MAINFRAME, 1033, icon.data(), DWORD(icon.size())},
  };
  // All three objects are function statics built on the first call; later calls return the same
  // table.
  static const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, entries, std::size(entries)};
  return &table;
}

// Loaded once, as the program's resources live as long as the process.
HICON MainIcon() {
  static HICON icon = LoadIconW(plat::ResourceModuleOf(ProgramTable()), MAKEINTRESOURCEW(IDR_MAINFRAME));
  return icon;
}

// None once the program is ending: an operation the end cut short fails quietly.
void ShowBox(HWND owner, const char16_t* text) {
  if (!plat::EndRequested()) MessageBoxW(owner, text, u"Error", MB_OK);
}
}  // namespace

const plat::ui::DialogTemplate& EncodingToolTemplate() { return kTemplate; }

const RESOURCE_TABLE* EncodingToolResources() { return ProgramTable(); }

// The icon comes from MainIcon's static, so every dialog gets the same handle.
Cstripe_coderDlg::Cstripe_coderDlg(const std::u16string& printerName, TransportFactory factory, CWnd* parent)
    : CDialog(&kTemplate, parent), printer_(printerName), factory_(std::move(factory)), icon_(MainIcon()) {}

// The engine goes with the dialog and closes its port.
Cstripe_coderDlg::~Cstripe_coderDlg() = default;

// EnumJobsW is called twice for jobs 0 to 126 at level 2. The first call passes no buffer to learn
// the size needed, and the second lists the jobs into a block of that size.
BOOL Cstripe_coderDlg::HasQueuedJobs() {
  const char16_t* message = nullptr;
  std::string why;  // the system's reason, for standard error
  BOOL queued = FALSE;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printer_.c_str(), &printer, nullptr)) {
    message = u"Open printer fail";
    why = "cannot open the printer queue \"" + plat::Utf16ToUtf8(printer_) + "\": " + plat::LastErrorReason();
  } else {
    DWORD needed = 0, returned = 0;
    // The size query fails with ERROR_INSUFFICIENT_BUFFER when jobs exist, and any other failure
    // is an error. Success with needed 0 means an empty queue.
    if (!EnumJobsW(printer, 0, 127, 2, nullptr, 0, &needed, &returned) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      message = u"Enumerate printer's task fail";
      why = "cannot list the jobs of \"" + plat::Utf16ToUtf8(printer_) + "\": " + plat::LastErrorReason();
    } else {
      // An empty queue needs no block at all; that is no allocation failure.
      std::vector<BYTE> jobs;
      try {
        jobs.assign(needed, 0);
      } catch (const std::bad_alloc&) {
        message = u"Malloc memory fail";
      }
      if (!message) {
        // needed is passed back in as the size, so a queue that grew between the two calls no
        // longer fits and is reported as a listing failure.
        if (!EnumJobsW(printer, 0, 127, 2, jobs.data(), needed, &needed, &returned)) {
          message = u"Enumerate printer's task fail";
          why = "cannot list the jobs of \"" + plat::Utf16ToUtf8(printer_) + "\": " + plat::LastErrorReason();
        } else {
          queued = returned > 0;
        }
      }
    }
    // Once the queue is opened, it is closed on every path, before any box is shown.
    ClosePrinter(printer);
  }
  if (message) {
    queueCheckFailed_ = true;
    // An allocation failure sets no reason, so only its box appears.
    if (!why.empty()) {
      std::fprintf(stderr, "TavrolinEncodingTool: %s\n", why.c_str());
      std::fflush(stderr);
    }
    ShowBox(nullptr, message);
    // TRUE makes the caller treat an unreadable queue like a busy one, so the dialog is not shown.
    return TRUE;
  }
  return queued;
}

BOOL Cstripe_coderDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(icon_, TRUE);
  SetIcon(icon_, FALSE);
  SetWindowText(printer_ + u" Encoding Tool");
  // The wrapper is attached only to fill the list and is detached before it goes out of scope,
  // leaving the control to the dialog.
  CComboBox cardType;
  cardType.Attach(GetDlgItem(IDC_CARD_TYPE));
  cardType.AddString(u"Low resistance magnetic card");
  cardType.AddString(u"High resistance magnetic card");
  // Index 1, the high-resistance entry, is the default. OnWriteCard reads any index other than 0
  // as high coercivity.
  cardType.SetCurSel(1);
  cardType.Detach();
  return TRUE;
}

HICON Cstripe_coderDlg::OnQueryDragIcon() { return icon_; }

BOOL Cstripe_coderDlg::OnCommand(WPARAM wParam, LPARAM) {
  // Only button clicks are handled; other notifications, and clicks on IDOK, return FALSE.
  if (HIWORD(wParam) != BN_CLICKED) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_READ_CARD: OnReadCard(); return TRUE;
    case IDC_WRITE_CARD: OnWriteCard(); return TRUE;
    case IDC_RETURN_CARD: OnReturnCard(); return TRUE;
  }
  return FALSE;
}

CStripeEncoder& Cstripe_coderDlg::Engine() {
  // With no factory, the engine builds its own printer-port transport.
  if (!engine_) {
    engine_ =
        factory_ ? std::make_unique<CStripeEncoder>(printer_, factory_()) : std::make_unique<CStripeEncoder>(printer_);
  }
  return *engine_;
}

void Cstripe_coderDlg::EnableButtons(BOOL enable) {
  // Close (IDOK) is disabled too, so the dialog cannot be dismissed by that button while an
  // operation runs.
  for (int id : {IDC_READ_CARD, IDC_WRITE_CARD, IDC_RETURN_CARD, int(IDOK)}) ::EnableWindow(GetDlgItem(id), enable);
}

void Cstripe_coderDlg::ShowError(int result) {
  // Zeroed, so an unknown code or a text that does not fit, for which EncoderErrorText writes
  // nothing, shows an empty box.
  char text[kErrorTextSize] = {};
  DWORD size = sizeof text;
  EncoderErrorText(result, text, &size);
  ShowBox(m_hWnd, plat::AnsiToUtf16(text).c_str());
}

void Cstripe_coderDlg::ShowTrackError(const char* format, int track) {
  char text[96];
  // snprintf cuts the message at 95 characters and terminates it.
  std::snprintf(text, sizeof text, format, track);
  ShowBox(m_hWnd, plat::AnsiToUtf16(text).c_str());
}

void Cstripe_coderDlg::OnReadCard() {
  CStripeEncoder& engine = Engine();
  EnableButtons(FALSE);
  // Cleared first, so a failed read leaves all three fields empty.
  for (int i = 0; i < 3; ++i) SetDlgItemText(IDC_TRACK1 + i, u"");
  const int prepared = engine.PrepareCard();
  if (prepared != ENC_SUCCESS) {
    ShowError(prepared);
  } else {
    TrackBuffer tracks{};
    bool shown = false;
    for (int attempt = 0; attempt < kReadAttempts && !shown; ++attempt) {
      // Attempts after the first wait 50 ms. A program that is ending stops the retries, and
      // ShowBox then suppresses the error box.
      if (attempt && !plat::PauseUnlessEnding(50)) break;
      // A result other than 1, or any track still at length -1, counts as a failed attempt. No
      // field is filled until all three tracks have been read.
      if (engine.ReadTracks(tracks) != 1) continue;
      if (tracks.tracks[0].length < 0 || tracks.tracks[1].length < 0 || tracks.tracks[2].length < 0) continue;
      for (int i = 0; i < 3; ++i) {
        const TrackEntry& e = tracks.tracks[i];
        // Each length is 0..kTrackBytes here, so the view stays inside text.
        SetDlgItemText(IDC_TRACK1 + i, plat::AnsiToUtf16(std::string_view(e.text, size_t(e.length))));
      }
      shown = true;
    }
    // After kReadAttempts failed attempts, the box shows the read-card failure text.
    if (!shown) ShowError(ENC_READ_CARD_FAIL);
  }
  EnableButtons(TRUE);
}

void Cstripe_coderDlg::OnWriteCard() {
  TrackBuffer tracks{};
  // Refused before anything is sent: a cut or a '?' would put other data
  // on the card.
  for (int i = 0; i < 3; ++i) {
    // Unticked tracks, and ticked ones with empty fields, keep length 0 from the zeroed buffer;
    // WriteTracks skips such tracks and sends nothing when none is above 0.
    if (!IsDlgButtonChecked(m_hWnd, IDC_WRITE_TRACK1 + i)) continue;
    const std::u16string text = GetDlgItemText(IDC_TRACK1 + i);
    const std::string bytes = plat::Utf16ToAnsi(text);
    // Example: a character with no ANSI form comes back as another one, the strings differ, and
    // the write stops before any track is sent.
    if (plat::AnsiToUtf16(bytes) != text) {
      ShowTrackError("Track %d holds characters that cannot be written.", i + 1);
      return;
    }
    // The limit is measured in converted bytes, which must fit TrackEntry::text.
    if (bytes.size() > size_t(kTrackBytes)) {
      ShowTrackError("Track %d is longer than 128 characters.", i + 1);
      return;
    }
    std::memcpy(tracks.tracks[i].text, bytes.data(), bytes.size());
    tracks.tracks[i].length = int32_t(bytes.size());
  }
  CStripeEncoder& engine = Engine();
  EnableButtons(FALSE);
  // Index 0 is low coercivity. Index 1, or CB_ERR when nothing is selected, counts as high.
  const bool high = SendMessageW(GetDlgItem(IDC_CARD_TYPE), CB_GETCURSEL, 0, 0) != 0;
  const int result = engine.WriteTracks(tracks, high);
  if (result != ENC_SUCCESS) ShowError(result);
  EnableButtons(TRUE);
}

void Cstripe_coderDlg::OnReturnCard() {
  CStripeEncoder& engine = Engine();
  EnableButtons(FALSE);
  const int result = engine.ReturnCard();
  if (result != ENC_SUCCESS) ShowError(result);
  EnableButtons(TRUE);
}

}  // namespace encoder
