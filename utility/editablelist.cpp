/*
 * Keeps the editing state of a report list: per-column and per-row flags decide which cells are
 * editable, the editor kind and options decide what opens, and the current row and column name the
 * cell being edited. OnClick turns a click into a request, the owner creates the window and passes
 * it to AttachEditor, and CommitEdit or CloseEditors ends the edit. AttachEditor closes the other
 * kind's window, so at most one editor is open at a time.
 */
#include "utility/editablelist.h"

#include <algorithm>

#include "platform/ui/commctrl.h"

namespace utility {

namespace {

int ItemCount(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Destroys the window only while the handle still names one, and clears the handle in every case
// so it is never used again.
void Close(HWND& editor) {
  if (editor && IsWindow(editor)) DestroyWindow(editor);
  editor = nullptr;
}

}  // namespace

// Grows the buffer fourfold while the returned length fills it (256, 1024, 4096 units and so on),
// and at 1<<20 units returns the text even if it was cut.
std::u16string GetListCell(HWND list, int row, int sub) {
  std::u16string buffer(256, u'\0');
  for (;;) {
    LVITEMW item{LVIF_TEXT, row, sub, 0, 0, buffer.data(), int(buffer.size()), 0, 0};
    const size_t n = size_t(SendMessageW(list, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item)));
    // A text that filled the buffer may have been cut: ask again with more room.
    if (n + 1 < buffer.size() || buffer.size() >= (1u << 20)) {
      buffer.resize(std::min(n, buffer.size() - 1));
      return buffer;
    }
    buffer.assign(buffer.size() * 4, u'\0');
  }
}

bool SetListCell(HWND list, int row, int sub, const std::u16string& text) {
  LVITEMW item{LVIF_TEXT, row, sub, 0, 0, const_cast<WCHAR*>(text.c_str()), 0, 0, 0};
  return SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&item)) != 0;
}

void EditableList::SetCellEditable(int column, int row, bool editable) {
  // The flags are sized on first use from the column count given at construction and the list's
  // item count at that moment; rows added later fall outside and stay uneditable until the flags
  // are reset.
  if (!columnFlags_) columnFlags_.emplace(size_t(std::max(columns_, 0)), 0u);
  if (!rowFlags_) rowFlags_.emplace(size_t(ItemCount(list_)), 0u);
  // Any call marks the whole column editable, even with editable false; a row's flag is shared by
  // every marked column.
  if (column < 0 || size_t(column) >= columnFlags_->size() || row < 0 || size_t(row) >= rowFlags_->size()) return;
  (*columnFlags_)[size_t(column)] = 1;
  (*rowFlags_)[size_t(row)] = editable ? 1 : 0;
}

void EditableList::SetEditKind(int kind, const std::vector<std::u16string>& options) {
  editorKind_ = kind;
  // Only kind 1 replaces the options; any other kind keeps the earlier ones.
  if (kind == 1) options_ = options;
}

// Clears the flags and options but keeps the kind and the current cell, so no cell is editable
// again until SetCellEditable is called; it always returns 1.
int EditableList::ResetEditing() {
  columnFlags_.reset();
  rowFlags_.reset();
  options_.reset();
  return 1;
}

void EditableList::OnDeleteAllItems() {
  columnFlags_.reset();
  rowFlags_.reset();
}

bool EditableList::CellEditable(int column, int row) const {
  if (!columnFlags_ || !rowFlags_) return false;
  if (column < 0 || size_t(column) >= columnFlags_->size() || row < 0 || size_t(row) >= rowFlags_->size()) return false;
  return (*columnFlags_)[size_t(column)] && (*rowFlags_)[size_t(row)];
}

