// Template 102: every control of the main dialog, inside the dialog, drawn.
#include "utility/maindialogtemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/winuser.h"

using namespace utility;

// The template is 411 by 391 dialog units; every control id is unique and lies inside it, and the
// ids form exactly the expected set.
TEST(MainDialogTemplateTest, HoldsEveryControlInsideTheDialog) {
  const auto& t = UtilityDialogTemplate();
  EXPECT_EQ(t.cx, 411);
  EXPECT_EQ(t.cy, 391);  // two lines for each status text
  std::set<int> ids;
  for (size_t i = 0; i < t.controlCount; ++i) {
    const auto& c = t.controls[i];
    // insert(...).second is false for an id already seen; the id is printed.
    EXPECT_TRUE(ids.insert(c.id).second) << c.id;
    EXPECT_GE(c.x, 0);
    EXPECT_GE(c.y, 0);
    EXPECT_LE(c.x + c.cx, t.cx) << c.id;
    // A combo box's height includes its dropped list.
    const bool combo = std::u16string_view(c.windowClass) == u"ComboBox";
    // For combo boxes only 14 units, not their full cy, are held to the dialog's bottom.
    EXPECT_LE(c.y + (combo ? 14 : c.cy), t.cy) << c.id;
  }
  // Adding or removing a control means updating this set.
  const std::set<int> part = {1000, 1002, 1003, 1009, 1010, 1011, 1013, 1014, 1016, 1015, 1017, 1018, 1005, 1004,
                              3,    4,    5,    1044, 1045, 2,    1046, 1028, 1024, 1026, 1031, 1025, 1027, 1035,
                              1036, 1029, 1030, 1034, 1032, 1038, 1041, 1043, 1039, 1040, 1042, 1012, 1037};
  EXPECT_EQ(ids, part);
}

// The picture of the template: the dialog's size, and every shown control
// drawn where it lies (its rectangle is not bare dialog face).
TEST(MainDialogTemplateTest, DrawsEveryShownControlWhereItLies) {
  HWND dialog = plat::ui::CreateDialogFromTemplate(&UtilityDialogTemplate(), nullptr, nullptr, nullptr, 0, false);
  ASSERT_NE(dialog, nullptr);
  // The snapshot is saved as a PNG, then read back and decoded, so the test checks the saved
  // picture itself.
  const std::string folder = std::string(V350_TEST_DIR) + "/snapshots/utility";
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/template-102.png";
  ASSERT_TRUE(plat::ui::SnapshotWindow(dialog, path));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HBITMAP picture = plat::ui::DecodePng(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
  ASSERT_NE(picture, nullptr);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(plat::ui::ReadBitmapRgb(picture, &w, &h, &rgb));
  plat::ui::DeleteRasterObject(picture);
  RECT frame{};
  GetWindowRect(dialog, &frame);
  // The picture spans the window's outer rectangle, frame included.
  ASSERT_EQ(w, frame.right - frame.left);
  ASSERT_EQ(h, frame.bottom - frame.top);
  // Packs the three bytes at (x, y) into one value so pixels compare with ==.
  const auto pixel = [&](int x, int y) {
    const size_t at = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
  };
  // The face: the pixel just inside the bottom right corner, where no control lies.
  const uint32_t face = pixel(w - 3, h - 3);
  const auto& t = UtilityDialogTemplate();
  size_t drawn = 0;
  for (size_t i = 0; i < t.controlCount; ++i) {
    HWND control = GetDlgItem(dialog, t.controls[i].id);
    // Hidden controls are skipped; only visible ones must show in the picture.
    if (!(t.controls[i].style & WS_VISIBLE)) continue;
    RECT r{};
    GetWindowRect(control, &r);
    // Moves the control's screen rectangle into picture coordinates.
    r = {r.left - frame.left, r.top - frame.top, r.right - frame.left, r.bottom - frame.top};
    ASSERT_GE(r.left, 0) << t.controls[i].id;
    ASSERT_LE(r.right, w) << t.controls[i].id;
    ASSERT_LE(r.bottom, h) << t.controls[i].id;
    bool marked = false;
    // The scan stops at the first pixel that differs from the face.
    for (int y = std::max<int>(r.top, 0); y < r.bottom && !marked; ++y)
      for (int x = r.left; x < r.right && !marked; ++x) marked = pixel(x, y) != face;
    EXPECT_TRUE(marked) << "control " << t.controls[i].id << " is not drawn";
    ++drawn;
  }
  // More than 30 visible controls must have been checked, so an empty loop cannot pass.
  EXPECT_GT(drawn, 30u);
  DestroyWindow(dialog);
}

// The status fields show the longest status texts whole, wrapped.
TEST(MainDialogTemplateTest, TheStatusFieldsShowTheLongestStatusTextsWhole) {
  HWND dialog = plat::ui::CreateDialogFromTemplate(&UtilityDialogTemplate(), nullptr, nullptr, nullptr, 0, false);
  ASSERT_NE(dialog, nullptr);
  SetDlgItemTextW(dialog, IDC_MAIN_STATUS, u"The card feeder is empty. Load cards and press the button.");
  SetDlgItemTextW(dialog, IDC_ERROR_STATUS,
                  u"Connect printer fail. Check the cable connection, and retry after restart printer.");
  std::string cut;
  // The texts CutTexts returns are joined line by line, so a failure prints them.
  for (const std::string& line : plat::ui::CutTexts(dialog)) cut += line + "\n";
  EXPECT_EQ(cut, "");
  DestroyWindow(dialog);
}
