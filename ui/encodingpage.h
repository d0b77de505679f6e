// The "Encoding" page of the document sheet: the magnetic-stripe markers.
#pragma once
#include <string_view>

#include "drivercommon/privatedevmode.h"
#include "platform/ui/winuser.h"

namespace ui {

INT_PTR EncodingPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// Rebuilds track `track`'s prefix (start text and start sentinel, cut to 259
// characters) and suffix (the end sentinel) with their lengths.
void RebuildTrackMarkers(dc::EncodingSettings& e, int track);

}  // namespace ui
