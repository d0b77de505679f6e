#include "utility/editablelistctrl.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/tempfiles.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "testing/uitestkit.h"

namespace {

using namespace plat::ui;
using Texts = std::vector<std::u16string>;

constexpr int kList = 1002, kWrite = 1004, kRefill = 1005, kNote = 1003, kExport = 5;

// The rows: access 0 read-only, 1 edit box, 2 option list.
struct Row {
  const char16_t* item;
  const char16_t* value;
  int access;
};
const Row kRows[] = {
    {u"Speed", u"7", 1},          {u"Model", u"V350", 0},      {u"Side", u"back up", 2},
    {u"Heat", u"12", 1},          {u"Mode", u"Unknown", 2},    {u"Serial", u"A123", 0},
    {u"Offset", u"-3", 1},        {u"Lamination", u"Auto", 2}, {u"Contrast", u"50", 1},
};
const Texts kOptions = {u"Auto", u"Back Up", u"Front Up"};

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const ControlTemplate kControls[] = {
    {kList, u"SysListView32", nullptr, 4, 4, 200, 60, kChild | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER, 0},
    {kNote, u"Edit", nullptr, 4, 70, 200, 12, kChild, 0},
    {kWrite, u"Button", u"Write", 4, 86, 50, 14, kChild, 0},
    {kExport, u"Button", u"Export", 58, 86, 50, 14, kChild, 0},
    {kRefill, u"Button", u"Refill", 112, 86, 50, 14, kChild, 0},
};
const DialogTemplate kDialog = {1, u"Editable List", u"MS Shell Dlg", 8, 0, 0, 210, 106,
                                WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, kControls, std::size(kControls)};

// An owner as the main dialog is: it sets the editor of a selected row, it
// commits by giving the list the focus or by calling CommitEdit, it refills
// after ResetEditing, and it swallows Enter and Escape.
class ListOwner : public CDialog {
 public:
  ListOwner() : CDialog(&kDialog) {}
  CEditAbleListCtrl list;
  std::vector<UINT> notes;  // the list's notifications that reached the owner

  void Fill(const char16_t* suffix = u"") {
    list.DeleteAllItems();
    for (int r = 0; r < int(std::size(kRows)); ++r) {
      list.InsertItem(r, kRows[r].item);
      list.SetItemText(r, 1, kRows[r].value + std::u16string(suffix));
      list.SetItemText(r, 3, kRows[r].access ? u"R&W" : u"R");
    }
  }
  void Mark() {
    for (int r = 0; r < int(std::size(kRows)); ++r) list.SetCellEditable(1, r, kRows[r].access > 0);
  }

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kList, list); }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    const char16_t* heads[] = {u"Item", u"Status", u"Units", u"Attribute"};
    for (int c = 0; c < 4; ++c) list.InsertColumn(c, heads[c], LVCFMT_LEFT, c == 1 ? 110 : 70);
    Fill();
    Mark();
    return TRUE;
  }
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    const auto* nm = reinterpret_cast<const NMLISTVIEW*>(lParam);
    if (nm->hdr.idFrom != UINT_PTR(kList)) return FALSE;
    notes.push_back(nm->hdr.code);
    if (nm->hdr.code == LVN_ITEMCHANGED && (nm->uNewState & LVIS_SELECTED) && nm->iItem >= 0) {
      const int access = kRows[nm->iItem].access;
      if (access == 1) list.SetEditKind(0);
      if (access == 2) list.SetEditKind(1, kOptions);
    }
    *result = 0;
    return TRUE;
  }
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    switch (LOWORD(wParam)) {
      case kWrite: ::SetFocus(list.m_hWnd); return TRUE;
      case kExport: list.CommitEdit(); return TRUE;
      case kRefill:
        list.ResetEditing();
        Fill(u"'");
        Mark();
        return TRUE;
      default: return FALSE;
    }
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    return msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE);
  }
};

class EditableListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    owner_ = std::make_unique<ListOwner>();
    ASSERT_TRUE(owner_->Create());
    owner_->ShowWindow(SW_SHOW);
    list_ = owner_->list.m_hWnd;
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    if (owner_ && owner_->m_hWnd) owner_->CWnd::DestroyWindow();
    owner_.reset();
    PumpPendingMessages();
    unsetenv("V350_ROOT");
  }
  HWND Editor() const { return owner_->list.EditBox() ? owner_->list.EditBox() : owner_->list.ComboBox(); }
  std::u16string Cell(int row) const { return owner_->list.GetItemText(row, 1); }
  RECT CellRect(int row, int column) const {
    RECT r{LVIR_BOUNDS, column, 0, 0};
    SendMessageW(list_, LVM_GETSUBITEMRECT, WPARAM(row), LPARAM(&r));
    return r;
  }
  static RECT RectOf(HWND w) {
    ControlState s;
    EXPECT_TRUE(ReadControl(w, &s));
    return s.rect;
  }
  // Two clicks: the row becomes current, then its cell opens.
  HWND Open(int row) {
    EXPECT_TRUE(ClickListCell(list_, row, 1));
    EXPECT_TRUE(ClickListCell(list_, row, 1));
    return Editor();
  }

  plat::TempFolderGuard root_{"v350-editlistctrl-"};
  std::unique_ptr<ListOwner> owner_;
  HWND list_ = nullptr;
};

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST_F(EditableListCtrlTest, ClicksOpenWhatTheCellAsks) {
  enum Opens { kNothing, kEdit, kCombo };
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> clicks;  // (row, column)
    Opens opens;
    int row;                 // the editor's row
    std::u16string text;     // the edit box's text
    int selection;           // the combo's selected option
  } const cases[] = {
      {"first click on a row", {{0, 1}}, kNothing, 0, u"", -1},
      {"second click on an edit row", {{0, 1}, {0, 1}}, kEdit, 0, u"7", -1},
      {"second click on an option row", {{2, 1}, {2, 1}}, kCombo, 2, u"", 1},
      {"option row whose text is no option", {{4, 1}, {4, 1}}, kCombo, 4, u"", -1},
      {"the item column", {{0, 0}, {0, 0}}, kNothing, 0, u"", -1},
      {"the value column after the item column", {{0, 0}, {0, 1}}, kNothing, 0, u"", -1},
      {"the units column", {{0, 1}, {0, 2}}, kNothing, 0, u"", -1},
      {"a read-only row", {{1, 1}, {1, 1}}, kNothing, 0, u"", -1},
      {"below the last item", {{0, 1}, {-1, 1}}, kNothing, 0, u"", -1},
      {"another row after an open editor", {{0, 1}, {0, 1}, {3, 1}}, kNothing, 0, u"", -1},
      {"an option row after an edit row", {{0, 1}, {0, 1}, {2, 1}, {2, 1}}, kCombo, 2, u"", 1},
      {"an edit row after an option row", {{2, 1}, {2, 1}, {6, 1}, {6, 1}}, kEdit, 6, u"-3", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (const auto& [row, column] : c.clicks) ASSERT_TRUE(ClickListCell(list_, row, column));
    EXPECT_EQ(owner_->list.EditBox() != nullptr, c.opens == kEdit);
    EXPECT_EQ(owner_->list.ComboBox() != nullptr, c.opens == kCombo);
    // Only ever one editor, a child of the list.
    EXPECT_EQ(ChildWindows(list_).size(), c.opens == kNothing ? 0u : 1u);
    if (c.opens == kNothing) continue;
    HWND editor = Editor();
    ControlState s;
    ASSERT_TRUE(ReadControl(editor, &s));
    EXPECT_EQ(GetParent(editor), list_);
    EXPECT_EQ(GetDlgCtrlID(editor), c.opens == kEdit ? utility::kEditBoxId : utility::kComboBoxId);
    EXPECT_EQ(s.style, c.opens == kEdit ? 0x50800000u : 0x50800002u);
    EXPECT_TRUE(SameRect(s.rect, CellRect(c.row, 1)));
    EXPECT_EQ(GetFocus(), editor);
    if (c.opens == kEdit) {
      EXPECT_EQ(s.text, c.text);
    } else {
      EXPECT_EQ(SendMessageW(editor, CB_GETCOUNT, 0, 0), 3);
      EXPECT_EQ(s.selection, c.selection);
    }
  }
}

