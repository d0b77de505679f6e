// Open and save file dialogs through a provider (tests and scripts drive
// the dialog window below); without one, the dialog window with real
// windows, else a cancel. The UI log records every dialog.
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

// What a file dialog gets with no provider: with real windows the dialog
// (ShowFileDialogWindow) for the user; else a cancel, the request written to
// standard error.
FileDialogAnswer DefaultFileDialogAnswer(const FileDialogRequest& r);

// The open or save dialog as a dialog of the model, owned by the request's
// owner, a real window when windows are shown: it opens in the preselected
// file's folder, else the last one chosen in the process, and takes the
// name typed into its name field as Windows does (relative to the folder
// shown; a folder opens; the default extension; the request's flags ask
// about missing paths, missing files and replaced files). Waits for the
// answer. onShown, when given, runs on the dialog's thread once it shows
// (a script's input).
FileDialogAnswer ShowFileDialogWindow(const FileDialogRequest& r, std::function<void(HWND dialog)> onShown = {});
// A script's choice: the path typed into the dialog's name field, then its
// Open (Save) button pressed; false when either is refused.
bool ChooseInFileDialog(HWND dialog, const std::u16string& path);
// The dialog's controls (the ids of Windows' own dialog).
constexpr int kFileFolderLabel = 0x443;
constexpr int kFileFolderField = 0x471;
constexpr int kFileUpButton = 0x4A0;
constexpr int kFileList = 0x460;
constexpr int kFileNameLabel = 0x442;
constexpr int kFileNameField = 0x480;
constexpr int kFileTypeLabel = 0x441;
constexpr int kFileTypeList = 0x470;

}  // namespace plat::ui
