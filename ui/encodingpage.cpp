/*
 * Runs the Encoding page. It shows the start text and each track's start and end sentinel from the
 * private DEVMODE. Each edit is written back as typed, the affected track's prefix and suffix are
 * rebuilt, and the sheet is marked changed. The page context is kept at WM_INITDIALOG and looked
 * up for every later message; a message is ignored when the context or either DEVMODE is missing.
 * Apply goes through the shared ApplySettings, and the encoding tool started from the page is
 * ended when the page is destroyed.
 */
#include "ui/encodingpage.h"

#include <cstring>
#include <string>

#include "platform/text.h"
#include "platform/ui/prsht.h"
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

namespace {

// One less than the 260-character fields, so a stored text always leaves room for its terminator.
constexpr size_t kTextMax = 259;

enum : int { kCoercivity = 1521, kStartChars = 1535, kToolButton = 1552 };
// Per track: the start sentinel's edit and the end sentinel's edit.
constexpr int kStartEdits[3] = {1537, 1543, 1549};
constexpr int kEndEdits[3] = {1539, 1545, 1551};

struct Text {
  int id;
  const WCHAR* text;
};
constexpr Text kTexts[] = {
    {1534, u"Start Character(s):"}, {1553, u"Track 1"},        {1554, u"Track 2"},         {1555, u"Track 3"},
    {1536, u"Start sentinel:"},     {1542, u"Start sentinel:"}, {1548, u"Start sentinel:"}, {1538, u"End sentinel:"},
    {1544, u"End sentinel:"},       {1550, u"End sentinel:"},   {1556, u"Type:"},           {kToolButton, u"Encoding Tool"},
};

// Reads at most 259 characters, so even a field with no terminator is read within its bounds.
std::u16string_view Stored(const WCHAR (&field)[260]) { return plat::ViewOf(field, kTextMax); }

// Replaces a field's text whole: the characters after the terminator are
// cleared, so no part of an older, longer text stays in the record.
INT Store(WCHAR (&field)[260], std::u16string_view text) {
  std::memset(field, 0, sizeof field);
  return INT(plat::CopyBounded(field, text.substr(0, kTextMax)));
}

void ShowSettings(HWND page, const dc::EncodingSettings& e) {
  SetDlgItemTextW(page, kStartChars, std::u16string(Stored(e.StartChars)).c_str());
  for (int t = 0; t < 3; ++t) {
    SetDlgItemTextW(page, kStartEdits[t], std::u16string(Stored(e.StartSentinel[t])).c_str());
    SetDlgItemTextW(page, kEndEdits[t], std::u16string(Stored(e.EndSentinel[t])).c_str());
  }
  // The two items go in at indexes 0 and 1, so the saved Coercivity value is the list index
  // itself.
  SendDlgItemMessageW(page, kCoercivity, CB_INSERTSTRING, 0, LPARAM(u"LoCo"));
  SendDlgItemMessageW(page, kCoercivity, CB_INSERTSTRING, 1, LPARAM(u"HiCo"));
  SendDlgItemMessageW(page, kCoercivity, CB_SETCURSEL, WPARAM(e.Coercivity), 0);
}

// The field an edit shows and what a change of it rebuilds; false for
// another control.
bool OnEdit(HWND page, dc::EncodingSettings& e, int id) {
  // One character larger than the limit, so GetDlgItemTextW can write its terminator after 259
  // characters.
  WCHAR text[kTextMax + 1] = {};
  GetDlgItemTextW(page, id, text, kTextMax + 1);
  const std::u16string_view typed = plat::ViewOf(text, kTextMax);
  if (id == kStartChars) {
    // A text equal to the stored one, as when ShowSettings fills the edits, leaves the record
    // alone and does not mark the page changed.
    if (typed == Stored(e.StartChars)) return false;
    Store(e.StartChars, typed);
    // Every track's prefix starts with the start text, so all three tracks are rebuilt.
    for (int t = 0; t < 3; ++t) RebuildTrackMarkers(e, t);
    return true;
  }
  for (int t = 0; t < 3; ++t) {
    if (id == kStartEdits[t] || id == kEndEdits[t]) {
      WCHAR(&field)[260] = id == kStartEdits[t] ? e.StartSentinel[t] : e.EndSentinel[t];
      if (typed == Stored(field)) return false;
      Store(field, typed);
      RebuildTrackMarkers(e, t);
      return true;
    }
  }
  return false;
}

void OnCommand(HWND page, PageContext* ctx, int id, WORD code) {
  dc::EncodingSettings& e = ctx->privateDM->Encoding;
  bool changed = false;
  if (id == kToolButton) {
    // The full queue name: dmDeviceName may hold only its first 31 characters.
    const WCHAR* printer = ctx->printerName[0] ? ctx->printerName : ctx->publicDM->dmDeviceName;
    ToolLauncher::Launch(ToolProgram::EncodingTool, printer);
    return;
  }
  if (id == kCoercivity) {
    if (code != CBN_SELCHANGE) return;
    const LRESULT sel = SendDlgItemMessageW(page, kCoercivity, CB_GETCURSEL, 0, 0);
    // Selecting the entry that is already current counts as no change.
    if (sel == CB_ERR || sel == e.Coercivity) return;
    e.Coercivity = INT(sel);
    changed = true;
  } else if (code == EN_CHANGE) {
    changed = OnEdit(page, e, id);
  }
  // PSM_CHANGED enables the sheet's Apply button, and it is sent only when a value really changed.
  if (changed) SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
}

}  // namespace

void RebuildTrackMarkers(dc::EncodingSettings& e, int track) {
  // For example, a start text "~" and a start sentinel "%" give the prefix "~%" with length 2; the
  // suffix is the end sentinel alone.
  std::u16string prefix(Stored(e.StartChars));
  prefix += Stored(e.StartSentinel[track]);
  e.TrackPrefixLen[track] = Store(e.TrackPrefix[track], prefix);
  e.TrackSuffixLen[track] = Store(e.TrackSuffix[track], Stored(e.EndSentinel[track]));
}

INT_PTR EncodingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    PageContext* ctx = KeepPageContext(page, lParam);
    for (const Text& t : kTexts) SetDlgItemTextW(page, t.id, t.text);
    if (ctx && ctx->privateDM) ShowSettings(page, ctx->privateDM->Encoding);
    return TRUE;
  }
  // The tool is ended before the context check below, so it is ended even when the page never
  // received a context.
  if (message == WM_DESTROY) {
    ToolLauncher::TerminateForThisThread(ToolProgram::EncodingTool);
    return FALSE;
  }
  PageContext* ctx = PageContextOf(page);
  if (!ctx || !ctx->privateDM || !ctx->publicDM) return FALSE;
  switch (message) {
    case WM_COMMAND: OnCommand(page, ctx, LOWORD(wParam), HIWORD(wParam)); return TRUE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (!header) return FALSE;
      switch (header->code) {
        case PSN_SETACTIVE:
          // Records this page as the sheet's active one; the zero result lets the activation go
          // ahead.
          ctx->pageNumber = 4;
          SetWindowLongPtrW(page, DWLP_MSGRESULT, 0);
          return TRUE;
        case PSN_APPLY: {
          const INT_PTR result = ApplySettings(page, ctx);
          // Apply's result is returned after focus goes back to the page.
          SetFocus(page);
          return result;
        }
        case PSN_HELP: ShowDriverHelp(page); return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

}  // namespace ui
