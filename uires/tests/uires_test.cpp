// The resource library, loaded by full path as the UI plug-in loads it.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "formatter/protectedarea.h"
#include "halftone/halftone.h"
#include "platform/errors.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "platform/tempfiles.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/winuser.h"
#include "uires/gen/pictures.h"
#include "uires/programicon.h"

namespace {

// The directory of the built binaries, fixed at compile time. Every module path and the nm and
// v350machine commands below are built from it.
const std::string kBin = V350_TEST_BIN_DIR;

// Shares one load of the resource library across the suite's tests.
class ResourceLibrary : public ::testing::Test {
 protected:
  // Loaded once for the whole suite by full path. A failed load leaves module_ null rather than
  // throwing.
  static void SetUpTestSuite() { module_ = plat::LoadModule(kBin + "/libTavrolinRC.so"); }
  static void TearDownTestSuite() { plat::FreeModule(module_); }
  // When the load failed, each test stops here with a failure instead of handing a null module to
  // the resource calls.
  void SetUp() override { ASSERT_NE(module_, nullptr); }
  static HMODULE module_;
};
HMODULE ResourceLibrary::module_ = nullptr;

// One dialog template's expected width and height in dialog units, and the control ids it must
// contain. A zero width marks a stub, which is checked only for having no controls.
struct DialogRow {
  WORD id;
  int cx, cy;
  std::vector<WORD> controls;  // ids the dialog code reaches
};
// Sizes as the driver's pages and dialogs are; the unused ones are stubs.
const DialogRow kDialogs[] = {
    {1107, 553, 310, {1508, 1166, 1041, 1490, 1491, 1493, 1494, 1165, 1010, 1011, 1504, 1506, 1505, 1167, 1042, 1318,
                      1462, 1168, 1043, 1526, 1044, 1502, 102, 109, 110, 1458, 1459, 1457, 115, 103, 111, 112, 101, 108,
                      107, 114, 1461, 1411, 105, 104, 106}},
    {1108, 553, 311, {1303, 1310, 1463, 1308, 1061, 1057, 1309, 1271, 1272, 1312, 1314, 1315, 1317, 1318, 1319, 1291,
                      1292, 1293, 1294, 1313, 1316, 1320, 1321, 1358, 1311, 1410, 1411, 1304, 1066, 1067, 1414, 1305,
                      1068, 1069, 1415, 1306, 1416, 1307, 1417, 1523, 1521, 1524, 1525, 1522, 105, 106}},
    {1142, 553, 311, {1310, 1463, 1061, 1410, 1411, 1417, 1521, 1522}},
    {1255, 553, 310, {1534, 1535, 1556, 1521, 1553, 1554, 1555, 1536, 1537, 1538, 1539, 1542, 1543, 1544, 1545, 1548,
                      1549, 1550, 1551, 1552}},
    {1133, 553, 310, {1295, 1047, 1050, 1297, 1499, 1500, 1298, 1049, 1322, 1480, 1481, 1490, 1522, 1483, 1482, 1532,
                      1533, 1484, 1486, 1487, 1489, 1485, 1488, 1521}},
    {1140, 275, 270, {1294, 1280, 1324, 1293, 1499, 1500, 1434, 1435, 1436, 1468}},
    {1131, 131, 102, {1471, 1139, 1142, 1144, 1, 2}},
    {1132, 360, 408, {1369, 1444, 1450, 1469, 1453, 1452, 1375, 1393, 1395, 1398, 1069, 1072, 1180, 1186, 1181, 1187,
                      1062, 1063, 1064, 1065, 1248, 1474, 1475, 1476, 1464, 1466, 1468, 1471, 1472, 1473, 1465, 1467,
                      1470, 1394, 1192, 1197, 1202, 1399, 1410, 1073, 1084, 1188, 1201, 1411, 1454, 1455, 1456, 1479, 1,
                      2}},
    {1134, 281, 145, {1152, 1512, 1522, 1523, 1, 2}},
    {1151, 317, 145, {1152, 1265, 1266, 1}},
    {1157, 320, 280, {1473, 1071, 1095, 1479, 1001, 1480, 1097, 1098, 1481, 1099, 1100, 1103, 1483, 1484, 1485, 1104,
                      1105, 1486, 1106, 1107, 1503, 1508, 1062, 1074, 1072}},
    {1180, 317, 308, {1446, 1442, 1459, 1443, 1460, 1444, 1503, 1, 2}},
    {1181, 285, 316, {1170, 1492, 1172, 1493, 1169, 1012, 1171, 1174, 1494, 1173, 1495, 1496, 1501, 1497, 1502, 1498,
                      1499, 1500}},
    {1182, 222, 183, {1509, 1510, 1166, 1512, 1513, 1514, 1515, 1167, 1518, 1519, 1521, 1522, 1524, 1525, 1527, 1528,
                      1520, 1, 2}},
    {1183, 225, 105, {1525, 1522, 1526, 1521, 1, 2}},
    {1184, 291, 292, {1527, 1528, 1521, 1529, 1530, 1531, 1497, 1502, 1498, 1499, 1500}},
    {1254, 351, 324, {1303, 1607, 1608, 1609, 1610, 1611, 1612, 1617, 1618, 1613, 1616, 1619, 1614, 1615, 1620, 1291,
                      1292, 1293, 1294, 1313, 1316, 1621, 1622, 1358, 1311, 1410, 1411, 1, 2}},
    {1137, 0, 0, {}}, {1138, 0, 0, {}}, {1139, 0, 0, {}}, {1143, 0, 0, {}}, {1144, 0, 0, {}}, {1156, 0, 0, {}}};

// The ids of the module's resources of one type, as its table lists them.
std::vector<WORD> IdsOf(HMODULE m, LPCWSTR type) {
  // Stays empty when the module has no resource table.
  std::vector<WORD> ids;
  const RESOURCE_TABLE* table = plat::ResourceTableOf(m);
  if (table == nullptr) return ids;
  for (size_t i = 0; i < table->count; ++i) {
    const RESOURCE_ENTRY& e = table->entries[i];
    // An entry counts only if looking up its id under the asked type hands back this very entry,
    // so entries of other types are left out.
    if (FindResourceW(m, MAKEINTRESOURCEW(e.id), type) == &e) ids.push_back(e.id);
  }
  return ids;
}

// Returns the start of a resource as a BITMAPINFOHEADER, or null when the resource is missing or
// shorter than that header. Bitmaps and icons in this library both begin with one.
const BITMAPINFOHEADER* HeaderOf(HMODULE m, WORD id, LPCWSTR type) {
  HRSRC r = FindResourceW(m, MAKEINTRESOURCEW(id), type);
  if (r == nullptr || SizeofResource(m, r) < sizeof(BITMAPINFOHEADER)) return nullptr;
  return static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(m, r)));
}

