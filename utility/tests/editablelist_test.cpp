/*
 * Tests EditableList, which decides what a click on a list-view cell should do and writes an
 * editor's result back into the cell, with the host window's part done by the test itself. The
 * fixture builds a dialog holding a four-column report list of three rows, and each test marks
 * cells editable, sets an edit kind and its options, then drives OnClick. Open plays the owner: it
 * creates the Edit or ComboBox at the returned rectangle and hands it over with AttachEditor,
 * after which CommitEdit writes the cell back or declines. Other tests check that deleting all
 * items or calling ResetEditing clears the editable flags, and that only ResetEditing drops the
 * option list.
 */
#include "utility/editablelist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"

namespace utility {
namespace {

using namespace plat::ui;
using Texts = std::vector<std::u16string>;

// Handles no message, so the dialog's default processing does all the work.
INT_PTR CALLBACK_Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

const ControlTemplate kControls[] = {
    {1002, u"SysListView32", nullptr, 2, 2, 200, 120, WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, 0}};
const DialogTemplate kDialog = {1, u"List", u"MS Shell Dlg", 8, 0, 0, 210, 130, WS_POPUP | WS_CAPTION, 0, kControls,
                                std::size(kControls)};

// A four-column list of three rows; the owner marks column 1 of rows 0 and 2.
class EditableListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh temporary folder in V350_ROOT, and TearDown unsets it again.
    setenv("V350_ROOT", root_.path().c_str(), 1);
    // The template has no WS_VISIBLE style, so the dialog is created but never shown.
    dlg_ = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, CALLBACK_Quiet, 0);
    ASSERT_NE(dlg_, nullptr);
    list_ = GetDlgItem(dlg_, 1002);
    // The expected cell rectangle follows from these widths: column 1 starts after column 0's 120
    // pixels and spans 110, so it runs from 121 to 231 inside the list's border.
    const int widths[] = {120, 110, 60, 60};
    for (int c = 0; c < 4; ++c) {
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, widths[c], const_cast<WCHAR*>(u"c"), 0, 0, 0, 0};
      SendMessageW(list_, LVM_INSERTCOLUMNW, WPARAM(c), LPARAM(&col));
    }
    for (int r = 0; r < 3; ++r) {
      LVITEMW item{LVIF_TEXT, r, 0, 0, 0, const_cast<WCHAR*>(u"item"), 0, 0, 0};
      SendMessageW(list_, LVM_INSERTITEMW, 0, LPARAM(&item));
      // Row 2 holds "back up" in lower case, so the combo tests can check that its option is found
      // regardless of case.
      SetListCell(list_, r, 1, r == 2 ? u"back up" : u"7");
    }
    // The EditableList is built only after the columns and rows exist; the optional lets each
    // table case build a fresh one over the same list.
    edit_.emplace(list_, 4);
  }
  void TearDown() override {
    // Resetting first destroys the EditableList while its list window still exists.
    edit_.reset();
    DestroyWindow(dlg_);
    unsetenv("V350_ROOT");
  }
  void Mark() {
    // Arguments are column, then row: column 1 of rows 0 and 2 becomes editable, and row 1 stays
    // read-only, which the read-only case relies on.
    edit_->SetCellEditable(1, 0, true);
    edit_->SetCellEditable(1, 1, false);
    edit_->SetCellEditable(1, 2, true);
  }
  // Two clicks on a cell: current, then the editor, created as the owner does.
  HWND Open(int row, int column) {
    // The first click makes the row current and the second returns the real action; if no editor
    // is asked for, Open returns nullptr.
    edit_->OnClick(row, column);
    const CellClick click = edit_->OnClick(row, column);
    if (click.action != CellClick::kOpenEditBox && click.action != CellClick::kOpenComboBox) return nullptr;
    const bool combo = click.action == CellClick::kOpenComboBox;
    const RECT& r = click.cell;
    // The editor is a child of the list, placed over the cell's rectangle and given the control id
    // the list expects for its kind.
    HWND w = CreateWindowExW(0, combo ? u"ComboBox" : u"Edit", u"", combo ? kComboBoxStyle : kEditBoxStyle, r.left,
                             r.top, r.right - r.left, r.bottom - r.top, list_, combo ? kComboBoxId : kEditBoxId,
                             nullptr, nullptr);
    // After this the editor shows the cell's text, or, for a combo, the options with the matching
    // one selected, as the later tests check.
    edit_->AttachEditor(w, click);
    return w;
  }

  plat::TempFolderGuard root_{"v350-editlist-"};
  HWND dlg_ = nullptr, list_ = nullptr;
  std::optional<EditableList> edit_;
};

