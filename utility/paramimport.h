// Applying an accepted configuration file to the store: the editable
// parameters of the mode's groups are copied from the file's blocks, and the
// blocks so changed make up ImportWriteMask.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "utility/paramcatalog.h"
#include "utility/paramcodec.h"
#include "utility/paramstore.h"

namespace utility {

constexpr char16_t kImportRefused[] = u"Please import correctd config file.";
constexpr char16_t kReadFirst[] = u"Read the printer's parameters first, then try again.";

// Copies one parameter's bytes from a 32-byte block of the image into the
// same positions of its stored block; an id without a copy rule: nothing.
void ApplyImportedValue(uint32_t nameId, const uint8_t* source, ParamStore& store);
// Apply store.importImage (a checked user or service image) and build
// ImportWriteMask. The tables are those of the catalogue's build.
void ApplyUserConfig(const ParamCatalog& catalog, ParamStore& store);
void ApplyServiceConfig(const ParamCatalog& catalog, ParamStore& store);

// Checks a file's bytes, applies them to a scratch copy of the store and
// checks every applied value with the codec's rules. Accepted: the store
// takes the copy, the image and the path, and ConfigImported is set; true.
// Refused: the store is untouched and refusal holds the message, captioned
// with appName.
bool ImportConfigBytes(std::span<const uint8_t> bytes, bool service, std::u16string_view path,
                       const ParamCatalog& catalog, ParamStore& store, std::u16string_view appName,
                       Refusal* refusal);

}  // namespace utility
