// Real windows or none: the UI setting, the choice it leads to, and the
// start of the windows module when windows are chosen.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plat::ui {

// "auto" (the default): windows when $DISPLAY is set and opens, else
// headless with one line saying why. "windows": no usable display ends the
// program. "headless": never a window.
enum class UiMode { Auto, Windows, Headless };

std::optional<UiMode> ParseUiMode(std::string_view text);
// Overrides the setting (the test kit forces headless); nullopt: back to
// V350_UI.
void SetUiMode(std::optional<UiMode> mode);
// The override, else V350_UI, else auto. An unknown value reads as auto.
UiMode UiModeSetting();

struct UiChoice {
  bool windows = false;
  bool fatal = false;  // windows were asked for and cannot be had
  std::string why;     // empty when nothing needs saying
};
// Opens the display named (an X display name); error says why not.
using DisplayOpener = std::function<bool(const std::string& display, std::string* error)>;
// The choice for a mode and $DISPLAY (nullptr when unset); open is asked
// only when windows may be shown.
UiChoice ChooseUi(UiMode mode, const char* display, const DisplayOpener& open);

// Once per process: makes the choice from the setting and, for windows,
// loads the windows module from this library's folder and opens the display.
// An auto choice without windows writes why to standard error and the UI
// log; a fatal one ends the program with status 1. True when windows show.
bool StartUi();
// True once StartUi has opened the display.
bool WindowsShown();
// The UI setting for a program this one starts, "V350_UI=..." for its
// environment: the choice made once StartUi has run, else the setting.
std::string UiSettingForChildren();
// Ends the windows before the program's statics go: the display thread
// applies the model's last changes, serves the screenshots asked for and
// stops, within a bound. Runs by itself at the program's end
// (plat::AtProgramEnd); nothing shows afterwards. Does nothing without
// windows.
void EndUi();

}  // namespace plat::ui
