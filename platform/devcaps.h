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
constexpr WORD DC_BINS = 6;
constexpr WORD DC_DUPLEX = 7;
constexpr WORD DC_SIZE = 8;
constexpr WORD DC_EXTRA = 9;
constexpr WORD DC_VERSION = 10;
constexpr WORD DC_DRIVER = 11;
constexpr WORD DC_BINNAMES = 12;
constexpr WORD DC_ENUMRESOLUTIONS = 13;
constexpr WORD DC_FILEDEPENDENCIES = 14;
constexpr WORD DC_TRUETYPE = 15;
constexpr WORD DC_PAPERNAMES = 16;
constexpr WORD DC_ORIENTATION = 17;
constexpr WORD DC_COPIES = 18;
constexpr WORD DC_BINADJUST = 19;
constexpr WORD DC_EMF_COMPLIANT = 20;
constexpr WORD DC_DATATYPE_PRODUCED = 21;
constexpr WORD DC_COLLATE = 22;
constexpr WORD DC_MANUFACTURER = 23;
constexpr WORD DC_MODEL = 24;
constexpr WORD DC_PERSONALITY = 25;
constexpr WORD DC_PRINTRATE = 26;
constexpr WORD DC_PRINTRATEUNIT = 27;
constexpr WORD DC_PRINTERMEM = 28;
constexpr WORD DC_MEDIAREADY = 29;
constexpr WORD DC_STAPLE = 30;
constexpr WORD DC_PRINTRATEPPM = 31;
constexpr WORD DC_COLORDEVICE = 32;
constexpr WORD DC_NUP = 33;
constexpr WORD DC_MEDIATYPENAMES = 34;
constexpr WORD DC_MEDIATYPES = 35;

// DC_PAPERNAMES: the number of names; with pOutput, that many names of 64
// characters each (not terminated when all 64 are used). DC_MINEXTENT and
// DC_MAXEXTENT: MAKELONG(width, length) in 0.1 mm (500 x 800 and 600 x 950).
// DC_ENUMRESOLUTIONS: the number of the queue's resolutions; with pOutput,
// that many pairs of LONG (horizontal, vertical dpi), by default 600 x 600.
// -1 for an unknown printer or another capability.
INT DeviceCapabilitiesW(const WCHAR* pDevice, const WCHAR* pPort, WORD fwCapability, WCHAR* pOutput,
                        const DEVMODEW* pDevMode);

namespace plat {
constexpr WORD kCardMinWidth = 500, kCardMinLength = 800, kCardMaxWidth = 600, kCardMaxLength = 950;
}  // namespace plat
