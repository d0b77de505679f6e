// The images of the user (".ccfg") and service (".scfg") configuration
// files: a kind letter, the model id and some block copies, no checksum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utility/paramstore.h"

namespace utility {

constexpr size_t kUserConfigSize = 753;
constexpr size_t kServiceConfigSize = 721;
// An import reads no more than this.
constexpr size_t kConfigReadLimit = 2048;

// The blocks of each image, in file order from offset 17.
extern const std::array<uint16_t, 7> kUserConfigBlocks;
extern const std::array<uint16_t, 6> kServiceConfigBlocks;

// The file image of the store's copies.
std::vector<uint8_t> BuildConfigImage(const ParamStore& store, bool service);
// True when the bytes are a whole image of that kind for this model.
bool CheckConfigImage(std::span<const uint8_t> bytes, bool service);
// The copy of one block inside an accepted image, or nullptr.
const uint8_t* ImageBlock(std::span<const uint8_t> image, bool service, uint16_t blockId);

}  // namespace utility
