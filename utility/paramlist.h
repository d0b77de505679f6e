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
#include "utility/editablelist.h"
#include "utility/paramcatalog.h"
#include "utility/paramcodec.h"
#include "utility/paramstore.h"
#include "utility/textcatalog.h"

namespace utility {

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
