/*
 * Builds a table of list rows for each parameter group, fills the report list from it, and reads
 * the edited Status cells back into the store. FillParamList holds the store's lock and clears the
 * list. It records the group's visible rows, then picks one of four fillers by the group's title
 * id. Each filler sizes the group's slot in tables_ and writes the name, status, units and
 * attribute texts. Entries with an item text become list rows, and MarkEditableRows then marks
 * which Status cells can be edited. Rows whose blocks are in failedBlockMask are skipped
 * everywhere, and status text appears only for rows whose blocks hold data that has been read.
 */
#include "utility/paramlist.h"

#include <mutex>

#include "platform/text.h"
#include "platform/ui/commctrl.h"

namespace utility {

namespace {

// Title ids that choose a special filler; FillParamList, MarkEditableRows and CollectParamList
// compare them with catalog_.TitleAt(group).
constexpr uint32_t kCardTypeTitle = 246, kCleanRecordTitle = 443, kCleanPeriodTitle = 446;
// Card types 0 to 2 are filled as read-only, so their attribute reads "R", and they are never
// collected. Types 3 to 5 follow the row's access.
constexpr int kCardTypes = 6, kFirstUserCardType = 3;

int ItemCount(HWND list) { return int(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

// Entry passes 0 for a row that is not writable, so such a row shows "R" whatever its own access
// is.
std::u16string Attribute(uint64_t access) { return access ? u"R&W" : u"R"; }

}  // namespace

// Gives nullptr for a group out of range or a slot that is empty: never filled, or reset by
// FillParamList. The pointer stays valid until that slot is emplaced or reset again.
const std::vector<ListEntry>* ParamList::Table(int group) const {
  if (group < 0 || group >= kMaxGroups || !tables_[size_t(group)]) return nullptr;
  return &*tables_[size_t(group)];
}

// Gives an empty string for an id with no text. The fillers rely on this to leave an entry's item
// empty, and FillParamList does not insert entries with an empty item.
std::u16string ParamList::Text(uint32_t id) const {
  const std::u16string_view* t = texts_.Find(id);
  return t ? std::u16string(*t) : std::u16string();
}

// Works on the slot of currentGroup_, so FillParamList must set that field before any filler runs.
// When the size matches, the old table is reused, and any entry this fill does not rewrite keeps
// its earlier text.
std::vector<ListEntry>& ParamList::Alloc(size_t count) {
  auto& table = tables_[size_t(currentGroup_)];
  // A table built while rows were hidden is too small for the whole group.
  if (!table || table->size() != count) table.emplace(count);
  return *table;
}

// Status and units start empty, and the fillers add them only when the data is there.
ListEntry ParamList::Entry(const ParamRow& row, bool writable) const {
  return {Text(uint32_t(row.nameId)), u"", u"", Attribute(writable ? row.access : 0)};
}

// Walks currentRows_, which holds visible rows only. A row whose name has no text is skipped and
// its entry is left as it was. Units are set whenever ShowParam succeeds, but status is set only
// once the row's blocks have been read.
int ParamList::FillGroupRows() {
  std::vector<ListEntry>& table = Alloc(currentRows_.size());
  for (size_t j = 0; j < currentRows_.size() && j < table.size(); ++j) {
    const ParamRow& row = currentRows_[j];
    if (!texts_.Find(uint32_t(row.nameId))) continue;
    table[j] = Entry(row, true);
    CellText cell;
    if (ShowParam(uint32_t(row.nameId), store_, &cell)) {
      table[j].units = cell.units;
      if (Shows(row)) table[j].status = cell.status;
    }
  }
  return 1;
}

// The table holds six runs of g.count slots, and run t starts at t*g.count. Only the first
// rows.size() slots of each run are written. Example: with g.count 5 and one hidden row, slots
// 0-3, 5-8 and so on are filled, and slot 4 keeps an empty item, so it is not inserted.
int ParamList::FillCardTypeRows(const ParamGroup& g) {
  std::vector<const ParamRow*> rows;
  for (size_t k = 0; k < g.count; ++k)
    if (!Hidden(g.rows[k])) rows.push_back(&g.rows[k]);
  std::vector<ListEntry>& table = Alloc(kCardTypes * g.count);
  for (int t = 0; t < kCardTypes; ++t)
    for (size_t k = 0; k < rows.size(); ++k) {
      ListEntry& e = table[size_t(t) * g.count + k];
      e = Entry(*rows[k], t >= kFirstUserCardType);
      CellText cell;
      if (ShowCardTypeParam(uint32_t(rows[k]->nameId), t, store_, &cell)) {
        e.units = cell.units;
        if (Shows(*rows[k])) e.status = cell.status;
      }
    }
  return 1;
}

// Returns 0, which leaves the list empty, before the first read or when the clean count is 0.
// Otherwise it shows b = min(c, 10) records, each with the group's rows, and the row names are
// formatted with the record index r.
int ParamList::FillCleanRecordRows(const ParamGroup& g) {
  if (!store_.firstReadDone) return 0;
  const uint32_t c = store_.CleanCount();
  if (c == 0) return 0;
  const uint32_t b = c < 10 ? c : 10;
  std::vector<ListEntry>& table = Alloc(b * g.count);
  for (uint32_t r = 0; r < b; ++r)
    for (size_t k = 0; k < g.count; ++k) {
      const ParamRow& row = g.rows[k];
      if (Hidden(row)) continue;
      ListEntry& e = table[r * g.count + k];
      e = Entry(row, true);
      e.item = plat::FormatText(e.item, {r});
      // The record where r + 1 equals c % 10 gets the "(current)" prefix. Example: c=13 gives b=10
      // and marks r=2; c=4 marks r=3; c=10 gives c%10=0, so no record is marked.
      if (r + 1 == c % 10) e.item = u"(current)" + e.item;
      // Only the row with name id 444 gets a status: the store's count for record r.
      if (row.nameId == 444 && Shows(row)) e.status = Dec(store_.CleanRecordCount(r));
    }
  return 1;
}

// Always emplaces a fresh table of g.count entries without going through Alloc. A hidden row
// leaves an empty entry at its own index. The function returns 1 even before the first read, and
// then the rows show names with no status.
int ParamList::FillCleanPeriodRows(const ParamGroup& g) {
  auto& slot = tables_[size_t(currentGroup_)];
  slot.emplace(g.count);
  for (size_t k = 0; k < g.count; ++k) {
    const ParamRow& row = g.rows[k];
    if (Hidden(row)) continue;
    ListEntry& e = (*slot)[k];
    e = Entry(row, true);
    if (!Shows(row)) continue;
    if (row.nameId == 447) e.status = Dec(store_.CleanCount());
    if (row.nameId == 449) e.status = Dec(store_.MaxPrintCount());
  }
  return 1;
}

// Clears the list before the group is checked, so an invalid group leaves the list empty and
// returns false. The store's recursive lock is held for the whole fill.
bool ParamList::FillParamList(int group) {
  std::lock_guard hold(store_.lock);
  const HWND list = list_.hwnd();
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  list_.OnDeleteAllItems();
  const ParamGroup* g = catalog_.GroupAt(group);
  if (!g || group < 0 || group >= kMaxGroups) return false;
  currentGroup_ = group;
  currentRows_.clear();
  for (size_t k = 0; k < g->count; ++k)
    if (!Hidden(g->rows[k])) currentRows_.push_back(g->rows[k]);
  // The card-type and clean-record tables are sized from g.count alone. Without this reset, a
  // table from a fill with every row visible would be reused and keep entries in slots this fill
  // leaves unwritten.
  if (currentRows_.size() != g->count) tables_[size_t(group)].reset();

  int filled;
  switch (catalog_.TitleAt(group)) {
    case kCardTypeTitle: filled = FillCardTypeRows(*g); break;
    case kCleanRecordTitle: filled = FillCleanRecordRows(*g); break;
    case kCleanPeriodTitle: filled = FillCleanPeriodRows(*g); break;
    default: filled = FillGroupRows(); break;
  }
  // Set before the filled check, so an empty list gets these widths too. Later they act as the
  // minimum width of each column.
  const int widths[] = {100, 100, 60, 60};
  for (int c = 0; c < 4; ++c) SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(c), LPARAM(widths[c]));
  // A filler returning 0 still counts as success, with an empty list.
  if (!filled) return true;

  int row = 0;
  // The slot is set whenever a filler returned 1. Entries with an empty item are skipped, so row
  // counts only the rows inserted.
  for (const ListEntry& e : *tables_[size_t(group)]) {
    if (e.item.empty()) continue;
    LVITEMW item{LVIF_TEXT, row, 0, 0, 0, const_cast<WCHAR*>(e.item.c_str()), 0, 0, 0};
    // The row must land at the index asked for, because the cells below are addressed by that
    // index.
    if (SendMessageW(list, LVM_INSERTITEMW, 0, LPARAM(&item)) != row) return false;
    if (!SetListCell(list, row, 1, e.status) || !SetListCell(list, row, 2, e.units) || !SetListCell(list, row, 3, e.attribute))
      return false;
    ++row;
  }
  // Each column as wide as its texts, never narrower than set above.
  for (int c = 0; c < 4; ++c) {
    const LRESULT before = SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(c), LVSCW_AUTOSIZE);
    if (SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(c), 0) < before)
      SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(c), before);
  }
  // Runs only after every row went in; any failed insertion returns before this point.
  MarkEditableRows(group);
  return true;
}

