// Internal allocation of the engine: malloc with a checked size, never
// throws. Tests can make allocations fail.
#pragma once
#include <cstddef>
#include <cstdint>

namespace ht {

// malloc(count * size); nullptr when the product overflows or malloc fails.
void* Allocate(size_t count, size_t size);

namespace testhooks {
// The next `successes` allocations of this thread succeed, the ones after
// fail; a negative value lets every allocation succeed.
void SetAllocationLimit(int64_t successes);
}  // namespace testhooks

}  // namespace ht
