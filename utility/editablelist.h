// The editable report list of the parameter view: which cells can be
// edited and with which editor, what a click on a cell opens, and which
// text a commit writes back. The owner creates the editor windows.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

namespace utility {

constexpr int kEditBoxId = 2000;
constexpr int kComboBoxId = 2001;
constexpr DWORD kEditBoxStyle = 0x50800000;   // child, visible, border
constexpr DWORD kComboBoxStyle = 0x50800002;  // and drop-down

// A cell of a report list.
std::u16string GetListCell(HWND list, int row, int sub);
bool SetListCell(HWND list, int row, int sub, const std::u16string& text);

// What a click on a cell asks for.
struct CellClick {
  enum Action { kNothing, kMakeCurrent, kOpenEditBox, kOpenComboBox };
  Action action = kNothing;
  RECT cell{};          // the editor's rectangle in the list's client coordinates
  std::u16string text;  // the cell's text
};

class EditableList {
 public:
  // columns: the number of header columns the owner inserted.
  EditableList(HWND list, int columns) : list_(list), columns_(columns) {}
  ~EditableList() { CloseEditors(); }
  EditableList(const EditableList&) = delete;
  EditableList& operator=(const EditableList&) = delete;
  HWND hwnd() const { return list_; }

  // Creates the flags from the list's columns and items when absent, then
  // marks the column editable and the row as given. Out-of-range: ignored.
  void SetCellEditable(int column, int row, bool editable);
  // Kind 0: edit box; 1: combo box with a copy of the options.
  void SetEditKind(int kind, const std::vector<std::u16string>& options);
  int ResetEditing();
  // All items deleted: the flags go, the kind and options stay.
  void OnDeleteAllItems();

  // A click on a cell (item -1: below the last item). The first click on a
  // row makes it current; a click on an editable cell of the current row
  // closes any open editor unwritten and asks for an editor of the kind.
  CellClick OnClick(int item, int subItem);
  // Takes the window the owner created for the last click: an edit box gets
  // the cell's text with the caret at its end; a combo box gets the options
  // and selects the one matching the cell's text, ignoring case.
  void AttachEditor(HWND editor, const CellClick& click);
  // Writes the open editor back into the current cell and closes it: an
  // edit box's whole text, a combo box's selected option only. True when a
  // text was written.
  bool CommitEdit();
  // Closes any open editor without writing it back.
  void CloseEditors();

  bool CellEditable(int column, int row) const;
  int editorKind() const { return editorKind_; }
  const std::optional<std::vector<std::u16string>>& options() const { return options_; }
  int currentRow() const { return currentRow_; }
  int currentColumn() const { return currentColumn_; }
  HWND editBox() const { return edit_; }
  HWND comboBox() const { return combo_; }

 private:
  RECT CellRect() const;

  HWND list_;
  int columns_;
  int editorKind_ = 0;
  HWND edit_ = nullptr, combo_ = nullptr;
  std::optional<std::vector<uint32_t>> columnFlags_, rowFlags_;
  int currentRow_ = -1, currentColumn_ = 0;
  std::optional<std::vector<std::u16string>> options_;
};

}  // namespace utility
