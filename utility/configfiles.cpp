/*
 * Builds, checks and reads the configuration file images: a kind letter at byte 0, the zero-padded
 * model id in bytes 1-16, then the 32-byte copy of each listed block, in list order, from byte 17.
 * BuildConfigImage and ImageBlock walk the same list from BlocksOf, so a block starts at 17 + 32 ×
 * its index in that list, and the bytes after the last block stay zero.
 */
#include "utility/configfiles.h"

#include <algorithm>
#include <cstring>

namespace utility {

const std::array<uint16_t, 7> kUserConfigBlocks = {0x5002, 0x5000, 0x4700, 0x5200, 0x4300, 0x4800, 0x4D04};
// Offset example: 0x4700 is the fourth service block, so it starts at 17 + 3 × 32 = 113.
const std::array<uint16_t, 6> kServiceConfigBlocks = {0x4D02, 0x5001, 0x5000, 0x4700, 0x5002, 0x4D04};

namespace {
constexpr char kModelId[] = "VARNEL V350";  // 11 characters, then zeros to 16 bytes
constexpr size_t kIdOffset = 1, kIdBytes = 16, kFirstBlock = 17, kBlockBytes = 32;

std::span<const uint16_t> BlocksOf(bool service) {
  return service ? std::span<const uint16_t>(kServiceConfigBlocks) : std::span<const uint16_t>(kUserConfigBlocks);
}
}  // namespace

std::vector<uint8_t> BuildConfigImage(const ParamStore& store, bool service) {
  std::vector<uint8_t> image(service ? kServiceConfigSize : kUserConfigSize, 0);
  image[0] = service ? 'S' : 'C';
  // Only the 11 id characters are copied; the zero-filled vector supplies the zeros that end the
  // id.
  std::memcpy(&image[kIdOffset], kModelId, sizeof kModelId - 1);
  size_t at = kFirstBlock;
  for (uint16_t id : BlocksOf(service)) {
    // store.Block must give at least 32 readable bytes for each listed id.
    std::memcpy(&image[at], store.Block(id), kBlockBytes);
    at += kBlockBytes;
  }
  return image;
}

bool CheckConfigImage(std::span<const uint8_t> bytes, bool service) {
  if (bytes.size() != (service ? kServiceConfigSize : kUserConfigSize)) return false;
  if (bytes[0] != (service ? 'S' : 'C')) return false;
  // The id ends at its first zero, which must lie within its 16 bytes.
  const auto id = bytes.subspan(kIdOffset, kIdBytes);
  const auto end = std::find(id.begin(), id.end(), uint8_t(0));
  if (end == id.end()) return false;
  const size_t len = size_t(end - id.begin());
  // The id must be exactly the model id followed by a zero; the bytes after that zero and the
  // block bytes are not checked.
  return len == sizeof kModelId - 1 && std::memcmp(id.data(), kModelId, len) == 0;
}

const uint8_t* ImageBlock(std::span<const uint8_t> image, bool service, uint16_t blockId) {
  size_t at = kFirstBlock;
  for (uint16_t id : BlocksOf(service)) {
    // A block is returned only when all 32 of its bytes fit in the span; an id that is not in the
    // mode's list gives nullptr.
    if (id == blockId) return at + kBlockBytes <= image.size() ? image.data() + at : nullptr;
    at += kBlockBytes;
  }
  return nullptr;
}

}  // namespace utility
