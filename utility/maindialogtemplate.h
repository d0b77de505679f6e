// Template 102: the main dialog's controls, as the dialog model holds them.
#pragma once
#include "platform/ui/dlgtemplate.h"
#include "platform/types.h"

namespace utility {

// Must equal the id carried in kTemplate so that lookups by id find this dialog.
constexpr WORD IDD_UTILITY_DIALOG = 102;
// Control ids in the 1000s, with gaps; each must be unique within the dialog and match its
// kControls entry.
constexpr int IDC_GROUP_TREE = 1000, IDC_PARAM_LIST = 1002, IDC_DESCRIPTION = 1003, IDC_WRITE = 1004,
              IDC_READ = 1005, IDC_ITEM_LABEL = 1009, IDC_LIST_LABEL = 1010, IDC_INTRO_LABEL = 1011,
              IDC_IMPORTED_LABEL = 1012, IDC_MODE_GROUP = 1013, IDC_USER_MODE = 1014, IDC_MENU_GROUP = 1015,
              IDC_SERVICE_MODE = 1016, IDC_USER_MENU = 1017, IDC_FACTORY_MENU = 1018, IDC_HEAD_LABEL = 1024,
              IDC_HEAD_TEMP = 1025, IDC_ROLLER_LABEL = 1026, IDC_ROLLER_TEMP = 1027, IDC_INFO_GROUP = 1028,
              IDC_MAIN_STATUS = 1029, IDC_ERROR_STATUS = 1030, IDC_STATUS_LABEL = 1031,
              IDC_CUSTOMER_LABEL = 1032, IDC_REFRESH = 1034, IDC_HEAD_DEGREE = 1035, IDC_ROLLER_DEGREE = 1036,
              IDC_IMPORTED_FILE = 1037, IDC_CUSTOMER_TEXT = 1038, IDC_MODIFY = 1039, IDC_CUSTOMER_CANCEL = 1040,
              IDC_CUSTOMER_ALIGN = 1041, IDC_CUSTOMER_APPLY = 1042, IDC_CUSTOMER_SHOW = 1043,
              IDC_WRITE_PRESENT = 1044, IDC_WRITE_ALL = 1045, IDC_CLEAR_CLEAN = 1046;
// 3 to 5 are also the system's IDABORT, IDRETRY and IDIGNORE; in this dialog they stand for these
// three buttons.
constexpr int IDC_RESTORE_ALL = 3, IDC_IMPORT = 4, IDC_EXPORT = 5;  // and IDCANCEL (2) "Exit"

// Returns a template that lives for the whole program.
const plat::ui::DialogTemplate& UtilityDialogTemplate();

}  // namespace utility
