/*
 * Checks ParamCatalog in user and service mode: BuildParamTables(service, ribbon, port kind) fills
 * the tables, and BuildGroupMaps, called after it, arranges them into ten titled groups. Rows are
 * found by table id and name id and checked for description, access and block mask. Other cases
 * cover the rows that depend on the ribbon or the port kind, the block mask covering both modes,
 * and user tables coming back after a switch from service mode. ChoiceOptions is checked for the
 * option lists it builds, one of them from a ParamStore value.
 */
#include "utility/paramcatalog.h"

#include <gtest/gtest.h>

#include "utility/paramstore.h"

namespace utility {
namespace {

// Name ids of a group's rows in order; empty for a null group.
std::vector<uint64_t> Names(const ParamGroup* g) {
  std::vector<uint64_t> out;
  if (g)
    for (uint64_t k = 0; k < g->count; ++k) out.push_back(g->rows[k].nameId);
  return out;
}

// First row of the group with that name id, or null.
const ParamRow* RowOf(const ParamGroup* g, uint64_t nameId) {
  for (uint64_t k = 0; g && k < g->count; ++k)
    if (g->rows[k].nameId == nameId) return &g->rows[k];
  return nullptr;
}

// With ribbon 0 and port kind 1, each mode gives ten titles matching its id list and ten groups in
// this row order; index 10 is past the end.
TEST(ParamCatalog, GroupsOfBothModesInTreeOrder) {
  const struct {
    bool service;
    std::vector<std::vector<uint64_t>> groups;
  } modes[] = {
      {false,
       {{256, 106, 131, 132, 109, 423},
        {105, 268},
        {107, 108, 370, 410, 374, 110},
        {185, 187, 353, 376, 378, 380, 408, 427},
        {230, 232, 234, 236, 238, 391, 244, 240, 403, 539},
        {247, 249, 251},
        {211, 213, 215, 217},
        {333, 335, 337, 339, 383},
        {318, 320, 322, 324, 326, 328, 330, 385},
        {356, 358, 360, 362, 535, 537}}},
      {true,
       {{304, 298, 300, 296},
        {278, 280, 282, 284, 270, 272, 274, 276},
        {286, 288, 290, 292, 343, 345, 347, 349},
        {341, 371},
        {387, 389, 412},
        {105, 294, 268},
        {429, 431, 433, 435, 535, 537},
        {417, 419, 421},
        {444},
        {447, 449}}},
  };
  for (const auto& m : modes) {
    ParamCatalog cat;
    ASSERT_EQ(cat.BuildParamTables(m.service, 0, 1), 1);
    cat.BuildGroupMaps();
    ASSERT_EQ(cat.titles().count, 10u);
    // Titles come from the mode's own id list.
    const auto& ids = m.service ? kServiceGroupIds : kUserGroupIds;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(cat.TitleAt(i), ids[size_t(i)]);
      EXPECT_EQ(Names(cat.GroupAt(i)), m.groups[size_t(i)]) << "service " << m.service << " group " << i;
    }
    EXPECT_EQ(cat.GroupAt(10), nullptr);
  }
}

// Service mode with ribbon 28 still exposes user tables such as 104 and 138, and rows that ribbon
// adds, such as 477; masks may carry more than one bit, e.g. 0x1000400 for row 296.
TEST(ParamCatalog, RowsCarryAccessAndMasks) {
  ParamCatalog cat;
  cat.BuildParamTables(true, 28, 1);
  const struct {
    uint32_t table;
    uint64_t name, description, access, mask;
  } rows[] = {
      {104, 256, 257, 2, 0x200},         {138, 427, 428, 1, 0x20000000}, {229, 391, 382, 2, 0x80000},
      {229, 539, 540, 2, 0x800000000},   {246, 247, 248, 0, 0x100},      {210, 211, 212, 0, 0x20},
      {365, 268, 269, 1, 0x200000},      {129, 429, 430, 2, 0x20800000}, {368, 296, 297, 1, 0x1000400},
      {367, 339, 340, 1, 0x80},          {367, 477, 508, 1, 0x400000000}, {533, 284, 285, 1, 0x1000004},
      {533, 276, 277, 1, 0x1000002},     {533, 502, 532, 1, 0x201000000}, {534, 484, 514, 1, 0x101000000},
      {443, 444, 445, 0, 0x40000000},    {416, 419, 420, 0, 0x8000000},   {332, 328, 329, 0, 0x2000},
  };
  for (const auto& r : rows) {
    const ParamRow* row = RowOf(cat.Table(r.table), r.name);
    ASSERT_NE(row, nullptr) << r.table << "/" << r.name;
    EXPECT_EQ(row->descriptionId, r.description) << r.name;
    EXPECT_EQ(row->access, r.access) << r.name;
    EXPECT_EQ(row->blockMask, r.mask) << r.name;
  }
}

// The ribbon decides which rows tables 367, 533 and 534 hold, the same in both modes: 0 and 6 give
// the full sets, 10 keeps two rows in each, 24 swaps in other rows (477 for 339), 28 and 5 add
// rows, and 27, 9, 29, -1 and kNoRibbon leave only 383, in 367.
TEST(ParamCatalog, RibbonRows) {
  const struct {
    int32_t ribbon;
    std::vector<uint64_t> balance, front, back;
  } cases[] = {
      {0, {333, 335, 337, 339, 383}, {278, 280, 282, 284, 270, 272, 274, 276}, {286, 288, 290, 292, 343, 345, 347, 349}},
      {6, {333, 335, 337, 339, 383}, {278, 280, 282, 284, 270, 272, 274, 276}, {286, 288, 290, 292, 343, 345, 347, 349}},
      {10, {339, 383}, {284, 276}, {292, 349}},
      {27, {383}, {}, {}},
      {24, {333, 335, 337, 477, 383}, {278, 280, 282, 502, 270, 272, 274, 490}, {286, 288, 290, 496, 343, 345, 347, 484}},
      {28,
       {333, 335, 337, 339, 476, 477, 383},
       {278, 280, 282, 284, 501, 502, 270, 272, 274, 276, 489, 490},
       {286, 288, 290, 292, 495, 496, 343, 345, 347, 349, 483, 484}},
      {5, {333, 335, 337, 339, 473, 383}, {278, 280, 282, 284, 498, 270, 272, 274, 276, 486},
       {286, 288, 290, 292, 492, 343, 345, 347, 349, 480}},
      {9, {383}, {}, {}},
      {29, {383}, {}, {}},
      {-1, {383}, {}, {}},
      {kNoRibbon, {383}, {}, {}},
  };
  for (const auto& c : cases) {
    for (bool service : {false, true}) {
      ParamCatalog cat;
      cat.BuildParamTables(service, c.ribbon, 1);
      EXPECT_EQ(Names(cat.Table(367)), c.balance) << c.ribbon;
      EXPECT_EQ(Names(cat.Table(533)), c.front) << c.ribbon;
      EXPECT_EQ(Names(cat.Table(534)), c.back) << c.ribbon;
    }
  }
}

// Only kNetworkPortKind drops rows 320, 322, 324 and 326 to access 0; other kinds leave 320 at 2
// and the rest at 1, while rows 318, 330 and 385 keep their access for every kind.
TEST(ParamCatalog, NetworkPortMakesAddressRowsReadOnly) {
  for (int32_t kind : {0, 1, 2, 3, 4, 5, -1}) {
    ParamCatalog cat;
    cat.BuildParamTables(false, 0, kind);
    const ParamGroup* g = cat.Table(332);
    const bool network = kind == kNetworkPortKind;
    EXPECT_EQ(RowOf(g, 320)->access, network ? 0u : 2u) << kind;
    for (uint64_t id : {322, 324, 326}) EXPECT_EQ(RowOf(g, id)->access, network ? 0u : 1u) << kind;
    EXPECT_EQ(RowOf(g, 318)->access, 2u);
    EXPECT_EQ(RowOf(g, 330)->access, 1u);
    EXPECT_EQ(RowOf(g, 385)->access, 2u);
  }
}

TEST(ParamCatalog, AllBlocksMaskHoldsBothModes) {
  ParamCatalog user, service;
  user.BuildParamTables(false, 0, 1);
  service.BuildParamTables(true, 0, 1);
  // The two modes' masks differ only in bit 0x800000.
  EXPECT_EQ(user.allBlocksMask() ^ service.allBlocksMask(), 0x800000u);
  // Service tables' blocks in user mode, user tables' blocks in service mode.
  for (uint64_t bit : {0x400ull, 0x4ull, 0x8000000ull, 0x40000000ull, 0x1000000ull})
    EXPECT_TRUE(user.allBlocksMask() & bit) << bit;
  for (uint64_t bit : {0x1ull, 0x2000000ull, 0x4000000ull, 0x400000ull, 0x2000ull, 0x800000000ull})
    EXPECT_TRUE(service.allBlocksMask() & bit) << bit;
  ParamCatalog k2;
  k2.BuildParamTables(false, 1, 1);
  // Ribbon 1 adds at least one bit of 0x700000000, which ribbon 0 lacks.
  EXPECT_TRUE(k2.allBlocksMask() & 0x700000000ull);
  EXPECT_FALSE(user.allBlocksMask() & 0x700000000ull);
}

// Tables 129 and 365 and the first title, which service mode replaces, hold user content again
// after switching back.
TEST(ParamCatalog, SwitchingModesBackRestoresUserContent) {
  ParamCatalog cat;
  cat.BuildParamTables(false, 0, 1);
  cat.BuildParamTables(true, 0, 1);
  cat.BuildParamTables(false, 0, 1);
  cat.BuildGroupMaps();
  EXPECT_EQ(Names(cat.Table(129)), (std::vector<uint64_t>{356, 358, 360, 362, 535, 537}));
  EXPECT_EQ(Names(cat.Table(365)), (std::vector<uint64_t>{105, 268}));
  EXPECT_EQ(cat.TitleAt(0), 104u);
}

// Row 256's options are "0" and the stored three-byte little-endian value: 0x01 << 16 | 0x30 << 8
// | 0x39.
TEST(ParamCatalog, OptionLists) {
  ParamStore store;
  uint8_t* b = store.Block(0x4D01);
  b[5] = 0x39;
  b[6] = 0x30;
  b[7] = 0x01;  // 77881
  using L = std::vector<std::u16string>;
  const struct {
    uint32_t id;
    L options;
  } cases[] = {
      {185, {u"OFF", u"ON"}},
      {539, {u"OFF", u"ON"}},
      {421, {u"No", u"Yes"}},
      {256, {u"0", u"77881"}},
      {230, {u"PVC", u"PET", u"PET-G", u"Card 1", u"Card 2", u"Card 3"}},
      {236, {u"Left", u"Right", u"Right Hrz", u"Card Box"}},
      {238, {u"Left", u"Right", u"Right Hrz"}},
      {240, {u"Card cassette", u"Right(Auto)", u"Right(Manual)", u"Left(Auto)"}},
      {244, {u"Auto", u"Back Up", u"Front Up"}},
      {403, {u"THICK", u"THIN"}},
      {213, {u"Film", u"Laser Coating Film"}},
      {249, {u"20", u"25", u"30", u"35", u"40", u"45", u"50"}},
      {318, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12", u"13", u"14", u"15"}},
      {320, {u"Dynamic", u"Static"}},
      {376, {u"Chinese", u"Japanese", u"English"}},
      {383, {u"Dark", u"Middle", u"Light", u"User"}},
      {391, {u"Front", u"Back"}},
      {412, {u"Performance", u"Quality"}},
      {419, {u"600*600", u"300*600"}},
      {537, {u"Disconnect", u"Connect"}},
  };
  for (const auto& c : cases) {
    auto got = ChoiceOptions(c.id, store);
    ASSERT_TRUE(got) << c.id;
    EXPECT_EQ(*got, c.options) << c.id;
  }
  auto ribbons = ChoiceOptions(211, store);
  ASSERT_TRUE(ribbons);
  // The ribbon list has 29 entries; "Unknow" is one of them, spelled as shown.
  ASSERT_EQ(ribbons->size(), 29u);
  EXPECT_EQ((*ribbons)[6], u"YMCFK");
  EXPECT_EQ((*ribbons)[23], u"Unknow");
  EXPECT_EQ((*ribbons)[28], u"YMCKSI");
  // Rows without a choice list give an empty result, id 0 included.
  for (uint32_t none : {187u, 104u, 0u, 247u}) EXPECT_FALSE(ChoiceOptions(none, store)) << none;
}

}  // namespace
}  // namespace utility