// The top is found from the first item's top and the row height, not from the row's own rectangle:
// with row 3 and height 18 it is first.top + 54. The left edge adds up the widths of the columns
// before the current one.
RECT EditableList::CellRect() const {
  RECT row{LVIR_BOUNDS, 0, 0, 0}, first{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list_, LVM_GETITEMRECT, WPARAM(currentRow_), LPARAM(&row));
  SendMessageW(list_, LVM_GETITEMRECT, 0, LPARAM(&first));
  const int h = row.bottom - row.top;
  RECT cell;
  cell.top = first.top + currentRow_ * h;
  cell.left = first.left;
  for (int c = 0; c < currentColumn_; ++c) cell.left += int(SendMessageW(list_, LVM_GETCOLUMNWIDTH, WPARAM(c), 0));
  cell.right = cell.left + int(SendMessageW(list_, LVM_GETCOLUMNWIDTH, WPARAM(currentColumn_), 0));
  cell.bottom = cell.top + h;
  return cell;
}

CellClick EditableList::OnClick(int item, int subItem) {
  CellClick click;
  if (!CellEditable(subItem, item)) return click;
  currentColumn_ = subItem;
  // A click on another row only moves the current row, while the column is updated in both cases,
  // so a second click on that row opens the editor.
  if (item != currentRow_) {
    currentRow_ = item;
    click.action = CellClick::kMakeCurrent;
    return click;
  }
  click.cell = CellRect();
  CloseEditors();
  click.text = GetListCell(list_, currentRow_, currentColumn_);
  // Kind 1 with no options, or any other kind, gives no action even on an editable cell.
  if (editorKind_ == 0) click.action = CellClick::kOpenEditBox;
  else if (editorKind_ == 1 && options_) click.action = CellClick::kOpenComboBox;
  return click;
}

void EditableList::AttachEditor(HWND editor, const CellClick& click) {
  if (!editor) return;
  if (click.action == CellClick::kOpenEditBox) {
    Close(edit_);
    edit_ = editor;
    SetWindowTextW(editor, click.text.c_str());
    DWORD end = 0;
    // EM_GETSEL gives the current selection end, and EM_SETSEL from there with -1 selects up to
    // the end of the text.
    SendMessageW(editor, EM_GETSEL, 0, LPARAM(&end));
    SendMessageW(editor, EM_SETSEL, WPARAM(end), -1);
    // The other kind's editor is closed, so only this one stays open.
    Close(combo_);
  } else if (click.action == CellClick::kOpenComboBox && options_) {
    Close(combo_);
    combo_ = editor;
    for (const std::u16string& option : *options_) SendMessageW(editor, CB_ADDSTRING, 0, LPARAM(option.c_str()));
    // When nothing matches, CB_FINDSTRINGEXACT returns CB_ERR, and CB_SETCURSEL with it leaves no
    // option selected.
    const LRESULT match = SendMessageW(editor, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(click.text.c_str()));
    SendMessageW(editor, CB_SETCURSEL, WPARAM(match), 0);
    Close(edit_);
  }
}

bool EditableList::CommitEdit() {
  bool written = false;
  if (edit_ && IsWindow(edit_)) {
    // The extra unit holds the ending zero GetWindowTextW writes; the returned count then trims
    // the string to the text.
    std::u16string text(size_t(std::max(GetWindowTextLengthW(edit_), 0)) + 1, u'\0');
    text.resize(size_t(std::max(GetWindowTextW(edit_, text.data(), int(text.size())), 0)));
    written = SetListCell(list_, currentRow_, currentColumn_, text);
  } else if (combo_ && IsWindow(combo_)) {
    // Text typed into the combo's edit field is not an option: only a selection counts.
    const LRESULT sel = SendMessageW(combo_, CB_GETCURSEL, 0, 0);
    const LRESULT len = sel == CB_ERR ? CB_ERR : SendMessageW(combo_, CB_GETLBTEXTLEN, WPARAM(sel), 0);
    if (len != CB_ERR) {
      std::u16string text(size_t(len) + 1, u'\0');
      SendMessageW(combo_, CB_GETLBTEXT, WPARAM(sel), LPARAM(text.data()));
      text.resize(size_t(len));
      written = SetListCell(list_, currentRow_, currentColumn_, text);
    }
  }
  // The editor closes even when nothing was written, for example when no option was selected.
  CloseEditors();
  return written;
}

void EditableList::CloseEditors() {
  Close(edit_);
  Close(combo_);
}

}  // namespace utility
