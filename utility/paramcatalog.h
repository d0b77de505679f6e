// The fixed catalogue behind the parameter view: the groups of both modes,
// their rows with text ids, access and block masks, the rows that follow the
// installed ribbon and the port kind, and the option lists of choice rows.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace utility {

class ParamStore;

// Access of a row.
constexpr uint64_t kAccessReadOnly = 0;
constexpr uint64_t kAccessTyped = 1;   // edit box
constexpr uint64_t kAccessChoice = 2;  // combo box with an option list

struct ParamRow {
  uint64_t nameId;
  uint64_t descriptionId;
  uint64_t access;
  uint64_t blockMask;
};
static_assert(sizeof(ParamRow) == 32);

constexpr size_t kMaxGroupRows = 25;
struct ParamGroup {
  std::array<ParamRow, kMaxGroupRows> rows{};
  uint64_t count = 0;
  void Append(const ParamRow& row) {
    if (count < kMaxGroupRows) rows[count++] = row;
  }
};

struct GroupTitleTable {
  std::array<uint32_t, 15> ids{};
  uint32_t count = 0;
};

// Group titles of the two modes, in tree order.
constexpr std::array<uint32_t, 10> kUserGroupIds = {104, 365, 366, 138, 229, 246, 210, 367, 332, 129};
constexpr std::array<uint32_t, 10> kServiceGroupIds = {368, 533, 534, 369, 402, 365, 129, 416, 443, 446};

// The installed ribbon before any status block was read: no panel bits.
constexpr int32_t kNoRibbon = INT32_MIN;
// The port kind of a queue on the TCP/IP port monitor.
constexpr int32_t kNetworkPortKind = 4;

// Panel bits of a ribbon code; 0 for a code without panels.
uint32_t RibbonPanelBits(int32_t ribbonType);
// The tool's 29 ribbon names by ribbon code.
extern const std::array<const char16_t*, 29> kRibbonTypeNames;
extern const std::array<const char16_t*, 6> kCardTypeNames;

class ParamCatalog {
 public:
  // Builds every table of both modes for the installed ribbon (kNoRibbon:
  // none) and the queue's port kind; the title table follows the mode.
  int BuildParamTables(bool serviceMode, int32_t ribbonType, int32_t portKind);
  void BuildGroupMaps();

  // The table with that title (tables 129 and 365 hold the built mode's
  // content), or nullptr.
  const ParamGroup* Table(uint32_t titleId) const;
  // Group i of the current mode through the group maps, or nullptr.
  const ParamGroup* GroupAt(int index) const;
  uint32_t TitleAt(int index) const;

  const GroupTitleTable& titles() const { return titles_; }
  uint64_t allBlocksMask() const { return allBlocksMask_; }
  bool serviceMode() const { return serviceMode_; }

 private:
  void BuildBalanceRows(uint32_t panels);
  void BuildPrintPositionRows(uint32_t panels);
  void BuildCleanRecordRows();
  ParamGroup& Put(uint32_t titleId, std::initializer_list<ParamRow> rows);

  bool serviceMode_ = false;
  GroupTitleTable titles_;
  std::map<uint32_t, ParamGroup> tables_;
  std::map<int, const ParamGroup*> groupRows_;
  std::map<int, uint64_t> groupCounts_;
  uint64_t allBlocksMask_ = 0;
};

// The option texts of a choice row in option order, or nothing for an id
// without a list. "Card Count" offers "0" and the present count.
std::optional<std::vector<std::u16string>> ChoiceOptions(uint32_t nameId, const ParamStore& store);

}  // namespace utility