TEST_F(ResourceLibrary, DialogsHaveTheirSizesAndControls) {
  for (const DialogRow& row : kDialogs) {
    SCOPED_TRACE(row.id);
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(row.id), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    // Templates here are fixed-size structs, so any other size means the resource is not a
    // DialogTemplate.
    ASSERT_EQ(SizeofResource(module_, r), sizeof(plat::ui::DialogTemplate));
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(module_, r)));
    EXPECT_EQ(d->id, row.id);
    // Each listed template uses the 8-point MS Shell Dlg font.
    EXPECT_EQ(std::u16string(d->fontName), u"MS Shell Dlg");
    EXPECT_EQ(d->fontPoints, 8);
    // Stubs carry no size to compare, only the promise of an empty control list.
    if (row.cx != 0) {
      EXPECT_EQ(d->cx, row.cx);
      EXPECT_EQ(d->cy, row.cy);
    } else {
      EXPECT_EQ(d->controlCount, 0u);
    }
    // Each listed id must appear among the template's controls; extra controls are allowed.
    for (WORD id : row.controls) {
      bool found = false;
      for (size_t i = 0; i < d->controlCount; ++i) found = found || d->controls[i].id == id;
      EXPECT_TRUE(found) << "control " << id;
    }
    for (size_t i = 0; i < d->controlCount; ++i) {
      const plat::ui::ControlTemplate& c = d->controls[i];
      if (c.id == 113) continue;  // the banner keeps its size on the short utility page
      // Each control's right and bottom edges, in dialog units, stay inside the dialog. For
      // example, a control at x 400 with cx 160 on the 553-wide page fails, since 560 > 553.
      EXPECT_LE(c.x + c.cx, d->cx) << "control " << c.id;
      EXPECT_LE(c.y + c.cy, d->cy) << "control " << c.id;
    }
  }
}

TEST_F(ResourceLibrary, PagesHaveChildStyleAndDialogsPopUp) {
  // The ids treated as pages. Each must have WS_CHILD and lack WS_POPUP, and every other sized
  // dialog the reverse.
  const std::set<WORD> pages = {1107, 1108, 1142, 1255, 1133, 1140, 1157};
  for (const DialogRow& row : kDialogs) {
    // Stubs are skipped, since they have no real style to test.
    if (row.cx == 0) continue;
    SCOPED_TRACE(row.id);
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(
        LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(row.id), RT_DIALOG))));
    ASSERT_NE(d, nullptr);
    const bool page = pages.count(row.id) != 0;
    EXPECT_EQ((d->style & WS_CHILD) != 0, page);
    EXPECT_EQ((d->style & WS_POPUP) != 0, !page);
  }
}

const plat::ui::ControlTemplate* ControlOf(const plat::ui::DialogTemplate* d, WORD id) {
  for (size_t i = 0; i < d->controlCount; ++i)
    if (d->controls[i].id == id) return &d->controls[i];
  return nullptr;
}

TEST_F(ResourceLibrary, PagesCarryTheBannerAndTheKeptTexts) {
  // On each listed page, the banner control 113 sits at the left edge, 120 by 308 dialog units,
  // and names bitmap 113 through its "#113" text.
  for (WORD page : {1107, 1108, 1142, 1255, 1133, 1140}) {
    SCOPED_TRACE(page);
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(
        LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(page), RT_DIALOG))));
    const plat::ui::ControlTemplate* banner = ControlOf(d, 113);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->x, 0);
    EXPECT_EQ(banner->cx, 120);
    EXPECT_EQ(banner->cy, 308);
    EXPECT_EQ(std::u16string(banner->text), u"#113");
  }
  // The units dialog keeps its captions with their & access-key markers.
  const auto* units = static_cast<const plat::ui::DialogTemplate*>(
      LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(1131), RT_DIALOG))));
  EXPECT_EQ(std::u16string(ControlOf(units, 1139)->text), u"Inch(&I)");
  EXPECT_EQ(std::u16string(ControlOf(units, 1142)->text), u"mm(&M)");
  EXPECT_EQ(std::u16string(ControlOf(units, 1144)->text), u"Pixel(&P)");
  const auto* card = static_cast<const plat::ui::DialogTemplate*>(
      LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(1107), RT_DIALOG))));
  EXPECT_EQ(ControlOf(card, 1502)->style & WS_VISIBLE, 0u);  // H-layer button hidden
  // Control 1491 on the card page starts disabled.
  EXPECT_NE(ControlOf(card, 1491)->style & WS_DISABLED, 0u);
}

// The numbers beside the sliders are value texts: read-only, as no page
// or dialog takes a typed one; the gamma dialog's sliders run from -100 to
// 100.
TEST_F(ResourceLibrary, SliderValuesAreReadOnlyTextsAndGammaRangesAreSigned) {
  const struct {
    WORD dialog;
    std::vector<WORD> values;
  } rows[] = {{1108, {1057, 1272, 1315, 1319}}, {1142, {1057, 1272, 1315, 1319}}, {1254, {1611, 1618, 1619, 1620}}};
  for (const auto& row : rows) {
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(
        LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(row.dialog), RT_DIALOG))));
    ASSERT_NE(d, nullptr);
    for (WORD id : row.values) {
      const plat::ui::ControlTemplate* c = ControlOf(d, id);
      ASSERT_NE(c, nullptr) << id;
      // Read-only, with neither ES_NUMBER nor WS_TABSTOP, so the texts take no typing and are not
      // reached by Tab.
      EXPECT_NE(c->style & ES_READONLY, 0u) << row.dialog << " " << id;
      EXPECT_EQ(c->style & (ES_NUMBER | WS_TABSTOP), 0u) << row.dialog << " " << id;
    }
  }
  const auto* gamma = static_cast<const plat::ui::DialogTemplate*>(
      LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(1254), RT_DIALOG))));
  // The gamma dialog's least labels read -100 and its greatest labels 100.
  for (WORD id : {1291, 1293, 1313, 1621}) EXPECT_EQ(std::u16string(ControlOf(gamma, id)->text), u"-100") << id;
  for (WORD id : {1292, 1294, 1316, 1622}) EXPECT_EQ(std::u16string(ControlOf(gamma, id)->text), u"100") << id;
}

