/*
 * Imports a configuration image into the parameter store. ImportConfigBytes checks the file, then,
 * under the store's lock, builds a scratch copy and applies the image through ApplyUserConfig or
 * ApplyServiceConfig. It then runs every applied value through the codec's show and take rules.
 * Apply walks the catalogue's group titles, copies each editable row's bytes with kCopyRules from
 * the image block that the row's block mask selects, and collects the touched blocks in
 * importWriteMask. The store takes the scratch data only when every check passes.
 */
#include "utility/paramimport.h"

#include <cstring>
#include <mutex>

#include "utility/configfiles.h"

namespace utility {

namespace {

// For the id, bytes from..from+count of block are copied, at the same positions in the image and
// in the store.
struct CopyRule {
  uint32_t id;
  uint16_t block;
  uint8_t from, count;
};
constexpr CopyRule kCopyRules[] = {
    {185, 0x5000, 0, 2}, {187, 0x5000, 2, 2}, {353, 0x5000, 4, 4},
    {270, 0x5000, 10, 1}, {272, 0x5000, 11, 1}, {274, 0x5000, 12, 1}, {276, 0x5000, 13, 1},
    {343, 0x5000, 14, 1}, {345, 0x5000, 15, 1}, {347, 0x5000, 16, 1}, {349, 0x5000, 17, 1},
    {278, 0x5001, 2, 1}, {280, 0x5001, 3, 1}, {282, 0x5001, 4, 1}, {284, 0x5001, 5, 1},
    {286, 0x5001, 6, 1}, {288, 0x5001, 7, 1}, {290, 0x5001, 8, 1}, {292, 0x5001, 9, 1},
    {376, 0x5002, 2, 1}, {378, 0x5002, 5, 1}, {380, 0x5002, 8, 1}, {391, 0x5002, 11, 1},
    {383, 0x5002, 14, 1}, {387, 0x5002, 17, 1}, {389, 0x5002, 20, 1}, {385, 0x5002, 23, 1},
    {403, 0x5002, 26, 1}, {408, 0x5002, 29, 1}, {412, 0x5002, 31, 1},
    {211, 0x5200, 0, 4}, {213, 0x5200, 4, 4}, {215, 0x5200, 8, 4}, {217, 0x5200, 12, 4},
    {230, 0x4300, 0, 4}, {232, 0x4300, 4, 4}, {234, 0x4300, 8, 4}, {236, 0x4300, 12, 4},
    {238, 0x4300, 16, 4}, {240, 0x4300, 20, 4}, {244, 0x4300, 24, 4},
    {333, 0x4700, 0, 4}, {335, 0x4700, 4, 4}, {337, 0x4700, 8, 4}, {339, 0x4700, 12, 4},
    {371, 0x4700, 12, 4}, {341, 0x4700, 16, 4},
    {429, 0x4D04, 2, 1}, {431, 0x4D04, 3, 1}, {433, 0x4D04, 4, 1}, {435, 0x4D04, 5, 1}, {427, 0x4D04, 8, 2},
    {296, 0x4D02, 0, 4}, {298, 0x4D02, 4, 4}, {300, 0x4D02, 8, 4}, {304, 0x4D02, 16, 4}, {306, 0x4D02, 20, 4},
    {256, 0x4D01, 4, 4}, {294, 0x4D01, 8, 4},
    {318, 0x4500, 1, 1}, {320, 0x4500, 3, 1}, {322, 0x4500, 4, 5}, {324, 0x4500, 9, 5}, {326, 0x4500, 14, 5},
    {328, 0x4501, 0, 7}, {330, 0x4501, 14, 5},
};

struct SourceBit {
  uint64_t bit;
  uint16_t block;
};
// The image sources of one group title: a row whose block mask holds bit reads its value from the
// image's block.
struct GroupSources {
  uint32_t title;
  std::initializer_list<SourceBit> sources;
};

constexpr uint32_t kCardTypeTitle = 246;

// The write mask starts empty on each call. In user mode the card-type group copies all 32 bytes
// of block 0x4800 at once, and it marks 0x4800 even when the image lacks that block. Other titles
// need both a source list and a catalogue table, and read-only rows (access 0) are skipped.
void Apply(const ParamCatalog& catalog, ParamStore& s, bool service, std::initializer_list<GroupSources> groups) {
  s.importWriteMask = 0;
  for (uint32_t title : catalog.titles().ids) {
    if (!service && title == kCardTypeTitle) {
      s.importWriteMask |= kBit4800;
      if (const uint8_t* src = ImageBlock(s.importImage, false, 0x4800)) std::memcpy(s.Block(0x4800), src, 32);
      continue;
    }
    const GroupSources* sources = nullptr;
    for (const GroupSources& g : groups)
      if (g.title == title) sources = &g;
    const ParamGroup* table = catalog.Table(title);
    if (!sources || !table) continue;
    const uint8_t* src = nullptr;
    for (size_t k = 0; k < table->count; ++k) {
      const ParamRow& row = table->rows[k];
      if (row.access == 0) continue;
      // The first source whose bit is in the row's mask picks the image block, and the row's whole
      // mask joins the write mask.
      for (const SourceBit& b : sources->sources)
        if (row.blockMask & b.bit) {
          src = ImageBlock(s.importImage, service, b.block);
          s.importWriteMask |= row.blockMask;
          break;
        }
      if (src) ApplyImportedValue(uint32_t(row.nameId), src, s);
    }
  }
}

// The titles whose rows ValuesValid rechecks, one list per mode.
constexpr uint32_t kUserImportTitles[] = {138, 210, 229, 367, kCardTypeTitle};
constexpr uint32_t kServiceImportTitles[] = {129, 368, 369, 402};

// Every editable value of the groups an import walks, shown and taken back
// by the codec: a value the codec shows no text for, or one it would refuse
// typed, refuses the file.
bool ValuesValid(const ParamCatalog& catalog, const ParamStore& s, bool service) {
  // Scratch store that each take writes into. It is refreshed from s before every row, so one
  // row's take cannot affect the next.
  ParamStore probe;
  for (uint32_t title : service ? std::span<const uint32_t>(kServiceImportTitles)
                                : std::span<const uint32_t>(kUserImportTitles)) {
    const ParamGroup* table = catalog.Table(title);
    if (!table) continue;
    if (title == kCardTypeTitle) {
      for (int t = 0; t < 6; ++t) {
        // Card temperatures are checked directly: the shown value, the signed byte plus 202, must
        // lie in 152..222, the range TakeCardTypeParam accepts.
        const int shown = int8_t(s.Block(0x4800)[4 * t + 3]) + 202;
        if (shown < 152 || shown > 222) return false;
      }
      continue;
    }
    for (size_t k = 0; k < table->count; ++k) {
      const ParamRow& row = table->rows[k];
      if (row.access == 0) continue;
      CellText cell;
      // Rows the codec cannot show are passed over. An empty Status, such as a choice code with no
      // text, refuses the file.
      if (!ShowParam(uint32_t(row.nameId), s, &cell)) continue;
      if (cell.status.empty()) return false;
      probe.CopyDataFrom(s);
      // A null refusal keeps Refuse from building a message, and any 0 return refuses the file.
      // Example: row 187 imported as 3 shows "3", which TakeParam refuses.
      if (!TakeParam(uint32_t(row.nameId), cell.status, u"", probe, nullptr)) return false;
    }
  }
  return true;
}

// The blocks whose bytes differ between two stores.
uint64_t ChangedBlocks(const ParamStore& a, const ParamStore& b) {
  // Compares each listed block over its size and sets the block's bit when any byte differs.
  uint64_t changed = 0;
  for (const DataBlockInfo& info : kDataBlocks)
    if (std::memcmp(a.Block(info.id), b.Block(info.id), info.size) != 0) changed |= info.bit;
  return changed;
}

}  // namespace

void ApplyImportedValue(uint32_t nameId, const uint8_t* source, ParamStore& store) {
  // Only the first rule for an id is used.
  for (const CopyRule& r : kCopyRules)
    if (r.id == nameId) {
      std::memcpy(store.Block(r.block) + r.from, source + r.from, r.count);
      return;
    }
}

void ApplyUserConfig(const ParamCatalog& catalog, ParamStore& store) {
  // In user mode the card-type group is handled inside Apply, so it has no source list here.
  Apply(catalog, store, false,
        {{138, {{kBit5000, 0x5000}, {kBit5002, 0x5002}, {kBit4D04, 0x4D04}}},
         {210, {{kBit5200, 0x5200}}},
         {229, {{kBit4300, 0x4300}, {kBit5002, 0x5002}}},
         {367, {{kBit4700, 0x4700}, {kBit5002, 0x5002}}}});
}

void ApplyServiceConfig(const ParamCatalog& catalog, ParamStore& store) {
  Apply(catalog, store, true,
        {{129, {{kBit4D04, 0x4D04}}},
         {368, {{kBit4D02, 0x4D02}, {kBit5001, 0x5001}, {kBit5000, 0x5000}}},
         {369, {{kBit4700, 0x4700}}},
         {402, {{kBit5002, 0x5002}}}});
}

bool ImportConfigBytes(std::span<const uint8_t> bytes, bool service, std::u16string_view path,
                       const ParamCatalog& catalog, ParamStore& store, std::u16string_view appName,
                       Refusal* refusal) {
  const auto refuse = [&](const char16_t* text) {
    if (refusal) *refusal = {text, std::u16string(appName)};
    return false;
  };
  if (!CheckConfigImage(bytes, service)) return refuse(kImportRefused);
  // The lock is held from here until the return, so refusals are only recorded and the caller
  // shows them after the lock is released.
  std::lock_guard hold(store.lock);
  // All the work is done on the copy, so any refusal below leaves the store untouched.
  ParamStore scratch;
  scratch.CopyDataFrom(store);
  scratch.importImage.assign(bytes.begin(), bytes.end());
  if (service)
    ApplyServiceConfig(catalog, scratch);
  else
    ApplyUserConfig(catalog, scratch);
  if (!ValuesValid(catalog, scratch, service)) return refuse(kImportRefused);
  // A block never read would be written whole from zeroes around the imported values.
  if (!store.HoldsData(ChangedBlocks(store, scratch) | scratch.importWriteMask)) return refuse(kReadFirst);
  // These are set only after every check has passed.
  scratch.configImported = true;
  scratch.importedPath = path;
  store.CopyDataFrom(scratch);
  return true;
}

}  // namespace utility
