// Defaults, validation and ribbon reconciliation of the private settings.
#pragma once
#include "drivercommon/privatedevmode.h"
#include "platform/devmode.h"

namespace dc {

// Fills a fresh record (the printer is not consulted). 0, or -1 for a null
// record, which is left untouched.
INT DefaultPrivateDevMode(HANDLE printer, PrivateDevMode* record);

// Repairs the checked fields in place: a value outside its range takes a
// fixed reset value. The public record is not consulted. 0, or -1 for null.
INT ValidatePrivateDevMode(PrivateDevMode* record, const DEVMODEW* publicDevMode);

// The special-panel layer slot of a ribbon: 0 H, 1 I, 2 S, 3 F, 4 for
// ribbon 28 (no layer record of its own), -1 none.
INT RibbonLayerSlot(INT ribbon);

// Rewrites the black options, panel flags and layer switches of both sides
// of `newRecord` after a change of ribbon, split mode or duplex. Only
// dmDuplex of the public records and Ribbon / RibbonMode of `previous` are
// read. 1, or 0 (nothing changed) when any argument is null.
INT ReconcileSettings(const DEVMODEW* newPublic, const DEVMODEW* previousPublic, PrivateDevMode* newRecord,
                      const PrivateDevMode* previous);

}  // namespace dc
