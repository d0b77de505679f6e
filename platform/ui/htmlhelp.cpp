/*
 * Records HtmlHelpW calls instead of opening a help viewer. Each call is written to the UI log,
 * then appended under the mutex to a list that tests can copy or clear.
 */
#include "platform/ui/htmlhelp.h"

#include <cstdio>
#include <mutex>

#include "platform/text.h"
#include "platform/ui/msgbox.h"

namespace {
std::mutex g_mutex;
std::vector<plat::ui::HtmlHelpCall>& Calls() {
  static auto* calls = new std::vector<plat::ui::HtmlHelpCall>;
  return *calls;
}
}  // namespace

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, ULONG_PTR) {
  // A null file is recorded as an empty path. Otherwise the name is read through plat::ViewOf with
  // a limit of 4096.
  std::u16string path = file ? std::u16string(plat::ViewOf(file, 4096)) : std::u16string();
  char line[96];
  std::snprintf(line, sizeof line, "htmlhelp owner=%p command=0x%X file=\"", static_cast<void*>(caller), command);
  plat::ui::UiLog(line + plat::ui::EscapeForLog(path) + "\"");
  std::lock_guard<std::mutex> lock(g_mutex);
  Calls().push_back({caller, std::move(path), command});
  return nullptr;
}

namespace plat::ui {

std::vector<HtmlHelpCall> HtmlHelpCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Calls();
}

void ClearHtmlHelpCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Calls().clear();
}

}  // namespace plat::ui
