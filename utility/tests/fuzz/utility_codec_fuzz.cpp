// The codec's direction 0 over arbitrary stored data, as a printer could
// send it. Byte 0 picks the mode (bit 7) and the ribbon code (0 to 28, or
// none); the rest fills the blocks and replies in turn.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utility/paramcodec.h"

namespace {

// Hands out the fuzz input in order; a short read copies what is left and leaves the rest of the
// target as the store had it.
struct Reader {
  const uint8_t* data;
  size_t size;
  void Fill(uint8_t* out, size_t n) {
    const size_t k = n < size ? n : size;
    if (k) std::memcpy(out, data, k);
    data += k;
    size -= k;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool service = data[0] & 0x80;
  // Five bits give 0 to 31; 29 to 31 mean no ribbon. For example, 0x9E sets bit 7 and leaves 30,
  // so service mode with kNoRibbon.
  const int code = data[0] & 0x1F;
  const int32_t ribbon = code <= 28 ? code : utility::kNoRibbon;
  Reader in{data + 1, size - 1};

  utility::ParamStore store;
  for (const auto& info : utility::kDataBlocks) in.Fill(store.Block(info.id), info.size);
  in.Fill(store.headSerial.data(), store.headSerial.size());
  in.Fill(store.printerSerial.data(), store.printerSerial.size());
  in.Fill(store.devicePerformance.data(), store.devicePerformance.size());
  in.Fill(store.cleanRecords.data(), store.cleanRecords.size());
  in.Fill(&store.laminatorCode, 1);
  uint8_t lengths[2] = {};
  in.Fill(lengths, 2);
  // The moduli bound the strings: a length byte of 200 gives a mainVersion of 8 characters.
  store.mainVersion.resize(lengths[0] % 64);
  in.Fill(reinterpret_cast<uint8_t*>(store.mainVersion.data()), store.mainVersion.size());
  store.modelId.resize(lengths[1] % 32);
  in.Fill(store.modelId.data(), store.modelId.size());
  store.ribbonType = ribbon;
  store.firstReadDone = true;

  utility::ParamCatalog catalog;
  // The low three bits of the first length byte are reused here, giving 0 to 7.
  catalog.BuildParamTables(service, ribbon, int32_t(lengths[0] & 7));
  catalog.BuildGroupMaps();
  utility::CellText cell;
  // Every row of every group is shown plainly and for card types 0 to 5; only crashes matter, so
  // results are discarded.
  for (uint32_t g = 0; g < catalog.titles().count; ++g) {
    const utility::ParamGroup* group = catalog.GroupAt(int(g));
    if (!group) continue;
    for (size_t k = 0; k < group->count; ++k) {
      const uint32_t id = uint32_t(group->rows[k].nameId);
      (void)utility::ShowParam(id, store, &cell);
      for (int t = 0; t < 6; ++t) (void)utility::ShowCardTypeParam(id, t, store, &cell);
    }
  }
  // Record indexes 0 to 9 are probed regardless of what the store holds.
  for (size_t r = 0; r < 10; ++r) (void)store.CleanRecordCount(r);
  (void)store.CleanCount();
  (void)store.MaxPrintCount();
  return 0;
}