TEST_F(EditableListCtrlTest, BothEditorsCommitAndTypedComboTextIsNotTaken) {
  // Edit box: the list taking the focus back writes the whole text.
  HWND edit = Open(0);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(TypeText(edit, u"0x1F text"));
  ASSERT_TRUE(ClickListCell(list_, 3, 1));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(Cell(0), u"0x1F text");

  // Combo: typed text is not an option, the cell keeps its text.
  HWND combo = Open(2);
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(TypeText(combo, u"Front Up"));
  ASSERT_TRUE(Click(GetDlgItem(owner_->m_hWnd, kWrite)));  // the owner gives the list the focus
  EXPECT_FALSE(IsWindow(combo));
  EXPECT_EQ(Cell(2), u"Back Up");  // its option's own spelling

  // A text that is no option: leaving without a choice keeps it.
  combo = Open(4);
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(TypeText(combo, u"Auto"));
  ASSERT_TRUE(Click(GetDlgItem(owner_->m_hWnd, kExport)));  // the owner's CommitEdit
  EXPECT_FALSE(IsWindow(combo));
  EXPECT_EQ(Cell(4), u"Unknown");

  // A chosen option is taken.
  combo = Open(4);
  ASSERT_TRUE(SelectItem(combo, 2));
  EXPECT_TRUE(owner_->list.CommitEdit());
  EXPECT_EQ(Cell(4), u"Front Up");
  EXPECT_FALSE(owner_->list.CommitEdit());  // nothing open
}

TEST_F(EditableListCtrlTest, OnlyTheListTakingTheFocusCommits) {
  HWND edit = Open(3);
  ASSERT_TRUE(TypeText(edit, u"15"));
  // Another control takes the focus: the edit stays open with its text.
  ASSERT_TRUE(TypeText(GetDlgItem(owner_->m_hWnd, kNote), u"note"));
  ASSERT_TRUE(IsWindow(edit));
  EXPECT_EQ(Cell(3), u"12");
  // The list takes it back: committed and closed; the click on the same
  // cell then opens it again with the committed text.
  ASSERT_TRUE(ClickListCell(list_, 3, 1));
  EXPECT_EQ(Cell(3), u"15");
  EXPECT_FALSE(IsWindow(edit));
  ASSERT_NE(owner_->list.EditBox(), nullptr);
  ControlState s;
  ASSERT_TRUE(ReadControl(owner_->list.EditBox(), &s));
  EXPECT_EQ(s.text, u"15");
  // The owner saw the list's notifications, its NM_SETFOCUS and NM_CLICK
  // among them, after the list had acted.
  for (UINT code : {NM_SETFOCUS, LVN_ITEMCHANGED, NM_CLICK, NM_KILLFOCUS})
    EXPECT_NE(std::find(owner_->notes.begin(), owner_->notes.end(), code), owner_->notes.end()) << int(code);
}

