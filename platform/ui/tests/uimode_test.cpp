// The UI setting and its choice, the texts as a screen shows them, and the
// font of a text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/tempfiles.h"
#include "platform/ui/displaytext.h"
#include "platform/ui/fonts.h"
#include "platform/ui/uimode.h"
#include "platform/ui/winuser.h"

#include <tuple>

namespace {

using plat::ui::UiMode;

TEST(UiChoice, FollowsTheModeTheDisplayAndWhetherItOpens) {
  // Each case gives a mode, a display (nullptr means unset), the open callback's answer, and the
  // expected windows, fatal and asked values. The table shows that Auto with an unset or empty
  // display never asks, Windows without a display is fatal without asking, and Headless never
  // asks.
  struct Case {
    UiMode mode;
    const char* display;
    bool opens;
    bool windows, fatal, asked;
    const char* why;  // part of the line, or "" for none
  } cases[] = {
      {UiMode::Auto, nullptr, true, false, false, false, "$DISPLAY is not set"},
      {UiMode::Auto, "", true, false, false, false, "$DISPLAY is not set"},
      {UiMode::Auto, ":7", false, false, false, true, "display \":7\" does not open (no such screen)"},
      {UiMode::Auto, ":7", true, true, false, true, ""},
      {UiMode::Windows, nullptr, true, false, true, false, "V350_UI=windows"},
      {UiMode::Windows, ":7", false, false, true, true, "does not open (no such screen)"},
      {UiMode::Windows, ":7", true, true, false, true, ""},
      {UiMode::Headless, ":7", true, false, false, false, ""},
      {UiMode::Headless, nullptr, true, false, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + std::to_string(int(c.mode)) + " display " + (c.display ? c.display : "(unset)"));
    bool asked = false;
    // On failure the callback writes its error, and that error appears in why, for example "(no
    // such screen)".
    const auto choice = plat::ui::ChooseUi(c.mode, c.display, [&](const std::string& display, std::string* error) {
      asked = true;
      EXPECT_EQ(display, c.display);
      if (!c.opens) *error = "no such screen";
      return c.opens;
    });
    EXPECT_EQ(choice.windows, c.windows);
    EXPECT_EQ(choice.fatal, c.fatal);
    EXPECT_EQ(asked, c.asked);
    // why need only contain the expected part. An empty expectation requires why to be empty.
    if (*c.why) EXPECT_NE(choice.why.find(c.why), std::string::npos) << choice.why;
    else EXPECT_EQ(choice.why, "");
  }
}

TEST(UiChoice, SettingComesFromTheOverrideElseTheEnvironment) {
  // The variable is saved here and restored at 324, so later tests see the environment as it was.
  const char* old = std::getenv("V350_UI");
  const std::string saved = old ? old : "";
  // Unknown values such as "sometimes", and the empty string, fall back to Auto.
  for (const auto& [value, mode] : {std::pair{"windows", UiMode::Windows}, std::pair{"headless", UiMode::Headless},
                                    std::pair{"auto", UiMode::Auto}, std::pair{"sometimes", UiMode::Auto},
                                    std::pair{"", UiMode::Auto}}) {
    setenv("V350_UI", value, 1);
    EXPECT_EQ(plat::ui::UiModeSetting(), mode) << value;
  }
  setenv("V350_UI", "windows", 1);
  // The override wins over the environment. Passing nullopt clears it, so the environment is read
  // again.
  plat::ui::SetUiMode(UiMode::Headless);
  EXPECT_EQ(plat::ui::UiModeSetting(), UiMode::Headless);
  plat::ui::SetUiMode(std::nullopt);
  EXPECT_EQ(plat::ui::UiModeSetting(), UiMode::Windows);
  if (old) setenv("V350_UI", saved.c_str(), 1);
  else unsetenv("V350_UI");
}

// StartUi acts once per process: each case runs in a forked child.
TEST(UiChoiceDeathTest, ForcedWindowsWithoutADisplayEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the children share the log folder
  plat::TempFolderGuard dir("v350-uimode-");
  const std::string log = (dir.path() / "ui.log").string();
  // Forced windows with no DISPLAY must exit with code 1 and put the reason on stderr.
  EXPECT_EXIT(
      {
        setenv("V350_UI_LOG", log.c_str(), 1);
        setenv("V350_UI", "windows", 1);
        unsetenv("DISPLAY");
        plat::ui::StartUi();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "windows were asked for \\(V350_UI=windows\\) but \\$DISPLAY is not set");
  // Auto with no DISPLAY is not fatal: StartUi returns false, no windows are shown, and the reason
  // still goes to stderr.
  EXPECT_EXIT(
      {
        setenv("V350_UI_LOG", log.c_str(), 1);
        setenv("V350_UI", "auto", 1);
        unsetenv("DISPLAY");
        std::exit(plat::ui::StartUi() || plat::ui::WindowsShown() ? 3 : 0);
      },
      testing::ExitedWithCode(0), "no windows: \\$DISPLAY is not set");
  // Headless mode writes nothing to stderr, so only the child's own "start" line matches.
  EXPECT_EXIT(
      {
        setenv("V350_UI_LOG", log.c_str(), 1);
        setenv("V350_UI", "headless", 1);
        setenv("DISPLAY", ":7", 1);
        std::fprintf(stderr, "start\n");
        std::exit(plat::ui::StartUi() ? 3 : 0);
      },
      testing::ExitedWithCode(0), "^start\n$");
  // The log file gathers lines from the children, since each child was given the same V350_UI_LOG
  // path.
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("ui windows were asked for"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ui no windows: $DISPLAY is not set"), std::string::npos) << text.str();
}

// The mnemonic is a byte offset into the UTF-8 result. In "Card && &Ribbon" the mnemonic is R at
// byte 7 of "Card & Ribbon". In the CJK case, two 3-byte characters and a space put the mark at
// byte 7, not at UTF-16 index 3. The key is lowercased, "&&" becomes "&", and a trailing "&" is
// dropped without a mnemonic.
TEST(DisplayText, ConvertsForTheScreen) {
  struct Case {
    std::u16string text;
    bool mnemonics;
    std::string utf8;
    int mnemonic;
    char32_t key;
  } cases[] = {
      {u"plain", false, "plain", -1, 0},
      {u"&Apply", true, "Apply", 0, U'a'},
      {u"Card && Ribbon", true, "Card & Ribbon", -1, 0},
      {u"Card && &Ribbon", true, "Card & Ribbon", 7, U'r'},
      {u"&a&b", true, "ab", 0, U'a'},  // the first mark counts
      {u"end&", true, "end", -1, 0},
      {u"Card && Ribbon", false, "Card && Ribbon", -1, 0},
      {u"line 1\r\nline 2\rline 3\nline 4", false, "line 1\nline 2\nline 3\nline 4", -1, 0},
      {u"@", false, "@", -1, 0},
      {u"@circle &@x", true, "@circle @x", 8, U'@'},
      {u"bad \xD800 lone", false, "bad \xEF\xBF\xBD lone", -1, 0},
      {u"bad tail \xDC00", false, "bad tail \xEF\xBF\xBD", -1, 0},
      {u"pair \xD83D\xDE00", false, "pair \xF0\x9F\x98\x80", -1, 0},
      {u"\x8B66\x544A &\xFF1A", true, "\xE8\xAD\xA6\xE5\x91\x8A \xEF\xBC\x9A", 7, U'\xFF1A'},
  };
  for (const Case& c : cases) {
    const auto d = plat::ui::ToDisplayText(c.text, c.mnemonics);
    EXPECT_EQ(d.utf8, c.utf8) << c.utf8;
    EXPECT_EQ(d.mnemonic, c.mnemonic) << c.utf8;
    EXPECT_EQ(d.key, c.key) << c.utf8;
  }
  // The reverse conversion restores CRLF line ends and decodes UTF-8 back to UTF-16.
  EXPECT_EQ(plat::ui::FromDisplayText("a\nb\n"), u"a\r\nb\r\n");
  EXPECT_EQ(plat::ui::FromDisplayText("\xE8\xAD\xA6"), u"\x8B66");
}

// Dialog units follow the template's font as on Windows: 6 x 13 pixels to
// 4 x 8 units at 8 points, 7 x 14 at 9 (the programs' windows).
TEST(UiFonts, DialogUnitsFollowTheTemplatesFont) {
  // The 40 by 16 unit window is 10 times 4 units wide and 2 times 8 units high, hence the sizes 10
  // * right and 2 * bottom.
  for (const auto& [points, right, bottom] : {std::tuple{8, 6, 13}, std::tuple{9, 7, 14}}) {
    const plat::ui::DialogTemplate tpl = {
        1, u"Units", u"MS Shell Dlg", WORD(points), 0, 0, 40, 16, WS_POPUP | WS_CAPTION, 0, nullptr, 0};
    HWND dialog = CreateDialogIndirectParamW(
        nullptr, &tpl, nullptr, [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; }, 0);
    ASSERT_NE(dialog, nullptr);
    RECT r{0, 0, 4, 8};
    ASSERT_TRUE(MapDialogRect(dialog, &r));
    EXPECT_EQ(r.right, right) << points;
    EXPECT_EQ(r.bottom, bottom) << points;
    RECT window{};
    GetWindowRect(dialog, &window);
    EXPECT_EQ(window.right - window.left, right * 10) << points;
    EXPECT_EQ(window.bottom - window.top, bottom * 2) << points;
    DestroyWindow(dialog);
  }
}

// A nonzero first argument wins. Otherwise the points are converted at 96 dpi: 8 * 96 / 72 is
// about 10.67, giving 11, and 9 points gives 12. Zero points is treated like 8.
TEST(UiFonts, SizeFromTheProgramElseTheTemplateAt96Dpi) {
  EXPECT_EQ(plat::ui::FontPixelHeight(0, 8), 11);
  EXPECT_EQ(plat::ui::FontPixelHeight(0, 9), 12);
  EXPECT_EQ(plat::ui::FontPixelHeight(15, 8), 15);
  EXPECT_EQ(plat::ui::FontPixelHeight(0, 0), 11);
}

// CJK texts take the CJK family, which covers them when neither the base nor the symbol family
// does. Plain Latin text takes the base family, and the degree sign and arrows take the symbol
// family.
TEST(UiFonts, TextsTheDialogFontLacksTakeDejaVuSansThenTheCjkFont) {
  const std::u16string cjk[] = {
      u"\x8B66\x544A",  // string 118
      u"\x8BF7\x5728\x6307\x5B9A\x533A\x57DF\x5185\x8BBE\x5B9A\x5BF9\x8C61\x533A\x57DF\x7684\x5DE6\x4FA7\x4F4D\x7F6E"
      u"\xFF0C\x4E0A\x4FA7\x4F4D\x7F6E\x3001\x5BBD\x5EA6\x548C\x9AD8\x5EA6",  // string 124
      u"Compress Data\xFF1A",
      u"\x3002",
      u"Windows \x5957\x63A5\x5B57\x521D\x59CB\x5316\x5931\x8D25\x3002",  // the status monitor's string 103
  };
  for (const auto& text : cjk) {
    const auto font = plat::ui::FontFor(text, 11);
    EXPECT_EQ(font.family, plat::ui::kUiCjkFamily);
    EXPECT_FALSE(font.file.empty());
    EXPECT_TRUE(plat::ui::FamilyCovers(plat::ui::kUiCjkFamily, text));
    EXPECT_FALSE(plat::ui::FamilyCovers(plat::ui::kUiFamily, text));
    EXPECT_FALSE(plat::ui::FamilyCovers(plat::ui::kUiSymbolFamily, text));
  }
  // Empty text, the escaped "&&", Latin-1 and Greek characters, and CRLF line breaks all stay with
  // the base family.
  for (const std::u16string text : {u"", u"Card && Ribbon", u"\xB1\x3A9", u"line\r\nbreak"}) {
    const auto font = plat::ui::FontFor(text, 11);
    EXPECT_EQ(font.family, plat::ui::kUiFamily);
    EXPECT_NE(font.file.find("LiberationSans"), std::string::npos) << font.file;
  }
  // The utility tool's degrees and an up-down control's arrows: Liberation
  // Sans lacks them.
  for (const std::u16string text : {u"25\x2103", u"\x25B4", u"\x25BE"}) {
    const auto font = plat::ui::FontFor(text, 11);
    EXPECT_EQ(font.family, plat::ui::kUiSymbolFamily);
    EXPECT_NE(font.file.find("DejaVuSans"), std::string::npos) << font.file;
  }
}

}  // namespace
