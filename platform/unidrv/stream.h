// The print host's summary of a card data stream: its command frames
// (read to the last byte), panels, track texts and cards.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat::unidrv {

// False with a message when the bytes end inside a frame or a frame is
// malformed; otherwise the listing.
bool SummariseStream(const BYTE* data, size_t size, std::string* summary, std::string* error);

// The three track texts of a magnetic data frame's body; false when its
// lengths disagree with the body.
bool MagneticTracks(const std::vector<BYTE>& body, std::string tracks[3]);

}  // namespace plat::unidrv
