// HTML Help: the help viewer opened on a compiled help file. The stand-in
// opens no viewer; it records each call and writes it to the UI log.
#pragma once
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/winuser.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
constexpr UINT HH_DISPLAY_TOC = 0x0001;
constexpr UINT HH_DISPLAY_INDEX = 0x0002;
constexpr UINT HH_HELP_CONTEXT = 0x000F;
constexpr UINT HH_CLOSE_ALL = 0x0012;

// The viewer's window; nullptr when none opens.
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, ULONG_PTR data);

namespace plat::ui {
struct HtmlHelpCall {
  HWND owner;
  std::u16string file;
  UINT command;
};
// The calls so far, in order (tests).
std::vector<HtmlHelpCall> HtmlHelpCalls();
void ClearHtmlHelpCalls();
}  // namespace plat::ui
