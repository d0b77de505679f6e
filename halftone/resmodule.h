// The resource module the library's resources are looked up in: its own
// table unless a test swaps in another.
#pragma once
#include "platform/types.h"

namespace ht {

HMODULE ResourceModule();

namespace testhooks {
// While `active`, lookups go to `module` (which may name an empty table:
// "built without the resource").
void SetResourceModule(HMODULE module, bool active);
}  // namespace testhooks

}  // namespace ht
