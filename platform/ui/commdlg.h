// Open and save file dialogs through a provider: tests choose a path or
// cancel; a headless run cancels and writes the request to standard error
// and the UI log.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/winuser.h"

using LPOFNHOOKPROC = UINT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

struct OPENFILENAMEW {
  DWORD lStructSize;
  HWND hwndOwner;
  HINSTANCE hInstance;
  const WCHAR* lpstrFilter;  // pairs of description and pattern, each ending in 0; a final 0
  WCHAR* lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;  // 1-based
  WCHAR* lpstrFile;    // in: initial name; out: the full path
  DWORD nMaxFile;
  WCHAR* lpstrFileTitle;
  DWORD nMaxFileTitle;
  const WCHAR* lpstrInitialDir;
  const WCHAR* lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  const WCHAR* lpstrDefExt;
  LPARAM lCustData;
  LPOFNHOOKPROC lpfnHook;
  const WCHAR* lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
static_assert(sizeof(void*) != 8 || sizeof(OPENFILENAMEW) == 152, "the 64-bit layout");

constexpr DWORD OFN_READONLY = 0x1;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x2;
constexpr DWORD OFN_HIDEREADONLY = 0x4;
constexpr DWORD OFN_NOCHANGEDIR = 0x8;
constexpr DWORD OFN_PATHMUSTEXIST = 0x800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x1000;
constexpr DWORD OFN_NOLONGNAMES = 0x40000;
constexpr DWORD OFN_EXPLORER = 0x80000;

constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// The last file dialog error of this thread (0 after a cancel).
DWORD CommDlgExtendedError();

namespace plat::ui {

struct FileDialogRequest {
  HWND owner;
  bool save;
  std::u16string title;
  std::u16string initialDir;
  std::u16string initialFile;
  std::u16string defaultExtension;
  std::vector<std::pair<std::u16string, std::u16string>> filters;  // description, pattern
  DWORD filterIndex;
  DWORD flags;
};
struct FileDialogAnswer {
  bool chosen = false;  // false: cancelled
  std::u16string path;
  DWORD filterIndex = 0;  // 0: as asked
};
using FileDialogProvider = std::function<FileDialogAnswer(const FileDialogRequest&)>;
// Installs a provider (empty: the default answer); returns the previous.
FileDialogProvider SetFileDialogProvider(FileDialogProvider provider);

// A display's real file dialog: shows the request and calls done once with
// the user's answer, from any thread, without waiting.
using FileChooser = std::function<void(const FileDialogRequest&, std::function<void(FileDialogAnswer)> done)>;
void SetFileChooser(FileChooser chooser);
// What a file dialog gets with no provider: with real windows the user's
// choice, waited for in a message loop on the calling thread (a save that
// would replace a file with OFN_OVERWRITEPROMPT asks first); else a cancel.
FileDialogAnswer DefaultFileDialogAnswer(const FileDialogRequest& r);

}  // namespace plat::ui
