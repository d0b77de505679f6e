// The programs' own icon (icon 128), drawn at build time like the driver's
// pictures, as a row for a program's built-in resource table.
#pragma once
#include "platform/resources.h"

namespace uires {
// {RT_GROUP_ICON, 128, ...}: a 64 x 64, 32-bit icon, a printer with a green
// status light.
RESOURCE_ENTRY ProgramIconEntry();
}  // namespace uires
