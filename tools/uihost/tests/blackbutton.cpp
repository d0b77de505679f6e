/*
 * Opens the black settings dialog from a button on a page when nothing else does. The constructor
 * loads a resource library and swaps it into ui::Module().resources; the destructor restores the
 * old handle. It also registers a UI observer. A focus event on button 1414 records the page in
 * t_watch and posts kOpen to a hidden window. Any window titled kTitle that appears first sets
 * dialogShown. By the time kOpen is served, the click's command has run, so a dialog opens only if
 * none was seen.
 */
#include "tools/uihost/tests/blackbutton.h"

#include <string_view>

#include "platform/module.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"
#include "ui/module.h"
#include "ui/sharedpages.h"

namespace {

constexpr int kSettingButton = 1414;
constexpr UINT kOpen = WM_APP + 14;
constexpr std::u16string_view kTitle = u"Detailed setting of BLACK";

// What the observer saw since the last click, on the host's thread.
struct Watch {
  HWND page = nullptr;
  bool dialogShown = false;
  HWND poster = nullptr;
};
// Each thread has its own copy; the destructor clears only the copy of the thread it runs on.
thread_local Watch t_watch;

INT_PTR RunBlackDialog(HWND page) {
  HMODULE library = ui::Module().resources;
  HRSRC found = FindResourceW(library, MAKEINTRESOURCEW(1132), RT_DIALOG);
  if (!found) return 0;
  const auto* dialog = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(library, found)));
  // The page's DWLP_USER value is passed to the dialog as its PageContext.
  ui::PageDialogRecord record{0, reinterpret_cast<ui::PageContext*>(GetWindowLongPtrW(page, DWLP_USER))};
  const INT_PTR result =
      DialogBoxIndirectParamW(static_cast<HINSTANCE>(library), dialog, page, ui::BlackSettingDialog, LPARAM(&record));
  if (result != 0) SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(page), 0);
  // t_watch.page is still set here, so the observer ignores this focus event instead of scheduling
  // another open.
  SetFocus(GetDlgItem(page, kSettingButton));
  return result;
}

}  // namespace

BlackButtonStandIn::BlackButtonStandIn(const std::filesystem::path& driverFolder) {
  resources_ = plat::LoadModule(driverFolder / plat::ModuleFileName("TavrolinRC.dll"));
  savedResources_ = ui::Module().resources;
  ui::Module().resources = resources_;
  observer_ = plat::ui::AddObserver([this](HWND hwnd, const char* what) {
    const std::string_view event(what);
    if (event == "text") {
      WCHAR title[64] = {};
      GetWindowTextW(hwnd, title, 64);
      if (kTitle == title) t_watch.dialogShown = true;
      return;
    }
    // A pending page means a check is already queued, so further focus events add nothing until
    // kOpen clears it.
    if (event != "focus" || GetDlgCtrlID(hwnd) != kSettingButton || t_watch.page) return;
    // The click's command comes after the focus: look once it is served.
    t_watch = Watch{GetParent(hwnd), false, t_watch.poster};
    if (!t_watch.poster) {
      t_watch.poster = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 0, 0, nullptr, 0, nullptr, nullptr);
      plat::ui::SetWindowHandler(t_watch.poster, [this](HWND, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != kOpen) return false;
        const HWND page = t_watch.page;
        const bool shown = t_watch.dialogShown;
        // The page may have been destroyed before the posted message was served.
        if (!shown && page && IsWindow(page)) {
          ++opened_;
          RunBlackDialog(page);
        }
        t_watch.page = nullptr;
        *result = 0;
        return true;
      });
    }
    PostMessageW(t_watch.poster, kOpen, 0, 0);
  });
}

BlackButtonStandIn::~BlackButtonStandIn() {
  plat::ui::RemoveObserver(observer_);
  if (t_watch.poster) DestroyWindow(t_watch.poster);
  t_watch = Watch{};
  // The saved handle is restored before the library is freed, so the module never keeps a freed
  // handle.
  ui::Module().resources = savedResources_;
  if (resources_) plat::FreeModule(resources_);
}
