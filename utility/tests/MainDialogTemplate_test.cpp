// Template 102: every control of the main dialog, inside the dialog, drawn.
#include "utility/MainDialogTemplate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string_view>

#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"

using namespace utility;

// Checks the 411 by 366 size, that no id repeats, and that every control starts at or after the
// origin and ends inside the dialog.
TEST(MainDialogTemplateTest, HoldsEveryControlInsideTheDialog) {
  const auto& t = UtilityDialogTemplate();
  EXPECT_EQ(t.cx, 411);
  EXPECT_EQ(t.cy, 366);
  std::set<int> ids;
  for (size_t i = 0; i < t.controlCount; ++i) {
    const auto& c = t.controls[i];
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
    EXPECT_LE(c.x + c.cx, t.cx) << c.id;
    // A combo box's height includes its dropped list.
    const bool combo = std::u16string_view(c.windowClass) == u"ComboBox";
    // A combo box is measured as 14 units tall, whatever its cy.
    EXPECT_LE(c.y + (combo ? 14 : c.cy), t.cy) << c.id;
  }
  const std::set<int> part = {1000, 1002, 1003, 1009, 1010, 1011, 1013, 1014, 1016, 1015, 1017, 1018, 1005, 1004,
                              3,    4,    5,    1044, 1045, 2,    1046, 1028, 1024, 1026, 1031, 1025, 1027, 1035,
                              1036, 1029, 1030, 1034, 1032, 1038, 1041, 1043, 1039, 1040, 1042, 1012, 1037};
  // Compares the ids as sets: a missing or extra id fails, and the listed order does not matter.
  EXPECT_EQ(ids, part);
}

// Builds a live window from the template and saves a PNG under the test folder. Only a failed
// snapshot fails this test; no image is compared.
TEST(MainDialogTemplateTest, Draws) {
  HWND dialog = plat::ui::CreateDialogFromTemplate(&UtilityDialogTemplate(), nullptr, nullptr, nullptr, 0, false);
  ASSERT_NE(dialog, nullptr);
  const std::string folder = std::string(V350_TEST_DIR) + "/snapshots/utility";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(plat::ui::SnapshotWindow(dialog, folder + "/template-102.png"));
  DestroyWindow(dialog);
}