// Every template made as a dialog with its own texts (those that stay, and
// the never opened ones): each text shows whole. The texts the pages and
// dialogs set are checked where they run (tools/uihost/tests).
TEST_F(ResourceLibrary, EveryTemplatesOwnTextsFitTheirControls) {
  // Covers every dialog template in the table, stubs included.
  for (WORD id : IdsOf(module_, RT_DIALOG)) {
    SCOPED_TRACE(id);
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(
        LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG))));
    ASSERT_NE(d, nullptr);
    // A copy is edited, so the resource itself stays untouched.
    plat::ui::DialogTemplate shown = *d;
    shown.style = (shown.style & ~(WS_CHILD | WS_DISABLED)) | WS_POPUP;  // a page alone
    // There is no parent, and the procedure returns FALSE for every message, so only default
    // handling runs and the controls show just the template's own texts.
    HWND dialog = CreateDialogIndirectParamW(
        module_, &shown, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    std::string cut;
    // Every report from CutTexts is gathered into one string, so a failure prints all of them at
    // once. An empty string means none.
    for (const std::string& line : plat::ui::CutTexts(dialog)) cut += line + "\n";
    EXPECT_EQ(cut, "");
    DestroyWindow(dialog);
  }
}

// A slider's range labels stand at its ends: the least at the left end,
// the greatest at the right end, in the model's picture of the dialog.
TEST_F(ResourceLibrary, RangeLabelsStandAtTheirSlidersEnds) {
  const struct {
    WORD dialog;
    std::vector<std::array<int, 3>> sliders;  // track bar, least label, greatest label
  } rows[] = {
      {1108, {{1061, 1291, 1292}, {1271, 1293, 1294}, {1314, 1313, 1316}, {1318, 1320, 1321}}},
      {1142, {{1061, 1291, 1292}, {1271, 1293, 1294}, {1314, 1313, 1316}, {1318, 1320, 1321}}},
      {1254, {{1610, 1291, 1292}, {1617, 1293, 1294}, {1616, 1313, 1316}, {1615, 1621, 1622}}},
  };
  for (const auto& row : rows) {
    const auto* d = static_cast<const plat::ui::DialogTemplate*>(
        LockResource(LoadResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(row.dialog), RT_DIALOG))));
    ASSERT_NE(d, nullptr);
    plat::ui::DialogTemplate shown = *d;
    // Same conversion to a parentless pop-up as above, so the dialog can be drawn by itself.
    shown.style = (shown.style & ~(WS_CHILD | WS_DISABLED)) | WS_POPUP;
    HWND dialog = CreateDialogIndirectParamW(
        module_, &shown, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    // The rendered window is read into a packed RGB buffer of w by h pixels, and the bitmap is
    // freed right away.
    HBITMAP picture = plat::ui::DrawWindow(dialog);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(picture, &w, &h, &rgb));
    DeleteObject(picture);
    RECT frame{};
    GetWindowRect(dialog, &frame);
    // Converts a control's screen rectangle to offsets from the window's top-left corner, the same
    // origin the rendered picture uses.
    const auto rectOf = [&](int id) {
      RECT r{};
      GetWindowRect(GetDlgItem(dialog, id), &r);
      return RECT{r.left - frame.left, r.top - frame.top, r.right - frame.left, r.bottom - frame.top};
    };
    // The columns of a label's dark pixels.
    const auto ink = [&](int id) {
      const RECT r = rectOf(id);
      // {INT32_MAX, -1} is the no-ink answer: any dark pixel lowers first and raises second.
      std::pair<int, int> span{INT32_MAX, -1};
      // The scan is clipped to the picture's bounds. A pixel counts as dark when its red byte is
      // below 0x80.
      for (int y = std::max<int>(r.top, 0); y < r.bottom && y < h; ++y)
        for (int x = std::max<int>(r.left, 0); x < r.right && x < w; ++x)
          if (rgb[(size_t(y) * size_t(w) + size_t(x)) * 3] < 0x80)
            span = {std::min(span.first, x), std::max(span.second, x)};
      return span;
    };
    for (const auto& [track, least, greatest] : row.sliders) {
      SCOPED_TRACE(testing::Message() << row.dialog << " slider " << track);
      const RECT t = rectOf(track);
      const auto low = ink(least), high = ink(greatest);
      // A label with no dark pixel at all fails here, before the distance checks.
      ASSERT_GE(low.second, 0);
      ASSERT_GE(high.second, 0);
      // The nearer side of each label's text within a few pixels of its end.
      EXPECT_LE(std::min(std::abs(low.first - t.left), std::abs(low.second - t.left)), 8) << low.first;
      // Mirrors the check for the greatest label against the track's right edge.
      EXPECT_LE(std::min(std::abs(high.first - t.right), std::abs(high.second - t.right)), 8) << high.second;
    }
    DestroyWindow(dialog);
  }
}

