/*
 * Drives ParamList against a real report-style list view inside a dialog. The fixture creates the
 * dialog with the Item, Status, Units and Attribute columns, builds the text catalog and the
 * user-mode parameter catalog, and fills the store with known values that count as read and valid.
 * FillParamList fills the rows of one group and marks the Status cells that may be edited;
 * CollectParamList writes edited cells back into the store, stopping at the first refusal. One
 * EditableList outlives each ParamList, so its editing state carries across List() calls.
 */
#include "utility/paramlist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"

namespace utility {
namespace {

using namespace plat::ui;

// Dialog procedure that handles no message.
INT_PTR CALLBACK_Quiet(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
// One single-selection report list, id 1002, which every test reads and writes through messages.
const ControlTemplate kControls[] = {
    {1002, u"SysListView32", nullptr, 2, 2, 200, 120, kChild | LVS_REPORT | LVS_SINGLESEL, 0}};
const DialogTemplate kDialog = {1, u"List", u"MS Shell Dlg", 8, 0, 0, 210, 130, WS_POPUP | WS_CAPTION, 0, kControls,
                                std::size(kControls)};

// User groups by index: 3 Printer Setup, 5 Card Type Config, 6 Ribbon / Film Setup, 8 Interface Setup.
// Service groups: 8 Clean Record, 9 Clean Period.
class ParamListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root variable points at a temporary folder for the test and is removed in TearDown.
    setenv("V350_ROOT", root_.path().c_str(), 1);
    dlg_ = CreateDialogIndirectParamW(nullptr, &kDialog, nullptr, CALLBACK_Quiet, 0);
    ASSERT_NE(dlg_, nullptr);
    hwnd_ = GetDlgItem(dlg_, 1002);
    // Each column is inserted at index 4, past the current end, so the four are appended in this
    // order, each 60 wide.
    for (const char16_t* name : {u"Item", u"Status", u"Units", u"Attribute"}) {
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 60, const_cast<WCHAR*>(name), 0, 0, 0, 0};
      SendMessageW(hwnd_, LVM_INSERTCOLUMNW, 4, LPARAM(&col));
    }
    BuildTextCatalog(texts_);
    Build(false);
    FillStore();
  }
  void TearDown() override {
    DestroyWindow(dlg_);
    unsetenv("V350_ROOT");
  }
  void Build(bool service) {
    catalog_.BuildParamTables(service, 0, 0);
    catalog_.BuildGroupMaps();
  }
  void FillStore() {
    uint8_t* b5000 = store_.Block(0x5000);
    b5000[1] = 1, b5000[3] = 30, b5000[6] = 15;
    // Value 2 is shown as English in the Language row.
    store_.Block(0x5002)[2] = 2;
    store_.Block(0x5200)[2] = 17;  // "Unknow"
    store_.Block(0x5200)[10] = 20;
    // Six card types take four bytes each; bytes 1 to 3 of type t feed rows 3t to 3t+2. The shown
    // offset is 202 plus the signed byte: -20 shows 182, -17 shows 185, and typing 212 stores 10.
    for (int t = 0; t < 6; ++t) {
      store_.Block(0x4800)[4 * t + 1] = uint8_t(t);
      store_.Block(0x4800)[4 * t + 2] = uint8_t(30 + t);
      store_.Block(0x4800)[4 * t + 3] = uint8_t(-20 + t);
    }
    // Marked as read and all valid, so rows show values and their Status cells are editable.
    store_.firstReadDone = true;
    store_.MarkValid(~uint64_t(0));
  }
  // Reads at most 255 characters of one cell.
  std::u16string Cell(int row, int col) {
    WCHAR b[256] = {};
    LVITEMW item{LVIF_TEXT, row, col, 0, 0, b, 256, 0, 0};
    SendMessageW(hwnd_, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return b;
  }
  void SetCell(int row, int col, const std::u16string& text) {
    LVITEMW item{LVIF_TEXT, row, col, 0, 0, const_cast<WCHAR*>(text.c_str()), 0, 0, 0};
    SendMessageW(hwnd_, LVM_SETITEMTEXTW, WPARAM(row), LPARAM(&item));
  }
  int Rows() { return int(SendMessageW(hwnd_, LVM_GETITEMCOUNT, 0, 0)); }
  std::vector<std::u16string> Row(int row) { return {Cell(row, 0), Cell(row, 1), Cell(row, 2), Cell(row, 3)}; }

  plat::TempFolderGuard root_{"v350-paramlist-"};
  HWND dlg_ = nullptr, hwnd_ = nullptr;
  TextCatalog texts_;
  ParamCatalog catalog_;
  ParamStore store_;
  std::unique_ptr<EditableList> edit_;
  // Created on first use and kept for the whole test, so state set through one ParamList is seen
  // by the next.
  EditableList& Edit() {
    if (!edit_) edit_ = std::make_unique<EditableList>(hwnd_, 4);
    return *edit_;
  }
  // Every call builds a fresh ParamList over the same catalog, texts, store and editor.
  ParamList List() { return ParamList(catalog_, texts_, store_, Edit()); }
};

using Texts = std::vector<std::u16string>;

TEST_F(ParamListTest, FillShowsEveryRowWithItsAttributeAndMarksValueCells) {
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(3));
  ASSERT_EQ(Rows(), 8);
  EXPECT_EQ(Row(0), (Texts{u"Buzzer", u"ON", u"", u"R&W"}));
  EXPECT_EQ(Row(1), (Texts{u"Delay Power Down", u"30", u"min", u"R&W"}));
  EXPECT_EQ(Row(3), (Texts{u"Language", u"English", u"", u"R&W"}));
  for (int r = 0; r < 8; ++r) {
    // Only the Status column of each row is editable.
    EXPECT_TRUE(Edit().CellEditable(1, r)) << r;
    for (int c : {0, 2, 3}) EXPECT_FALSE(Edit().CellEditable(c, r));
  }
  // Set to 100, 100, 60 and 60, then widened to the texts: "Delay Power Down" needs more.
  const auto width = [&](int c) { return SendMessageW(hwnd_, LVM_GETCOLUMNWIDTH, WPARAM(c), 0); };
  EXPECT_GT(width(0), 100);
  EXPECT_EQ(width(1), 100);
  EXPECT_EQ(width(2), 60);
  EXPECT_EQ(width(3), 60);
  ASSERT_TRUE(list.FillParamList(6));  // the read-only Ribbon Type row
  EXPECT_EQ(Row(0), (Texts{u"Ribbon Type", u"Unknow", u"", u"R"}));
  EXPECT_FALSE(Edit().CellEditable(1, 0));
  EXPECT_TRUE(Edit().CellEditable(1, 1));
  // An unknown group returns false and leaves the list empty.
  EXPECT_FALSE(list.FillParamList(12));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(ParamListTest, RowsWithoutReadDataShowNoStatusAndCannotBeEdited) {
  const struct {
    const char* what;
    bool firstRead;
    uint64_t valid;
  } cases[] = {{"before the first read", false, ~uint64_t(0)}, {"0x5002 not read", true, ~kBit5002}};
  for (const auto& c : cases) {
    store_.firstReadDone = c.firstRead;
    store_.validMask = c.valid;
    ParamList list = List();
    ASSERT_TRUE(list.FillParamList(3)) << c.what;
    ASSERT_EQ(Rows(), 8);
    // Before the first read no value is shown, and Delay Power Down cannot be edited; once read,
    // it can be edited even though only 0x5002 is invalid.
    EXPECT_EQ(Row(1), (Texts{u"Delay Power Down", c.firstRead ? u"30" : u"", u"min", u"R&W"})) << c.what;
    // Language has no status in either case, because its block was never read or is invalid.
    EXPECT_EQ(Row(3), (Texts{u"Language", u"", u"", u"R&W"})) << c.what;
    EXPECT_EQ(Edit().CellEditable(1, 1), c.firstRead) << c.what;
    EXPECT_FALSE(Edit().CellEditable(1, 3)) << c.what;
  }
}

TEST_F(ParamListTest, FailedBlocksHideTheirRows) {
  store_.failedBlockMask = kBit5002;
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(3));
  // The four rows from 0x5002 disappear, so Sleep Mode and First Transfer Wait move up to rows 2
  // and 3.
  ASSERT_EQ(Rows(), 4);
  EXPECT_EQ(Cell(2, 0), u"Sleep Mode");
  EXPECT_EQ(Cell(3, 0), u"First Transfer Wait");
  store_.failedBlockMask = 0;
  ASSERT_TRUE(list.FillParamList(3));
  EXPECT_EQ(Rows(), 8);
}

