// Each transfer entry's reply and the multi-part version read: the first
// byte picks the entry, the rest is the reply.
#include <cstddef>
#include <cstdint>

#include "utility/blocktransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto& entry = utility::kTransferTable[data[0] % utility::kTransferTable.size()];
  utility::ParamStore store;
  utility::TransferCopies copies;
  (void)utility::KeepEntryReply(entry, data + 1, size - 1, store, copies);
  if (store.modelId.size() > size || store.deviceConfig.size() > size) __builtin_trap();
  const size_t target = utility::VersionReplyTarget(data + 1, size - 1);
  if (target > 62) __builtin_trap();
  utility::KeepVersionReply(data + 1, size - 1, store);
  if (store.mainVersion.size() > 58) __builtin_trap();
  return 0;
}