// What each picture's header declares is what its bytes hold and what
// decoding gives.
TEST_F(ResourceLibrary, PicturesDecodeToTheSizesAndDepthsTheyDeclare) {
  // PNGs sit under a string type rather than a numeric one.
  const std::vector<WORD> bitmaps = IdsOf(module_, RT_BITMAP), icons = IdsOf(module_, RT_GROUP_ICON),
                          pngs = IdsOf(module_, u"PNG");
  // Each kind must be present, or the loops below would pass with nothing to check.
  EXPECT_FALSE(bitmaps.empty());
  EXPECT_FALSE(icons.empty());
  EXPECT_FALSE(pngs.empty());
  for (WORD id : bitmaps) {
    SCOPED_TRACE(id);
    const BITMAPINFOHEADER* h = HeaderOf(module_, id, RT_BITMAP);
    ASSERT_NE(h, nullptr);
    ASSERT_GT(h->biWidth, 0);
    ASSERT_GT(h->biHeight, 0);
    ASSERT_TRUE(h->biBitCount == 1 || h->biBitCount == 8 || h->biBitCount == 24) << h->biBitCount;
    // Palette entries are biClrUsed when it is set, else 2^bits for 8 bits or fewer, and none for
    // 24-bit. An 8-bit picture with biClrUsed 0 has 256 entries, which is 1024 bytes.
    const size_t palette = h->biBitCount <= 8 ? (h->biClrUsed ? h->biClrUsed : 1u << h->biBitCount) : 0;
    // Rows are padded to whole 32-bit words. 150 pixels at 24 bits are 3600 bits, and (3600 + 31)
    // / 32 = 113 words, 452 bytes. 190 pixels at 1 bit are 6 words, 24 bytes.
    const size_t stride = (size_t(h->biWidth) * h->biBitCount + 31) / 32 * 4;
    // The resource is exactly header, palette and rows, with no file header and no trailing bytes.
    EXPECT_EQ(SizeofResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(id), RT_BITMAP)),
              h->biSize + palette * 4 + stride * size_t(h->biHeight));
    // LoadBitmapW must agree with the header on the dimensions.
    HBITMAP b = LoadBitmapW(module_, MAKEINTRESOURCEW(id));
    ASSERT_NE(b, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(b, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, h->biWidth);
    EXPECT_EQ(info.bmHeight, h->biHeight);
    DeleteObject(b);
  }
  for (WORD id : icons) {
    SCOPED_TRACE(id);
    const BITMAPINFOHEADER* h = HeaderOf(module_, id, RT_GROUP_ICON);
    ASSERT_NE(h, nullptr);
    // Icons hold one square image of 24 or 32 bits.
    ASSERT_TRUE(h->biBitCount == 24 || h->biBitCount == 32) << h->biBitCount;
    ASSERT_GT(h->biWidth, 0);
    EXPECT_EQ(h->biHeight, h->biWidth);
    const size_t stride = (size_t(h->biWidth) * h->biBitCount + 31) / 32 * 4;
    // There is no palette term: an icon is its header and pixel rows alone, with nothing after
    // them.
    EXPECT_EQ(SizeofResource(module_, FindResourceW(module_, MAKEINTRESOURCEW(id), RT_GROUP_ICON)),
              h->biSize + stride * size_t(h->biHeight));
  }
  for (WORD id : pngs) {
    SCOPED_TRACE(id);
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), u"PNG");
    // 24 bytes reach the end of the IHDR height field read below.
    ASSERT_GE(SizeofResource(module_, r), 24u);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
    // PNG stores integers big-endian, so this assembles the four bytes most significant first.
    const auto be32 = [](const BYTE* p) { return LONG(uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]); };
    // The decoder's output must match the sizes the file declares.
    HBITMAP b = plat::ui::LoadPngResource(module_, id);
    ASSERT_NE(b, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObjectW(b, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, be32(bytes + 16));  // IHDR width and height
    EXPECT_EQ(info.bmHeight, be32(bytes + 20));
    DeleteObject(b);
  }
}

// The sizes and depths the UI plug-in relies on.
TEST_F(ResourceLibrary, PicturesHaveTheirSizesAndDepths) {
  struct Row {
    std::vector<WORD> ids;
    LONG width, height;
    WORD bits;
  };
  // Expected width, height and bit depth for groups of bitmaps that share a format.
  const Row bitmaps[] = {
      {{113}, 180, 500, 24},
      {{1152}, 130, 220, 24},
      {{1154, 1155, 1117}, 190, 160, 8},
      {{1185, 1183, 1184}, 190, 160, 1},
      {{1119, 1120, 1121, 1122, 1124, 1126, 1127, 1128, 1191, 1192, 1194, 1195, 1196, 1197, 1198, 1199, 1201, 1202,
        1203, 1204, 1205, 1206, 1207, 1208},
       150, 323, 24},
  };
  for (const Row& row : bitmaps)
    for (WORD id : row.ids) {
      SCOPED_TRACE(id);
      const BITMAPINFOHEADER* h = HeaderOf(module_, id, RT_BITMAP);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->biWidth, row.width);
      EXPECT_EQ(h->biHeight, row.height);
      EXPECT_EQ(h->biBitCount, row.bits);
    }
  // These icons may be 64 or 48 pixels wide.
  for (WORD id : {1159, 1161, 1167, 1170, 1187, 1188, 1209, 1162, 1163, 1164, 1173, 1175, 1176, 1179}) {
    SCOPED_TRACE(id);
    const BITMAPINFOHEADER* h = HeaderOf(module_, id, RT_GROUP_ICON);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(h->biWidth == 64 || h->biWidth == 48) << h->biWidth;
    EXPECT_TRUE(h->biBitCount == 24 || h->biBitCount == 32) << h->biBitCount;
  }
  // The PNG previews in two sizes, checked after decoding.
  const std::pair<WORD, std::pair<LONG, LONG>> pngs[] = {
      {1231, {244, 152}}, {1232, {244, 152}}, {1233, {624, 392}}, {1234, {624, 392}}};
  for (const auto& [id, size] : pngs) {
    SCOPED_TRACE(id);
    HBITMAP b = plat::ui::LoadPngResource(module_, id);
    ASSERT_NE(b, nullptr);
    BITMAP info{};
    GetObjectW(b, sizeof info, &info);
    EXPECT_EQ(info.bmWidth, size.first);
    EXPECT_EQ(info.bmHeight, size.second);
    DeleteObject(b);
  }
}

