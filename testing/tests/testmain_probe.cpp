// A test program that starts the UI as the programs do, shows a window and a
// message box: the test main's own test starts it with a user's settings.
#include <gtest/gtest.h>

#include <iterator>

#include "platform/ui/dlgtemplate.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/uimode.h"
#include "platform/ui/winuser.h"

namespace {

INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

}  // namespace

TEST(Probe, ShowsAWindowAndABoxHeadless) {
  EXPECT_FALSE(plat::ui::StartUi());  // a caller's V350_UI=windows without a display would end the program here
  const plat::ui::ControlTemplate controls[] = {{IDOK, u"Button", u"OK", 10, 10, 50, 14, WS_CHILD | WS_VISIBLE, 0}};
  const plat::ui::DialogTemplate dialog = {1, u"Probe", nullptr, 8, 0, 0, 80, 40, WS_POPUP | WS_CAPTION, 0, controls,
                                           std::size(controls)};
  HWND window = CreateDialogIndirectParamW(nullptr, &dialog, nullptr, Proc, 0);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);  // a snapshot folder of the caller's would get its picture
  DestroyWindow(window);
  EXPECT_EQ(MessageBoxW(nullptr, u"probe text", u"Probe", MB_OKCANCEL), IDCANCEL);
}