TEST_F(EditableListCtrlTest, AVerticalScrollCarriesTheEditorAndAHorizontalOneDoesNot) {
  const int perPage = int(SendMessageW(list_, LVM_GETCOUNTPERPAGE, 0, 0));
  const int rowHeight = CellRect(0, 1).bottom - CellRect(0, 1).top;
  ASSERT_GE(perPage, 3);
  ASSERT_LT(perPage, int(std::size(kRows)) - 2);
  HWND edit = Open(3);
  ASSERT_TRUE(TypeText(edit, u"99"));
  const RECT opened = RectOf(edit);

  // Down one row: the editor follows its cell.
  SendMessageW(list_, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_TRUE(SameRect(RectOf(edit), CellRect(3, 1)));
  EXPECT_EQ(RectOf(edit).top, opened.top - rowHeight);
  EXPECT_TRUE(IsWindowVisible(edit));

  // Its row under the header: out of view, and back with it.
  SendMessageW(list_, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 4), 0);
  ASSERT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), 4);
  EXPECT_FALSE(IsWindowVisible(edit));
  SendMessageW(list_, WM_VSCROLL, SB_PAGEUP, 0);
  EXPECT_TRUE(IsWindowVisible(edit));
  EXPECT_TRUE(SameRect(RectOf(edit), CellRect(3, 1)));

  // Its row below the list: out of view.
  SendMessageW(list_, WM_VSCROLL, SB_BOTTOM, 0);
  ASSERT_EQ(SendMessageW(list_, LVM_GETTOPINDEX, 0, 0), int(std::size(kRows)) - perPage);
  ASSERT_TRUE(ClickListCell(list_, 8, 1));  // commits the 99
  ASSERT_EQ(Cell(3), u"99");
  ASSERT_TRUE(ClickListCell(list_, 8, 1));
  edit = owner_->list.EditBox();
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(TypeText(edit, u"60"));
  SendMessageW(list_, WM_VSCROLL, SB_TOP, 0);
  EXPECT_FALSE(IsWindowVisible(edit));
  // A hidden editor still commits.
  EXPECT_TRUE(owner_->list.CommitEdit());
  EXPECT_EQ(Cell(8), u"60");

  // Sideways: the list moves, the editor stays.
  edit = Open(0);
  const RECT before = RectOf(edit);
  SendMessageW(list_, WM_HSCROLL, SB_LINERIGHT, 0);
  ASSERT_LT(CellRect(0, 1).left, before.left);
  EXPECT_TRUE(SameRect(RectOf(edit), before));
  EXPECT_TRUE(IsWindowVisible(edit));
}

TEST_F(EditableListCtrlTest, RefillsAndResetDropWhatIsEditable) {
  // A refill closes an open editor unwritten: its cell went with the rows.
  HWND edit = Open(0);
  ASSERT_TRUE(TypeText(edit, u"typed"));
  ASSERT_TRUE(Click(GetDlgItem(owner_->m_hWnd, kRefill)));
  EXPECT_FALSE(IsWindow(edit));
  ASSERT_TRUE(ClickListCell(list_, 0, 1));
  EXPECT_EQ(Cell(0), u"7'");

  // All items deleted: nothing is editable until the owner marks again; the
  // kind and the option list stay.
  owner_->list.SetEditKind(1, kOptions);
  owner_->Fill();
  ASSERT_TRUE(ClickListCell(list_, 2, 1));
  ASSERT_TRUE(ClickListCell(list_, 2, 1));
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(owner_->list.Editing().editorKind(), 1);
  EXPECT_TRUE(owner_->list.Editing().options().has_value());
  owner_->Mark();
  EXPECT_NE(Open(2), nullptr);
  EXPECT_NE(owner_->list.ComboBox(), nullptr);

  // ResetEditing drops the flags and the options: once marked again, the
  // option-list kind without options opens nothing.
  owner_->list.CommitEdit();
  EXPECT_EQ(owner_->list.ResetEditing(), 1);
  EXPECT_FALSE(owner_->list.Editing().options().has_value());
  ASSERT_TRUE(ClickListCell(list_, 2, 1));
  EXPECT_EQ(Editor(), nullptr);
  owner_->Mark();
  ASSERT_TRUE(ClickListCell(list_, 2, 1));
  EXPECT_EQ(owner_->list.Editing().editorKind(), 1);
  EXPECT_EQ(Editor(), nullptr);
}

TEST_F(EditableListCtrlTest, DestroyWindowTakesTheEditorAlong) {
  HWND edit = Open(0);
  ASSERT_TRUE(owner_->list.DestroyWindow());
  EXPECT_FALSE(IsWindow(list_));
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_FALSE(owner_->list.CommitEdit());
}

// A control deleted before its window: the list's notifications no longer
// reach it.
TEST(EditableListCtrlLifetime, AControlDeletedBeforeItsWindowIsNotCalled) {
  plat::TempFolderGuard root("v350-editlistlife-");
  setenv("V350_ROOT", root.path().c_str(), 1);
  HWND dlg = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
  ASSERT_NE(dlg, nullptr);
  CWnd parent;
  parent.Attach(dlg);
  auto control = std::make_unique<CEditAbleListCtrl>();
  ASSERT_TRUE(control->SubclassDlgItem(kList, &parent));
  control->InsertColumn(0, u"Item", LVCFMT_LEFT, 60);
  control->InsertColumn(1, u"Status", LVCFMT_LEFT, 60);
  control->InsertItem(0, u"Speed");
  control->SetCellEditable(1, 0, true);
  control.reset();
  HWND list = GetDlgItem(dlg, kList);
  EXPECT_TRUE(ClickListCell(list, 0, 1));
  EXPECT_TRUE(ClickListCell(list, 0, 1));
  EXPECT_TRUE(ChildWindows(list).empty());
  parent.Detach();
  DestroyWindow(dlg);
  unsetenv("V350_ROOT");
}