TEST_F(EditableListTest, ClicksOpenWhatTheCellAndTheKindAsk) {
  const Texts options = {u"Auto", u"Back Up", u"Front Up"};
  // kNone sets no option list, kSome sets the three options, and kEmpty sets an empty list.
  enum Options { kNone, kSome, kEmpty };
  struct Case {
    const char* what;
    bool marked;
    int current;  // row made current by an earlier click, or -1
    int kind;
    Options opts;
    int row, column;
    CellClick::Action action;
    int currentAfter;
  } const cases[] = {
      {"nothing marked yet", false, -1, 0, kNone, 0, 1, CellClick::kNothing, -1},
      {"first click on a row", true, -1, 0, kNone, 2, 1, CellClick::kMakeCurrent, 2},
      {"another row than the current", true, 0, 0, kNone, 2, 1, CellClick::kMakeCurrent, 2},
      {"current row, edit box", true, 2, 0, kNone, 2, 1, CellClick::kOpenEditBox, 2},
      {"current row, combo", true, 2, 1, kSome, 2, 1, CellClick::kOpenComboBox, 2},
      {"combo with an empty list", true, 2, 1, kEmpty, 2, 1, CellClick::kOpenComboBox, 2},
      {"combo kind without a list", true, 2, 1, kNone, 2, 1, CellClick::kNothing, 2},
      {"unknown kind", true, 2, 2, kSome, 2, 1, CellClick::kNothing, 2},
      {"item column", true, 2, 0, kNone, 2, 0, CellClick::kNothing, 2},
      {"units column", true, 2, 0, kNone, 2, 2, CellClick::kNothing, 2},
      {"read-only row", true, 2, 0, kNone, 1, 1, CellClick::kNothing, 2},
      {"below the last item", true, 2, 0, kNone, -1, 1, CellClick::kNothing, 2},
      {"row past the flags", true, 2, 0, kNone, 3, 1, CellClick::kNothing, 2},
      {"column past the flags", true, 2, 0, kNone, 2, 4, CellClick::kNothing, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh EditableList per case means no flags, kind or current row carry over from the
    // previous case.
    edit_.emplace(list_, 4);
    if (c.opts != kNone) {
      edit_->SetEditKind(1, c.opts == kSome ? options : Texts{});
    } else if (c.kind == 1) {
      edit_->SetEditKind(1, {});
      edit_->ResetEditing();  // the kind stays, the list goes
    }
    // Kind 0 opens an edit box, and kind 2, like kind 1 without a list, opens nothing.
    if (c.kind != 1) edit_->SetEditKind(c.kind, {});
    if (c.marked) Mark();
    if (c.current >= 0) {
      ASSERT_EQ(edit_->OnClick(c.current, 1).action, CellClick::kMakeCurrent);
    }
    const CellClick click = edit_->OnClick(c.row, c.column);
    EXPECT_EQ(click.action, c.action);
    // A click that opens nothing leaves the current row as it was, while a click on another marked
    // row moves it there.
    EXPECT_EQ(edit_->currentRow(), c.currentAfter);
    if (click.action == CellClick::kOpenEditBox || click.action == CellClick::kOpenComboBox) {
      EXPECT_EQ(click.text, u"back up");
      // Row 2, column 1: below the header and two rows (an 8-point line and
      // 2 pixels), beside the item column inside the list's border.
      const RECT r = click.cell;
      EXPECT_EQ(r.left, 121);
      EXPECT_EQ(r.right, 231);
      EXPECT_EQ(r.bottom - r.top, 16);
      RECT first{LVIR_BOUNDS, 0, 0, 0};
      SendMessageW(list_, LVM_GETITEMRECT, 0, LPARAM(&first));
      // Row 0's bounds supply the top of the first row, so the check does not depend on the
      // header's height; row 2 starts 2 × 16 = 32 pixels lower.
      EXPECT_EQ(r.top, first.top + 2 * 16);
    }
  }
}

TEST_F(EditableListTest, EditBoxCommitsItsWholeText) {
  Mark();
  HWND edit = Open(0, 1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetDlgCtrlID(edit), kEditBoxId);
  ControlState s;
  ASSERT_TRUE(ReadControl(edit, &s));
  EXPECT_EQ(s.text, u"7");
  DWORD a = 0, b = 0;
  SendMessageW(edit, EM_GETSEL, WPARAM(&a), LPARAM(&b));
  // The selection ends after the single character of "7", so typing replaces the whole text.
  EXPECT_EQ(b, 1u);
  ASSERT_TRUE(TypeText(edit, u"0x1F trailing"));
  EXPECT_TRUE(edit_->CommitEdit());
  // The text is written as typed, not parsed as a number.
  EXPECT_EQ(GetListCell(list_, 0, 1), u"0x1F trailing");
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(edit_->editBox(), nullptr);
  EXPECT_FALSE(edit_->CommitEdit());  // nothing open
}

TEST_F(EditableListTest, ComboCommitsOnlyASelectedOption) {
  Mark();
  edit_->SetEditKind(1, {u"Auto", u"Back Up", u"Front Up"});
  // The cell's text finds its option whatever its case.
  HWND combo = Open(2, 1);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(GetDlgCtrlID(combo), kComboBoxId);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
  // Index 1 is "Back Up", matched from the cell's "back up".
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  ASSERT_TRUE(TypeText(combo, u"Front Up"));  // typed, not chosen
  EXPECT_TRUE(edit_->CommitEdit());
  // The selected option is written in its own spelling, and the typed text is ignored.
  EXPECT_EQ(GetListCell(list_, 2, 1), u"Back Up");
  EXPECT_FALSE(IsWindow(combo));

  // A text matching no option opens with none selected; leaving it keeps the cell.
  SetListCell(list_, 2, 1, u"Unknow");
  combo = Open(2, 1);
  ASSERT_NE(combo, nullptr);
  // The text matches no option, so nothing is selected.
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  ASSERT_TRUE(TypeText(combo, u"Auto"));
  // Without a selection the commit writes nothing and returns false, yet the editor is still
  // closed.
  EXPECT_FALSE(edit_->CommitEdit());
  EXPECT_EQ(GetListCell(list_, 2, 1), u"Unknow");
  EXPECT_FALSE(IsWindow(combo));

  combo = Open(2, 1);
  ASSERT_TRUE(SelectItem(combo, 2));
  EXPECT_TRUE(edit_->CommitEdit());
  EXPECT_EQ(GetListCell(list_, 2, 1), u"Front Up");
}

TEST_F(EditableListTest, ANewEditorClosesTheOpenOneUnwritten) {
  Mark();
  HWND first = Open(0, 1);
  ASSERT_TRUE(TypeText(first, u"99"));
  edit_->SetEditKind(1, {u"Auto"});
  // The row is already current, so this single click asks for a combo; opening it destroys the
  // edit box without writing its "99".
  ASSERT_EQ(edit_->OnClick(0, 1).action, CellClick::kOpenComboBox);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(GetListCell(list_, 0, 1), u"7");
}

TEST_F(EditableListTest, RefillAndResetDropTheFlags) {
  Mark();
  edit_->SetEditKind(1, {u"Auto"});
  ASSERT_EQ(edit_->OnClick(0, 1).action, CellClick::kMakeCurrent);
  SendMessageW(list_, LVM_DELETEALLITEMS, 0, 0);
  // The control's items are gone, so the EditableList must be told in order to clear its flags;
  // the kind and options survive.
  edit_->OnDeleteAllItems();
  EXPECT_EQ(edit_->OnClick(0, 1).action, CellClick::kNothing);
  EXPECT_EQ(edit_->editorKind(), 1);
  EXPECT_TRUE(edit_->options().has_value());

  // Marked again after a refill: the current row is still row 0.
  LVITEMW item{LVIF_TEXT, 0, 0, 0, 0, const_cast<WCHAR*>(u"item"), 0, 0, 0};
  SendMessageW(list_, LVM_INSERTITEMW, 0, LPARAM(&item));
  edit_->SetCellEditable(1, 0, true);
  // Row 0 is still current after the refill, so a single click on the re-marked cell opens the
  // combo.
  EXPECT_EQ(edit_->OnClick(0, 1).action, CellClick::kOpenComboBox);

  EXPECT_EQ(edit_->ResetEditing(), 1);
  EXPECT_FALSE(edit_->options().has_value());
  EXPECT_EQ(edit_->OnClick(0, 1).action, CellClick::kNothing);
  edit_->SetCellEditable(1, 0, true);
  EXPECT_EQ(edit_->OnClick(0, 1).action, CellClick::kNothing);  // combo kind without a list
}

}  // namespace
}  // namespace utility
