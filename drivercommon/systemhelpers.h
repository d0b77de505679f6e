// Small system helpers both plug-ins and the format library share.
#pragma once
#include <cstddef>

#include "platform/types.h"

namespace dc {

// 1 on x86-64, 2 on IA64, 0 for any other processor or a system outside
// the NT family.
INT GetProcessorClass();
// Low byte: 0 before Windows 6.0, 1 for 6.0, 2 for 6.1 and later 6.x, 3
// after 6.x.
INT GetWindowsVersionClass();

// Converts to the narrow text Linux reads (UTF-8), terminated. 1, or 0 and
// an empty string when the text does not fit in `size` bytes or an
// argument is null.
INT WideToOemString(char* out, size_t size, const WCHAR* text);

// Cuts the path after its last backslash or slash (in place); the path.
WCHAR* StripFileName(WCHAR* path);

// Decimal text with at most `maxBefore` digits before the point and
// `maxAfter` after it. 1 and the value, or 0 for a bad text or null out.
INT ParseDecimalText(const WCHAR* text, size_t length, double* out, INT maxAfter, INT maxBefore);

}  // namespace dc
