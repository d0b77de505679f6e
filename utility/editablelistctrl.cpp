/*
 * Wraps the report list control around an EditableList that is built on first use. Child
 * notifications route clicks into it, the list regaining focus commits the open editor, and
 * deleting all items drops the flags and closes the editor. The control creates the edit or combo
 * window itself from the click's request and keeps its rectangle, so that a vertical scroll can
 * move the editor with its row.
 */
#include "utility/editablelistctrl.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"

CEditAbleListCtrl::~CEditAbleListCtrl() {
  // The editing state is dropped first, which closes any open editor.
  editing_.reset();
  // The window may outlive this object: its notifications must not reach it.
  if (m_hWnd) plat::ui::SetWindowHandler(m_hWnd, nullptr);
}

utility::EditableList& CEditAbleListCtrl::Editing() {
  if (!editing_) {
    int columns = 0;
    // Counts the header columns by asking for each index until LVM_GETCOLUMNW fails; this happens
    // once, so columns inserted later are not counted.
    for (;; ++columns) {
      LVCOLUMNW col{LVCF_WIDTH, 0, 0, nullptr, 0, 0, 0, 0};
      if (!SendMessage(LVM_GETCOLUMNW, WPARAM(columns), LPARAM(&col))) break;
    }
    editing_.emplace(m_hWnd, columns);
  }
  return *editing_;
}

// With no editing state nothing is open, so nothing is written.
bool CEditAbleListCtrl::CommitEdit() { return editing_ && editing_->CommitEdit(); }

int CEditAbleListCtrl::ResetEditing() { return Editing().ResetEditing(); }

BOOL CEditAbleListCtrl::DestroyWindow() {
  editing_.reset();
  return CListCtrl::DestroyWindow();
}

HWND CEditAbleListCtrl::OpenEditor() const {
  // A handle is used only while it still names a window, and the edit box is checked first.
  if (HWND edit = EditBox(); edit && IsWindow(edit)) return edit;
  if (HWND combo = ComboBox(); combo && IsWindow(combo)) return combo;
  return nullptr;
}

void CEditAbleListCtrl::OnClick(int item, int subItem) {
  utility::EditableList& editing = Editing();
  const utility::CellClick click = editing.OnClick(item, subItem);
  const bool combo = click.action == utility::CellClick::kOpenComboBox;
  if (click.action != utility::CellClick::kOpenEditBox && !combo) return;
  const RECT& r = click.cell;
  // The editor is a child of the list, created with its kind's id and placed at the cell rectangle
  // in the list's client coordinates.
  HWND editor = CreateWindowExW(0, combo ? u"ComboBox" : u"Edit", u"",
                                combo ? utility::kComboBoxStyle : utility::kEditBoxStyle, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, m_hWnd,
                                combo ? utility::kComboBoxId : utility::kEditBoxId, nullptr, nullptr);
  if (!editor) return;
  editing.AttachEditor(editor, click);
  // The rectangle is kept for FollowVerticalScroll, which keeps its left edge, width and height
  // and moves only its top.
  editorCell_ = r;
  ::ShowWindow(editor, SW_SHOW);
  SetFocus(editor);
}

void CEditAbleListCtrl::FollowVerticalScroll() {
  HWND editor = OpenEditor();
  if (!editor) return;
  RECT row{LVIR_BOUNDS, 0, 0, 0};
  // When the list gives no rectangle for the current row, the editor hides.
  if (!SendMessage(LVM_GETITEMRECT, WPARAM(editing_->currentRow()), LPARAM(&row))) {
    ::ShowWindow(editor, SW_HIDE);
    return;
  }
  // The editor keeps its column and follows its row; under the header or
  // below the list it is out of view.
  const LONG height = editorCell_.bottom - editorCell_.top;
  editorCell_.top = row.top;
  editorCell_.bottom = row.top + height;
  ::MoveWindow(editor, editorCell_.left, editorCell_.top, editorCell_.right - editorCell_.left, height, TRUE);
  RECT client{};
  GetClientRect(&client);
  // The editor counts as in view when its row is not above the first visible item and its top is
  // above the client area's bottom; otherwise it hides but stays open.
  const bool inView = editing_->currentRow() >= int(SendMessage(LVM_GETTOPINDEX)) && row.top < client.bottom;
  ::ShowWindow(editor, inView ? SW_SHOW : SW_HIDE);
}

BOOL CEditAbleListCtrl::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message != WM_NOTIFY || !lParam) return FALSE;
  const auto* nm = reinterpret_cast<const NMHDR*>(lParam);
  switch (nm->code) {
    case NM_CLICK: {
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      OnClick(click->iItem, click->iSubItem);
      break;
    }
    case NM_SETFOCUS:
      // The list regaining focus, for example after a click elsewhere in it, writes back the open
      // editor.
      CommitEdit();
      break;
    case LVN_DELETEALLITEMS:
      // The edited cell goes with its row: an open editor closes unwritten.
      if (editing_) {
        editing_->OnDeleteAllItems();
        editing_->CloseEditors();
      }
      break;
    default:
      break;
  }
  // The owner sees the notification too (its LVN_ITEMCHANGED sets the editor).
  *result = 0;
  return FALSE;
}

bool CEditAbleListCtrl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message != WM_VSCROLL) return false;  // a horizontal scroll leaves an open editor where it is
  *result = DefWindowProcW(m_hWnd, message, wParam, lParam);
  FollowVerticalScroll();
  return true;
}