// 64-bit FNV-1a: each byte is xored into the hash, which is then multiplied by the prime. It is
// used only to tell pictures apart.
uint64_t HashOf(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// Every picture a control shows is a drawing of its own, so a test or a
// person tells them apart by what they show; icons are read at 256 x 256.
TEST_F(ResourceLibrary, EveryPictureIsADrawingOfItsOwn) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb, rgba;
  // Hashes of every picture read. A repeat leaves the set smaller than count.
  std::set<uint64_t> seen;
  size_t count = 0;
  for (WORD id : IdsOf(module_, RT_BITMAP)) {
    if (id < 1117 && id != 113) continue;  // 1111-1116: no code loads them
    SCOPED_TRACE(id);
    HBITMAP b = LoadBitmapW(module_, MAKEINTRESOURCEW(id));
    // The decoded RGB pixels are hashed, not the resource bytes, so two resources that decode to
    // the same image count as one.
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(b, &w, &h, &rgb));
    seen.insert(HashOf(rgb));
    ++count;
    DeleteObject(b);
  }
  // The four PNG previews join the same pool.
  for (WORD id : {1231, 1232, 1233, 1234}) {
    HBITMAP b = plat::ui::LoadPngResource(module_, id);
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(b, &w, &h, &rgb));
    seen.insert(HashOf(rgb));
    ++count;
    DeleteObject(b);
  }
  for (WORD id : IdsOf(module_, RT_GROUP_ICON)) {
    SCOPED_TRACE(id);
    // Requesting 256 x 256 brings every icon to one size, so icons stored at 48 and 64 pixels are
    // compared on the same grid.
    HICON icon = static_cast<HICON>(LoadImageW(module_, MAKEINTRESOURCEW(id), IMAGE_ICON, 256, 256, 0));
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(plat::ui::ReadIconRgba(icon, &w, &h, &rgba));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 256);
    seen.insert(HashOf(rgba));
    ++count;
    // Only 32-bit icons carry alpha. Byte 3 is the first pixel's alpha, and offset (128 * 256 +
    // 128) * 4 + 3 is the alpha of the middle pixel at (128, 128).
    if (HeaderOf(module_, id, RT_GROUP_ICON)->biBitCount == 32) {
      EXPECT_EQ(rgba[3], 0) << "corner is transparent";
      EXPECT_EQ(rgba[(size_t(128) * 256 + 128) * 4 + 3], 255) << "middle is drawn";
    }
    DestroyIcon(icon);
  }
  // Equal sizes mean no two pictures hashed alike.
  EXPECT_EQ(seen.size(), count);
}

// Pure red is the key the card page and the sample's "before" picture are
// drawn with: around the cards only, never in the sample.
TEST_F(ResourceLibrary, TheTransparentKeyOnlyWhereItIsMeantToVanish) {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // True when the pixel at (x, y) is exactly 255, 0, 0 in the RGB buffer filled by the latest
  // read.
  const auto isKey = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
  };
  // On the card pages, both the first and the last pixel must be the key colour.
  for (WORD id : {1119, 1124, 1191, 1192, 1201, 1208}) {
    SCOPED_TRACE(id);
    HBITMAP card = LoadBitmapW(module_, MAKEINTRESOURCEW(id));
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(card, &w, &h, &rgb));
    EXPECT_TRUE(isKey(0, 0));
    EXPECT_TRUE(isKey(w - 1, h - 1));
    // Down the middle: key, a card, key between the sides, a card, key.
    int runs = 0;
    // Counts the changes between key and non-key down the middle column. Key, card, key, card, key
    // makes 4 changes.
    for (int y = 1; y < h; ++y) runs += isKey(w / 2, y) != isKey(w / 2, y - 1);
    EXPECT_GE(runs, 4);
    DeleteObject(card);
  }
  // The samples must hold no key pixel anywhere.
  for (WORD id : {1154, 1155}) {
    SCOPED_TRACE(id);
    HBITMAP sample = LoadBitmapW(module_, MAKEINTRESOURCEW(id));
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(sample, &w, &h, &rgb));
    int keys = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) keys += isKey(x, y);
    EXPECT_EQ(keys, 0);
    DeleteObject(sample);
  }
}

TEST_F(ResourceLibrary, SamplePalettesAsThePreviewUsesThem) {
  // 1154: its own colours, with pure white entries the outside adjustment
  // leaves alone; 1155: the grey ramp, its pixels the grey levels.
  const auto* colour = reinterpret_cast<const BITMAPINFO*>(HeaderOf(module_, 1154, RT_BITMAP));
  // Reads all 256 palette entries of the 8-bit colour sample, counting pure white entries and
  // distinct colours.
  int whites = 0;
  std::set<uint32_t> distinct;
  for (int i = 0; i < 256; ++i) {
    const RGBQUAD& q = colour->bmiColors[i];
    whites += q.rgbRed == 255 && q.rgbGreen == 255 && q.rgbBlue == 255;
    distinct.insert(uint32_t(q.rgbRed) << 16 | q.rgbGreen << 8 | q.rgbBlue);
  }
  EXPECT_GE(whites, 2);
  EXPECT_GT(distinct.size(), 200u);  // a photo's range, not a handful of flat colours
  const auto* grey = reinterpret_cast<const BITMAPINFO*>(HeaderOf(module_, 1155, RT_BITMAP));
  // The grey sample's palette must map index i to red level i, so indices equal grey levels.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(grey->bmiColors[i].rgbRed, i);
}

// The 8-bit samples of a grey picture, top row first.
std::vector<uint8_t> GreySamples(HMODULE m, WORD id) {
  // The layout is header, then palette, then rows. The rows begin after biClrUsed entries, or
  // after 256 when that field is zero.
  const auto* info = reinterpret_cast<const BITMAPINFO*>(HeaderOf(m, id, RT_BITMAP));
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const auto* rows = reinterpret_cast<const uint8_t*>(info->bmiColors + (h.biClrUsed ? h.biClrUsed : 256));
  // 8-bit rows are padded to four bytes, so 190 pixels take 192.
  const size_t stride = (size_t(h.biWidth) + 3) & ~size_t(3);
  std::vector<uint8_t> out;
  // Rows are stored bottom-up, so walking y from the last stored row down gives the top row first.
  for (LONG y = h.biHeight - 1; y >= 0; --y) {
    const uint8_t* row = rows + size_t(y) * stride;
    // Each index is turned into its grey level through the palette's red channel.
    for (LONG x = 0; x < h.biWidth; ++x) out.push_back(info->bmiColors[row[x]].rgbRed);
  }
  return out;
}