TEST_F(ParamListTest, CardTypesShowSixTypesAndOnlyTheUserTypesCanBeEdited) {
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(5));
  ASSERT_EQ(Rows(), 18);
  EXPECT_EQ(Row(0), (Texts{u"Card Type", u"PVC", u"", u"R"}));
  EXPECT_EQ(Row(2), (Texts{u"Heater Temperature Offset", u"182", u"\u2103", u"R"}));
  EXPECT_EQ(Row(10), (Texts{u"Heater Speed", u"33", u"mm/sec", u"R&W"}));
  EXPECT_EQ(Row(9)[1], u"Card 1");
  EXPECT_EQ(Row(11), (Texts{u"Heater Temperature Offset", u"185", u"\u2103", u"R&W"}));
  // Types 3 to 5 are the user types; of their three rows the type row stays read-only, so rows 10,
  // 11, 13, 14, 16 and 17 are editable.
  for (int r = 0; r < 18; ++r) EXPECT_EQ(Edit().CellEditable(1, r), r >= 9 && r % 3 != 0) << r;

  store_.firstReadDone = false;
  ASSERT_TRUE(list.FillParamList(5));
  EXPECT_EQ(Row(11), (Texts{u"Heater Temperature Offset", u"", u"\u2103", u"R&W"}));
  EXPECT_FALSE(Edit().CellEditable(1, 11));

  // A failed 0x4800 hides every card row while the fill still succeeds.
  store_.failedBlockMask = kBit4800;
  ASSERT_TRUE(list.FillParamList(5));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(ParamListTest, CleanRecordsShowUpToTenAndMarkTheCurrentOne) {
  Build(true);
  // Record r's count is the byte at 32 + 4r, so row r shows 100 + r.
  for (uint32_t r = 0; r < 10; ++r) store_.cleanRecords[32 + 4 * r] = uint8_t(100 + r);
  const struct {
    uint8_t count;
    int rows;
    int current;  // -1: none
  } cases[] = {{13, 10, 2}, {5, 5, 4}, {20, 10, -1}, {0, 0, -1}};
  for (const auto& c : cases) {
    store_.cleanRecords[16] = c.count;
    ParamList list = List();
    ASSERT_TRUE(list.FillParamList(8));
    ASSERT_EQ(Rows(), c.rows) << int(c.count);
    for (int r = 0; r < c.rows; ++r) {
      const std::u16string name = u"No." + Dec(r) + u"'s Print Counts";
      EXPECT_EQ(Row(r), (Texts{r == c.current ? u"(current)" + name : name, Dec(100 + r), u"", u"R"}));
    }
  }
  // Before the first read the records group shows no row at all.
  store_.firstReadDone = false;
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(8));
  EXPECT_EQ(Rows(), 0);
}

