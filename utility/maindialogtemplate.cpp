/*
 * Holds the main dialog's template as static data: a fixed list of controls with their ids, window
 * classes, captions, places and styles, and the dialog that holds them, which
 * UtilityDialogTemplate returns. The mode group and the menu-type group share one box, their radio
 * buttons share places, and the Modify button shares its spot with the two icon buttons; in each
 * case one set starts hidden, so the dialog code must show one set and hide the other.
 */
#include "utility/maindialogtemplate.h"

#include <iterator>

#include "platform/ui/commctrl.h"
#include "platform/ui/treeview.h"
#include "platform/ui/winuser.h"

namespace utility {

namespace {

// Visible child; every other style here is built on it.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// Auto radio buttons check themselves on a click; a button with WS_GROUP starts a set that runs up
// to the next WS_GROUP, and only one button in a set stays checked.
constexpr DWORD kRadio = kChild | WS_TABSTOP | BS_AUTORADIOBUTTON;
// Single-line, read-only and scrolling sideways, for short values such as temperatures and the
// file name.
constexpr DWORD kReadOnly = kChild | WS_BORDER | ES_READONLY | ES_AUTOHSCROLL;
// Multi-line without ES_AUTOHSCROLL, so long status text wraps instead of scrolling.
constexpr DWORD kStatus = kChild | WS_BORDER | ES_READONLY | ES_MULTILINE;
// Has no WS_VISIBLE, so these controls start hidden until the dialog shows them.
constexpr DWORD kHidden = WS_CHILD;

// Left: the groups; right: the rows. Below: the description, then the mode
// and the actions, the printer's state, the customer characters and the
// imported file.
const plat::ui::ControlTemplate kControls[] = {
    {IDC_ITEM_LABEL, u"Static", u"Parameter Item:", 7, 7, 100, 9, kChild, 0},
    {IDC_GROUP_TREE, u"SysTreeView32", nullptr, 7, 18, 134, 166,
     kChild | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0},
    {IDC_LIST_LABEL, u"Static", u"Parameter List:", 145, 7, 150, 9, kChild, 0},
    {IDC_PARAM_LIST, u"SysListView32", nullptr, 145, 18, 259, 166,
     kChild | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 0},
    // Four lines of a description: a row's name, a blank line and two lines.
    {IDC_INTRO_LABEL, u"Static", u"Introduction:", 7, 188, 100, 9, kChild, 0},
    {IDC_DESCRIPTION, u"Edit", nullptr, 7, 198, 397, 42, kChild | WS_BORDER | ES_MULTILINE | ES_READONLY, 0},
    // Mode (left) and the actions (right).
    {IDC_MODE_GROUP, u"Button", u"Printer Menu Mode", 7, 244, 134, 28, kChild | BS_GROUPBOX, 0},
    {IDC_USER_MODE, u"Button", u"User Mode", 11, 257, 57, 10, kRadio | WS_GROUP, 0},
    {IDC_SERVICE_MODE, u"Button", u"Service Mode", 70, 257, 69, 10, kRadio, 0},
    {IDC_MENU_GROUP, u"Button", u"Menu Type", 7, 244, 134, 28, kHidden | BS_GROUPBOX, 0},
    {IDC_USER_MENU, u"Button", u"User Setting Menu", 11, 257, 57, 10, kHidden | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {IDC_FACTORY_MENU, u"Button", u"Factory Setting Menu", 70, 257, 69, 10, kHidden | BS_AUTORADIOBUTTON, 0},
    {IDC_READ, u"Button", u"Read", 145, 248, 40, 16, kButton, 0},
    {IDC_WRITE, u"Button", u"Write", 188, 248, 40, 16, kButton | WS_DISABLED, 0},
    {IDC_RESTORE_ALL, u"Button", u"Restore All", 231, 248, 52, 16, kButton, 0},
    {IDC_IMPORT, u"Button", u"Import Config", 286, 248, 58, 16, kButton, 0},
    {IDC_EXPORT, u"Button", u"Export Config", 347, 248, 57, 16, kButton | WS_DISABLED, 0},
    {IDC_WRITE_PRESENT, u"Button", u"Write present config", 229, 268, 99, 10, kRadio | WS_GROUP | WS_DISABLED, 0},
    {IDC_WRITE_ALL, u"Button", u"Write all config", 330, 268, 74, 10, kRadio | WS_DISABLED, 0},
    // The customer characters and the imported file (left).
    {IDC_CUSTOMER_LABEL, u"Static", u"Customer Characters:", 7, 278, 120, 9, kChild, 0},
    {IDC_CUSTOMER_TEXT, u"Edit", nullptr, 7, 288, 134, 14, kChild | WS_BORDER | ES_MULTILINE | ES_READONLY, 0},
    {IDC_CUSTOMER_ALIGN, u"ComboBox", nullptr, 7, 305, 46, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_DISABLED, 0},
    {IDC_CUSTOMER_SHOW, u"ComboBox", nullptr, 56, 305, 42, 60, kChild | WS_TABSTOP | CBS_DROPDOWNLIST | WS_DISABLED, 0},
    {IDC_MODIFY, u"Button", u"Modify", 101, 304, 40, 14, kButton | WS_DISABLED, 0},
    {IDC_CUSTOMER_CANCEL, u"Button", nullptr, 101, 304, 19, 14, kHidden | WS_TABSTOP | BS_ICON, 0},
    {IDC_CUSTOMER_APPLY, u"Button", nullptr, 122, 304, 19, 14, kHidden | WS_TABSTOP | BS_ICON, 0},
    {IDC_IMPORTED_LABEL, u"Static", u"Imported File", 7, 324, 100, 9, kChild, 0},
    {IDC_IMPORTED_FILE, u"Edit", nullptr, 7, 334, 134, 12, kReadOnly, 0},
    // The printer's state (right), and the way out.
    {IDC_INFO_GROUP, u"Button", u"Printer Info", 145, 282, 259, 86, kChild | BS_GROUPBOX, 0},
    {IDC_HEAD_LABEL, u"Static", u"Head Temperature", 151, 295, 124, 9, kChild, 0},
    {IDC_HEAD_TEMP, u"Edit", nullptr, 277, 293, 36, 12, kReadOnly, 0},
    {IDC_HEAD_DEGREE, u"Static", u"\u2103", 315, 295, 10, 9, kChild, 0},
    {IDC_REFRESH, u"Button", nullptr, 384, 292, 16, 14, kButton | BS_ICON, 0},
    {IDC_ROLLER_LABEL, u"Static", u"Heater roller Temperature", 151, 309, 124, 9, kChild, 0},
    {IDC_ROLLER_TEMP, u"Edit", nullptr, 277, 307, 36, 12, kReadOnly, 0},
    {IDC_ROLLER_DEGREE, u"Static", u"\u2103", 315, 309, 10, 9, kChild, 0},
    {IDC_STATUS_LABEL, u"Static", u"Main Status", 151, 323, 60, 9, kChild, 0},
    // Two lines each: the longest status texts wrap whole.
    {IDC_MAIN_STATUS, u"Edit", nullptr, 213, 321, 187, 20, kStatus, 0},
    {IDC_ERROR_STATUS, u"Edit", nullptr, 213, 343, 187, 20, kStatus, 0},
    {IDC_CLEAR_CLEAN, u"Button", u"Clear Clean Info", 286, 371, 58, 16, kHidden | WS_TABSTOP | WS_DISABLED, 0},
    {IDCANCEL, u"Button", u"Exit", 347, 371, 57, 16, kButton, 0},
};

// A popup with a caption, a system menu and a modal frame, in 9-point MS Shell Dlg. The control
// count comes from std::size, so a control added to kControls needs no other change here.
const plat::ui::DialogTemplate kTemplate = {IDD_UTILITY_DIALOG,
                                            u"UtilityTool",
                                            u"MS Shell Dlg",
                                            9,
                                            0,
                                            0,
                                            411,
                                            391,
                                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                            0,
                                            kControls,
                                            std::size(kControls)};

}  // namespace

// Returns the one static template; the reference stays valid for the whole run.
const plat::ui::DialogTemplate& UtilityDialogTemplate() { return kTemplate; }

}  // namespace utility
