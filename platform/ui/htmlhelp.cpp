#include "platform/ui/htmlhelp.h"

HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, ULONG_PTR data) {
  (void)caller;
  (void)file;
  (void)command;
  (void)data;
  return nullptr;
}
