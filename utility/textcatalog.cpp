/*
 * Fills a TextCatalog from the constant kTextEntries table after clearing it, so a rebuild keeps
 * no text inserted earlier.
 */
#include "utility/textcatalog.h"

#include "utility/textcatalogdata.h"

namespace utility {

void BuildTextCatalog(TextCatalog& catalog) {
  catalog.clear();
  for (size_t i = 0; i < kTextEntryCount; ++i) catalog.Insert(kTextEntries[i].id, kTextEntries[i].text);
}

}  // namespace utility
