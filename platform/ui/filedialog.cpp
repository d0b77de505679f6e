/*
 * Bridges the common-dialog entry points GetOpenFileNameW and GetSaveFileNameW to a replaceable
 * provider. Run checks the caller's OPENFILENAMEW and copies its texts and filters into a
 * FileDialogRequest. It disables the owner's top-level window while the provider, or
 * DefaultFileDialogAnswer when none is set, produces an answer. It then writes the chosen path and
 * its offsets back into the caller's buffers. Failures are recorded per thread for
 * CommDlgExtendedError.
 */
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/display.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"

namespace plat::ui {
namespace {
std::mutex g_mutex;
FileDialogProvider g_provider;
// Per thread, so CommDlgExtendedError reports the last Run on the calling thread; a cancel leaves
// it 0.
thread_local DWORD g_error = 0;

// The filter string: pairs of 0-terminated texts ending in an empty one,
// read up to a bound.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilters(const WCHAR* filter) {
  // For "Text\0*.txt\0\0" this yields one pair; a description followed by an empty pattern ends
  // the list without adding that pair.
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!filter) return out;
  constexpr size_t kLimit = 32768;
  size_t i = 0;
  auto next = [&](std::u16string* text) {
    size_t start = i;
    while (i < kLimit && filter[i]) ++i;
    // Reaching the bound without a terminator ends parsing, keeping the pairs already read.
    if (i >= kLimit) return false;
    *text = std::u16string(filter + start, i - start);
    ++i;
    return !text->empty();
  };
  std::u16string description, pattern;
  while (next(&description) && next(&pattern)) out.emplace_back(description, pattern);
  return out;
}

// Joins every filter's pattern text with ';', e.g. "*.txt" and "*.doc;*.rtf" give
// "*.txt;*.doc;*.rtf", used only for logging.
std::string Patterns(const FileDialogRequest& r) {
  std::string pattern;
  for (const auto& f : r.filters) {
    if (!pattern.empty()) pattern += ';';
    pattern += plat::Utf16ToUtf8(f.second);
  }
  return pattern;
}

std::u16string Optional(const WCHAR* text) { return text ? std::u16string(plat::ViewOf(text, 32768)) : u""; }

BOOL Run(OPENFILENAMEW* ofn, bool save) {
  // Cleared first so a successful or cancelled call reports no error.
  g_error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
    g_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileDialogRequest r;
  r.owner = ofn->hwndOwner;
  r.save = save;
  r.title = Optional(ofn->lpstrTitle);
  r.initialDir = Optional(ofn->lpstrInitialDir);
  r.initialFile = std::u16string(plat::ViewOf(ofn->lpstrFile, ofn->nMaxFile));
  r.defaultExtension = Optional(ofn->lpstrDefExt);
  r.filters = ParseFilters(ofn->lpstrFilter);
  r.filterIndex = ofn->nFilterIndex;
  r.flags = ofn->Flags;
  FileDialogProvider provider;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Copied under the lock and called outside it, so a provider may call SetFileDialogProvider
    // without deadlocking on the non-recursive mutex.
    provider = g_provider;
  }
  const HWND owner = TopLevelOf(ofn->hwndOwner);  // takes no input meanwhile
  BOOL ownerWasEnabled = owner ? IsWindowEnabled(owner) : FALSE;
  if (owner) EnableWindow(owner, FALSE);
  const FileDialogAnswer answer = provider ? provider(r) : DefaultFileDialogAnswer(r);
  // Re-enabled only if it was enabled before, so a window the caller had disabled stays disabled.
  if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
  UiLog(std::string(save ? "savefile" : "openfile") + " title=\"" + plat::Utf16ToUtf8(r.title) + "\" filter=\"" +
        Patterns(r) + "\" " + (answer.chosen ? "chosen" : "cancelled"));
  if (!answer.chosen) return FALSE;
  // The path with its terminating zero must fit.
  if (answer.path.size() + 1 > ofn->nMaxFile) {
    g_error = FNERR_BUFFERTOOSMALL;
    if (ofn->nMaxFile >= 2) {
      // The needed length in units, including the terminator, is split across the first two units:
      // low 16 bits, then high 16 bits.
      ofn->lpstrFile[0] = WCHAR(answer.path.size() + 1);
      ofn->lpstrFile[1] = WCHAR((answer.path.size() + 1) >> 16);
    }
    return FALSE;
  }
  plat::CopyBounded(ofn->lpstrFile, ofn->nMaxFile, answer.path);
  size_t slash = answer.path.find_last_of(u"\\/");
  size_t name = slash == std::u16string::npos ? 0 : slash + 1;
  size_t dot = answer.path.find_last_of(u'.');
  ofn->nFileOffset = WORD(name);
  // For "C:\dir\a.txt", name is 7 and dot is 8, so the extension offset is 9; a dot before the
  // name, as in "d.x/file", or no dot gives the path's length.
  ofn->nFileExtension = WORD(dot == std::u16string::npos || dot < name ? answer.path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle)
    plat::CopyBounded(ofn->lpstrFileTitle, ofn->nMaxFileTitle, std::u16string_view(answer.path).substr(name));
  if (answer.filterIndex) ofn->nFilterIndex = answer.filterIndex;
  return TRUE;
}
}  // namespace

// Installs the new provider and returns the previous one, so a caller can restore it later.
FileDialogProvider SetFileDialogProvider(FileDialogProvider provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  std::swap(g_provider, provider);
  return provider;
}

FileDialogAnswer DefaultFileDialogAnswer(const FileDialogRequest& r) {
  // Without windows shown, it logs to stderr and returns a value-initialized answer.
  if (WindowsShown()) return ShowFileDialogWindow(r);  // the user's
  std::fprintf(stderr, "[%s] no file chosen (%s)\n", r.save ? "save file" : "open file", Patterns(r).c_str());
  return {};
}

}  // namespace plat::ui

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return plat::ui::Run(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return plat::ui::Run(ofn, true); }
DWORD CommDlgExtendedError() { return plat::ui::g_error; }
