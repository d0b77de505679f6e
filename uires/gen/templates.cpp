// Build-time layout of the resource library's dialog templates (dialog
// units, "MS Shell Dlg" 8 points).
#include "uires/gen/templates.h"

#include <ostream>
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"
#include "platform/ui/winuser.h"

namespace {
// Templates: controls flow in rows from a cursor; groups set the cursor.
struct Ctl {
  // Control id written into the template; -1 marks a spacer that Row skips but still steps past.
  int id;
  // Window class, emitted as a UTF-16 literal; Row also compares it with "Static" to decide
  // whether a control is a label it should lower.
  const char* cls;
  std::string text;
  // Full window style; every helper starts from kChild, and Hidden or Disabled edit the result
  // afterwards.
  DWORD style;
  // Size in dialog units; Row steps the cursor by w and sizes the row by the largest h.
  int w, h;
  // Position in dialog units, set only by Dlg::Place, so every helper leaves it at zero.
  int x = 0, y = 0;
};

// Every helper starts from this, so a control is a visible child unless Hidden clears WS_VISIBLE.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// The default height of 10 matters: Row lowers Static controls of exactly that height by 2 units,
// so their text lines up with the 12-unit edits and combos beside them.
Ctl Lab(int id, std::string text, int w, int h = 10) { return {id, "Static", std::move(text), kChild | SS_LEFT, w, h}; }
// SS_RIGHT puts the text against the control's right edge, so a short range end such as "100" ends
// where its slider ends.
Ctl RightLab(int id, std::string text, int w) { return {id, "Static", std::move(text), kChild | SS_RIGHT, w, 10}; }
// extra adds styles such as ES_NUMBER or ES_READONLY to the bordered, tab-stopped, horizontally
// scrolling edit.
Ctl Edit(int id, int w, DWORD extra = 0) {
  return {id, "Edit", "", kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL | extra, w, 12};
}
// A number the dialog shows beside a slider: read-only, as no handler takes
// a typed one.
Ctl Value(int id, int w) { return {id, "Edit", "", kChild | WS_BORDER | ES_READONLY, w, 12}; }
// The 12 units are the closed height the layout reserves; CBS_DROPDOWNLIST lets the user pick only
// from the list, never type.
Ctl Combo(int id, int w) { return {id, "ComboBox", "", kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, w, 12}; }
// extra replaces BS_PUSHBUTTON instead of adding to it, which is how the OK buttons pass
// BS_DEFPUSHBUTTON.
Ctl Btn(int id, std::string text, int w, DWORD extra = BS_PUSHBUTTON) {
  return {id, "Button", std::move(text), kChild | WS_TABSTOP | extra, w, 14};
}
Ctl Chk(int id, std::string text, int w) { return {id, "Button", std::move(text), kChild | WS_TABSTOP | BS_AUTOCHECKBOX, w, 10}; }
// Only the first radio of a set carries WS_GROUP and WS_TABSTOP, which starts a new group; the
// buttons after it, up to the next WS_GROUP control, form one set that the arrow keys move
// through.
Ctl Radio(int id, std::string text, int w, bool first = false) {
  return {id, "Button", std::move(text), kChild | BS_AUTORADIOBUTTON | (first ? WS_GROUP | WS_TABSTOP : 0), w, 10};
}
// At 14 units a trackbar is usually the tallest control in its row, so Row then moves down 17
// units.
Ctl Track(int id, int w) { return {id, "msctls_trackbar32", "", kChild | WS_TABSTOP, w, 14}; }
Ctl UpDown(int id) { return {id, "msctls_updown32", "", kChild | 0x0002 | 0x0004 | 0x0020, 10, 12}; }  // right, auto buddy, arrow keys
Ctl Owner(int id, int w, int h) { return {id, "Static", "", kChild | 0x000D | SS_NOTIFY, w, h}; }  // SS_OWNERDRAW
// An owner-drawn button that starts disabled, so it is drawn by the dialog and takes no clicks or
// focus.
Ctl Tile(int id, int w, int h) { return {id, "Button", "", kChild | WS_DISABLED | BS_OWNERDRAW, w, h}; }
// Takes the control by value and returns the edited copy, so it can wrap a helper call inside a
// Row list.
Ctl Hidden(Ctl c) {
  c.style &= ~WS_VISIBLE;
  return c;
}
// Same pattern as Hidden, adding WS_DISABLED instead of clearing WS_VISIBLE.
Ctl Disabled(Ctl c) {
  c.style |= WS_DISABLED;
  return c;
}
// A spacer: id -1, so Row places nothing and only moves the cursor right by w + 4.
Ctl Gap(int w) { return {-1, "", "", 0, w, 0}; }

// One template being laid out: ctl keeps the controls in creation order, which is their tab order;
// cx and cy are the cursor, and line is the x each row returns to.
struct Dlg {
  int id, w, h;
  // page alone decides whether the banner is added; child alone decides which style Emit writes.
  bool page;
  bool child;  // a property-sheet page's style; every page is one
  std::string caption;
  std::vector<Ctl> ctl;
  int cx = 0, cy = 0, line = 0;