// The halftone dialog's results are the engine's own output for the source
// picture, by the method each stands for: 1185 for "Default" and
// "Ordered-Dithering", 1183 "Error Diffusion", 1184 "Threshold Value".
TEST_F(ResourceLibrary, HalftoneResultsAreTheEnginesOutput) {
  // The source must be 190 x 160 and hold more than 200 distinct levels, so the halftones have
  // real tones to work on.
  const std::vector<uint8_t> source = GreySamples(module_, 1117);
  ASSERT_EQ(source.size(), size_t(190 * 160));
  std::set<int> levels(source.begin(), source.end());
  EXPECT_GT(levels.size(), 200u);
  // Method numbers paired with the bitmap expected from each; methods 0 and 3 share 1185.
  const std::pair<int, WORD> kCases[] = {{0, 1185}, {3, 1185}, {1, 1183}, {2, 1184}};
  for (const auto& [method, id] : kCases) {
    SCOPED_TRACE(method);
    // The engine works on a copy of the source. The output starts all 0xFF, which the comparison
    // below reads as paper.
    std::vector<uint8_t> plane = source, expected(source.size(), 0xFF);
    // A context is declared and initialised anew for every method.
    HalftoneContext context;
    InitHalftoneContext(&context);
    HalftonePlane(&context, method, plane.data(), expected.data(), 160, 190, 190, 0, 0);
    const BITMAPINFOHEADER* h = HeaderOf(module_, id, RT_BITMAP);
    ASSERT_EQ(h->biBitCount, 1);
    const auto* info = reinterpret_cast<const BITMAPINFO*>(h);
    ASSERT_EQ(info->bmiColors[0].rgbRed, 0);  // entry 0 ink, entry 1 paper
    ASSERT_EQ(info->bmiColors[1].rgbRed, 255);
    // The 1-bit rows start right after the two palette entries.
    const auto* rows = reinterpret_cast<const uint8_t*>(info->bmiColors + 2);
    // 190 bits round up to 6 words, so each row is 24 bytes.
    const size_t stride = (190 + 31) / 32 * 4;
    int differ = 0, ink = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 190; ++x) {
        // The row is 159 - y because storage is bottom-up, and the bit is 7 - x % 8 because each
        // byte's leftmost pixel is its highest bit. A set bit picks entry 1, paper.
        const bool paper = (rows[size_t(159 - y) * stride + size_t(x / 8)] >> (7 - x % 8)) & 1;
        // An engine byte of 0xFF is paper; anything else is ink.
        differ += paper != (expected[size_t(y) * 190 + x] == 0xFF);
        ink += !paper;
      }
    EXPECT_EQ(differ, 0);
    // Ink must cover between a fifth and four fifths of the 30400 pixels, above 6080 and below
    // 24320, which rules out a blank or a solid result.
    EXPECT_GT(ink, 190 * 160 / 5);
    EXPECT_LT(ink, 190 * 160 * 4 / 5);
  }
}

// The protected-area previews show the card as a landscape page lies on it
// (the page's top edge along the raster's left edge), with the stripe and
// the chips where the format library keeps the ink away.
TEST_F(ResourceLibrary, ProtectedAreaPreviewsShowTheProtectedAreas) {
  // 600 dots per inch is about 23.62 dots per millimetre.
  const double dotsPerMm = 600 / 25.4;
  // The 54 x 85.6 mm card is centred on a 1324 x 2112 dot raster. 54 mm rounds to 1276 dots, so
  // cardLeft = (1324 - 1276) / 2 = 24. 85.6 mm rounds to 2022 dots, so cardTop = (2112 - 2022) / 2
  // = 45.
  const int cardLeft = (1324 - int(54.0 * dotsPerMm + 0.5)) / 2, cardTop = (2112 - int(85.6 * dotsPerMm + 0.5)) / 2;
  // Each preview is paired with its protect-area index. The -1 for 1232 leaves the area empty, so
  // every checked pixel falls outside and must show the plain card face.
  const std::pair<WORD, int> kCases[] = {{1231, 0}, {1233, 1}, {1234, 2}, {1232, -1}};
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  for (const auto& [id, area] : kCases) {
    SCOPED_TRACE(id);
    HBITMAP b = plat::ui::LoadPngResource(module_, id);
    ASSERT_TRUE(plat::ui::ReadBitmapRgb(b, &w, &h, &rgb));
    DeleteObject(b);
    // Raster rectangle to picture pixels: raster columns run down the page,
    // raster rows from the page's right edge to its left.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (area >= 0) {
      const fm::ProtectRect r = fm::IsoProtectArea(area);
      // The raster's row span becomes picture columns, reversed: the bottom row, clamped to the
      // card's last row cardTop + 2021, maps to the left. With r.bottom at that row, 2022 dots are
      // about 85.6 mm, so mmLeft comes to about 0.
      const double mmLeft = 85.6 - (std::min(r.bottom, cardTop + 2021) + 1 - cardTop) / dotsPerMm;
      // The top row, clamped to the card's first row, maps to the right edge.
      const double mmRight = 85.6 - (std::max(r.top, cardTop) - cardTop) / dotsPerMm;
      x0 = mmLeft * w / 85.6, x1 = mmRight * w / 85.6;
      // Raster columns map straight to picture rows; the + 1 makes the right bound exclusive.
      y0 = (r.left - cardLeft) / dotsPerMm * h / 54.0, y1 = (r.right + 1 - cardLeft) / dotsPerMm * h / 54.0;
    }
    int wrongInside = 0, wrongOutside = 0, inside = 0;
    const int margin = int(3.2 * w / 85.6) + 2;  // past the rounded corners
    // For w = 244, 3.2 * 244 / 85.6 is 9.12, so the margin is 11 pixels.
    for (int y = margin; y < h - margin; ++y)
      for (int x = margin; x < w - margin; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
        // A pixel is card face when all three channels exceed 235.
        const bool card = p[0] > 235 && p[1] > 235 && p[2] > 235;
        // A three-pixel band either side of each area edge is left unchecked, so rounding at the
        // border counts against neither side.
        if (x > x0 + 3 && x < x1 - 3 && y > y0 + 3 && y < y1 - 3) {
          ++inside;
          wrongInside += card;
        } else if (x < x0 - 3 || x > x1 + 3 || y < y0 - 3 || y > y1 + 3) {
          wrongOutside += !card;
        }
      }
    EXPECT_EQ(wrongInside, 0) << "the area shows the card's plain face";
    EXPECT_EQ(wrongOutside, 0) << "marks outside the area";
    if (area >= 0) {
      // A real area must cover more than 100 checked pixels, so a mapping that shrinks it to
      // nothing fails.
      EXPECT_GT(inside, 100);
    }
  }
}

