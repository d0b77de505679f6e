/*
 * Builds the parameter tables the dialog shows. Each title id gets a ParamGroup of rows; each row
 * holds a name id, a description id, an access kind (read-only, typed or choice) and a mask of
 * data blocks, and allBlocksMask_ gathers the blocks of every row built. BuildParamTables fills
 * the fixed tables for the chosen mode and port, then the balance and print-position tables, which
 * depend on the ribbon's panels. BuildGroupMaps then links each tree index to its table through
 * the title list, and ChoiceOptions supplies the drop-down texts of choice rows.
 */
#include "utility/paramcatalog.h"

#include <cstdio>

#include "utility/paramstore.h"

namespace utility {

namespace {

struct RibbonPanels {
  int32_t ribbon;
  uint32_t panels;
};
// Ribbon types without an entry get no panel bits. For example, type 25 maps to 0x10F, the bits of
// Y, M, C, K and S in kPanelRows.
constexpr RibbonPanels kRibbonPanelTable[14] = {{0, 0xF},   {1, 0x1F},  {2, 0xF},    {3, 0x1F},    {4, 0x4F},
                                                {5, 0x2F},  {6, 0x40F}, {7, 0x20F},  {10, 0x8},    {24, 0x107},
                                                {25, 0x10F}, {26, 0x10F}, {27, 0x2000}, {28, 0x30F}};

// The rows of one panel: balance, front vertical, front horizontal, back
// vertical, back horizontal, as name id / description id.
struct PanelRows {
  // The panel's bit in the kRibbonPanelTable masks.
  uint32_t bit;
  uint32_t balance[2], frontVtc[2], frontHrz[2], backVtc[2], backHrz[2];
};
// Y, M, C, K, K2, H, O, P, I, S (I before S).
constexpr PanelRows kPanelRows[10] = {
    {0x1, {333, 334}, {278, 279}, {270, 271}, {286, 287}, {343, 344}},
    {0x2, {335, 336}, {280, 281}, {272, 273}, {288, 289}, {345, 346}},
    {0x4, {337, 338}, {282, 283}, {274, 275}, {290, 291}, {347, 348}},
    {0x8, {339, 340}, {284, 285}, {276, 277}, {292, 293}, {349, 350}},
    {0x10, {472, 503}, {497, 527}, {485, 515}, {491, 521}, {479, 509}},
    {0x20, {473, 504}, {498, 528}, {486, 516}, {492, 522}, {480, 510}},
    {0x40, {474, 505}, {499, 529}, {487, 517}, {493, 523}, {481, 511}},
    {0x80, {475, 506}, {500, 530}, {488, 518}, {494, 524}, {482, 512}},
    {0x200, {476, 507}, {501, 531}, {489, 519}, {495, 525}, {483, 513}},
    {0x100, {477, 508}, {502, 532}, {490, 520}, {496, 526}, {484, 514}},
};
// The first four panels use the older block masks in the balance and position tables; the others
// use separate ones.
constexpr bool IsOlderPanel(size_t i) { return i < 4; }  // Y, M, C, K

// Short names for the three access kinds used in the row lists below.
constexpr uint64_t R = kAccessReadOnly, T = kAccessTyped, C = kAccessChoice;

}  // namespace

// Indexed by ribbon type; indices 16 to 23 have no named type.
const std::array<const char16_t*, 29> kRibbonTypeNames = {
    u"YMCK",   u"YMCKK",   u"YMCK-Half", u"YMCKK-Half", u"YMCKO",      u"YMCKH",   u"YMCFK",  u"YMCKI",
    u"YMCKIKI", u"YMCKU",  u"K-Only",    u"YMCKT",      u"YMCKOK",     u"YMCKO-HALF", u"YMCKO-T", u"YMCKOP",
    u"Unknow", u"Unknow",  u"Unknow",    u"Unknow",     u"Unknow",     u"Unknow",  u"Unknow", u"Unknow",
    u"YMCS",   u"YMCSK",   u"YMCKS",     u"White",      u"YMCKSI"};
const std::array<const char16_t*, 6> kCardTypeNames = {u"PVC", u"PET", u"PET-G", u"Card 1", u"Card 2", u"Card 3"};

// Linear search that returns 0 for an unlisted type, which leaves the balance table with only its
// fixed last row and the position tables empty.
uint32_t RibbonPanelBits(int32_t ribbonType) {
  for (const auto& p : kRibbonPanelTable)
    if (p.ribbon == ribbonType) return p.panels;
  return 0;
}

// operator[] creates the table or, for a repeated title, replaces its rows; the blocks of every
// row join allBlocksMask_.
ParamGroup& ParamCatalog::Put(uint32_t titleId, std::initializer_list<ParamRow> rows) {
  ParamGroup& g = tables_[titleId];
  g = ParamGroup{};
  for (const ParamRow& r : rows) {
    g.Append(r);
    allBlocksMask_ |= r.blockMask;
  }
  return g;
}

int ParamCatalog::BuildParamTables(bool serviceMode, int32_t ribbonType, int32_t portKind) {
  // Every table is rebuilt from scratch, so the pointers from an earlier BuildGroupMaps refer to
  // cleared tables until it runs again.
  allBlocksMask_ = 0;
  serviceMode_ = serviceMode;
  const auto& ids = serviceMode ? kServiceGroupIds : kUserGroupIds;
  titles_ = GroupTitleTable{};
  // The tree's title list is the mode's id list copied in order, so tree index i names
  // titles_.ids[i].
  for (size_t i = 0; i < ids.size(); ++i) titles_.ids[i] = ids[i];
  titles_.count = uint32_t(ids.size());
  tables_.clear();

  Put(104, {{256, 257, C, 0x200}, {106, 118, R, 0x8}, {131, 136, R, 0x1}, {132, 137, R, 0x1},
            {109, 121, R, 0x400000}, {423, 424, R, 0x4000000}});
  Put(366, {{107, 119, R, 0x2000000}, {108, 120, R, 0x8}, {370, 373, R, 0x40000}, {410, 411, R, 0x40000},
            {374, 375, R, 0x40000}, {110, 122, R, 0x8}});
  Put(138, {{185, 186, C, 0x2}, {187, 188, T, 0x2}, {353, 354, T, 0x2}, {376, 377, C, 0x80000},
            {378, 379, T, 0x80000}, {380, 381, C, 0x80000}, {408, 409, C, 0x80000}, {427, 428, T, 0x20000000}});
  Put(229, {{230, 231, C, 0x40}, {232, 233, T, 0x40}, {234, 235, T, 0x40}, {236, 237, C, 0x40},
            {238, 239, C, 0x40}, {391, 382, C, 0x80000}, {244, 245, C, 0x40}, {240, 241, C, 0x40},
            {403, 406, C, 0x80000}, {539, 540, C, 0x800000000}});
  Put(246, {{247, 248, R, 0x100}, {249, 250, C, 0x100}, {251, 252, T, 0x100}});
  Put(210, {{211, 212, R, 0x20}, {213, 214, C, 0x20}, {215, 216, T, 0x20}, {217, 218, T, 0x20}});
  // On a network port the three address rows and row 320 become read-only; otherwise the address
  // rows are typed and 320 is a choice.
  const bool network = portKind == kNetworkPortKind;
  const uint64_t ip = network ? R : T;
  Put(332, {{318, 319, C, 0x1000}, {320, 321, network ? R : C, 0x1000}, {322, 323, ip, 0x1000},
            {324, 325, ip, 0x1000}, {326, 327, ip, 0x1000}, {328, 329, R, 0x2000}, {330, 331, T, 0x2000},
            {385, 386, C, 0x80000}});
  Put(369, {{341, 342, T, 0x80}, {371, 372, T, 0x80}});
  Put(402, {{387, 388, C, 0x80000}, {389, 390, T, 0x80000}, {412, 413, C, 0x80000}});
  Put(416, {{417, 418, R, 0x8000000}, {419, 420, R, 0x8000000}, {421, 422, R, 0x8000000}});

  // Tables 365 and 129 have a user and a service content.
  if (serviceMode) {
    Put(365, {{105, 117, R, 0x8}, {294, 295, T, 0x200}, {268, 269, T, 0x200000}});
    Put(129, {{429, 430, C, 0x20800000}, {431, 432, C, 0x20800000}, {433, 434, C, 0x20800000},
              {435, 436, C, 0x20800000}, {535, 536, R, 0x1000000000}, {537, 538, R, 0x1000000000}});
  } else {
    Put(365, {{105, 117, R, 0x8}, {268, 269, R, 0x200000}});
    Put(129, {{356, 357, R, 0x1}, {358, 359, R, 0x1}, {360, 361, R, 0x1}, {362, 363, R, 0x1},
              {535, 536, R, 0x1000000000}, {537, 538, R, 0x1000000000}});
  }

  // The panel bits decide which rows the balance and position tables hold.
  const uint32_t panels = RibbonPanelBits(ribbonType);
  BuildBalanceRows(panels);
  BuildPrintPositionRows(panels);
  BuildCleanRecordRows();
  return 1;
}

void ParamCatalog::BuildBalanceRows(uint32_t panels) {
  ParamGroup& g = tables_[367];
  g = ParamGroup{};
  for (size_t i = 0; i < std::size(kPanelRows); ++i) {
    if (!(panels & kPanelRows[i].bit)) continue;
    // Example: panels 0x2F give Y, M, C, K and H rows; the first four use block 0x80 and H uses
    // 0x400000000.
    g.Append({kPanelRows[i].balance[0], kPanelRows[i].balance[1], T, IsOlderPanel(i) ? 0x80ull : 0x400000000ull});
  }
  // This choice row follows the panel rows whatever the ribbon.
  g.Append({383, 384, C, 0x80000});
  // Append does not go through Put, so the block bits are gathered here.
  for (uint64_t k = 0; k < g.count; ++k) allBlocksMask_ |= g.rows[k].blockMask;
}

void ParamCatalog::BuildPrintPositionRows(uint32_t panels) {
  Put(368, {{304, 305, T, 0x1000400}, {298, 299, T, 0x1000400}, {300, 301, T, 0x1000400},
            {296, 297, T, 0x1000400}});
  ParamGroup& front = tables_[533];
  ParamGroup& back = tables_[534];
  front = ParamGroup{};
  back = ParamGroup{};
  // The shown panels in kPanelRows order; both loops walk this list, so the vertical rows of all
  // panels come before any horizontal one.
  std::vector<size_t> shown;
  for (size_t i = 0; i < std::size(kPanelRows); ++i)
    if (panels & kPanelRows[i].bit) shown.push_back(i);
  // For panels 0xF, each side gets Y, M, C and K vertical rows and then Y, M, C and K horizontal
  // rows, eight rows in all.
  for (size_t i : shown) {
    const uint64_t vtc = IsOlderPanel(i) ? 0x1000004 : 0x201000000;
    front.Append({kPanelRows[i].frontVtc[0], kPanelRows[i].frontVtc[1], T, vtc});
    back.Append({kPanelRows[i].backVtc[0], kPanelRows[i].backVtc[1], T, vtc});
  }
  for (size_t i : shown) {
    const uint64_t hrz = IsOlderPanel(i) ? 0x1000002 : 0x101000000;
    front.Append({kPanelRows[i].frontHrz[0], kPanelRows[i].frontHrz[1], T, hrz});
    back.Append({kPanelRows[i].backHrz[0], kPanelRows[i].backHrz[1], T, hrz});
  }
  for (const ParamGroup* g : {&front, &back})
    for (uint64_t k = 0; k < g->count; ++k) allBlocksMask_ |= g->rows[k].blockMask;
}

void ParamCatalog::BuildCleanRecordRows() {
  Put(443, {{444, 445, R, 0x40000000}});
  Put(446, {{447, 448, R, 0x40000000}, {449, 450, R, 0x40000000}});
}

// Must follow BuildParamTables, since it reads titles_ and points into tables_. A title without a
// table gets no entry, so GroupAt returns null for that index.
void ParamCatalog::BuildGroupMaps() {
  groupRows_.clear();
  groupCounts_.clear();
  for (uint32_t i = 0; i < titles_.count; ++i) {
    const ParamGroup* g = Table(titles_.ids[i]);
    if (!g) continue;
    groupRows_[int(i)] = g;
    groupCounts_[int(i)] = g->count;
  }
}

const ParamGroup* ParamCatalog::Table(uint32_t titleId) const {
  auto it = tables_.find(titleId);
  return it == tables_.end() ? nullptr : &it->second;
}

const ParamGroup* ParamCatalog::GroupAt(int index) const {
  auto it = groupRows_.find(index);
  return it == groupRows_.end() ? nullptr : it->second;
}

// Returns 0 for an index outside the title list.
uint32_t ParamCatalog::TitleAt(int index) const {
  return index >= 0 && uint32_t(index) < titles_.count ? titles_.ids[size_t(index)] : 0;
}

// Gives the drop-down texts for a choice row's name id, or nullopt for an id that has no list.
std::optional<std::vector<std::u16string>> ChoiceOptions(uint32_t nameId, const ParamStore& store) {
  using L = std::vector<std::u16string>;
  switch (nameId) {
    case 185: case 380: case 385: case 408: case 539:
      return L{u"OFF", u"ON"};
    case 387: case 417: case 421:
      return L{u"No", u"Yes"};
    case 256: {
      const uint8_t* b = store.Block(0x4D01);
      // Bytes 5 to 7 form a little-endian 24-bit count: 0x10, 0x27 and 0x00 give 10000, so the
      // options are "0" and "10000".
      const uint32_t count = uint32_t(b[5]) | uint32_t(b[6]) << 8 | uint32_t(b[7]) << 16;
      char digits[16];
      std::snprintf(digits, sizeof digits, "%u", count);
      L out{u"0", u""};
      // The digits are ASCII, so widening each char gives its UTF-16 text.
      for (const char* p = digits; *p; ++p) out[1] += char16_t(*p);
      return out;
    }
    case 230:
      return L(kCardTypeNames.begin(), kCardTypeNames.end());
    case 236:
      return L{u"Left", u"Right", u"Right Hrz", u"Card Box"};
    case 238:
      return L{u"Left", u"Right", u"Right Hrz"};
    case 240:
      return L{u"Card cassette", u"Right(Auto)", u"Right(Manual)", u"Left(Auto)"};
    case 244:
      return L{u"Auto", u"Back Up", u"Front Up"};
    case 403:
      return L{u"THICK", u"THIN"};
    case 211:
      // All 29 names in index order, placeholders included.
      return L(kRibbonTypeNames.begin(), kRibbonTypeNames.end());
    case 213:
      return L{u"Film", u"Laser Coating Film"};
    case 249:
      return L{u"20", u"25", u"30", u"35", u"40", u"45", u"50"};
    case 318: {
      L out;
      // Builds sixteen options, "0" to "15"; for i of 12 the text is '1' followed by '2'.
      for (int i = 0; i < 16; ++i) out.push_back(i < 10 ? std::u16string(1, char16_t(u'0' + i))
                                                        : std::u16string{u'1', char16_t(u'0' + i - 10)});
      return out;
    }
    case 320:
      return L{u"Dynamic", u"Static"};
    case 376:
      return L{u"Chinese", u"Japanese", u"English"};
    case 383:
      return L{u"Dark", u"Middle", u"Light", u"User"};
    case 391:
      return L{u"Front", u"Back"};
    case 412:
      return L{u"Performance", u"Quality"};
    case 419:
      return L{u"600*600", u"300*600"};
    case 356: case 358: case 360: case 362: case 429: case 431: case 433: case 435: case 535: case 537:
      return L{u"Disconnect", u"Connect"};
    default:
      return std::nullopt;
  }
}

}  // namespace utility
