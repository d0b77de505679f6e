/*
 * Feeds arbitrary bytes to both the stream summary and the panel decoder, ignoring every result
 * and message.
 */
#include "tools/cardstream/cards.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines;
  std::string error;
  cardstream::SummariseStream(data, size, lines, error);
  std::vector<cardstream::Panel> panels;
  cardstream::DecodePanels(data, size, panels, error);
  return 0;
}