TEST_F(ParamListTest, CleanPeriodShowsTheCounts) {
  Build(true);
  store_.cleanRecords[16] = 7;
  // The two bytes form the little-endian value 0x03E8, shown as 1000.
  store_.cleanRecords[20] = 0xE8, store_.cleanRecords[21] = 0x03;
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(9));
  ASSERT_EQ(Rows(), 2);
  EXPECT_EQ(Row(0), (Texts{u"Clean Counts", u"7", u"", u"R"}));
  EXPECT_EQ(Row(1), (Texts{u"Maximum Print Counts", u"1000", u"", u"R"}));
  store_.firstReadDone = false;
  ASSERT_TRUE(list.FillParamList(9));
  EXPECT_EQ(Row(1), (Texts{u"Maximum Print Counts", u"", u"", u"R"}));
}

TEST_F(ParamListTest, CollectTakesEditedCellsAndStopsAtTheFirstRefusal) {
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(3));
  SetCell(0, 1, u"OFF");
  SetCell(1, 1, u"60");
  Refusal refusal;
  // A collect that takes every edit returns 1; OFF is stored as 0.
  ASSERT_EQ(list.CollectParamList(3, &refusal), 1);
  EXPECT_EQ(store_.Block(0x5000)[1], 0);
  EXPECT_EQ(store_.Block(0x5000)[3], 60);

  SetCell(1, 1, u"45");
  SetCell(2, 1, u"121");  // Sleep Mode: refused
  SetCell(4, 1, u"7");    // LCD Contrast, after the refusal
  const std::vector<uint8_t> before(store_.Block(0x5000), store_.Block(0x5000) + 32);
  // A refusal returns 0 and fills the refusal text and caption.
  ASSERT_EQ(list.CollectParamList(3, &refusal), 0);
  EXPECT_EQ(refusal.text, u"Param \"Sleep Mode\" out of the range. Input again please!");
  EXPECT_EQ(refusal.caption, u"Error");
  EXPECT_EQ(store_.Block(0x5000)[3], 45);  // the row before it was taken
  // The refused Sleep Mode byte keeps its old value.
  EXPECT_EQ(store_.Block(0x5000)[6], before[6]);
  // The LCD Contrast edit after the refusal is not stored.
  EXPECT_EQ(store_.Block(0x5002)[5], 0);
}