TEST_F(ResourceLibrary, IdsSharedByTypesResolveByType) {
  // These ids name both a dialog and a bitmap. Lookup picks by type and finds no icon under them.
  for (WORD id : {1182, 1183, 1184}) {
    SCOPED_TRACE(id);
    EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG), nullptr);
    EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(id), RT_BITMAP), nullptr);
    EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(id), RT_GROUP_ICON), nullptr);
  }
  // Under RT_BITMAP, 1183 gives the 1-bit halftone picture, not the dialog.
  EXPECT_EQ(HeaderOf(module_, 1183, RT_BITMAP)->biBitCount, 1);
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(1167), RT_GROUP_ICON), nullptr);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(1167), RT_BITMAP), nullptr);
  // The lowercase type name still finds the PNG, so string type names match regardless of case.
  EXPECT_NE(FindResourceW(module_, MAKEINTRESOURCEW(1231), u"png"), nullptr);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(1231), RT_BITMAP), nullptr);
}

TEST_F(ResourceLibrary, StringsAreExact) {
  // The texts are compared exactly, including the doubled ampersand and the non-Latin rows.
  const std::pair<UINT, std::u16string> kStrings[] = {
      {100, u"Card && Ribbon"}, {101, u"Graphics"},   {102, u"Graphics(Back)"}, {104, u"Maintenance"},
      {105, u"Utility"},        {106, u"Resource DLL"}, {108, u"UniresDLL"},    {115, u"Inch"},
      {116, u"mm"},             {117, u"Pixel"},      {118, u"警告"},
      {124, u"请在指定区域内设定对象区域的左侧位置、上侧位置、宽度和高度"},
      {130, u"Printer Driver"}, {141, u"Version:"}};
  WCHAR buffer[128];
  for (const auto& [id, text] : kStrings) {
    // The return value is the length in characters, without the terminator.
    EXPECT_EQ(LoadStringW(module_, id, buffer, 128), int(text.size())) << id;
    EXPECT_EQ(std::u16string(buffer), text) << id;
  }
  EXPECT_EQ(LoadStringW(module_, 107, buffer, 128), 0);  // rows no code loads are left out
  EXPECT_EQ(LoadStringW(module_, 130, buffer, 5), 4);    // truncated and terminated
  EXPECT_EQ(std::u16string(buffer), u"Prin");
  const WCHAR* direct = nullptr;
  // A zero-length buffer asks for a pointer into the resource itself. The string there is not
  // terminated, so it is read by its returned length of 8.
  EXPECT_EQ(LoadStringW(module_, 141, reinterpret_cast<WCHAR*>(&direct), 0), 8);
  EXPECT_EQ(std::u16string(direct, 8), u"Version:");
}

TEST_F(ResourceLibrary, ManifestAndVersionBlock) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(2), RT_MANIFEST);
  ASSERT_NE(r, nullptr);
  // The string is built with the resource's size, since the manifest bytes need not end in a null.
  const std::string manifest(static_cast<const char*>(LockResource(LoadResource(module_, r))), SizeofResource(module_, r));
  EXPECT_NE(manifest.find("Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("processorArchitecture=\"amd64\""), std::string::npos);
  r = FindResourceW(module_, MAKEINTRESOURCEW(1), RT_VERSION);
  ASSERT_NE(r, nullptr);
  const auto* v = static_cast<const VERSION_BLOCK*>(LockResource(LoadResource(module_, r)));
  // The fixed-info signature a version block starts with.
  EXPECT_EQ(v->fixed.dwSignature, 0xFEEF04BDu);
  // Version 2.120 is packed as major << 16 | minor in the high double word, with zero in the low
  // one.
  EXPECT_EQ(v->fixed.dwFileVersionMS, (2u << 16) | 120u);
  EXPECT_EQ(v->fixed.dwFileVersionLS, 0u);
  EXPECT_EQ(v->fixed.dwProductVersionMS, (2u << 16) | 120u);
  EXPECT_EQ(std::u16string(plat::VersionString(v, u"FileDescription")), u"Card Printer Driver Resource");
  EXPECT_EQ(std::u16string(plat::VersionString(v, u"FileVersion")), u"2.120.0.0");
  // An unknown key gives null, not an empty string.
  EXPECT_EQ(plat::VersionString(v, u"Nothing"), nullptr);
}

TEST_F(ResourceLibrary, ExportsOnlyItsDirectory) {
  // Lists the library's defined dynamic symbols.
  const std::string command = "nm -D --defined-only '" + kBin + "/libTavrolinRC.so'";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> symbols;
  char line[512];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    const size_t space = s.find_last_of(' ');
    // The type letter sits at column 17, after the 16-digit address and a space. Lines shorter
    // than that give no type.
    const std::string type = s.size() > 17 ? s.substr(17, 1) : "";
    // Code, data, read-only, BSS and weak symbols count as exports. The name is taken after the
    // last space, dropping the trailing newline.
    if (type == "T" || type == "D" || type == "R" || type == "B" || type == "W")
      symbols.push_back(s.substr(space + 1, s.size() - space - 2));
  }
  // nm must exit cleanly, or the list could be partial.
  ASSERT_EQ(pclose(p), 0);
  // There must be exactly one export: the resource directory symbol.
  EXPECT_EQ(symbols, std::vector<std::string>{RESOURCE_DIRECTORY_EXPORT});
}

