/*
 * Runs modal property sheets. PropertySheetW copies each page record into a _PSP, finds its dialog
 * template and title, and builds a frame: a tab control and a row of buttons sized to the largest
 * page. It then runs a modal loop on that frame. The frame's dialog procedure forwards to
 * SheetProc, which turns button clicks and PSM_ messages into PSHNOTIFY notifications sent to the
 * page windows. Pages are created only when ShowPage first shows them. Each running sheet is
 * listed in a registry keyed by its window, so the plat::ui readers can find it from any thread;
 * the fields they read (active, changedCount, page windows) are written under the registry mutex.
 */
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/errors.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"

using plat::ui::DialogTemplate;
using plat::ui::ControlTemplate;

// A page record kept by the sheet: the caller's dwSize bytes.
struct _PSP {
  // Whole max_align_t elements, so the start of the buffer is aligned for PROPSHEETPAGEW and for
  // whatever the caller's extra bytes hold.
  std::vector<std::max_align_t> storage;
  PROPSHEETPAGEW* page() { return reinterpret_cast<PROPSHEETPAGEW*>(storage.data()); }
};

namespace {

// A record must reach at least to the end of pcRefParent; the header fields after it are optional
// and read as zero when dwSize leaves them out.
constexpr size_t kMinPageSize = offsetof(PROPSHEETPAGEW, pszHeaderTitle);
constexpr WORD kRtDialog = 5;

// Returns nullptr for a null or too-short record. The buffer is at least sizeof(PROPSHEETPAGEW)
// and zero-filled, then all dwSize caller bytes are copied. With a 16-byte max_align_t and dwSize
// 100, the size rounds up to 7 elements (112 bytes), and bytes 100..111 stay zero.
std::unique_ptr<_PSP> CopyPage(const PROPSHEETPAGEW* src) {
  if (!src || src->dwSize < kMinPageSize) return nullptr;
  auto p = std::make_unique<_PSP>();
  size_t size = std::max<size_t>(src->dwSize, sizeof(PROPSHEETPAGEW));
  p->storage.resize((size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
  std::memset(p->storage.data(), 0, p->storage.size() * sizeof(std::max_align_t));
  std::memcpy(p->storage.data(), src, src->dwSize);
  return p;
}

// PSP_DLGINDIRECT takes pResource as given, with no size check. Otherwise the named resource is
// looked up as a dialog of hInstance. It is rejected when it is missing, cannot be locked, or is
// smaller than a DialogTemplate.
const DialogTemplate* TemplateOf(const PROPSHEETPAGEW* p) {
  if (p->dwFlags & PSP_DLGINDIRECT) return p->pResource;
  HRSRC r = FindResourceW(p->hInstance, p->pszTemplate, MAKEINTRESOURCEW(kRtDialog));
  if (!r) return nullptr;
  DWORD size = SizeofResource(p->hInstance, r);
  void* bytes = LockResource(LoadResource(p->hInstance, r));
  return bytes && size >= sizeof(DialogTemplate) ? static_cast<const DialogTemplate*>(bytes) : nullptr;
}

// The page callback gets a null window, and is skipped unless both PSP_USECALLBACK and a callback
// are present.
void Callback(PROPSHEETPAGEW* p, UINT what) {
  if ((p->dwFlags & PSP_USECALLBACK) && p->pfnCallback) p->pfnCallback(nullptr, what, p);
}

// title is fixed when the sheet is built. hwnd stays null until the page is first shown. changed
// is set by PSM_CHANGED and cleared by PSM_UNCHANGED or a successful Apply.
struct Page {
  std::unique_ptr<_PSP> record;
  const DialogTemplate* tpl = nullptr;
  std::u16string title;
  HWND hwnd = nullptr;
  bool changed = false;
};

// active is -1 until the first ShowPage. saved becomes true after any successful Apply, and then
// decides the sheet's result even if it is later cancelled. ended blocks further commands once
// EndDialog has been called.
struct Sheet {
  HWND hwnd = nullptr;
  DWORD flags = 0;
  std::vector<Page> pages;
  int active = -1;
  int changedCount = 0;
  bool saved = false;
  bool ended = false;
};

struct Registry {
  std::mutex mutex;
  std::map<HWND, std::shared_ptr<Sheet>> sheets;
};
// Allocated once and never destroyed, so lookups still work while statics are being torn down.
Registry& TheRegistry() {
  static auto* r = new Registry;
  return *r;
}

// Returns a shared owner, so the sheet outlives a concurrent erase from the registry for as long
// as the caller holds it.
std::shared_ptr<Sheet> SheetOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  auto it = TheRegistry().sheets.find(hwnd);
  return it == TheRegistry().sheets.end() ? nullptr : it->second;
}

// Returns 0 for an index out of range or a page not yet created, so uncreated pages never veto.
// The sheet window is the notification's sender, with id 0.
LRESULT Notify(Sheet& s, size_t i, UINT code, LPARAM lParam) {
  if (i >= s.pages.size() || !s.pages[i].hwnd) return 0;
  PSHNOTIFY n{{s.hwnd, 0, code}, lParam};
  return SendMessageW(s.pages[i].hwnd, WM_NOTIFY, 0, LPARAM(&n));
}

// Mirrors the page titles and the active page in the tab control.
void UpdateTabs(Sheet& s) {
  // The tab items are rewritten under the UI model's mutex. The observers are told only after that
  // lock is released. Nothing happens if the tab control is not in the model.
  HWND tabs = GetDlgItem(s.hwnd, ID_SHEET_TABS);
  {
    using namespace plat::ui::detail;
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(tabs);
    if (!w) return;
    w->items.clear();
    for (const auto& p : s.pages) w->items.emplace_back(p.title, 0);
    w->curSel = s.active;
  }
  plat::ui::NotifyObservers(tabs, "items");
}

// Apply is enabled only while some page is marked changed. Help is enabled when the active page
// has PSP_HASHELP or the sheet has PSH_HASHELP.
void UpdateButtons(Sheet& s) {
  bool anyChanged = false;
  for (const auto& p : s.pages) anyChanged |= p.changed;
  if (HWND apply = GetDlgItem(s.hwnd, ID_APPLY_NOW)) EnableWindow(apply, anyChanged);
  if (HWND help = GetDlgItem(s.hwnd, IDHELP)) {
    bool pageHelp = s.active >= 0 && (s.pages[size_t(s.active)].record->page()->dwFlags & PSP_HASHELP);
    EnableWindow(help, pageHelp || (s.flags & PSH_HASHELP));
  }
}

// Shows page i, creating it on first show; no PSN_KILLACTIVE to the old one.
bool ShowPage(Sheet& s, size_t i) {
  if (i >= s.pages.size()) return false;
  Page& p = s.pages[i];
  if (!p.hwnd) {
    PROPSHEETPAGEW* psp = p.record->page();
    // A zero reply to PSPCB_CREATE refuses the page, and it is not created.
    if ((psp->dwFlags & PSP_USECALLBACK) && psp->pfnCallback && !psp->pfnCallback(nullptr, PSPCB_CREATE, psp))
      return false;
    // A copy of the template is made as a child, placed inside the tab control's area, with its
    // popup frame styles removed. The page's WM_INITDIALOG receives the copied record as its
    // lParam.
    DialogTemplate t = *p.tpl;
    t.style = (t.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME)) | WS_CHILD;
    t.x = 7;
    t.y = 20;
    HWND page = plat::ui::CreateDialogFromTemplate(&t, s.hwnd, psp->pfnDlgProc, nullptr, LPARAM(psp), false);
    if (!page) return false;
    // Right after the tabs, so Tab goes from them into the page, then to the buttons.
    SetWindowPos(page, GetDlgItem(s.hwnd, ID_SHEET_TABS), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Written under the registry lock because SheetPages reads page windows from other threads.
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    p.hwnd = page;
  }
  // The previous page is only hidden and keeps its window and state.
  if (s.active >= 0 && size_t(s.active) != i) ShowWindow(s.pages[size_t(s.active)].hwnd, SW_HIDE);
  {
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    s.active = int(i);
  }
  ShowWindow(p.hwnd, SW_SHOW);
  UpdateTabs(s);
  UpdateButtons(s);
  // The reply to PSN_SETACTIVE is not looked at.
  Notify(s, i, PSN_SETACTIVE, 0);
  return true;
}

bool SwitchTo(Sheet& s, size_t i) {
  if (i >= s.pages.size()) return false;
  if (s.active >= 0 && size_t(s.active) == i) return true;
  // A nonzero reply to PSN_KILLACTIVE from the current page vetoes the switch, and the current
  // page stays shown.
  if (s.active >= 0 && Notify(s, size_t(s.active), PSN_KILLACTIVE, 0)) return false;
  // A page created now may take the focus for its first control: the focus
  // stays on the tabs when the user turned the page there.
  HWND tabs = GetDlgItem(s.hwnd, ID_SHEET_TABS);
  const bool onTabs = tabs && GetFocus() == tabs;
  if (!ShowPage(s, i)) return false;
  if (onTabs && GetFocus() != tabs) SetFocus(tabs);
  return true;
}

// PSN_APPLY to every created page in order; false keeps the sheet open.
bool Apply(Sheet& s, bool closing) {
  // A page whose PSN_KILLACTIVE reply is nonzero stops the apply before any PSN_APPLY is sent.
  // PSN_APPLY's lParam is 1 when OK closes the sheet and 0 for Apply. The first page that answers
  // PSNRET_INVALID is brought forward. The first page that answers PSNRET_INVALID_NOCHANGEPAGE
  // stops the loop without a switch. Either way, later pages get no PSN_APPLY.
  if (s.active >= 0 && Notify(s, size_t(s.active), PSN_KILLACTIVE, 0)) return false;
  for (size_t i = 0; i < s.pages.size(); ++i) {
    if (!s.pages[i].hwnd) continue;
    LRESULT r = Notify(s, i, PSN_APPLY, closing);
    if (r == PSNRET_INVALID) {
      ShowPage(s, i);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  // Only a full pass clears every change mark and records that the user saved.
  for (auto& p : s.pages) p.changed = false;
  s.saved = true;
  UpdateButtons(s);
  return true;
}

void Finish(Sheet& s) {
  s.ended = true;
  // The dialog result is 1 once any apply succeeded, even when the sheet is then cancelled.
  EndDialog(s.hwnd, s.saved ? 1 : 0);
}

void Cancel(Sheet& s, bool closeBox) {
  // A nonzero PSN_QUERYCANCEL reply from the active page keeps the sheet open. Otherwise each
  // created page gets PSN_RESET, with lParam 1 when the close box was used.
  if (s.active >= 0 && Notify(s, size_t(s.active), PSN_QUERYCANCEL, 0)) return;
  for (size_t i = 0; i < s.pages.size(); ++i) Notify(s, i, PSN_RESET, closeBox);
  Finish(s);
}

void Command(Sheet& s, int id) {
  // Clicks that arrive after EndDialog, for example commands posted by PSM_PRESSBUTTON, are
  // dropped.
  if (s.ended) return;
  switch (id) {
    case IDOK:
      if (Apply(s, true)) Finish(s);
      break;
    case IDCANCEL:
      Cancel(s, false);
      break;
    case ID_APPLY_NOW:
      Apply(s, false);
      break;
    case IDHELP:
      if (s.active >= 0) Notify(s, size_t(s.active), PSN_HELP, 0);
      break;
    default:
      break;
  }
}

// Returns false for messages it leaves to the default dialog handling. For handled messages it
// stores a reply in *result where the message has one. pageIndex maps a page window to its index,
// or -1 for null or unknown windows.
bool SheetProc(const std::shared_ptr<Sheet>& sp, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Sheet& s = *sp;
  auto pageIndex = [&](HWND page) -> int {
    for (size_t i = 0; i < s.pages.size(); ++i)
      if (page && s.pages[i].hwnd == page) return int(i);
    return -1;
  };
  switch (message) {
    case WM_INITDIALOG:
      *result = TRUE;
      return true;
    case WM_COMMAND:
      Command(s, LOWORD(wParam));
      return true;
    case WM_CLOSE:
      if (!s.ended) Cancel(s, true);
      return true;
    case WM_HELP:  // F1: the current page's help, with or without a Help button
      if (!s.ended && s.active >= 0) Notify(s, size_t(s.active), PSN_HELP, 0);
      *result = TRUE;
      return true;
    case WM_DESTROY:
      // Pages go with the sheet, in order.
      for (auto& p : s.pages)
        if (p.hwnd) DestroyWindow(p.hwnd);
      return true;
    case PSM_CHANGED: {
      // wParam is the page's window. Every PSM_CHANGED is counted, even one from a window that is
      // not a page.
      int i = pageIndex(reinterpret_cast<HWND>(wParam));
      {
        std::lock_guard<std::mutex> lock(TheRegistry().mutex);
        ++s.changedCount;
      }
      if (i >= 0) s.pages[size_t(i)].changed = true;
      UpdateButtons(s);
      *result = TRUE;
      return true;
    }
    case PSM_UNCHANGED: {
      int i = pageIndex(reinterpret_cast<HWND>(wParam));
      if (i >= 0) s.pages[size_t(i)].changed = false;
      UpdateButtons(s);
      *result = TRUE;
      return true;
    }
    case PSM_SETCURSEL:
      *result = SwitchTo(s, size_t(wParam));
      return true;
    case PSM_APPLY:
      *result = Apply(s, false);
      return true;
    case PSM_PRESSBUTTON: {
      // Posted, as the button's click would be.
      int id = wParam == WPARAM(PSBTN_OK)       ? IDOK
               : wParam == WPARAM(PSBTN_CANCEL) ? IDCANCEL
               : wParam == WPARAM(PSBTN_APPLYNOW) ? ID_APPLY_NOW
               : wParam == WPARAM(PSBTN_HELP)   ? IDHELP
                                                : 0;
      // An unknown button code posts nothing, but is still answered TRUE.
      if (id) PostMessageW(s.hwnd, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED), 0);
      *result = TRUE;
      return true;
    }
    case PSM_GETCURRENTPAGEHWND:
      *result = s.active >= 0 ? LRESULT(reinterpret_cast<uintptr_t>(s.pages[size_t(s.active)].hwnd)) : 0;
      return true;
    case PSM_INDEXTOHWND:
      *result = wParam < s.pages.size() ? LRESULT(reinterpret_cast<uintptr_t>(s.pages[wParam].hwnd)) : 0;
      return true;
    case PSM_GETTABCONTROL:
      *result = LRESULT(reinterpret_cast<uintptr_t>(GetDlgItem(s.hwnd, ID_SHEET_TABS)));
      return true;
    case PSM_QUERYSIBLINGS:
      *result = 0;
      for (const auto& p : s.pages)
        if (p.hwnd && (*result = SendMessageW(p.hwnd, PSM_QUERYSIBLINGS, wParam, lParam)) != 0) break;
      return true;
    case PSM_CANCELTOCLOSE:
      // Cancel is disabled and OK is relabelled. WM_CLOSE still goes through Cancel.
      EnableWindow(GetDlgItem(s.hwnd, IDCANCEL), FALSE);
      SetWindowTextW(GetDlgItem(s.hwnd, IDOK), u"Close");
      return true;
    case PSM_SETTITLEW:
      // Resource ids in lParam are ignored. A string is read up to 1024 characters, and
      // PSH_PROPTITLE in wParam appends " Properties".
      if (lParam && !IS_INTRESOURCE(reinterpret_cast<LPCWSTR>(lParam))) {
        std::u16string title(plat::ViewOf(reinterpret_cast<LPCWSTR>(lParam), 1024));
        if (wParam & PSH_PROPTITLE) title += u" Properties";
        SetWindowTextW(s.hwnd, title.c_str());
      }
      return true;
    default:
      return false;
  }
}

// Drops the reference each page took when it was copied or created. The records themselves are
// freed with the Sheet.
void ReleasePages(Sheet& s) {
  for (auto& p : s.pages) {
    PROPSHEETPAGEW* psp = p.record->page();
    Callback(psp, PSPCB_RELEASE);
    if ((psp->dwFlags & PSP_USEREFPARENT) && psp->pcRefParent) --*psp->pcRefParent;
  }
}

}  // namespace

// The returned handle is owned by the caller until it is passed to PropertySheetW, which then
// releases it, or to DestroyPropertySheetPage.
HPROPSHEETPAGE CreatePropertySheetPageW(const PROPSHEETPAGEW* page) {
  auto p = CopyPage(page);
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Callback(p->page(), PSPCB_ADDREF);
  if ((p->page()->dwFlags & PSP_USEREFPARENT) && p->page()->pcRefParent) ++*p->page()->pcRefParent;
  return p.release();
}

BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page) {
  if (!page) return FALSE;
  Callback(page->page(), PSPCB_RELEASE);
  if ((page->page()->dwFlags & PSP_USEREFPARENT) && page->page()->pcRefParent) --*page->page()->pcRefParent;
  delete page;
  return TRUE;
}

INT_PTR PropertySheetW(const PROPSHEETHEADERW* h) {
  // An empty or unsupported header fails with -1. Page handles passed in phpage are destroyed even
  // then, since the sheet owns them.
  if (!h || h->nPages == 0 || (h->dwFlags & (PSH_MODELESS | PSH_WIZARD))) {
    SetLastError(h && (h->dwFlags & (PSH_MODELESS | PSH_WIZARD)) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    if (h && !(h->dwFlags & PSH_PROPSHEETPAGE))
      for (UINT i = 0; i < h->nPages; ++i) DestroyPropertySheetPage(h->phpage[i]);
    return -1;
  }
  auto sheet = std::make_shared<Sheet>();
  sheet->flags = h->dwFlags;
  bool bad = false;
  const auto* cursor = reinterpret_cast<const BYTE*>(h->ppsp);
  // With PSH_PROPSHEETPAGE the records lie back to back, and each is found by stepping over the
  // previous record's dwSize. A rejected record therefore ends the scan. A null handle in phpage
  // only marks the sheet bad, so the remaining handles are still adopted and then released.
  for (UINT i = 0; i < h->nPages; ++i) {
    Page page;
    if (h->dwFlags & PSH_PROPSHEETPAGE) {
      const auto* src = reinterpret_cast<const PROPSHEETPAGEW*>(cursor);
      page.record = CopyPage(src);
      if (!page.record) {
        bad = true;
        break;
      }
      cursor += src->dwSize;
      Callback(page.record->page(), PSPCB_ADDREF);
      if ((src->dwFlags & PSP_USEREFPARENT) && src->pcRefParent) ++*src->pcRefParent;
    } else {
      page.record.reset(h->phpage[i]);  // the sheet owns and releases them
      if (!page.record) {
        bad = true;
        continue;
      }
    }
    PROPSHEETPAGEW* psp = page.record->page();
    page.tpl = TemplateOf(psp);
    if (!page.tpl) bad = true;
    // A PSP_USETITLE string wins. Otherwise the template's caption is used, and a resource id
    // title leaves the tab empty.
    if ((psp->dwFlags & PSP_USETITLE) && psp->pszTitle && !IS_INTRESOURCE(psp->pszTitle))
      page.title = plat::ViewOf(psp->pszTitle, 1024);
    else if (page.tpl && page.tpl->caption)
      page.title = page.tpl->caption;
    sheet->pages.push_back(std::move(page));
  }
  // One bad page fails the whole sheet. Every page taken so far is released, and the records are
  // freed with the sheet.
  if (bad) {
    ReleasePages(*sheet);
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }

  // The frame: tabs above the largest page, buttons below it.
  SHORT cx = 0, cy = 0;
  bool anyHelp = (h->dwFlags & PSH_HASHELP) != 0;
  for (const auto& p : sheet->pages) {
    cx = std::max(cx, p.tpl->cx);
    cy = std::max(cy, p.tpl->cy);
    anyHelp |= (p.record->page()->dwFlags & PSP_HASHELP) != 0;
  }
  // For a largest page of 200 by 100 with three buttons: width 214, tabs at (4,4) of 206 by 120,
  // and buttons at y 127. The first button sits at x = 214 - 4 - 162 = 48, so the buttons sit at
  // 48, 102 and 156, and the frame is 147 high.
  const SHORT width = SHORT(cx + 14), buttonsY = SHORT(cy + 27);
  constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
  std::vector<ControlTemplate> controls;
  controls.push_back({WORD(ID_SHEET_TABS), u"SysTabControl32", nullptr, 4, 4, SHORT(cx + 6), SHORT(cy + 20),
                      WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0});
  std::vector<std::pair<int, const char16_t*>> buttons{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
  if (!(h->dwFlags & PSH_NOAPPLYNOW)) buttons.push_back({ID_APPLY_NOW, u"&Apply"});
  if (anyHelp) buttons.push_back({IDHELP, u"Help"});
  SHORT x = SHORT(width - 4 - 54 * SHORT(buttons.size()));
  for (const auto& [id, text] : buttons) {
    // OK is the default button. Apply starts disabled until some page reports a change.
    DWORD style = kButton | (id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | (id == ID_APPLY_NOW ? WS_DISABLED : 0);
    controls.push_back({WORD(id), u"Button", text, x, buttonsY, 50, 14, style, 0});
    x = SHORT(x + 54);
  }
  std::u16string caption;
  if (h->pszCaption && !IS_INTRESOURCE(h->pszCaption)) caption = plat::ViewOf(h->pszCaption, 1024);
  if (h->dwFlags & PSH_PROPTITLE) caption += u" Properties";
  const DialogTemplate frame{0,     caption.c_str(), u"MS Shell Dlg", 8, 0, 0, width, SHORT(buttonsY + 20),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, controls.data(), controls.size()};

  HWND parent = h->hwndParent;
  // The top-level owner is disabled while the sheet runs. It is re-enabled afterwards only if it
  // was enabled before.
  const HWND owner = plat::ui::TopLevelOf(parent);  // takes no input meanwhile
  BOOL ownerWasEnabled = owner ? IsWindowEnabled(owner) : FALSE;
  if (owner) EnableWindow(owner, FALSE);
  // The dialog procedure holds only a weak reference. Messages that arrive before sheet->hwnd is
  // set, or after the sheet is gone, get the default handling.
  std::weak_ptr<Sheet> weak = sheet;
  HWND hwnd = plat::ui::CreateDialogFromTemplate(
      &frame, parent, nullptr,
      [weak](HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        auto s = weak.lock();
        return s && s->hwnd && SheetProc(s, message, wParam, lParam, result);
      },
      0, true);
  INT_PTR result = -1;
  if (hwnd) {
    {
      std::lock_guard<std::mutex> lock(TheRegistry().mutex);
      sheet->hwnd = hwnd;
      TheRegistry().sheets[hwnd] = sheet;
    }
    if ((h->dwFlags & PSH_USECALLBACK) && h->pfnCallback) h->pfnCallback(hwnd, PSCB_INITIALIZED, 0);
    // Without PSH_USEPSTARTPAGE, nStartPage picks the first page; with it, and for an index past
    // the end, page 0 is used.
    size_t start = (h->dwFlags & PSH_USEPSTARTPAGE) ? 0 : h->nStartPage;
    if (start >= sheet->pages.size()) start = 0;
    ShowPage(*sheet, start);
    result = plat::ui::RunModalLoop(hwnd, nullptr);
    // A negative loop result falls back to whether any apply succeeded.
    if (result < 0) result = sheet->saved ? 1 : 0;
    std::lock_guard<std::mutex> lock(TheRegistry().mutex);
    TheRegistry().sheets.erase(hwnd);
  }
  if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
  ReleasePages(*sheet);
  return result;
}

namespace plat::ui {

// SheetOf releases the lock before this one takes it again; the held shared_ptr keeps the sheet
// alive between the two.
int SheetChangedCount(HWND sheet) {
  auto s = SheetOf(sheet);
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return s ? s->changedCount : -1;
}

int SheetActivePage(HWND sheet) {
  auto s = SheetOf(sheet);
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  return s ? s->active : -1;
}

std::vector<HWND> SheetPages(HWND sheet) {
  auto s = SheetOf(sheet);
  std::vector<HWND> pages;
  std::lock_guard<std::mutex> lock(TheRegistry().mutex);
  if (s)
    for (const auto& p : s->pages) pages.push_back(p.hwnd);
  return pages;
}

bool SwitchSheetPage(HWND sheet, int index) {
  // Runs on the sheet's thread. A negative index or a sheet that has already ended gives false, as
  // do the vetoes and failures of SwitchTo.
  return detail::RunOnOwner(sheet, [sheet, index]() -> LRESULT {
           auto s = SheetOf(sheet);
           if (!s || index < 0 || s->ended) return FALSE;
           return SwitchTo(*s, size_t(index));
         }) != 0;
}

}  // namespace plat::ui