TEST_F(ParamListTest, CollectLeavesReadOnlyAndUnreadRowsAlone) {
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(6));
  Refusal refusal;
  // The read-only Ribbon Type row is not written back.
  ASSERT_EQ(list.CollectParamList(6, &refusal), 1);
  EXPECT_EQ(store_.Block(0x5200)[2], 17);  // "Unknow" is not stored back as 23

  // With 0x5200 invalid, the refilled row cannot be taken, so the edit to 55 leaves byte 10 at 20.
  store_.validMask &= ~kBit5200;
  ASSERT_TRUE(list.FillParamList(6));
  SetCell(2, 1, u"55");
  ASSERT_EQ(list.CollectParamList(6, &refusal), 1);
  EXPECT_EQ(store_.Block(0x5200)[10], 20);
}

TEST_F(ParamListTest, CollectOfCardTypesTakesTheUserTypesOnly) {
  ParamList list = List();
  ASSERT_TRUE(list.FillParamList(5));
  SetCell(2, 1, u"160");   // PVC: read-only
  SetCell(10, 1, u"44");   // Card 1 speed
  SetCell(11, 1, u"212");  // Card 1 offset
  Refusal refusal;
  ASSERT_EQ(list.CollectParamList(5, &refusal), 1);
  // The PVC row was read-only, so its offset keeps -20.
  EXPECT_EQ(store_.Block(0x4800)[3], uint8_t(-20));
  EXPECT_EQ(store_.Block(0x4800)[14], 44);
  EXPECT_EQ(store_.Block(0x4800)[15], 10);

  SetCell(17, 1, u"223");
  ASSERT_EQ(list.CollectParamList(5, &refusal), 0);
  EXPECT_EQ(refusal.text, u"Param \"Heater Temperature Offset\" out of the range. Input again please!");

  // With fewer than 18 rows the collect returns 0 without any refusal text; refusal is reset first
  // so its emptiness can be seen.
  SendMessageW(hwnd_, LVM_DELETEITEM, 17, 0);  // not all 18 rows
  refusal = {};
  EXPECT_EQ(list.CollectParamList(5, &refusal), 0);
  EXPECT_TRUE(refusal.text.empty());
}

TEST_F(ParamListTest, ChoiceListsAndEditingStateFollowTheOwner) {
  ParamList list = List();
  // Choice list 244 switches the editor to kind 1 with three options.
  list.SetChoiceList(244);
  EXPECT_EQ(Edit().editorKind(), 1);
  EXPECT_EQ(*Edit().options(), (Texts{u"Auto", u"Back Up", u"Front Up"}));
  list.SetChoiceList(187);  // no list: nothing changes
  EXPECT_EQ(Edit().editorKind(), 1);
  EXPECT_EQ(Edit().options()->size(), 3u);
  // Setting kind 0 keeps the options.
  Edit().SetEditKind(0, {});
  EXPECT_EQ(Edit().options()->size(), 3u);

  ASSERT_TRUE(list.FillParamList(3));
  EXPECT_TRUE(Edit().CellEditable(1, 0));
  SendMessageW(hwnd_, LVM_DELETEALLITEMS, 0, 0);
  // Clearing the rows leaves no cell editable but keeps the options; ResetEditing returns 1 and
  // drops them.
  Edit().OnDeleteAllItems();
  EXPECT_FALSE(Edit().CellEditable(1, 0));
  EXPECT_TRUE(Edit().options().has_value());
  EXPECT_EQ(Edit().ResetEditing(), 1);
  EXPECT_FALSE(Edit().options().has_value());
}

}  // namespace
}  // namespace utility