// Enter and Escape in an open editor, under the owner's modal loop: the
// dialog stays, the editor keeps its text, the cell is unchanged.
TEST(EditableListCtrlModal, EnterAndEscapeNeitherCommitNorCancel) {
  plat::TempFolderGuard root("v350-editlistkeys-");
  setenv("V350_ROOT", root.path().c_str(), 1);
  ListOwner owner;
  HWND list = nullptr, edit = nullptr;
  vtest::UiScript script;
  script
      .Do([&](HWND d) {
        list = GetDlgItem(d, kList);
        ASSERT_TRUE(ClickListCell(list, 0, 1));
        ASSERT_TRUE(ClickListCell(list, 0, 1));
        edit = owner.list.EditBox();
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(TypeText(edit, u"8"));
        PressKey(edit, VK_RETURN);
        PressKey(edit, VK_ESCAPE);
      })
      .Do([&](HWND) {
        EXPECT_TRUE(IsWindow(edit));
        EXPECT_EQ(owner.list.GetItemText(0, 1), u"7");
        ControlState s;
        ASSERT_TRUE(ReadControl(edit, &s));
        EXPECT_EQ(s.text, u"8");
      })
      .Click(kWrite)
      .Do([&](HWND) { EXPECT_EQ(owner.list.GetItemText(0, 1), u"8"); })
      .Close();
  EXPECT_EQ(owner.DoModal(), IDCANCEL);
  unsetenv("V350_ROOT");
}

// The picture of the list with an open option list over its cell: the
// editor is drawn at its place, showing the option chosen; nothing else of
// the picture depends on it.
TEST_F(EditableListCtrlTest, SnapshotWithAnOpenComboEditor) {
  const std::string folder = std::string(V350_TEST_DIR) + "/snapshots/utility";
  std::filesystem::create_directories(folder);
  HWND combo = Open(2);
  ASSERT_NE(combo, nullptr);
  const auto picture = [&](int item, const std::string& name, int* w) {
    EXPECT_TRUE(SelectItem(combo, item));
    const std::string path = folder + "/" + name;
    std::filesystem::remove(path);
    EXPECT_TRUE(SnapshotWindow(owner_->m_hWnd, path));
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> rgb;
    HBITMAP decoded = DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    EXPECT_NE(decoded, nullptr);
    int h = 0;
    if (decoded) ReadBitmapRgb(decoded, w, &h, &rgb);
    DeleteRasterObject(decoded);
    return rgb;
  };
  int w = 0;
  const std::vector<uint8_t> front = picture(2, "editable-list-combo.png", &w);
  const std::vector<uint8_t> automatic = picture(0, "editable-list-combo-auto.png", &w);
  ASSERT_EQ(front.size(), automatic.size());
  ASSERT_GT(w, 0);
  RECT window{}, editor{};
  GetWindowRect(owner_->m_hWnd, &window);
  GetWindowRect(combo, &editor);
  editor = {editor.left - window.left, editor.top - window.top, editor.right - window.left, editor.bottom - window.top};
  size_t inside = 0, outside = 0;
  for (size_t at = 0; at < front.size(); at += 3) {
    const int x = int(at / 3 % size_t(w)), y = int(at / 3 / size_t(w));
    if (std::equal(front.begin() + ptrdiff_t(at), front.begin() + ptrdiff_t(at + 3), automatic.begin() + ptrdiff_t(at)))
      continue;
    const bool in = x >= editor.left && x < editor.right && y >= editor.top && y < editor.bottom;
    ++(in ? inside : outside);
  }
  EXPECT_GT(inside, 20u);  // the two option texts
  EXPECT_EQ(outside, 0u);
}

}  // namespace