TEST(ResourceModules, AModuleWithoutADirectoryAnswersNotFound) {
  // The platform library itself carries no resource table.
  HMODULE m = plat::LoadModule(kBin + "/libv350platform.so");
  ASSERT_NE(m, nullptr);
  // Cleared first, so the error code checked below can only come from the lookup.
  SetLastError(0);
  EXPECT_EQ(FindResourceW(m, MAKEINTRESOURCEW(1107), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), 1812u);  // ERROR_RESOURCE_DATA_NOT_FOUND
  // The buffer is seeded with 'x' to show that a failed LoadStringW still writes an empty string.
  WCHAR buffer[8] = u"x";
  EXPECT_EQ(LoadStringW(m, 130, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
  // Image loading fails the same way.
  EXPECT_EQ(LoadImageW(m, MAKEINTRESOURCEW(113), IMAGE_BITMAP, 0, 0, 0), nullptr);
  plat::FreeModule(m);
  // A freed handle no longer names a module.
  EXPECT_FALSE(plat::IsLoadedModule(m));
}

// Reads a PNG file as RGB rows.
bool ReadPng(const std::string& path, int* w, int* h, std::vector<uint8_t>* rgb) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Opens the file and reads its header. On failure, nothing is written to w, h or rgb.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set between begin and finish, so libpng converts any source format to 8-bit RGB and
  // PNG_IMAGE_SIZE sizes the buffer for that format.
  image.format = PNG_FORMAT_RGB;
  *w = int(image.width);
  *h = int(image.height);
  rgb->resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means the rows are packed back to back, w * 3 bytes each.
  return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

TEST(DrawDialogCommand, DrawsTheCardPageWithItsControls) {
  // The output PNG is written inside a temporary folder held by the guard.
  plat::TempFolderGuard folder("v350-uires-");
  const std::string png = folder.path().string() + "/card.png";
  // Runs v350machine's draw-dialog command on page 1107 to write the picture; stdout is discarded.
  const std::string command = "'" + kBin + "/v350machine' draw-dialog '" + kBin + "/libTavrolinRC.so' 1107 '" + png +
                              "' > /dev/null";
  // std::system returns 0 only for a clean exit.
  ASSERT_EQ(std::system(command.c_str()), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(png, &w, &h, &rgb));
  // The rendered page measures 830 by 504 pixels.
  EXPECT_EQ(w, 830);
  EXPECT_EQ(h, 504);
  // Packs a pixel as 0xRRGGBB for comparison with colour constants.
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  };
  // The banner at the left edge, pixel for pixel.
  HMODULE rc = plat::LoadModule(kBin + "/libTavrolinRC.so");
  // The banner is loaded from a separate load of the library in this process, independent of the
  // rendering command.
  HBITMAP banner = LoadBitmapW(rc, MAKEINTRESOURCEW(113));
  int bw = 0, bh = 0;
  std::vector<uint8_t> bannerRgb;
  ASSERT_TRUE(plat::ui::ReadBitmapRgb(banner, &bw, &bh, &bannerRgb));
  DeleteObject(banner);
  plat::FreeModule(rc);
  // Each of the banner's bh rows must match the first bw pixels of the same picture row, byte for
  // byte.
  for (int y = 0; y < bh; ++y)
    ASSERT_EQ(std::memcmp(&rgb[size_t(y) * w * 3], &bannerRgb[size_t(y) * bw * 3], size_t(bw) * 3), 0) << "row " << y;
  // Combo box 1041 (dialog units 172, 15 .. 322, 27): white inside a frame.
  EXPECT_EQ(at(300, 31), 0xFFFFFFu);
  // Every control area differs from the plain dialog face somewhere: count
  // the rows of the content area that hold anything but the face colour.
  int rowsWithInk = 0;
  // Scans from column 190, right of the 180-pixel-wide banner, against the dialog face colour
  // 0xF0F0F0. The break counts each row at most once.
  for (int y = 0; y < h; ++y)
    for (int x = 190; x < w; ++x)
      if (at(x, y) != 0xF0F0F0u) {
        ++rowsWithInk;
        break;
      }
  // More than 300 of the 504 rows must show something.
  EXPECT_GT(rowsWithInk, 300);
  // The bad cases answer with errors.
  const std::string missing = "'" + kBin + "/v350machine' draw-dialog '" + kBin + "/libTavrolinRC.so' 4242 '" + png +
                              "' 2> /dev/null";
  // A dialog id the library does not hold must make the command exit nonzero; stderr is discarded.
  EXPECT_NE(std::system(missing.c_str()), 0);
}

}  // namespace

namespace {

TEST(ProgramResources, TheProgramsOwnIconThroughANullModule) {
  // A one-row table made from the program's icon entry and marked with RESOURCE_TABLE_MAGIC.
  const RESOURCE_ENTRY entries[] = {uires::ProgramIconEntry()};
  const RESOURCE_TABLE table = {RESOURCE_TABLE_MAGIC, entries, 1};
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);  // none set yet
  plat::SetProgramResources(&table);
  // Once the table is set, the null module handle stands for it.
  EXPECT_EQ(GetModuleHandleW(nullptr), plat::ResourceModuleOf(&table));
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128));
  ASSERT_NE(icon, nullptr);
  int w = 0, h = 0;
  std::vector<uint8_t> rgba, rgb;
  ASSERT_TRUE(plat::ui::ReadIconRgba(icon, &w, &h, &rgba));
  // LoadIconW reads the icon at 32 pixels.
  EXPECT_EQ(w, 32);
  // The status monitor's drawing, read at every other pixel.
  const uires::Canvas drawn = uires::MonitorIcon(64);
  int differ = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t* p = &rgba[(size_t(y) * 32 + x) * 4];
      const uires::Rgb q = drawn.Get(x * 2, y * 2);
      // A pixel differs when its alpha differs, or when it is not fully transparent and its colour
      // differs; colour under zero alpha is ignored. Pixel (x, y) is compared with (2x, 2y) of the
      // 64-pixel drawing.
      differ += p[3] != drawn.Alpha(x * 2, y * 2) || (p[3] != 0 && (p[0] != q.r || p[1] != q.g || p[2] != q.b));
    }
  EXPECT_EQ(differ, 0);
  DestroyIcon(icon);
  // Cleared so later tests see no program resources.
  plat::SetProgramResources(nullptr);
}

}  // namespace
