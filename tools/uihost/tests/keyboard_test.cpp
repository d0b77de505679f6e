// The dialog keyboard through the script's key action: Tab order, radio
// arrows, Space, Alt+letter and the navigation keys of a combo box and a
// trackbar, each with the notifications of the action it stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/ui.h"
#include "tools/uihost/uiscript.h"

namespace {

using plat::ui::ControlTemplate;
using plat::ui::DialogTemplate;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
const ControlTemplate kControls[] = {
    {10, u"Edit", u"", 5, 5, 60, 12, kChild | WS_TABSTOP | WS_GROUP, 0},
    {11, u"Button", u"&Alpha", 5, 20, 60, 10, kChild | BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0},
    {12, u"Button", u"&Beta", 5, 32, 60, 10, kChild | BS_AUTORADIOBUTTON, 0},
    {13, u"Button", u"&Check", 5, 44, 60, 10, kChild | BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 0},
    {14, u"Button", u"Off", 5, 56, 60, 14, kChild | WS_DISABLED | WS_TABSTOP, 0},
    {15, u"ComboBox", nullptr, 5, 72, 60, 60, kChild | CBS_DROPDOWNLIST | WS_TABSTOP, 0},
    {16, u"msctls_trackbar32", nullptr, 5, 90, 60, 14, kChild | WS_TABSTOP, 0},
    {IDOK, u"Button", u"OK", 100, 5, 50, 14, kChild | BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0},
    {IDCANCEL, u"Button", u"Cancel", 100, 22, 50, 14, kChild | WS_TABSTOP, 0},
};
const DialogTemplate kDialog = {1, u"Keys", u"Segoe UI", 9, 0, 0, 160, 110, WS_POPUP | WS_CAPTION, 0,
                                kControls, std::size(kControls)};

std::vector<std::string>* g_log;
UINT g_radio = 0, g_check = 0;
LRESULT g_combo = -1, g_track = -1;

INT_PTR Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char16_t* s : {u"one", u"two", u"three"})
      SendDlgItemMessageW(dialog, 15, CB_ADDSTRING, 0, LPARAM(s));
    SendDlgItemMessageW(dialog, 16, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    return TRUE;
  }
  if (message == WM_HSCROLL) g_log->push_back("scroll " + std::to_string(LOWORD(wParam)));
  if (message != WM_COMMAND) return FALSE;
  g_log->push_back(std::to_string(LOWORD(wParam)) + "/" + std::to_string(HIWORD(wParam)));
  if (LOWORD(wParam) == IDCANCEL) {
    g_radio = IsDlgButtonChecked(dialog, 11) ? 11 : IsDlgButtonChecked(dialog, 12) ? 12 : 0;
    g_check = IsDlgButtonChecked(dialog, 13);
    g_combo = SendDlgItemMessageW(dialog, 15, CB_GETCURSEL, 0, 0);
    g_track = SendDlgItemMessageW(dialog, 16, TBM_GETPOS, 0, 0);
    EndDialog(dialog, IDCANCEL);
  }
  return TRUE;
}

TEST(DialogKeyboard, KeysActAsTheUsersActionsWithTheirNotifications) {
  std::vector<std::string> log;
  g_log = &log;
  // Tab from the edit enters the radio group at its first button; Down
  // checks the next one; Space ticks the check box; Tab skips the disabled
  // button; End picks the combo's last item; PageDown moves the trackbar a
  // fifth; Alt+A clicks Alpha; Shift+Tab wraps from the edit to Cancel.
  const char* script =
      "key 10 TAB\nkey 0 DOWN\nkey 0 TAB\nkey 0 SPACE\nkey 0 TAB\nkey 0 END\nkey 0 HOME\nkey 0 DOWN\n"
      "key 0 TAB\nkey 0 PAGEDOWN\nkey 0 RIGHT\nkey 0 ALT+A\nkey 0 SHIFT+TAB\nkey 0 SHIFT+TAB\nkey 0 SPACE\n";
  std::vector<plat::unidrv::ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(plat::unidrv::ParseUiScript(script, &steps, &error)) << error;
  plat::unidrv::ScriptPlayer player(steps, "");
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &kDialog, nullptr, Proc, 0), IDCANCEL);
  EXPECT_EQ(player.Error(), "");
  EXPECT_EQ(player.StepsLeft(), 0u);
  // The edit's EN_SETFOCUS (256) and EN_KILLFOCUS (512) frame its turns.
  const std::vector<std::string> want{"10/256", "10/512", "12/0",     "13/0",     "15/1", "15/1",   "15/1",  "scroll 3",
                                      "scroll 8", "scroll 1", "scroll 8", "11/0", "10/256", "10/512", "2/0"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(g_radio, 11u);
  EXPECT_EQ(g_check, UINT(BST_CHECKED));
  EXPECT_EQ(g_combo, 1);
  EXPECT_EQ(g_track, 21);
}

TEST(DialogKeyboard, ScriptKeyNamesCarryTheirModifiers) {
  std::vector<plat::unidrv::ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(plat::unidrv::ParseUiScript("key 0 SHIFT+TAB\nkey 0 ALT+c\nkey 0 PAGEUP\n", &steps, &error)) << error;
  EXPECT_EQ(steps[0].numbers.back(), int(VK_TAB | plat::ui::kShift << 8));
  EXPECT_EQ(steps[1].numbers.back(), int('C' | plat::ui::kAlt << 8));
  EXPECT_EQ(steps[2].numbers.back(), int(VK_PRIOR));
  EXPECT_FALSE(plat::unidrv::ParseUiScript("key 0 CTRL+TAB\n", &steps, &error));
}

}  // namespace
