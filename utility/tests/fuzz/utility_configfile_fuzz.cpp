// Configuration file check and import over arbitrary bytes. Byte 0 picks
// the mode (bit 0: service) and whether the store was read (bit 1); the rest
// is the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "utility/configfiles.h"
#include "utility/paramimport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool service = data[0] & 1;
  const std::span<const uint8_t> file(data + 1, size - 1);
  static utility::ParamCatalog catalogs[2];
  static bool built = false;
  if (!built) {
    for (int m = 0; m < 2; ++m) {
      catalogs[m].BuildParamTables(m == 1, 0, 0);
      catalogs[m].BuildGroupMaps();
    }
    built = true;
  }
  utility::ParamStore store;
  if (data[0] & 2) {
    store.firstReadDone = true;
    store.MarkValid(~uint64_t(0));
  }
  if (utility::CheckConfigImage(file, service))
    for (const auto& info : utility::kDataBlocks) (void)utility::ImageBlock(file, service, info.id);
  utility::Refusal refusal;
  const bool taken = utility::ImportConfigBytes(file, service, u"fuzz", catalogs[service ? 1 : 0], store, u"App",
                                                &refusal);
  // An accepted file holds only values the codec shows and takes back.
  if (taken && !store.configImported) __builtin_trap();
  if (!taken && (store.configImported || store.importWriteMask)) __builtin_trap();
  return 0;
}
