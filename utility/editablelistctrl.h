// The parameter view's report list with its in-place editors: the edit box
// 2000 and the drop-down list 2001 that a click on an editable cell of the
// current row opens over that cell. The rules of which cell opens what are
// EditableList's; this control makes the windows and takes the list's
// notifications.
//
// The owner dialog:
//   - binds the list with DDX_Control (or SubclassDlgItem), inserts its
//     columns, then takes Editing() for its ParamList;
//   - sets the editor of a selected row with SetEditKind (or ParamList's
//     SetChoiceList) from its LVN_ITEMCHANGED handler, which still reaches it;
//   - calls CommitEdit (or gives the list the focus) before it reads,
//     writes, exports or refills, and ResetEditing before it refills.
// The list commits an open editor when it takes the focus (NM_SETFOCUS);
// Enter and Escape do nothing here. Every notification the list handles
// also reaches the owner.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/afxwin.h"
#include "utility/editablelist.h"

class CEditAbleListCtrl : public CListCtrl {
 public:
  CEditAbleListCtrl() = default;
  ~CEditAbleListCtrl() override;

  // The editing rules of the list, made at the first call with the header
  // columns the list has then. Needs the window.
  utility::EditableList& Editing();

  void SetCellEditable(int column, int row, bool editable) { Editing().SetCellEditable(column, row, editable); }
  // Kind 0: the edit box; 1: the drop-down list with these options.
  void SetEditKind(int kind, const std::vector<std::u16string>& options = {}) { Editing().SetEditKind(kind, options); }
  // Writes the open editor back into its cell and closes it; true when a
  // text was written.
  bool CommitEdit();
  // Drops the editable flags and the option list; 1.
  int ResetEditing();
  // Frees the flags and the option list, then destroys the window.
  BOOL DestroyWindow();

  HWND EditBox() const { return editing_ ? editing_->editBox() : nullptr; }
  HWND ComboBox() const { return editing_ ? editing_->comboBox() : nullptr; }

 protected:
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  void OnClick(int item, int subItem);
  HWND OpenEditor() const;
  void FollowVerticalScroll();

  std::optional<utility::EditableList> editing_;
  RECT editorCell_{};  // where the open editor was placed
};
