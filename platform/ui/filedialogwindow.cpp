// The open and save dialog as a dialog of the model (a real window when
// windows are shown): the folder it shows, its folders and the files of the
// chosen type, the name field, the type list, Open or Save and Cancel. The
// name typed is taken as Windows takes it: relative to the folder shown, a
// folder opens, the default extension is added, and missing paths, missing
// files and replaced files are asked about.
#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/display.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

namespace plat::ui {

namespace {

namespace fs = std::filesystem;

// Guards g_lastFolder, which every dialog in the process reads in StartFolder and writes in
// Accept.
std::mutex g_lastMutex;
fs::path g_lastFolder;  // the folder of the last file chosen in this process

struct Entry {
  std::string name;  // UTF-8
  bool folder;
};

// Lives on ShowFileDialogWindow's stack for the whole modal loop; FileDialogProc reaches it
// through DWLP_USER. filling stops the dialog's own SetDlgItemTextW calls from clearing
// folderPicked through EN_CHANGE.
struct FileDialogState {
  const FileDialogRequest* request;
  std::function<void(HWND)> onShown;
  fs::path folder;
  std::vector<Entry> entries;
  bool folderPicked = false;  // a folder row was picked after the last typing
  bool filling = false;       // the dialog sets the name itself
  FileDialogAnswer answer;
};

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string Narrow(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// The error_code overloads make failures read as false rather than throwing.
bool IsFolder(const fs::path& p) {
  std::error_code error;
  return fs::is_directory(p, error);
}
bool Exists(const fs::path& p) {
  std::error_code error;
  return fs::exists(p, error);
}

// A filter's patterns, "*.*" matching every name as in Windows.
std::vector<std::string> PatternsOf(const std::u16string& patterns) {
  // "*.txt; *.TXT;*.*" gives {"*.txt", "*.TXT", "*"}; spaces are dropped anywhere, and empty parts
  // are skipped.
  std::vector<std::string> out;
  std::string all = Narrow(patterns), part;
  // The loop runs to at == size so the final part is flushed like one ending in ';'.
  for (size_t at = 0; at <= all.size(); ++at) {
    if (at < all.size() && all[at] != ';') {
      if (all[at] != ' ') part += all[at];
      continue;
    }
    if (part == "*.*") part = "*";
    if (!part.empty()) out.push_back(part);
    part.clear();
  }
  return out;
}

// Whether a name shows under the chosen type (case folded, as Windows).
bool Matches(const std::vector<std::string>& patterns, const std::string& name) {
  // An empty pattern list, from no filters or no selection, shows every name.
  if (patterns.empty()) return true;
  for (const auto& p : patterns)
    if (::fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  return false;
}

std::string Lower(std::string s) {
  // Folds byte by byte, so multibyte UTF-8 sequences pass through unchanged under the default
  // locale.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where the dialog opens: the preselected file's folder, else the last one
// chosen, else the asked one, else the working folder when it holds files of
// the first type, else the home folder.
fs::path StartFolder(const FileDialogRequest& r, std::u16string* name) {
  const fs::path given = fs::path(Narrow(r.initialFile));
  *name = Wide(given.filename().string());
  if (given.has_parent_path()) {
    fs::path folder = given.parent_path();
    // A relative preselected folder is taken against the working folder.
    if (folder.is_relative()) folder = fs::current_path() / folder;
    if (IsFolder(folder)) return folder.lexically_normal();
  }
  {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    if (!g_lastFolder.empty() && IsFolder(g_lastFolder)) return g_lastFolder;
  }
  std::error_code error;
  if (!r.initialDir.empty() && IsFolder(Narrow(r.initialDir)))
    return fs::absolute(Narrow(r.initialDir), error).lexically_normal();
  const fs::path here = fs::current_path(error);
  const auto patterns = r.filters.empty() ? std::vector<std::string>{} : PatternsOf(r.filters[0].second);
  // Iteration stops at the first error; an empty filter list lets any file qualify the working
  // folder.
  for (fs::directory_iterator it(here, error), end; !error && it != end; it.increment(error))
    if (!it->is_directory(error) && Matches(patterns, it->path().filename().string())) return here;
  if (const char* home = std::getenv("HOME"); home && *home && IsFolder(home)) return fs::path(home);
  return here;
}

std::vector<std::string> ChosenPatterns(HWND dialog, const FileDialogState& s) {
  const LRESULT type = SendDlgItemMessageW(dialog, kFileTypeList, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives a negative value when nothing is selected; that case and an out-of-range
  // row fall back to an empty list, which Matches treats as match-all.
  if (type < 0 || size_t(type) >= s.request->filters.size()) return {};
  return PatternsOf(s.request->filters[size_t(type)].second);
}

// The folder's subfolders, then its files of the chosen type; hidden ones
// (a leading dot) are left out.
void Fill(HWND dialog, FileDialogState& s) {
  SetDlgItemTextW(dialog, kFileFolderField, Wide(s.folder.string()).c_str());
  // Up is disabled at the root, since "/" has no relative path.
  EnableWindow(GetDlgItem(dialog, kFileUpButton), s.folder.has_relative_path());
  const auto patterns = ChosenPatterns(dialog, s);
  std::vector<Entry> folders, files;
  std::error_code error;
  // A read error ends the listing with whatever was gathered so far.
  for (fs::directory_iterator it(s.folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // This also drops "." and "..", so navigating up goes only through Up or Backspace.
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back({name, true});
    else if (Matches(patterns, name)) files.push_back({name, false});
  }
  auto byName = [](const Entry& a, const Entry& b) {
    const std::string la = Lower(a.name), lb = Lower(b.name);
    // Case-insensitive order with a case-sensitive tie-break gives "Apple", "apple", "banana" in a
    // stable order.
    return la != lb ? la < lb : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  // Folders come first, so a row index, also stored as lParam, indexes s.entries directly.
  s.entries = std::move(folders);
  s.entries.insert(s.entries.end(), files.begin(), files.end());
  HWND list = GetDlgItem(dialog, kFileList);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < s.entries.size(); ++i) {
    const Entry& e = s.entries[i];
    std::u16string name = Wide(e.name), type;
    if (e.folder) {
      type = u"File folder";
    } else {
      const std::string ext = fs::path(e.name).extension().string();
      // "report.pdf" shows as "PDF File", and a name without an extension shows as "File".
      std::string upper = ext.size() > 1 ? ext.substr(1) : "";
      for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
      type = upper.empty() ? u"File" : Wide(upper) + u" File";
    }
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = int(i);
    item.pszText = name.data();
    item.lParam = LPARAM(i);
    SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    LVITEMW sub{};
    sub.iSubItem = 1;
    sub.pszText = type.data();
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(i), LPARAM(&sub));
  }
  // Refilling clears the list's selection, so no folder row can still count as picked.
  s.folderPicked = false;
}

void Enter(HWND dialog, FileDialogState& s, const fs::path& folder) {
  s.folder = folder.lexically_normal();
  // Normalizing "/home/u/docs/.." yields "/home/u/" with an empty filename, and this strips it to
  // "/home/u"; the root keeps its separator.
  if (s.folder.has_relative_path() && !s.folder.has_filename()) s.folder = s.folder.parent_path();
  Fill(dialog, s);
}

int Box(HWND dialog, const std::u16string& text, UINT type) {
  WCHAR title[256] = {};
  // Message boxes use the dialog's own caption as their title.
  GetWindowTextW(dialog, title, 256);
  return MessageBoxW(dialog, text.c_str(), title, type);
}

std::u16string Trimmed(std::u16string name) {
  while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.pop_back();
  size_t start = name.find_first_not_of(u" \t");
  name = start == std::u16string::npos ? u"" : name.substr(start);
  // "  \"my file.txt\" " becomes "my file.txt"; only one surrounding pair of quotes is removed,
  // and nothing is trimmed inside them.
  if (name.size() >= 2 && name.front() == u'"' && name.back() == u'"') name = name.substr(1, name.size() - 2);
  return name;
}

// Back to the name field, its text selected for typing over.
void BackToName(HWND dialog) {
  HWND edit = GetDlgItem(dialog, kFileNameField);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  SetFocus(edit);
}

// Open or Save: a folder picked in the list opens; so does a folder typed;
// a file name is checked as the flags ask and ends the dialog.
void Accept(HWND dialog, FileDialogState& s) {
  const FileDialogRequest& r = *s.request;
  HWND list = GetDlgItem(dialog, kFileList);
  const LRESULT row = SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED);
  // A selected folder row opens only if nothing was typed since it was picked; otherwise the typed
  // name wins.
  if (s.folderPicked && row >= 0 && size_t(row) < s.entries.size() && s.entries[size_t(row)].folder) {
    Enter(dialog, s, s.folder / s.entries[size_t(row)].name);
    return;
  }
  WCHAR typed[4096] = {};
  // Names longer than the 4096-unit buffer are truncated.
  GetDlgItemTextW(dialog, kFileNameField, typed, 4096);
  const std::u16string name = Trimmed(typed);
  if (name.empty()) return;
  fs::path path(Narrow(name));
  if (path.is_relative()) path = s.folder / path;
  path = path.lexically_normal();
  if (IsFolder(path)) {
    // The field is cleared so the name typed to open the folder does not remain after entering it.
    s.filling = true;
    SetDlgItemTextW(dialog, kFileNameField, u"");
    s.filling = false;
    Enter(dialog, s, path);
    BackToName(dialog);
    return;
  }
  // A trailing separator on a non-folder, or a missing parent folder, is rejected before any
  // extension is added.
  if (!path.has_filename() || !IsFolder(path.parent_path())) {
    Box(dialog, name + u"\r\nThe path does not exist.\r\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
    BackToName(dialog);
    return;
  }
  // A name without an extension takes the default one: a save always, an
  // open when the name as typed is not there.
  if (!r.defaultExtension.empty() && !path.has_extension() && (r.save || !Exists(path))) {
    path += ".";  // not "." + text: gcc 12 warns falsely (-Wrestrict) about that insert
    path += Narrow(r.defaultExtension);
  }
  const std::u16string shown = Wide(path.filename().string());
  if (!r.save && (r.flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
    Box(dialog, shown + u"\r\nFile not found.\r\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
    BackToName(dialog);
    return;
  }
  if (r.save && (r.flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
      MessageBoxW(dialog, (shown + u" already exists.\r\nDo you want to replace it?").c_str(), u"Confirm Save As",
                  MB_YESNO | MB_ICONWARNING) != IDYES) {
    BackToName(dialog);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(g_lastMutex);
    // Stored only on success, so the next dialog in this process opens here.
    g_lastFolder = path.parent_path();
  }
  s.answer.chosen = true;
  s.answer.path = Wide(path.string());
  const LRESULT type = SendDlgItemMessageW(dialog, kFileTypeList, CB_GETCURSEL, 0, 0);
  // filterIndex is 1-based, so the first type gives 1; with no selection the field is left
  // untouched.
  if (type >= 0) s.answer.filterIndex = DWORD(type + 1);
  EndDialog(dialog, IDOK);
}

INT_PTR FileDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the state pointer, hence the null checks in the other cases.
  auto* s = reinterpret_cast<FileDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      s = reinterpret_cast<FileDialogState*>(lParam);
      const FileDialogRequest& r = *s->request;
      HWND list = GetDlgItem(dialog, kFileList);
      SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
      RECT area{};
      GetClientRect(list, &area);
      const int typeWidth = 110;
      // For a list 430 units wide, the name column is 430 - 110 - 4 = 316, and never less than 60.
      const int nameWidth = std::max<int>(60, int(area.right - area.left) - typeWidth - 4);
      std::u16string nameTitle = u"Name", typeTitle = u"Type";
      LVCOLUMNW column{LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, nameWidth, nameTitle.data(), 0, 0, 0, 0};
      SendMessageW(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
      column = LVCOLUMNW{LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM, LVCFMT_LEFT, typeWidth, typeTitle.data(), 0, 1, 0, 0};
      SendMessageW(list, LVM_INSERTCOLUMNW, 1, LPARAM(&column));
      for (const auto& [description, pattern] : r.filters)
        SendDlgItemMessageW(dialog, kFileTypeList, CB_ADDSTRING, 0, LPARAM(description.c_str()));
      // filterIndex 0 or an index past the list selects the first type.
      const DWORD index = r.filterIndex >= 1 && r.filterIndex <= r.filters.size() ? r.filterIndex - 1 : 0;
      if (!r.filters.empty()) SendDlgItemMessageW(dialog, kFileTypeList, CB_SETCURSEL, index, 0);
      EnableWindow(GetDlgItem(dialog, kFileTypeList), !r.filters.empty());
      std::u16string name;
      // The folder is chosen after the type selection is set, since Fill reads that selection.
      s->folder = StartFolder(r, &name);
      s->filling = true;
      SetDlgItemTextW(dialog, kFileNameField, name.c_str());
      s->filling = false;
      Fill(dialog, *s);
      BackToName(dialog);
      if (s->onShown) {
        auto onShown = s->onShown;
        // Posted so the callback runs after the dialog is shown; IsWindow skips it if the dialog
        // has already closed.
        PostInput(dialog, [dialog, onShown] {
          if (IsWindow(dialog)) onShown(dialog);
        });
      }
      // FALSE keeps the dialog manager from overriding the focus BackToName set.
      return FALSE;  // the focus is set
    }
    case WM_COMMAND: {
      if (!s) return FALSE;
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) Accept(dialog, *s);
      else if (id == IDCANCEL && code == BN_CLICKED) EndDialog(dialog, IDCANCEL);
      else if (id == kFileUpButton && code == BN_CLICKED && s->folder.has_relative_path())
        Enter(dialog, *s, s->folder.parent_path());
      else if (id == kFileTypeList && code == CBN_SELCHANGE) Fill(dialog, *s);
      else if (id == kFileNameField && code == EN_CHANGE && !s->filling) s->folderPicked = false;
      else return FALSE;
      return TRUE;
    }
    case WM_NOTIFY: {
      if (!s) return FALSE;
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != UINT_PTR(kFileList)) return FALSE;
      if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
        // Only rows that become selected count; deselection notices are ignored.
        if (!(change->uNewState & LVIS_SELECTED) || change->iItem < 0 || size_t(change->iItem) >= s->entries.size())
          return FALSE;
        const Entry& e = s->entries[size_t(change->iItem)];
        if (e.folder) {
          s->folderPicked = true;
        } else {
          // A file picked is the name.
          s->filling = true;
          SetDlgItemTextW(dialog, kFileNameField, Wide(e.name).c_str());
          s->filling = false;
          s->folderPicked = false;
        }
        return TRUE;
      }
      if (header->code == LVN_KEYDOWN) {  // Backspace goes up one folder, as Up does
        if (reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey != VK_BACK || !s->folder.has_relative_path())
          return FALSE;
        Enter(dialog, *s, s->folder.parent_path());
        return TRUE;
      }
      if (header->code == NM_DBLCLK) {
        const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        if (click->iItem >= 0 && size_t(click->iItem) < s->entries.size()) {
          // For a folder this makes Accept open it; a file row's name was already placed by its
          // selection, so Accept ends with that name.
          if (s->entries[size_t(click->iItem)].folder) s->folderPicked = true;
          Accept(dialog, *s);
        }
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

FileDialogAnswer ShowFileDialogWindow(const FileDialogRequest& r, std::function<void(HWND dialog)> onShown) {
  // The state outlives the dialog because DialogBoxIndirectParamW blocks until EndDialog.
  FileDialogState state{&r, std::move(onShown), {}, {}, false, false, {}};
  const std::u16string title = r.title.empty() ? (r.save ? u"Save As" : u"Open") : r.title;
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  const ControlTemplate controls[] = {
      {kFileFolderLabel, u"Static", r.save ? u"Save &in:" : u"Look &in:", 7, 8, 42, 8, kChild, 0},
      {kFileFolderField, u"Edit", u"", 50, 6, 200, 12, kChild | WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY,
       WS_EX_CLIENTEDGE},
      {kFileUpButton, u"Button", u"&Up", 255, 5, 38, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
      {kFileList, u"SysListView32", u"", 7, 24, 286, 110,
       kChild | WS_TABSTOP | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
       WS_EX_CLIENTEDGE},
      {kFileNameLabel, u"Static", u"File &name:", 7, 142, 50, 8, kChild, 0},
      {kFileNameField, u"Edit", u"", 60, 140, 172, 12, kChild | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE},
      {IDOK, u"Button", r.save ? u"&Save" : u"&Open", 240, 139, 53, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
      {kFileTypeLabel, u"Static", r.save ? u"Save as &type:" : u"Files of &type:", 7, 160, 52, 8, kChild, 0},
      {kFileTypeList, u"ComboBox", u"", 60, 158, 172, 100, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0},
      {IDCANCEL, u"Button", u"Cancel", 240, 157, 53, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0},
  };
  const DialogTemplate tpl{0, title.c_str(), u"MS Shell Dlg", 8, 0, 0, 300, 178,
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 0, controls,
                           sizeof controls / sizeof controls[0]};
  const INT_PTR result = DialogBoxIndirectParamW(nullptr, &tpl, r.owner, FileDialogProc, LPARAM(&state));
  // Cancel or any result other than IDOK gives a value-initialized answer.
  if (result != IDOK) return {};
  return state.answer;
}

bool ChooseInFileDialog(HWND dialog, const std::u16string& path) {
  HWND name = GetDlgItem(dialog, kFileNameField);
  // Types the path into the name field and presses the default button, so it passes through
  // Accept's checks exactly as a user's entry would; false if either step fails.
  return name && TypeText(name, path) && Click(GetDlgItem(dialog, IDOK));
}

}  // namespace plat::ui