// Only column 1 (Status) is made editable. For card types, row t*rows.size()+k is editable when t
// >= 3, the row has access and its data has been read. The other groups number their visible rows
// in order.
void ParamList::MarkEditableRows(int group) {
  const ParamGroup* g = catalog_.GroupAt(group);
  if (!g) return;
  if (catalog_.TitleAt(group) == kCardTypeTitle) {
    std::vector<const ParamRow*> rows;
    for (size_t k = 0; k < g->count; ++k)
      if (!Hidden(g->rows[k])) rows.push_back(&g->rows[k]);
    for (int t = 0; t < kCardTypes; ++t)
      for (size_t k = 0; k < rows.size(); ++k)
        list_.SetCellEditable(1, int(size_t(t) * rows.size() + k),
                              t >= kFirstUserCardType && rows[k]->access > 0 && Shows(*rows[k]));
    return;
  }
  int k = 0;
  for (size_t j = 0; j < g->count; ++j) {
    const ParamRow& row = g->rows[j];
    if (Hidden(row)) continue;
    list_.SetCellEditable(1, k++, row.access > 0 && Shows(row));
  }
}

// Takes the Status text (column 1) and the item text (column 0) of each editable row. It stops at
// the first refusal and returns 0; values taken before the refusal are not undone here.
int ParamList::CollectParamList(int group, Refusal* refusal) {
  std::lock_guard hold(store_.lock);
  const ParamGroup* g = catalog_.GroupAt(group);
  if (!g || group < 0 || group >= kMaxGroups) return 0;
  const HWND list = list_.hwnd();
  const uint32_t title = catalog_.TitleAt(group);
  // Clean-record and clean-period groups have nothing to take back, so they report success without
  // reading the list.
  if (title == kCleanRecordTitle || title == kCleanPeriodTitle) return 1;
  if (!tables_[size_t(group)]) return 0;
  if (title == kCardTypeTitle) {
    // The card-type list must hold exactly six runs of g->count rows, or nothing is collected.
    if (ItemCount(list) != int(kCardTypes * g->count)) return 0;
    for (int t = kFirstUserCardType; t < kCardTypes; ++t)
      for (size_t k = 0; k < g->count; ++k) {
        const ParamRow& row = g->rows[k];
        if (Hidden(row) || row.access == 0 || !Shows(row)) continue;
        const int at = int(size_t(t) * g->count + k);
        if (!TakeCardTypeParam(uint32_t(row.nameId), t, GetListCell(list, at, 1), GetListCell(list, at, 0), store_,
                               refusal))
          return 0;
      }
    return 1;
  }
  // i counts the visible rows in the order FillGroupRows wrote them.
  int i = 0;
  for (size_t j = 0; j < g->count; ++j) {
    const ParamRow& row = g->rows[j];
    if (Hidden(row)) continue;
    const int at = i++;
    // A read-only cell, or one that shows no data read, is never taken back.
    if (row.access == 0 || !Shows(row)) continue;
    if (!TakeParam(uint32_t(row.nameId), GetListCell(list, at, 1), GetListCell(list, at, 0), store_, refusal)) return 0;
  }
  return 1;
}

// The store's lock is held only while the options are looked up and is released before the list is
// changed. An id with no options leaves the edit kind as it was.
void ParamList::SetChoiceList(uint32_t nameId) {
  std::optional<std::vector<std::u16string>> options;
  {
    std::lock_guard hold(store_.lock);
    options = ChoiceOptions(nameId, store_);
  }
  if (options) list_.SetEditKind(1, *options);
}

}  // namespace utility
