// The file dialog in a real window under Xvfb, typed into with real key
// events: the name typed over the preselected one is the name (blanks and
// non-ASCII too), a folder typed opens, a replaced file is asked about, and
// Escape cancels; the list keeps the selection in view and Backspace in it
// goes up a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/raster.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

namespace fs = std::filesystem;

struct Result {
  BOOL ok;
  std::u16string path;
  DWORD error;
};

// The call on a thread of its own, as a program's dialog thread makes it.
std::future<Result> Call(bool save, const std::u16string& preselected, const char16_t* title) {
  return std::async(std::launch::async, [=] {
    WCHAR file[520] = {0};
    plat::CopyBounded(file, 520, preselected);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = u"Config File (*.ccfg)\0*.ccfg\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 520;
    ofn.lpstrTitle = title;
    ofn.lpstrDefExt = u"ccfg";
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    return Result{ok, std::u16string(plat::ViewOf(file)), CommDlgExtendedError()};
  });
}

HWND Shown(const char16_t* title) {
  HWND found = nullptr;
  Eventually([&] { return (found = plat::ui::FindProcessWindow(title)) != nullptr && IsWindowVisible(found); });
  return found;
}

std::u16string Text(HWND dialog, int id) {
  plat::ui::ControlState s;
  plat::ui::ReadControl(GetDlgItem(dialog, id), &s);
  return s.text;
}

}  // namespace

TEST_F(Xvfb, TheFileDialogTakesTheNameTypedWithRealKeys) {
  const fs::path folder = root_.path() / "exports";
  fs::create_directories(folder / "sub dir");
  std::ofstream(folder / "sub dir" / "été.ccfg") << "C";
  std::ofstream(folder / "Card P.ccfg") << "C";
  XClient x;
  ASSERT_NE(x.get(), nullptr);
  x.MapKeys({XK_eacute, XK_udiaeresis, XK_Adiaeresis});

  struct Case {
    const char* what;
    bool save;
    std::vector<std::string> typed;  // each followed by Return
    fs::path chosen;
  };
  const Case cases[] = {
      {"a plain name over the selection", true, {"abc"}, folder / "abc.ccfg"},
      {"blanks and non-ASCII", true, {"my card é ü"}, folder / "my card é ü.ccfg"},
      {"a folder, then a name in it", false, {"sub dir", "été.ccfg"}, folder / "sub dir" / "été.ccfg"},
      {"a whole path", true, {(folder / "sub dir" / "Ärger 2.ccfg").string()}, folder / "sub dir" / "Ärger 2.ccfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = Call(c.save, plat::Utf8ToUtf16((folder / "Card P.ccfg").string()), u"Config");
    HWND dialog = Shown(u"Config");
    ASSERT_NE(dialog, nullptr);
    const Window xw = XWindowOf(dialog);
    // Opened in the preselected file's folder, its name ready to be typed over.
    EXPECT_EQ(Text(dialog, plat::ui::kFileFolderField), plat::Utf8ToUtf16(folder.string()));
    EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(dialog, plat::ui::kFileNameField), "focus") == "1"; }));
    for (const std::string& t : c.typed) {
      x.Type(xw, t);
      x.Key(xw, XK_Return);
      if (&t != &c.typed.back()) {
        EXPECT_TRUE(Eventually([&] { return Text(dialog, plat::ui::kFileFolderField) == plat::Utf8ToUtf16((folder / t).string()); }));
        EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(dialog, plat::ui::kFileNameField), "read").empty(); }));
      }
    }
    ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const Result r = result.get();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(plat::Utf16ToUtf8(r.path), c.chosen.string());
  }

  // A replaced file is asked about: No (Tab to it, Space) keeps the dialog,
  // Escape cancels it.
  auto result = Call(true, plat::Utf8ToUtf16((folder / "Card P.ccfg").string()), u"Config");
  HWND dialog = Shown(u"Config");
  ASSERT_NE(dialog, nullptr);
  const Window xw = XWindowOf(dialog);
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(dialog, plat::ui::kFileNameField), "focus") == "1"; }));
  x.Key(xw, XK_Return);
  HWND box = Shown(u"Confirm Save As");
  ASSERT_NE(box, nullptr);
  const Window bx = XWindowOf(box);
  if (!fs::exists(kKeep)) fs::create_directories(kKeep);
  const vtest::Picture asked = vtest::SettledScreenshot(dialog);
  plat::ui::WritePngFile(kKeep + "/file-dialog-typed.png", asked.width, asked.height, asked.rgb);
  x.Key(bx, XK_Tab);
  EXPECT_TRUE(Eventually([&] { return GetFocus() == GetDlgItem(box, IDNO); }));
  x.Key(bx, XK_space);
  EXPECT_TRUE(Eventually([&] { return !IsWindow(box); }));
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  x.Key(xw, XK_Escape);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Result r = result.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, 0u);
}

