/*
 * Keeps a fixed copy of each printer data block, one 64-byte array per entry of kDataBlocks, found
 * by a linear search on the block id. The entry's size gives the part used, 32 or 64 bytes. The
 * store also reads little-endian counters out of the clean-records reply and copies another
 * store's data field by field.
 */
#include "utility/paramstore.h"

#include <cstring>

namespace utility {

// The order of this table fixes each block's index into blocks_. An id not in the table gives
// nullptr from Block and 0 from BlockSize.
const std::array<DataBlockInfo, 20> kDataBlocks = {{
    {0x4F00, kBit4F00, 32}, {0x5000, kBit5000, 32}, {0x5001, kBit5001, 32}, {0x5002, kBit5002, 32},
    {0x5200, kBit5200, 32}, {0x4300, kBit4300, 32}, {0x4700, kBit4700, 32}, {0x4701, kBit4701, 32},
    {0x4800, kBit4800, 32}, {0x4900, kBit4900, 32}, {0x4902, kBit4902, 32}, {0x4D01, kBit4D01, 32},
    {0x4D02, kBit4D02, 32}, {0x4D03, kBit4D03, 32}, {0x4D04, kBit4D04, 32}, {0x4D05, kBit4D05, 32},
    {0x4500, kBit4500, 32}, {0x4501, kBit4501, 32}, {0x5003, kBit5003, 64}, {0x5004, kBit5004, 64},
}};

namespace {
// Returns the index of the first entry with this id, or -1 when there is none.
int IndexOf(uint16_t id) {
  for (size_t i = 0; i < kDataBlocks.size(); ++i)
    if (kDataBlocks[i].id == id) return int(i);
  return -1;
}
// Reads four bytes as little-endian. Example: 01 02 00 00 gives 0x0201, which is 513.
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

ParamStore::ParamStore() = default;

uint8_t* ParamStore::Block(uint16_t id) {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : blocks_[size_t(i)].data();
}

const uint8_t* ParamStore::Block(uint16_t id) const {
  const int i = IndexOf(id);
  return i < 0 ? nullptr : blocks_[size_t(i)].data();
}

size_t ParamStore::BlockSize(uint16_t id) {
  const int i = IndexOf(id);
  return i < 0 ? 0 : kDataBlocks[size_t(i)].size;
}

// firstReadDone and failedBlockMask are left untouched.
void ParamStore::ClearDataBlocks() {
  for (auto& b : blocks_) b.fill(0);
  headSerial.fill(0);
  printerSerial.fill(0);
  mainVersion.clear();
  devicePerformance.fill(0);
  cleanRecords.fill(0);
  modelId.clear();
  deviceConfig.clear();
  validMask = 0;
}

uint32_t ParamStore::CleanCount() const { return Le32(&cleanRecords[16]); }
uint32_t ParamStore::MaxPrintCount() const { return Le32(&cleanRecords[20]); }
// Record r sits at byte 32+4r, so r=9 reads bytes 68-71, the last four of the 72. An r of 10 or
// more gives 0 instead.
uint32_t ParamStore::CleanRecordCount(size_t r) const { return r < 10 ? Le32(&cleanRecords[32 + 4 * r]) : 0; }

// The atomics cannot be copy-assigned, so each one is loaded and its value stored.
void ParamStore::CopyDataFrom(const ParamStore& o) {
  blocks_ = o.blocks_;
  headSerial = o.headSerial;
  printerSerial = o.printerSerial;
  mainVersion = o.mainVersion;
  devicePerformance = o.devicePerformance;
  cleanRecords = o.cleanRecords;
  modelId = o.modelId;
  deviceConfig = o.deviceConfig;
  ribbonType = o.ribbonType;
  laminatorCode = o.laminatorCode;
  firstReadDone = o.firstReadDone.load();
  failedBlockMask = o.failedBlockMask.load();
  headSerialChanged = o.headSerialChanged;
  importWriteMask = o.importWriteMask;
  importImage = o.importImage;
  configImported = o.configImported;
  importedPath = o.importedPath;
  validMask = o.validMask.load();
}

}  // namespace utility
