// DeviceCapabilitiesW as the printing core answers it for the card
// printer's queues: the paper names (the spooler forms that fit the card
// extents) and the extents themselves.
#pragma once
#include "platform/devmode.h"
#include "platform/types.h"

constexpr WORD DC_FIELDS = 1;
constexpr WORD DC_PAPERS = 2;
constexpr WORD DC_PAPERSIZE = 3;
constexpr WORD DC_MINEXTENT = 4;
constexpr WORD DC_MAXEXTENT = 5;
constexpr WORD DC_PAPERNAMES = 16;

// DC_PAPERNAMES: the number of names; with pOutput, that many names of 64
// characters each (not terminated when all 64 are used). DC_MINEXTENT and
// DC_MAXEXTENT: MAKELONG(width, length) in 0.1 mm (500 x 800 and 600 x 950).
// -1 for an unknown printer or another capability.
INT DeviceCapabilitiesW(const WCHAR* pDevice, const WCHAR* pPort, WORD fwCapability, WCHAR* pOutput,
                        const DEVMODEW* pDevMode);

namespace plat {
constexpr WORD kCardMinWidth = 500, kCardMinLength = 800, kCardMaxWidth = 600, kCardMaxLength = 950;
}  // namespace plat
