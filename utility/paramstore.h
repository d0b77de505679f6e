// The tool's copy of the printer's parameters: the data blocks, the replies
// kept beside them and the state that reading, writing and importing share.
// The main dialog owns one; a fill, a collect or an import holds its lock.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "utility/paramcatalog.h"

namespace utility {

// Block bits of the data-carrying exchanges.
constexpr uint64_t kBit4F00 = 0x1, kBit5000 = 0x2, kBit5001 = 0x4, kBit4900 = 0x8, kBit5200 = 0x20,
                   kBit4300 = 0x40, kBit4700 = 0x80, kBit4800 = 0x100, kBit4D01 = 0x200, kBit4D02 = 0x400,
                   kBit4D03 = 0x800, kBit4500 = 0x1000, kBit4501 = 0x2000, kBit4902 = 0x40000,
                   kBit5002 = 0x80000, kBitHeadSerial = 0x200000, kBitPrinterSerial = 0x400000,
                   kBitRestart = 0x800000, kBitEscI = 0x1000000, kBitMainVersion = 0x2000000,
                   kBitModelId = 0x4000000, kBitPerformance = 0x8000000, kBitDeviceConfig = 0x10000000,
                   kBit4D04 = 0x20000000, kBitCleanRecords = 0x40000000, kBit5003 = 0x100000000,
                   kBit5004 = 0x200000000, kBit4701 = 0x400000000, kBit4D05 = 0x800000000,
                   kBitStatusBlock = 0x1000000000;
// Bits that carry no data: they only ask for a restart or ESC I after a write.
constexpr uint64_t kWriteOnlyBits = kBitRestart | kBitEscI;

constexpr size_t kSerialBytes = 17;
constexpr size_t kCleanRecordBytes = 72;
constexpr size_t kPerformanceBytes = 6;

struct DataBlockInfo {
  uint16_t id;
  uint64_t bit;
  uint8_t size;
};
extern const std::array<DataBlockInfo, 20> kDataBlocks;

class ParamStore {
 public:
  ParamStore();

  // The copy of a block (32 bytes; 64 for 0x5003 and 0x5004), or nullptr.
  uint8_t* Block(uint16_t id);
  const uint8_t* Block(uint16_t id) const;
  static size_t BlockSize(uint16_t id);

  // Zeroes every copy and clears their valid bits; the ribbon and laminator
  // codes, which feed the tables, stay.
  void ClearDataBlocks();
  // Marks an entry's copy as read (the transfer, after a good read).
  void MarkValid(uint64_t bits) { validMask |= bits & ~kWriteOnlyBits; }
  // True when every data-carrying bit of the mask was read since the last clear.
  bool HoldsData(uint64_t mask) const { return (mask & ~kWriteOnlyBits & ~validMask) == 0; }

  std::array<uint8_t, kSerialBytes> headSerial{};
  std::array<uint8_t, kSerialBytes> printerSerial{};
  std::string mainVersion;  // narrow reply text
  std::array<uint8_t, kPerformanceBytes> devicePerformance{};
  std::array<uint8_t, kCleanRecordBytes> cleanRecords{};
  std::vector<uint8_t> modelId;       // empty: none
  std::vector<uint8_t> deviceConfig;  // empty: none

  int32_t ribbonType = kNoRibbon;
  uint8_t laminatorCode = 0;

  // Set and cleared by the workers and the poll, read by the dialog.
  std::atomic<bool> firstReadDone{false};
  std::atomic<uint64_t> failedBlockMask{0};
  bool headSerialChanged = false;
  uint64_t importWriteMask = 0;
  std::vector<uint8_t> importImage;
  bool configImported = false;
  std::u16string importedPath;
  std::atomic<uint64_t> validMask{0};

  // Held for a fill, a collect or an import; never while a box waits.
  std::recursive_mutex lock;

  uint32_t CleanCount() const;
  uint32_t MaxPrintCount() const;
  uint32_t CleanRecordCount(size_t r) const;  // record r counted from 0

  // Copies the data of another store (not its lock).
  void CopyDataFrom(const ParamStore& other);

 private:
  std::array<std::array<uint8_t, 64>, kDataBlocks.size()> blocks_{};
};

}  // namespace utility