  // Each page starts with the banner, a 120 x 308 bitmap static at the top left, which is why
  // every page lays out its controls from x 126.
  Dlg(int id_, int w_, int h_, bool page_, std::string cap)
      : id(id_), w(w_), h(h_), page(page_), child(page_), caption(std::move(cap)) {
    if (page) {
      // With SS_BITMAP the text "#113" names the bitmap resource by number, here bitmap 113.
      Ctl banner{113, "Static", "#113", kChild | SS_BITMAP, 120, 308};
      Place(banner, 0, 0);
    }
  }
  // Adds a control at an absolute position without moving the cursor, for controls outside the row
  // flow.
  void Place(Ctl c, int x, int y) {
    c.x = x, c.y = y;
    ctl.push_back(std::move(c));
  }
  // Sets both the cursor and the left margin, so the rows that follow start at x.
  Dlg& At(int x, int y) {
    cx = line = x, cy = y;
    return *this;
  }
  // Places a group box and moves the cursor 6 units in and 11 down, inside the frame and below its
  // heading; for example, Group at (126, 4) leaves the cursor at (132, 15).
  Dlg& Group(int gid, std::string text, int x, int y, int gw, int gh) {
    Place({gid, "Button", std::move(text), kChild | BS_GROUPBOX, gw, gh}, x, y);
    return At(x + 6, y + 11);
  }
  // Lays the items out left to right with 4-unit gaps, then moves down by the tallest item plus 3
  // and back to the margin. Example: at (132, 15), Lab(…, 62) and Combo(…, 127) put the label at
  // (132, 17) and the combo at (198, 15), and the next row starts at y 30.
  Dlg& Row(std::vector<Ctl> items) {
    int tallest = 0;
    for (Ctl& c : items) {
      if (c.id != -1) Place(c, cx, c.cls == std::string("Static") && c.h == 10 ? cy + 2 : cy);
      cx += c.w + 4;
      if (c.h > tallest) tallest = c.h;
    }
    cy += tallest + 3;
    cx = line;
    return *this;
  }
};

// Filled by Templates. WriteTemplates runs it and WriteDialogRows reads the result, so the rows
// must be written after the templates, and a second WriteTemplates call would append every dialog
// again.
std::vector<Dlg> g_dialogs;

// Wraps the text as u"..." exactly as it is, with no escaping, so captions and control texts must
// contain no double quote or backslash.
std::string Utf16Literal(const std::string& s) { return "u\"" + s + "\""; }

// Writes two definitions per dialog: kControls<id>, its control array, and kDialog<id>, a record
// naming the caption, font, size and style that points to that array with its count.
void Emit(std::ostream& o, const Dlg& d) {
  o << "const plat::ui::ControlTemplate kControls" << d.id << "[] = {\n";
  // One initialiser per control: id, class, text or nullptr when empty, position, size, style in
  // hex, then 0.
  for (const Ctl& c : d.ctl)
    o << "    {" << c.id << ", u\"" << c.cls << "\", " << (c.text.empty() ? "nullptr" : Utf16Literal(c.text)) << ", "
      << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ", 0x" << std::hex << c.style << std::dec << ", 0},\n";
  // An array cannot be empty, so a dialog without controls gets one all-zero entry, while the
  // count written below stays 0.
  if (d.ctl.empty()) o << "    {0, nullptr, nullptr, 0, 0, 0, 0, 0, 0},\n";
  o << "};\n";
  // Pages, and the System dialog that sets child itself, get the child style and start disabled;
  // the other dialogs are popups with a system menu and a modal frame. DS_SETFONT in both styles
  // makes the record's font name and size apply.
  const DWORD style = d.child ? (WS_CHILD | WS_DISABLED | WS_CAPTION | DS_SETFONT)
                              : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
  // The stream switches to hex only for the style and back to decimal, so the width, height and
  // count that follow print in decimal.
  o << "const plat::ui::DialogTemplate kDialog" << d.id << " = {" << d.id << ", " << Utf16Literal(d.caption)
    << ", u\"MS Shell Dlg\", 8, 0, 0, " << d.w << ", " << d.h << ", 0x" << std::hex << style << std::dec
    << ", 0, kControls" << d.id << ", " << d.ctl.size() << "};\n";
}

// Builds every template once into g_dialogs; the order of the push_back calls is the order of the
// emitted definitions and of the table rows.
void Templates() {
  {  // Card and ribbon page.
    Dlg d(1107, 553, 310, true, "Card");
    d.Group(1508, "Card", 126, 4, 205, 112)
        .Row({Lab(1166, "Name", 62), Combo(1041, 127)})
        .Row({Lab(1490, "Width", 62), Disabled(Edit(1491, 40)), Lab(1493, "Height", 40), Disabled(Edit(1494, 40))})
        .Row({Lab(1165, "Copies", 62), Edit(1010, 30, ES_NUMBER), UpDown(1011)})
        .Row({Gap(62), Btn(1504, "New", 40), Btn(1506, "Edit", 40), Btn(1505, "Delete", 40)})
        .Row({Lab(1167, "Card type", 62), Combo(1042, 127)});
    d.Group(1318, "Ribbon", 126, 120, 205, 70)
        .Row({Chk(1462, "Automatic", 190)})
        .Row({Lab(1168, "Ribbon", 62), Combo(1043, 127)})
        .Row({Lab(1526, "Order", 62), Combo(1044, 127)});
    // Placed absolutely at the lower right of the Ribbon group, outside the row flow, and starts
    // hidden.
    d.Place(Hidden(Btn(1502, "H layer", 50)), 275, 176);
    // Radios 109 and 110 form one set because 109 is the first in it.
    d.Group(102, "Print side", 126, 194, 205, 90)
        .Row({Radio(109, "One side", 90, true), Radio(110, "Two sides", 90)})
        .Row({Chk(1458, "Back image to back", 190)})
        .Row({Chk(1459, "Split panels", 190)})
        .Row({Chk(1457, "Back image on front", 190)})
        .Row({Chk(115, "Lock", 190)});
    d.At(126, 290).Row({Btn(105, "Units", 64), Btn(104, "Version", 64), Btn(106, "Reset", 64)});
    d.Group(103, "Rotation", 337, 4, 118, 44).Row({Chk(111, "Front", 106)}).Row({Chk(112, "Back", 106)});
    d.Group(101, "Orientation", 459, 4, 89, 58)
        .Row({Radio(108, "Landscape", 77, true)})
        .Row({Radio(107, "Portrait", 77)})
        .Row({Chk(114, "Lock", 77)});
    d.Group(1461, "Effect", 337, 66, 211, 238).Row({Owner(1411, 199, 220)});
    g_dialogs.push_back(d);
  }
  // Both ids get the same layout; only the template number differs.
  for (int id : {1108, 1142}) {  // Graphics pages.
    Dlg d(id, 553, 311, true, "Graphics");
    // The range labels stand under their slider's ends, inside the group.
    d.Group(1303, "Colour", 126, 4, 215, 146).Row({Lab(1310, "Style", 52), Combo(1463, 147)});
    // The columns are, in order: label, trackbar, value box, low-end label and high-end label.
    const int rows[4][6] = {{1308, 1061, 1057, 1291, 1292, 0},
                            {1309, 1271, 1272, 1293, 1294, 0},
                            {1312, 1314, 1315, 1313, 1316, 0},
                            {1317, 1318, 1319, 1320, 1321, 0}};
    const char* names[4] = {"Brightness", "Contrast", "Chroma", "Sharpness"};
    for (int r = 0; r < 4; ++r) {
      const bool sharp = r == 3;
      d.Row({Lab(rows[r][0], names[r], 46), Track(rows[r][1], 114), Value(rows[r][2], 30)});
      // The gaps put the range labels under the slider's ends. With the margin at x 132, the
      // slider spans 182 to 296, the low label starts at 182, and the right-aligned high label
      // spans 266 to 296.
      d.Row({Gap(46), Lab(rows[r][3], sharp ? "0" : "-100", 30), Gap(46),
             RightLab(rows[r][4], sharp ? "10" : "100", 30)});
    }
    d.Group(1304, "Black", 345, 4, 203, 30).Row({Radio(1066, "Use", 60, true), Radio(1067, "Do not use", 70), Btn(1414, "Details", 45)});
    d.Group(1305, "Layers", 345, 38, 203, 30).Row({Radio(1068, "Use", 60, true), Radio(1069, "Do not use", 70), Btn(1415, "Details", 45)});
    d.Group(1306, "Protected area", 345, 72, 100, 30).Row({Btn(1416, "Details", 45)});
    d.Group(1307, "Gamma", 448, 72, 100, 30).Row({Btn(1417, "Details", 45)});
    d.At(345, 106).Row({Lab(1523, "Transfer", 203)}).Row({Combo(1521, 120)});
    // Hidden controls still take their width in the row, so the cursor moves as if they were
    // shown.
    d.At(345, 136).Row({Hidden(Btn(1524, "Resolution", 50)), Hidden(Lab(1525, "Halftone", 40)), Hidden(Combo(1522, 60))});
    // The page makes both pictures 190 x 160 pixels, the after one 10 pixels
    // right of the before one: its label stands over it (200 pixels are
    // 133 units).
    d.At(126, 152)
        .Row({Lab(1358, "Before", 100), Gap(25), Lab(1311, "After", 100)})
        .Row({Owner(1410, 200, 120), Gap(10), Owner(1411, 200, 120)});
    d.At(126, 292).Row({Btn(105, "Units", 60), Btn(106, "Reset", 60)});
    g_dialogs.push_back(d);
  }
  {  // Encoding page.
    Dlg d(1255, 553, 310, true, "Encoding");
    d.At(126, 6).Row({Lab(1534, "Start", 90), Edit(1535, 60)}).Row({Lab(1556, "Type", 90), Combo(1521, 100)});
    // The columns are: group box, start label, start edit, end label and end edit.
    const int tracks[3][5] = {{1553, 1536, 1537, 1538, 1539}, {1554, 1542, 1543, 1544, 1545}, {1555, 1548, 1549, 1550, 1551}};
    const char* names[3] = {"Track1", "Track2", "Track3"};
    // The three track groups stand 50 units apart, at y 40, 90 and 140, each 44 units tall.
    for (int t = 0; t < 3; ++t)
      d.Group(tracks[t][0], names[t], 126, 40 + t * 50, 300, 44)
          .Row({Lab(tracks[t][1], "Start sentinel", 70), Edit(tracks[t][2], 40)})
          .Row({Lab(tracks[t][3], "End sentinel", 70), Edit(tracks[t][4], 40)});
    d.At(126, 196).Row({Btn(1552, "Encode", 80)});
    g_dialogs.push_back(d);
  }
  {  // Maintenance page.
    Dlg d(1133, 553, 310, true, "Maintenance");
    // Each row holds a tile button, a title label and a description label.
    const int tiles[3][3] = {{1295, 1047, 1050}, {1297, 1499, 1500}, {1298, 1049, 1322}};
    // The rows are 44 units apart so that each 40-unit tile clears the one above it.
    for (int t = 0; t < 3; ++t) d.At(126, 6 + t * 44).Row({Tile(tiles[t][0], 40, 40), Lab(tiles[t][1], "Title", 150)});
    // Each description goes at x 170 (126 + 40 + 4, right of the tile) and y 22 + 44t, below the
    // title that Row put at 8 + 44t.
    for (int t = 0; t < 3; ++t) d.Place(Lab(tiles[t][2], "Description", 250), 170, 22 + t * 44);
    d.Group(1480, "Other settings", 126, 140, 420, 140)
        .Row({Chk(1481, "Show status monitor", 150)})
        .Row({Lab(1490, "Compression", 80), Combo(1522, 100)})
        .Row({Lab(1483, "Colour management", 80), Combo(1482, 100)})
        .Row({Edit(1532, 250, ES_READONLY | ES_MULTILINE), Btn(1533, "Browse", 50)})  // the profile Browse chose
        .Row({Hidden(Chk(1484, "Manual eject", 160)), Hidden(Btn(1486, "Eject", 40))})
        .Row({Hidden(Lab(1487, "Laminator", 80)), Hidden(Combo(1485, 60)), Hidden(Lab(1489, "Laminator", 80)),
              Hidden(Combo(1488, 60))})
        .Row({Hidden(Lab(1491, "Resolution", 40)), Hidden(Combo(1521, 60))});
    g_dialogs.push_back(d);
  }
  {  // Utility page.
    // Narrower than the other pages, at 275 units, and it still begins with the 120-unit banner.
    Dlg d(1140, 275, 270, true, "Utility");
    d.At(126, 6).Row({Tile(1294, 40, 40), Lab(1280, "Title", 100)});
    d.Place(Lab(1324, "Description", 143, 20), 126, 50);
    // The second and third tiles and their texts start hidden, at the same 68-unit spacing as the
    // first.
    d.At(126, 74).Row({Hidden(Tile(1293, 40, 40)), Hidden(Lab(1499, "Title", 80))});
    d.Place(Hidden(Lab(1500, "Description", 143, 20)), 126, 118);
    d.At(126, 142).Row({Hidden(Tile(1434, 40, 40)), Hidden(Lab(1435, "Title", 80))});
    d.Place(Hidden(Lab(1436, "Description", 143, 20)), 126, 186);
    d.Place(Hidden(Btn(1468, "Password", 60)), 126, 210);
    g_dialogs.push_back(d);
  }
  {  // Unit setting.
    // The OK and Cancel buttons use ids 1 and 2, the standard IDOK and IDCANCEL.
    Dlg d(1131, 131, 102, false, "Units");
    d.Group(1471, "Unit", 6, 6, 119, 56)
        .Row({Radio(1139, "Inch(&I)", 80, true)})
        .Row({Radio(1142, "mm(&M)", 80)})
        .Row({Radio(1144, "Pixel(&P)", 80)});
    d.At(10, 80).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {  // Black settings.
    Dlg d(1132, 360, 408, false, "Black");
    d.At(6, 6).Row({Radio(1369, "Colour print", 110, true), Radio(1444, "Monochrome print", 132)});
    // Each group's heading is a label inside its frame.
    d.Group(1450, "", 6, 22, 348, 30)
        .Row({Lab(1456, "Method", 120), Radio(1469, "CMY and K", 80, true), Radio(1453, "K only", 70),
              Hidden(Radio(1452, "Other", 50))});
    // Placed absolutely at the top right, level with the first radio row, and starts disabled.
    d.Place(Disabled(Btn(1375, "Settings", 50)), 304, 5);
    d.Group(1393, "", 6, 56, 348, 88).Row({Lab(1455, "Valid area", 200)});
    const int lab[4] = {1395, 1396, 1397, 1398}, edit[4] = {1069, 1070, 1071, 1072};
    const int unit[4] = {1180, 1182, 1184, 1186}, range[4] = {1181, 1183, 1185, 1187};
    const char* names[4] = {"Left", "Top", "Width", "Height"};
    // Four rows inside the Valid area group, each a label, an edit, a unit label and a range
    // label.
    for (int i = 0; i < 4; ++i)
      d.Row({Lab(lab[i], names[i], 40), Edit(edit[i], 40), Lab(unit[i], "mm", 20), Lab(range[i], "Range", 120)});
    d.At(6, 148)
        .Row({Lab(1248, "Objects", 80), Chk(1062, "Text", 120), Chk(1063, "Lines", 132)})
        .Row({Gap(80), Chk(1065, "Images", 120), Chk(1064, "Figures", 132)});
    d.Group(1474, "", 6, 176, 348, 78).Row({Lab(1475, "Level", 60), Lab(1476, "Value", 270)});
    const int tb[3] = {1464, 1466, 1468}, tl[3] = {1471, 1472, 1473}, te[3] = {1465, 1467, 1470};
    const char* rgb[3] = {"R : ", "G : ", "B : "};
    for (int i = 0; i < 3; ++i) d.Row({Lab(tl[i], rgb[i], 20), Track(tb[i], 200), Edit(te[i], 30, ES_NUMBER)});
    d.Group(1394, "", 6, 258, 348, 114).Row({Lab(1454, "No black area", 200)});
    const int checks[3] = {1192, 1197, 1202};
    // The ids come from arithmetic. Labels are 1399 + 4r + k, edits 1073 + 4r + k and units 1188 +
    // 5r + k; for r = 1 and k = 2 these are 1405, 1079 and 1195. The stride of 5 leaves room for
    // the area's check, 1192 + 5r.
    for (int r = 0; r < 3; ++r) {
      // Left and top beside the area's box, width and height below them.
      for (int half = 0; half < 2; ++half) {
        std::vector<Ctl> row;
        // Only the first half-row carries the check; Gap(70) keeps the height fields under the
        // left and top fields.
        row.push_back(half == 0 ? Chk(checks[r], "Area", 70) : Gap(70));
        for (int k = half * 2; k < half * 2 + 2; ++k) {
          row.push_back(Lab(1399 + r * 4 + k, names[k], 40));
          row.push_back(Edit(1073 + r * 4 + k, 40));
          row.push_back(Lab(1188 + r * 5 + k, "mm", 20));
        }
        d.Row(row);
      }
    }
    d.At(6, 374).Row({Lab(1411, "Note", 348)});
    d.Place({1479, "Static", "", kChild | 0x0007, 348, 2}, 6, 386);  // SS_BLACKFRAME
    d.At(190, 391).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1134, 281, 145, false, "Test print");
    // Bitmap 1152, an 87 x 135 strip on the left, which is why the text starts at x 95.
    d.Place({1152, "Static", "#1152", kChild | SS_BITMAP, 87, 135}, 0, 0);
    // The description is 20 units tall, so Row does not lower it as it does 10-unit labels.
    d.At(95, 8).Row({{1512, "Static", "Description", kChild | SS_LEFT, 180, 20}}).Row({Radio(1522, "Test card", 150, true)}).Row({Radio(1523, "Technical test card", 150)});
    d.At(120, 124).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1151, 317, 145, false, "Version");
    d.Place({1152, "Static", "#1152", kChild | SS_BITMAP, 87, 135}, 0, 0);
    d.At(95, 20).Row({Lab(1265, "Driver", 210)}).Row({Lab(1266, "Version", 210)});
    d.At(200, 124).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1157, 320, 280, false, "System");  // a sheet's page without the banner
    // Set after construction, so the dialog is emitted with the child style but the constructor
    // added no banner.
    d.child = true;
    d.At(6, 6).Row({Lab(1473, "Resolution", 100), Lab(1071, "Value", 80)});
    d.Group(1095, "Largest area", 6, 22, 308, 58).Row({Gap(60), Lab(1479, "Horizontal", 80), Gap(10), Lab(1001, "Vertical", 80)})
        .Row({Lab(1480, "Image", 60), Lab(1097, "0", 80), Lab(1503, "x", 10), Lab(1098, "0", 80)})
        .Row({Lab(1481, "Text", 60), Lab(1099, "0", 80), Lab(1504, "x", 10), Lab(1100, "0", 80)});
    d.Group(1103, "Smallest area", 6, 84, 308, 58).Row({Gap(60), Lab(1483, "Horizontal", 80), Gap(10), Lab(1484, "Vertical", 80)})
        .Row({Lab(1485, "Image", 60), Lab(1104, "0", 80), Lab(1505, "x", 10), Lab(1105, "0", 80)})
        .Row({Lab(1486, "Text", 60), Lab(1106, "0", 80), Lab(1506, "x", 10), Lab(1107, "0", 80)});
    d.At(6, 146).Row({Hidden(Lab(1507, "x", 10)), Hidden(Lab(1508, "x", 10))});
    // The group boxes are placed absolutely and start hidden, with nothing inside them.
    d.Place(Hidden({1062, "Button", "Connection", kChild | BS_GROUPBOX, 308, 30}), 6, 160);
    d.Place(Hidden({1074, "Button", "Item set in printer", kChild | BS_GROUPBOX, 308, 30}), 6, 194);
    d.Place(Hidden({1072, "Button", "Items supported by printer", kChild | BS_GROUPBOX, 308, 30}), 6, 228);
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1180, 317, 308, false, "Halftone");
    // The hidden edit still takes its width in the row.
    d.At(6, 6).Row({Lab(1446, "Method", 62), Combo(1442, 120), Hidden(Edit(1503, 30))});
    d.At(6, 24).Row({Lab(1459, "Source", 150), Lab(1460, "Result", 150)}).Row({Owner(1443, 148, 126), Owner(1444, 148, 126)});
    d.At(200, 288).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1181, 285, 316, false, "Layer");
    d.At(6, 6).Row({Lab(1170, "Coverage", 100), Combo(1492, 150)}).Row({Lab(1172, "Colour", 100), Combo(1493, 150)})
        .Row({Lab(1169, "Value", 100), Edit(1012, 40, ES_NUMBER), Lab(1171, "(0~255)", 40)})
        .Row({Lab(1174, "Halftone", 100), Combo(1494, 150)})
        .Row({Lab(1173, "Bitmap", 273)})
        .Row({Edit(1495, 181), Btn(1496, "Browse", 42), Btn(1501, "Clear", 42)});
    // The owner-drawn output area fills the group inside its 6-unit margins.
    d.Group(1497, "Output", 6, 96, 273, 190).Row({Owner(1502, 260, 170)});
    d.At(6, 294).Row({Hidden(Btn(1498, "OK", 50)), Hidden(Btn(1499, "Cancel", 50)), Hidden(Btn(1500, "Defaults", 50))});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1182, 222, 183, false, "Card size");
    d.At(6, 6).Row({Lab(1509, "Name", 40), Edit(1510, 160)});
    d.Group(1166, "Size", 6, 22, 210, 44).Row({Lab(1512, "Width", 40), Edit(1513, 40)}).Row({Lab(1514, "Height", 40), Edit(1515, 40)});
    d.Group(1167, "Margins", 6, 70, 210, 74).Row({Lab(1518, "Left", 40), Edit(1519, 40), Lab(1520, "mm", 60)})
        .Row({Lab(1521, "Right", 40), Edit(1522, 40)}).Row({Lab(1524, "Top", 40), Edit(1525, 40)})
        .Row({Lab(1527, "Bottom", 40), Edit(1528, 40)});
    d.At(110, 162).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1183, 225, 105, false, "Resolution");
    d.At(6, 10).Row({Lab(1525, "YMC", 40), Combo(1522, 100)}).Row({Lab(1526, "K:", 40), Combo(1521, 100)});
    d.At(110, 84).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1184, 291, 292, false, "Protected area");
    d.At(6, 6)
        .Row({Radio(1527, "Entire side", 100, true), Radio(1528, "No printing in area", 120)})
        .Row({Combo(1521, 160), Btn(1529, "Browse", 50)})
        .Row({Hidden(Edit(1530, 160, ES_READONLY)), Hidden(Btn(1531, "Clear", 50))});  // the file Browse chose
    // The owner-drawn output area fills the group inside its 6-unit margins.
    d.Group(1497, "Output", 6, 60, 279, 200).Row({Owner(1502, 266, 180)});
    d.At(120, 270).Row({Btn(1498, "OK", 50, BS_DEFPUSHBUTTON), Btn(1499, "Cancel", 50), Hidden(Btn(1500, "Defaults", 50))});
    g_dialogs.push_back(d);
  }
  {
    Dlg d(1254, 351, 324, false, "Gamma");
    d.Group(1303, "Gamma", 6, 6, 339, 132).Row({Lab(1607, "Mode", 60), Combo(1608, 120)});
    // The columns are: label, trackbar and value box.
    const int rows[4][3] = {{1609, 1610, 1611}, {1612, 1617, 1618}, {1613, 1616, 1619}, {1614, 1615, 1620}};
    const char* names[4] = {"Red", "Green", "Blue", "RGB"};
    // The low-end and high-end range labels, placed on either side of each slider.
    const int ranges[4][2] = {{1291, 1292}, {1293, 1294}, {1313, 1316}, {1621, 1622}};
    for (int r = 0; r < 4; ++r)
      d.Row({Lab(rows[r][0], names[r], 50), RightLab(ranges[r][0], "-100", 22), Track(rows[r][1], 160),
             Lab(ranges[r][1], "100", 22), Value(rows[r][2], 30)});
    d.At(6, 144)
        .Row({Lab(1358, "Before", 165), Lab(1311, "After", 160)})
        .Row({Owner(1410, 165, 140), Owner(1411, 165, 140)});
    d.At(240, 304).Row({Btn(1, "OK", 50, BS_DEFPUSHBUTTON), Btn(2, "Cancel", 50)});
    g_dialogs.push_back(d);
  }
  // Loaded by no code: stubs with their id and a size of ours.
  for (int id : {1137, 1138, 1139, 1143, 1144, 1156}) {
    // page is false, so there is no banner; after clear the template has no controls, so Emit
    // writes its filler entry with a count of 0.
    Dlg d(id, 200, 120, false, "Settings");
    d.ctl.clear();
    g_dialogs.push_back(d);
  }
}

}  // namespace

namespace uires {

// Templates must run before the loop fills the stream; calling this twice would emit every dialog
// twice.
void WriteTemplates(std::ostream& o) {
  Templates();
  for (const Dlg& d : g_dialogs) Emit(o, d);
}

// Reads g_dialogs, so it writes no rows unless WriteTemplates ran first. Each row ends in a
// backslash so the macro continues, and the final newline ends the macro.
void WriteDialogRows(std::ostream& o) {
  o << "#define V350_UIRES_DIALOG_ROWS \\\n";
  for (const Dlg& d : g_dialogs)
    o << "    {RT_DIALOG, " << d.id << ", 1033, reinterpret_cast<const BYTE*>(&kDialog" << d.id
      << "), sizeof(plat::ui::DialogTemplate)}, \\\n";
  o << "\n";
}

}  // namespace uires
