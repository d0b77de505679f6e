// UI traces: with V350_UI_TRACE=1 the UI log gets one line per window
// created or destroyed and per change of a control's text, enabled or
// visible state or colours. A password edit's text is never written.
#pragma once

namespace plat::ui {

// Overrides the setting (tests): 1 on, 0 off, -1 back to the setting.
void SetUiTrace(int mode);

}  // namespace plat::ui
