// The list level of the parameter view: the texts of each group's rows, the
// fill of the report list, the collect of its edited Status column, and the
// cells that can be edited in place.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ui.h"
#include "utility/ParamCatalog.h"
#include "utility/ParamCodec.h"
#include "utility/ParamStore.h"
#include "utility/TextCatalog.h"

namespace utility {

// Which cells of the list can be edited and with which editor.
class EditableList {
 public:
  // columns: the number of header columns the owner inserted.
  EditableList(HWND list, int columns) : list_(list), columns_(columns) {}
  HWND hwnd() const { return list_; }

  // Creates the flags from the list's columns and items when absent, then
  // marks the column editable and the row as given. Out-of-range: ignored.
  void SetCellEditable(int column, int row, bool editable);
  // Kind 0: edit box; 1: combo box with a copy of the options.
  void SetEditKind(int kind, const std::vector<std::u16string>& options);
  int ResetEditing();
  // All items deleted: the flags go, the kind and options stay.
  void OnDeleteAllItems();

  bool CellEditable(int column, int row) const;
  int editorKind() const { return editorKind_; }
  const std::optional<std::vector<std::u16string>>& options() const { return options_; }

 private:
  HWND list_;
  int columns_;
  int editorKind_ = 0;
  std::optional<std::vector<uint32_t>> columnFlags_, rowFlags_;
  std::optional<std::vector<std::u16string>> options_;
};

struct ListEntry {
  std::u16string item, status, units, attribute;
};
constexpr int kMaxGroups = 15;

class ParamList {
 public:
  ParamList(const ParamCatalog& catalog, const TextCatalog& texts, ParamStore& store, EditableList& list)
      : catalog_(catalog), texts_(texts), store_(store), list_(list) {}

  // Fills the list with group n; false when the group is missing or an
  // insertion failed. Holds the store's lock.
  bool FillParamList(int group);
  // Takes the edited Status texts of group n back into the store, stopping
  // at the first refusal (1 taken, 0 refused or not collectable).
  int CollectParamList(int group, Refusal* refusal);
  void MarkEditableRows(int group);
  // Hands the row's option list to the list; an id without one: nothing.
  void SetChoiceList(uint32_t nameId);

  const std::vector<ListEntry>* Table(int group) const;

 private:
  bool Hidden(const ParamRow& row) const { return (row.blockMask & store_.failedBlockMask) != 0; }
  bool Shows(const ParamRow& row) const { return store_.firstReadDone && store_.HoldsData(row.blockMask); }
  std::u16string Text(uint32_t id) const;
  ListEntry Entry(const ParamRow& row, bool writable) const;
  int FillGroupRows();
  int FillCardTypeRows(const ParamGroup& g);
  int FillCleanRecordRows(const ParamGroup& g);
  int FillCleanPeriodRows(const ParamGroup& g);
  std::vector<ListEntry>& Alloc(size_t count);

  const ParamCatalog& catalog_;
  const TextCatalog& texts_;
  ParamStore& store_;
  EditableList& list_;
  std::array<std::optional<std::vector<ListEntry>>, kMaxGroups> tables_;
  std::vector<ParamRow> currentRows_;
  int currentGroup_ = 0;
};

}  // namespace utility
