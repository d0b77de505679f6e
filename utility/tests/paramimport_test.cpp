/*
 * Tests that importing a configuration image copies the editable values of the walked groups into
 * a store, that an exported store imports back, and that refused files leave everything alone.
 * Each test builds a Catalog, fills a source store, turns it into bytes with BuildConfigImage and
 * hands those bytes to ApplyUserConfig, ApplyServiceConfig or ImportConfigBytes. Results are
 * checked through Set, which lists the nonzero bytes of a block, and through re-exported images.
 */
#include "utility/paramimport.h"

#include <gtest/gtest.h>

#include <set>

#include "utility/configfiles.h"
#include "utility/tests/storefixture.h"

namespace utility {
namespace {

struct Catalog {
  explicit Catalog(bool service) {
    // Parameter tables are built before the group maps, in the same order the list fixture uses.
    c.BuildParamTables(service, 0, 0);
    c.BuildGroupMaps();
  }
  ParamCatalog c;
};

// Byte offsets of a block that differ from zero.
std::set<int> Set(const ParamStore& s, uint16_t block) {
  // Only the first 32 bytes are examined, so every block passed here must hold at least 32.
  std::set<int> out;
  for (int i = 0; i < 32; ++i)
    if (s.Block(block)[i]) out.insert(i);
  return out;
}
// Both ends are inclusive, and the result is merged into more: Range(0, 11, Range(16, 19)) gives
// 0..11 and 16..19.
std::set<int> Range(int from, int to, std::set<int> more = {}) {
  for (int i = from; i <= to; ++i) more.insert(i);
  return more;
}

TEST(ParamImport, ApplyCopiesTheEditableValuesOfTheWalkedGroups) {
  const struct {
    bool service;
    uint64_t mask;
    std::vector<std::pair<uint16_t, std::set<int>>> copied;
  } cases[] = {
      {false, 0x200801E2,
       {{0x5000, Range(0, 7)}, {0x5002, {2, 5, 8, 11, 14, 26, 29}}, {0x4D04, {8, 9}}, {0x5200, Range(4, 15)},
        {0x4300, Range(0, 27)}, {0x4700, Range(0, 15)}, {0x4800, Range(0, 31)}, {0x5001, {}}, {0x4D02, {}},
        {0x4701, {}}}},
      {true, 0x21880480,
       {{0x4D04, {2, 3, 4, 5}}, {0x4D02, Range(0, 11, Range(16, 19))}, {0x4700, Range(12, 19)},
        {0x5002, {17, 20, 31}}, {0x5000, {}}, {0x5001, {}}, {0x4300, {}}}},
  };
  for (const auto& c : cases) {
    Catalog catalog(c.service);
    ParamStore source, target;
    // Every byte of every known block is 0x5A, so a byte that reaches the target shows up in Set
    // and an untouched block stays empty.
    for (const DataBlockInfo& info : kDataBlocks)
      for (size_t i = 0; i < info.size; ++i) source.Block(info.id)[i] = 0x5A;
    // Apply works from the image already held in the target, so no file or ImportConfigBytes call
    // is involved.
    target.importImage = BuildConfigImage(source, c.service);
    // Neither expected mask contains 0x8, so Apply replaces this preset mask rather than adding
    // bits to it.
    target.importWriteMask = 0x8;
    (c.service ? ApplyServiceConfig : ApplyUserConfig)(catalog.c, target);
    EXPECT_EQ(target.importWriteMask, c.mask) << c.service;
    // Blocks listed with an empty set must receive no byte at all.
    for (const auto& [block, bytes] : c.copied) EXPECT_EQ(Set(target, block), bytes) << std::hex << block;
  }
}

TEST(ParamImport, AnExportedFileImportsBackIntoAnotherStore) {
  for (bool service : {false, true}) {
    Catalog catalog(service);
    ParamStore source, target;
    ReadStore(source);
    // The target counts as read with every block valid; an unread block would be refused with
    // kReadFirst instead.
    target.firstReadDone = true;
    target.MarkValid(~uint64_t(0));
    const std::vector<uint8_t> file = BuildConfigImage(source, service);
    Refusal refusal;
    ASSERT_TRUE(ImportConfigBytes(file, service, u"/tmp/a.ccfg", catalog.c, target, u"App", &refusal)) << service;
    EXPECT_TRUE(target.configImported);
    EXPECT_EQ(target.importedPath, u"/tmp/a.ccfg");
    EXPECT_EQ(target.importImage, file);
    if (!service) {
      // Only the user export is compared, because it walks every value that was imported.
      EXPECT_EQ(BuildConfigImage(target, false), file);  // every value set above is walked
    }
    EXPECT_EQ(Set(target, 0x4D02), (service ? std::set<int>{2, 3} : std::set<int>{}));
    // Byte 3 of 0x5000 arrives from a user import only; a service import leaves it at zero.
    EXPECT_EQ(target.Block(0x5000)[3], service ? 0 : 30);
  }
}

TEST(ParamImport, RefusedFilesLeaveTheStoreAndTheShownNameAlone) {
  const struct {
    const char* what;
    bool service;
    uint16_t block;
    int at;
    uint8_t value;
    uint64_t unread;
    const char16_t* message;
  } cases[] = {
      {"delay power down 4", false, 0x5000, 3, 4, 0, kImportRefused},
      {"language without a text", false, 0x5002, 2, 7, 0, kImportRefused},
      {"card exit without a text", false, 0x4300, 14, 4, 0, kImportRefused},
      {"PVC offset 223", false, 0x4800, 3, 21, 0, kImportRefused},
      {"balance 65", false, 0x4700, 2, 65, 0, kImportRefused},
      {"top position 5.06", true, 0x4D02, 2, 0xFA, 0, kImportRefused},
      {"print mode without a text", true, 0x5002, 31, 2, 0, kImportRefused},
      {"card setup never read", false, 0x4300, 0, 0, kBit4300, kReadFirst},
      {"print positions never read", true, 0x4D02, 0, 0, kBit4D02, kReadFirst},
  };
  for (const auto& c : cases) {
    Catalog catalog(c.service);
    ParamStore source, target;
    ReadStore(source);
    // One byte of the source is set to a value the import must refuse.
    source.Block(c.block)[c.at] = c.value;
    ReadStore(target);
    // 60 differs from what the source holds, so a partial write into the target would be caught by
    // the image comparison below.
    target.Block(0x5000)[3] = 60;
    // A zero in unread keeps every block valid; otherwise the named block's bit is cleared.
    target.validMask &= ~c.unread;
    target.configImported = true;
    target.importedPath = u"earlier.ccfg";
    target.importImage = {1, 2, 3};
    ParamStore before;
    before.CopyDataFrom(target);
    Refusal refusal;
    EXPECT_FALSE(ImportConfigBytes(BuildConfigImage(source, c.service), c.service, u"new", catalog.c, target,
                                   u"App", &refusal))
        << c.what;
    EXPECT_EQ(refusal.text, c.message) << c.what;
    EXPECT_EQ(refusal.caption, u"App");
    // Stores are compared through their images, so only walked values count.
    EXPECT_EQ(BuildConfigImage(target, c.service), BuildConfigImage(before, c.service)) << c.what;
    EXPECT_EQ(target.importedPath, u"earlier.ccfg");
    EXPECT_EQ(target.importImage, before.importImage);
    EXPECT_EQ(target.importWriteMask, 0u);
  }
  Catalog catalog(false);
  ParamStore target;
  Refusal refusal;
  // 752 zero bytes are refused with the same text, and no path is recorded.
  std::vector<uint8_t> shortFile(752, 0);
  EXPECT_FALSE(ImportConfigBytes(shortFile, false, u"x", catalog.c, target, u"App", &refusal));
  EXPECT_EQ(refusal.text, kImportRefused);
  EXPECT_TRUE(target.importedPath.empty());
}

}  // namespace
}  // namespace utility