// A double-click on a row opens its folder or chooses its file, with real
// pointer events on the rows the model draws (header 20 pixels, rows 16).
TEST_F(Xvfb, ADoubleClickOnARowOpensTheFolderOrChoosesTheFile) {
  const fs::path folder = root_.path() / "picked";
  fs::create_directories(folder / "sub dir");
  std::ofstream(folder / "sub dir" / "inner.ccfg") << "C";
  std::ofstream(folder / "Card P.ccfg") << "C";
  XClient x;
  ASSERT_NE(x.get(), nullptr);
  auto result = Call(false, plat::Utf8ToUtf16((folder / "Card P.ccfg").string()), u"Config");
  HWND dialog = Shown(u"Config");
  ASSERT_NE(dialog, nullptr);
  const Window xw = XWindowOf(dialog);
  HWND list = GetDlgItem(dialog, plat::ui::kFileList);
  auto row = [&](const std::u16string& name) {
    const auto rows = plat::ui::ReadListRows(list);
    for (size_t i = 0; i < rows.size(); ++i)
      if (!rows[i].empty() && rows[i][0] == name) return int(i);
    return -1;
  };
  auto doubleClick = [&](int index) {
    RECT l{}, d{};
    GetWindowRect(list, &l);
    GetWindowRect(dialog, &d);
    x.DoubleClick(xw, l.left - d.left + 30, l.top - d.top + 20 + 16 * index + 8);
  };
  ASSERT_TRUE(Eventually([&] { return row(u"sub dir") >= 0 && Input(list, "read") != "<no answer>"; }));
  doubleClick(row(u"sub dir"));
  EXPECT_TRUE(Eventually([&] { return Text(dialog, plat::ui::kFileFolderField) == plat::Utf8ToUtf16((folder / "sub dir").string()); }));
  ASSERT_TRUE(Eventually([&] { return row(u"inner.ccfg") >= 0; }));
  doubleClick(row(u"inner.ccfg"));
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Result r = result.get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(plat::Utf16ToUtf8(r.path), (folder / "sub dir" / "inner.ccfg").string());
}

// In a folder of 30 files, Down from the first row past the page names
// the row it reaches and the list scrolls it into view; Backspace in the
// list goes up one folder.
TEST_F(Xvfb, TheListKeepsTheSelectedFileInViewAndBackspaceGoesUp) {
  const fs::path folder = root_.path() / "many";
  fs::create_directories(folder);
  for (int i = 1; i <= 30; ++i) std::ofstream(folder / ((i < 10 ? "f0" : "f") + std::to_string(i) + ".ccfg")) << "C";
  XClient x;
  ASSERT_NE(x.get(), nullptr);
  auto result = Call(false, plat::Utf8ToUtf16((folder / "f01.ccfg").string()), u"Config");
  HWND dialog = Shown(u"Config");
  ASSERT_NE(dialog, nullptr);
  const Window xw = XWindowOf(dialog);
  HWND list = GetDlgItem(dialog, plat::ui::kFileList);
  ASSERT_TRUE(Eventually([&] { return Input(list, "read") == "top 0"; })) << Input(list, "read");
  RECT first{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 0, LPARAM(&first));
  const RECT l = Within(dialog, list);
  x.Click(xw, l.left + 30, l.top + (first.top + first.bottom) / 2);
  ASSERT_TRUE(Eventually([&] { return SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED) == 0; }));
  for (int i = 0; i < 20; ++i) x.Key(xw, XK_Down);
  EXPECT_TRUE(Eventually([&] { return Text(dialog, plat::ui::kFileNameField) == u"f21.ccfg"; }));
  RECT shown{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(list, LVM_GETITEMRECT, 20, LPARAM(&shown));
  EXPECT_GE(shown.top, first.top);
  EXPECT_LE(shown.bottom, l.bottom - l.top - 1);
  const int top = int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
  EXPECT_GT(top, 0);
  EXPECT_TRUE(Eventually([&] { return Input(list, "read") == "top " + std::to_string(top); })) << Input(list, "read");

  x.Key(xw, XK_BackSpace);
  EXPECT_TRUE(Eventually([&] { return Text(dialog, plat::ui::kFileFolderField) == plat::Utf8ToUtf16(root_.path().string()); }));
  EXPECT_EQ(GetFocus(), list);
  x.Key(xw, XK_Escape);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(result.get().ok);
}
