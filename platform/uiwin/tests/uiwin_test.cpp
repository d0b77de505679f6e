// The windows module: its choice when the display does not open (headless),
// and real windows under Xvfb compared with the model's own drawing.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>


#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <future>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/resources.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"
#include "statusmon/printstatus.h"
#include "statusmon/statusmonitorapp.h"
#include "platform/ui/treeview.h"
#include "platform/windowtitles.h"
#include "platform/uiwin/tests/dialogthread.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

const std::string kBin = V350_TEST_BIN_DIR;

TEST(WindowsModule, IsBuiltBesideThePlatformLibrary) {
  EXPECT_TRUE(std::filesystem::exists(kBin + "/libv350uiwin.so"));
  EXPECT_TRUE(std::filesystem::exists(kBin + "/libv350platform.so"));
}

// StartUi acts once per process: each case runs in a forked child.
TEST(WindowsModuleDeathTest, ADisplayThatDoesNotOpenGivesHeadlessOrTheEnd) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        setenv("V350_UI", "auto", 1);
        setenv("DISPLAY", ":31999", 1);
        std::exit(plat::ui::StartUi() ? 3 : 0);
      },
      testing::ExitedWithCode(0), "no windows: the display \":31999\" does not open \\(XOpenDisplay failed\\)");
  EXPECT_EXIT(
      {
        setenv("V350_UI", "windows", 1);
        setenv("DISPLAY", ":31999", 1);
        plat::ui::StartUi();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "windows were asked for \\(V350_UI=windows\\) but the display \":31999\" does not open");
}

// ---- Under Xvfb -------------------------------------------------------------

// A dialog on its own thread with a running message loop; owner-drawn
// controls get a fixed pattern.
class OwnerThread : public DialogThread {
 public:
  OwnerThread(HMODULE module, const plat::ui::DialogTemplate* tpl) : DialogThread(module, tpl, Proc) {}

 private:
  static INT_PTR Proc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_DRAWITEM) {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      HBRUSH__ red{RGB(200, 30, 30)}, blue{RGB(20, 40, 220)};
      FillRect(dis->hDC, &dis->rcItem, &red);
      RECT inner{dis->rcItem.left + 3, dis->rcItem.top + 3, dis->rcItem.right / 2, dis->rcItem.bottom - 3};
      FillRect(dis->hDC, &inner, &blue);
      return TRUE;
    }
    return message == WM_INITDIALOG;
  }
};

void ExpectScreenMatchesModel(HWND dialog, const std::string& name) {
  EXPECT_EQ(vtest::CompareWithModel(dialog, kKeep, name).failures, "") << "pictures kept in " << kKeep;
}

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kControls[] = {
    {100, u"Static", u"Card && &Ribbon: \x8B66\x544A @x", 7, 7, 120, 10, kChild, 0},
    {101, u"Button", u"&Options", 7, 20, 130, 50, kChild | BS_GROUPBOX, 0},
    {102, u"Button", u"&Check", 14, 32, 60, 10, kChild | BS_AUTOCHECKBOX, 0},
    {103, u"Button", u"One", 14, 46, 40, 10, kChild | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {104, u"Button", u"Two", 60, 46, 40, 10, kChild | BS_AUTORADIOBUTTON, 0},
    {105, u"Edit", u"typed", 150, 7, 80, 12, kChild, 0},
    {106, u"Edit", u"secret", 150, 24, 80, 12, kChild | ES_PASSWORD, 0},
    {107, u"ComboBox", nullptr, 150, 41, 80, 60, kChild | CBS_DROPDOWNLIST, 0},
    {108, u"msctls_trackbar32", nullptr, 150, 60, 80, 14, kChild, 0},
    {109, u"Static", nullptr, 7, 80, 60, 30, kChild | SS_OWNERDRAW, 0},
    {110, u"Button", nullptr, 80, 80, 40, 30, kChild | BS_OWNERDRAW, 0},
    {IDOK, u"Button", u"OK", 130, 100, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 185, 100, 50, 14, kChild, 0},
};
const plat::ui::DialogTemplate kDialog = {1, u"Windows test", u"MS Shell Dlg", 8, 40, 40, 245, 122,
                                          WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, kControls, std::size(kControls)};

TEST_F(Xvfb, AModelDialogShowsAsItsPicture) {
  OwnerThread owner(nullptr, &kDialog);
  ASSERT_NE(owner.dialog(), nullptr);
  HWND d = owner.dialog();
  plat::ui::PostInput(d, [d] {
    SendDlgItemMessageW(d, 107, CB_ADDSTRING, 0, LPARAM(u"First"));
    SendDlgItemMessageW(d, 107, CB_SETCURSEL, 0, 0);
    CheckDlgButton(d, 102, BST_CHECKED);
    CheckDlgButton(d, 103, BST_CHECKED);
  });
  ExpectScreenMatchesModel(d, "model-dialog");
}

// A page smaller than its owner-drawn button, over the dialog's OK button:
// the button shows and takes clicks only inside its page, in the window as
// in the PNG.
std::atomic<int> g_bannerClicks{0};
INT_PTR SmallPageProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == 120 && HIWORD(wParam) == BN_CLICKED) ++g_bannerClicks;
  if (message == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    HBRUSH__ red{RGB(200, 30, 30)};
    FillRect(dis->hDC, &dis->rcItem, &red);
    return TRUE;
  }
  return message == WM_INITDIALOG;
}
const plat::ui::ControlTemplate kBannerControls[] = {
    {120, u"Button", nullptr, 0, 0, 100, 80, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0},
};
const plat::ui::DialogTemplate kSmallPage = {2, u"", u"MS Shell Dlg", 8, 7, 7, 60, 40, WS_CHILD | WS_VISIBLE, 0,
                                             kBannerControls, std::size(kBannerControls)};
const plat::ui::ControlTemplate kUnderControls[] = {
    {IDOK, u"Button", u"OK", 20, 60, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
};
const plat::ui::DialogTemplate kUnderDialog = {1, u"Clip test", u"MS Shell Dlg", 8, 40, 40, 160, 100,
                                               WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, kUnderControls,
                                               std::size(kUnderControls)};

TEST_F(Xvfb, ChildrenShowOnlyInsideTheirParent) {
  OwnerThread owner(nullptr, &kUnderDialog);
  ASSERT_NE(owner.dialog(), nullptr);
  HWND d = owner.dialog();
  std::atomic<HWND> page{nullptr};
  plat::ui::PostInput(d, [d, &page] { page = CreateDialogIndirectParamW(nullptr, &kSmallPage, d, SmallPageProc, 0); });
  for (int i = 0; i < 6000 && !page.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(page.load(), nullptr);
  ExpectScreenMatchesModel(d, "child-clip");
  plat::ui::ShownWindow shown;
  ASSERT_TRUE(plat::ui::ReadShownWindow(d, &shown));
  RECT pageRect{};
  for (const auto& c : shown.controls)
    if (c.hwnd == page.load()) pageRect = c.rect;
  const vtest::Picture screen = vtest::SettledScreenshot(d);
  ASSERT_GT(screen.width, 0);
  int redOutside = 0, redInside = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) != 0xC81E1E) continue;
      const bool inside = x >= pageRect.left && x < pageRect.right && y >= pageRect.top && y < pageRect.bottom;
      ++(inside ? redInside : redOutside);
    }
  EXPECT_EQ(redInside, (pageRect.right - pageRect.left) * (pageRect.bottom - pageRect.top));
  EXPECT_EQ(redOutside, 0);
  // A click on OK where the button would spill is not the button's; one
  // inside the page is (handled in order, so the count is final).
  g_bannerClicks = 0;
  EXPECT_EQ(Input(GetDlgItem(d, IDOK), "clickat", "10 5"), "ok");
  EXPECT_EQ(Input(GetDlgItem(page.load(), 120), "clickat", "5 5"), "ok");
  for (int i = 0; i < 6000 && g_bannerClicks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(g_bannerClicks.load(), 1);
}

TEST_F(Xvfb, ResourceLibraryTemplatesShowAsTheirPictures) {
  HMODULE rc = plat::LoadModule(kBin + "/libTavrolinRC.so");
  ASSERT_NE(rc, nullptr);
  plat::ui::SetDrawingResources(rc);
  for (WORD id : {WORD(1107), WORD(1131)}) {
    SCOPED_TRACE(id);
    HRSRC r = FindResourceW(rc, MAKEINTRESOURCEW(id), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    auto tpl = *static_cast<const plat::ui::DialogTemplate*>(LockResource(LoadResource(rc, r)));
    tpl.style = (tpl.style & ~WS_CHILD) | WS_POPUP | WS_VISIBLE;  // a page shown on its own
    OwnerThread owner(rc, &tpl);
    ASSERT_NE(owner.dialog(), nullptr);
    ExpectScreenMatchesModel(owner.dialog(), "template-" + std::to_string(id));
  }
  plat::ui::SetDrawingResources(nullptr);
}

// The status monitor's dialog for a printer with one job, as a status
// message opens it.
TEST_F(Xvfb, StatusMonitorDialogShowsAsItsPicture) {
  ASSERT_TRUE(StartStatusDialog(u"P", u"SN7", 12));
  HWND dialog = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto ready = [&] {
    dialog = FindWindowW(nullptr, u"P Status Monitor");
    return dialog && plat::ui::ReadListRows(GetDlgItem(dialog, 1001)).size() == 1;
  };
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(ready());
  ExpectScreenMatchesModel(dialog, "status-monitor");
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  while (IsWindow(dialog) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(IsWindow(dialog));
}

// ---- Real input at the toolkit's level ---------------------------------------

// What the modal dialog's procedure saw (owner thread).
struct Seen {
  std::mutex mutex;
  std::vector<std::string> events;
  void Add(std::string e) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(e));
  }
  int Count(const std::string& e) {
    std::lock_guard lock(mutex);
    return int(std::count(events.begin(), events.end(), e));
  }
};
Seen* g_seen = nullptr;
std::atomic<HWND> g_modal{nullptr};

INT_PTR InputProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      g_modal = dlg;
      SendDlgItemMessageW(dlg, 107, CB_ADDSTRING, 0, LPARAM(u"First"));
      SendDlgItemMessageW(dlg, 107, CB_ADDSTRING, 0, LPARAM(u"Second && more"));
      SendDlgItemMessageW(dlg, 107, CB_SETCURSEL, 0, 0);
      SendDlgItemMessageW(dlg, 108, TBM_SETRANGE, TRUE, MAKELPARAM(0, 10));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      g_seen->Add("cmd " + std::to_string(id) + " " + std::to_string(code));
      if (id == 105 && code == EN_CHANGE) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow owner
      if (id == 106 && code == EN_CHANGE) {  // numbers lose their leading zeros
        WCHAR text[64] = {0};
        GetDlgItemTextW(dlg, 106, text, 64);
        std::u16string t(plat::ViewOf(text));
        const size_t first = t.find_first_not_of(u'0');
        const std::u16string trimmed = first == std::u16string::npos ? (t.empty() ? t : u"0") : t.substr(first);
        if (trimmed != t) SetDlgItemTextW(dlg, 106, trimmed.c_str());
      }
      if (id == IDOK || id == IDCANCEL) EndDialog(dlg, id);
      return TRUE;
    }
    case WM_HSCROLL:
      g_seen->Add("hscroll " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
      return TRUE;
  }
  (void)lParam;
  return FALSE;
}

constexpr DWORD kVisible = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kInputControls[] = {
    {102, u"Button", u"&Check", 7, 7, 60, 10, kVisible | BS_AUTOCHECKBOX, 0},
    {103, u"Button", u"One", 7, 20, 40, 10, kVisible | BS_AUTORADIOBUTTON | WS_GROUP, 0},
    {104, u"Button", u"Two", 50, 20, 40, 10, kVisible | BS_AUTORADIOBUTTON, 0},
    {105, u"Edit", u"", 100, 7, 100, 12, kVisible | ES_AUTOHSCROLL, 0},
    {106, u"Edit", u"", 100, 22, 100, 12, kVisible, 0},
    {107, u"ComboBox", nullptr, 100, 37, 100, 60, kVisible | CBS_DROPDOWNLIST, 0},
    {108, u"msctls_trackbar32", nullptr, 100, 55, 100, 14, kVisible, 0},
    {IDOK, u"Button", u"OK", 100, 75, 50, 14, kVisible | BS_DEFPUSHBUTTON, 0},
    {IDCANCEL, u"Button", u"Cancel", 155, 75, 50, 14, kVisible, 0},
};
const plat::ui::DialogTemplate kInputDialog = {2, u"Input test", u"MS Shell Dlg", 8, 60, 60, 212, 95,
                                               WS_POPUP | WS_CAPTION, 0, kInputControls, std::size(kInputControls)};

// A modal dialog on its own thread, ended by the test.
class ModalThread {
 public:
  ModalThread() {
    g_modal = nullptr;
    thread_ = std::thread([this] { result_ = DialogBoxIndirectParamW(nullptr, &kInputDialog, nullptr, InputProc, 0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(dialog_ = g_modal.load()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Shown once the display has a widget for the last control.
    while (dialog_ && Input(GetDlgItem(dialog_, IDCANCEL), "read").empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ModalThread() {
    if (IsWindow(dialog_)) PostMessageW(dialog_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND dialog() const { return dialog_; }
  INT_PTR Join() {
    thread_.join();
    thread_ = std::thread([] {});
    return result_;
  }

 private:
  std::thread thread_;
  HWND dialog_ = nullptr;
  INT_PTR result_ = 0;
};

// The input dialog with what its procedure sees (recorded from its start).
struct SeenBy {
  SeenBy() { g_seen = &seen; }
  ~SeenBy() { g_seen = nullptr; }
  Seen seen;
};
struct InputDialog : SeenBy {
  ModalThread modal;
};

std::u16string TextOf(HWND dlg, int id) {
  WCHAR text[256] = {0};
  GetDlgItemTextW(dlg, id, text, 256);
  return std::u16string(plat::ViewOf(text));
}

TEST_F(Xvfb, ClicksPicksAndSlidesGiveOneNotificationAndShowTheModelsState) {
  InputDialog in;
  Seen& seen = in.seen;
  ModalThread& modal = in.modal;
  HWND d = modal.dialog();
  ASSERT_NE(d, nullptr);
  const std::string clicked = "cmd 102 " + std::to_string(BN_CLICKED);
  EXPECT_EQ(Input(GetDlgItem(d, 102), "click"), "ok");
  ASSERT_TRUE(Eventually([&] { return IsDlgButtonChecked(d, 102) == BST_CHECKED; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 102), "read") == "1"; }));
  EXPECT_TRUE(Eventually([&] { return seen.Count(clicked) == 1; }));

  EXPECT_EQ(Input(GetDlgItem(d, 104), "click"), "ok");
  ASSERT_TRUE(Eventually([&] { return IsDlgButtonChecked(d, 104) == BST_CHECKED; }));
  EXPECT_EQ(IsDlgButtonChecked(d, 103), BST_UNCHECKED);
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 104), "read") == "1" && Input(GetDlgItem(d, 103), "read") == "0"; }));
  EXPECT_TRUE(Eventually([&] { return seen.Count("cmd 104 " + std::to_string(BN_CLICKED)) == 1; }));

  EXPECT_EQ(Input(GetDlgItem(d, 107), "pick", "1"), "ok");
  ASSERT_TRUE(Eventually([&] { return SendDlgItemMessageW(d, 107, CB_GETCURSEL, 0, 0) == 1; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 107), "read") == "1"; }));
  EXPECT_TRUE(Eventually([&] { return seen.Count("cmd 107 " + std::to_string(CBN_SELCHANGE)) == 1; }));

  EXPECT_EQ(Input(GetDlgItem(d, 108), "slide", "7"), "ok");
  ASSERT_TRUE(Eventually([&] { return SendDlgItemMessageW(d, 108, TBM_GETPOS, 0, 0) == 7; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 108), "read") == "7"; }));
  EXPECT_TRUE(Eventually([&] { return seen.Count("hscroll " + std::to_string(TB_THUMBPOSITION) + " 7") == 1; }));

  // Each action gave its one notification and no more.
  EXPECT_EQ(seen.Count(clicked), 1);
  EXPECT_EQ(seen.Count("cmd 104 " + std::to_string(BN_CLICKED)), 1);
  EXPECT_EQ(seen.Count("cmd 107 " + std::to_string(CBN_SELCHANGE)), 1);
  // Enter ends the dialog through the model (the default button).
  EXPECT_EQ(Input(GetDlgItem(d, 102), "key", "enter"), "ok");
  EXPECT_EQ(modal.Join(), IDOK);
}

// The slider's thumb dragged with real pointer events: the value and its
// owner follow while the button is held (TB_THUMBTRACK), the release gives
// TB_THUMBPOSITION and TB_ENDTRACK.
TEST_F(Xvfb, ASlidersValueFollowsTheThumbWhileItIsDragged) {
  InputDialog in;
  Seen& seen = in.seen;
  HWND d = in.modal.dialog();
  ASSERT_NE(d, nullptr);
  HWND bar = GetDlgItem(d, 108);
  XClient x;
  ASSERT_TRUE(x.get());
  const Window window = XWindowOf(d);
  ASSERT_NE(window, 0u);
  RECT b{}, w{};
  GetWindowRect(bar, &b);
  GetWindowRect(d, &w);
  const int left = b.left - w.left, width = b.right - b.left, middle = b.top - w.top + (b.bottom - b.top) / 2;
  auto position = [&] { return int(SendMessageW(bar, TBM_GETPOS, 0, 0)); };
  auto count = [&](WORD code) {
    std::lock_guard lock(seen.mutex);
    return int(std::count_if(seen.events.begin(), seen.events.end(), [&](const std::string& e) {
      return e.rfind("hscroll " + std::to_string(code) + " ", 0) == 0;
    }));
  };
  x.Press(window, left + 5, middle);  // on the thumb, at 0
  x.DragTo(window, left + width / 2, middle);
  EXPECT_TRUE(Eventually([&] { return position() >= 3 && count(TB_THUMBTRACK) >= 1; })) << position();
  const int during = position();
  EXPECT_EQ(count(TB_THUMBPOSITION), 0);
  EXPECT_EQ(count(TB_ENDTRACK), 0);
  EXPECT_TRUE(Eventually([&] { return Input(bar, "read") == std::to_string(during); }));
  x.DragTo(window, left + width * 7 / 8, middle);
  EXPECT_TRUE(Eventually([&] { return position() > during; }));
  x.Release(window, left + width * 7 / 8, middle);
  ASSERT_TRUE(Eventually([&] { return count(TB_ENDTRACK) == 1; }));
  std::vector<std::string> events;
  {
    std::lock_guard lock(seen.mutex);
    for (const auto& e : seen.events)
      if (e.rfind("hscroll", 0) == 0) events.push_back(e);
  }
  ASSERT_GE(events.size(), 4u);
  for (size_t i = 0; i + 2 < events.size(); ++i)
    EXPECT_EQ(events[i].rfind("hscroll " + std::to_string(TB_THUMBTRACK) + " ", 0), 0u) << events[i];
  EXPECT_EQ(events[events.size() - 2], "hscroll " + std::to_string(TB_THUMBPOSITION) + " " + std::to_string(position()));
  EXPECT_EQ(events.back(), "hscroll " + std::to_string(TB_ENDTRACK) + " 0");
  EXPECT_TRUE(Eventually([&] { return Input(bar, "read") == std::to_string(position()); }));
}

TEST_F(Xvfb, TypingKeepsUpWithASlowOwnerAndRewritesShowAtOnce) {
  InputDialog in;
  Seen& seen = in.seen;
  ModalThread& modal = in.modal;
  HWND d = modal.dialog();
  ASSERT_NE(d, nullptr);
  const std::string typed = "hello slow world";
  // Keys come faster than the owner handles them; the display meanwhile
  // applies the model's older texts.
  for (char c : typed) {
    EXPECT_EQ(Input(GetDlgItem(d, 105), "type", std::string(1, c)), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(Eventually([&] { return TextOf(d, 105) == u"hello slow world"; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 105), "read") == typed; }));
  EXPECT_TRUE(Eventually([&] { return seen.Count("cmd 105 " + std::to_string(EN_CHANGE)) == int(typed.size()); }));

  for (char c : std::string("007")) EXPECT_EQ(Input(GetDlgItem(d, 106), "type", std::string(1, c)), "ok");
  EXPECT_TRUE(Eventually([&] { return TextOf(d, 106) == u"7"; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 106), "read") == "7"; }));

  // Escape from the edit reaches the model, which cancels.
  EXPECT_EQ(Input(GetDlgItem(d, 105), "key", "escape"), "ok");
  EXPECT_EQ(modal.Join(), IDCANCEL);
}

// Real keys reach the model first: Tab order, radio arrows, Space,
// Alt+letter and the navigation keys of a choice and a slider, each with
// its notification; a focused edit keeps its editing keys.
TEST_F(Xvfb, KeysGoToTheModelAndEditsKeepTheirEditingKeys) {
  InputDialog in;
  Seen& seen = in.seen;
  ModalThread& modal = in.modal;
  HWND d = modal.dialog();
  ASSERT_NE(d, nullptr);
  auto focusIs = [&](int id) {
    return Eventually([&] { return GetFocus() == GetDlgItem(d, id); }) ? testing::AssertionSuccess()
                                                                        : testing::AssertionFailure() << "the focus is on " << GetDlgCtrlID(GetFocus());
  };
  auto count = [&](int id, int code) { return seen.Count("cmd " + std::to_string(id) + " " + std::to_string(code)); };
  ASSERT_TRUE(focusIs(102));  // the first tab stop
  EXPECT_EQ(Input(d, "key", "space"), "ok");
  EXPECT_TRUE(Eventually([&] { return IsDlgButtonChecked(d, 102) == BST_CHECKED && count(102, BN_CLICKED) == 1; }));
  EXPECT_EQ(Input(d, "key", "tab"), "ok");
  ASSERT_TRUE(focusIs(103));
  EXPECT_EQ(Input(d, "key", "down"), "ok");
  EXPECT_TRUE(Eventually([&] { return IsDlgButtonChecked(d, 104) == BST_CHECKED && count(104, BN_CLICKED) == 1; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 104), "read") == "1"; }));

  // Tab into the edit: the typing goes there, and Home stays in it.
  EXPECT_EQ(Input(d, "key", "tab"), "ok");
  ASSERT_TRUE(focusIs(105));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 105), "focus") == "1"; }));
  EXPECT_EQ(Input(GetDlgItem(d, 105), "type", "yz"), "ok");
  EXPECT_EQ(Input(d, "key", "home"), "ok");
  EXPECT_EQ(Input(d, "key", "space"), "ok");
  EXPECT_TRUE(Eventually([&] { return TextOf(d, 105) == u" yz"; }));
  EXPECT_TRUE(focusIs(105));

  // Shift+Tab from the edit returns to the checked radio button; Alt+C
  // clicks "&Check" and focuses it.
  EXPECT_EQ(Input(d, "key", "shift+tab"), "ok");
  ASSERT_TRUE(focusIs(104));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 105), "focus") == "0"; }));
  EXPECT_EQ(Input(d, "key", "alt+c"), "ok");
  EXPECT_TRUE(Eventually([&] { return IsDlgButtonChecked(d, 102) == BST_UNCHECKED && count(102, BN_CLICKED) == 2; }));
  ASSERT_TRUE(focusIs(102));

  // Keys sent faster than the owner handles them each act from the focus
  // the key before left: the choice and the slider by their keys.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Input(d, "key", "tab"), "ok");
  ASSERT_TRUE(focusIs(107));
  EXPECT_EQ(Input(d, "key", "end"), "ok");
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 107), "read") == "1" && count(107, CBN_SELCHANGE) == 1; }));
  EXPECT_EQ(Input(d, "key", "tab"), "ok");
  ASSERT_TRUE(focusIs(108));
  EXPECT_EQ(Input(d, "key", "pagedown"), "ok");
  EXPECT_EQ(Input(d, "key", "right"), "ok");
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 108), "read") == "3"; }));
  EXPECT_EQ(SendDlgItemMessageW(d, 108, TBM_GETPOS, 0, 0), 3);
  // The slider moves before its owner hears of it, as in Windows: the
  // position may show while the notification is still on its way.
  const std::string pageDown = "hscroll " + std::to_string(TB_PAGEDOWN) + " 0";
  const std::string lineDown = "hscroll " + std::to_string(TB_LINEDOWN) + " 0";
  EXPECT_TRUE(Eventually([&] { return seen.Count(pageDown) >= 1 && seen.Count(lineDown) >= 1; }));
  EXPECT_EQ(Input(d, "key", "escape"), "ok");
  EXPECT_EQ(modal.Join(), IDCANCEL);
  // Counted once the owner has handled everything.
  EXPECT_EQ(seen.Count(pageDown), 1);
  EXPECT_EQ(seen.Count(lineDown), 1);
  EXPECT_EQ(count(105, EN_CHANGE), 3);  // one per change the user made, none from the keys
}

// Clicks on list and tree rows reach the model at the row it draws there.
Seen* g_rowClicks = nullptr;
HTREEITEM g_itemB = nullptr;

INT_PTR RowsProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    for (int c = 0; c < 2; ++c) {
      LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, c == 0 ? 60 : 80, const_cast<WCHAR*>(c == 0 ? u"Name" : u"Value"), 0, 0, 0, 0};
      SendDlgItemMessageW(dlg, 201, LVM_INSERTCOLUMNW, WPARAM(c), LPARAM(&col));
    }
    for (int i = 0; i < 3; ++i) {
      std::u16string t = u"row" + plat::Utf8ToUtf16(std::to_string(i));
      LVITEMW item{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0};
      SendDlgItemMessageW(dlg, 201, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    auto insert = [&](HTREEITEM parent, const char16_t* text) {
      TVINSERTSTRUCTW ins{};
      ins.hParent = parent;
      ins.hInsertAfter = TVI_LAST;
      ins.item.mask = TVIF_TEXT;
      ins.item.pszText = const_cast<WCHAR*>(text);
      return reinterpret_cast<HTREEITEM>(SendDlgItemMessageW(dlg, 202, TVM_INSERTITEMW, 0, LPARAM(&ins)));
    };
    insert(insert(TVI_ROOT, u"A"), u"A1");  // closed: A1 takes no row
    g_itemB = insert(TVI_ROOT, u"B");
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
    if (hdr->code == NM_CLICK && hdr->idFrom == 201) {
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      g_rowClicks->Add("list " + std::to_string(click->iItem) + " " + std::to_string(click->iSubItem));
    } else if (hdr->code == NM_DBLCLK && hdr->idFrom == 201) {
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
      g_rowClicks->Add("list double " + std::to_string(click->iItem) + " " + std::to_string(click->iSubItem));
    } else if ((hdr->code == NM_CLICK || hdr->code == NM_DBLCLK) && hdr->idFrom == 202) {
      const auto caret = HTREEITEM(SendDlgItemMessageW(dlg, 202, TVM_GETNEXTITEM, TVGN_CARET, 0));
      g_rowClicks->Add(std::string(hdr->code == NM_CLICK ? "tree " : "tree double ") +
                       (caret == g_itemB ? "B" : caret ? "other" : "none"));
    }
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
  return FALSE;
}

const plat::ui::ControlTemplate kRowsControls[] = {
    {201, u"SysListView32", nullptr, 7, 7, 100, 60, kVisible | LVS_REPORT | LVS_SINGLESEL, 0},
    {202, u"SysTreeView32", nullptr, 115, 7, 80, 60, kVisible | TVS_HASBUTTONS, 0},
};
const plat::ui::DialogTemplate kRowsDialog = {3, u"Rows test", u"MS Shell Dlg", 8, 80, 80, 205, 75,
                                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, kRowsControls, std::size(kRowsControls)};

TEST_F(Xvfb, ListAndTreeRowClicksReachTheRowsTheModelDraws) {
  Seen clicks;
  g_rowClicks = &clicks;
  auto rows = std::make_unique<ModalDialogThread>(&kRowsDialog, RowsProc);
  HWND d = rows->dialog();
  ASSERT_NE(d, nullptr);
  HWND list = GetDlgItem(d, 201), tree = GetDlgItem(d, 202);
  ASSERT_TRUE(Eventually([&] { return Input(tree, "focus") != "<no answer>" && !Input(tree, "focus").empty(); }));
  // At the dialog's 8 pt font the list's header is 20 pixels high and rows
  // are 16 apart; the tree's rows start at 2, 16 apart.
  EXPECT_EQ(Input(list, "clickat", "70 44"), "ok");  // row 1, second column
  EXPECT_EQ(Input(list, "clickat", "10 85"), "ok");  // below the rows
  EXPECT_EQ(Input(tree, "clickat", "10 26"), "ok");  // B
  EXPECT_EQ(Input(tree, "clickat", "10 85"), "ok");  // empty space
  EXPECT_TRUE(Eventually([&] { return clicks.Count("tree B") == 2; }));
  rows.reset();  // closed: every click has arrived
  const std::vector<std::string> want{"list 1 1", "list -1 0", "tree B", "tree B"};
  EXPECT_EQ(clicks.events, want);
  g_rowClicks = nullptr;
}

// A double-click with real pointer events: the first click as a click, the
// second NM_DBLCLK; a tree's item opens unless the owner answers it. Two
// clicks far apart in time stay two clicks.
TEST_F(Xvfb, ADoubleClickOnListAndTreeRowsReachesThemAsOnWindows) {
  Seen clicks;
  g_rowClicks = &clicks;
  auto rows = std::make_unique<ModalDialogThread>(&kRowsDialog, RowsProc);
  HWND d = rows->dialog();
  ASSERT_NE(d, nullptr);
  HWND list = GetDlgItem(d, 201), tree = GetDlgItem(d, 202);
  ASSERT_TRUE(Eventually([&] { return Input(tree, "focus") != "<no answer>" && !Input(tree, "focus").empty(); }));
  XClient x;
  ASSERT_TRUE(x.get());
  const Window window = XWindowOf(d);
  ASSERT_NE(window, 0u);
  auto at = [&](HWND control, int px, int py) {
    RECT c{}, w{};
    GetWindowRect(control, &c);
    GetWindowRect(d, &w);
    return POINT{c.left - w.left + px, c.top - w.top + py};
  };
  POINT p = at(list, 10, 44);  // row 1
  x.DoubleClick(window, p.x, p.y);
  p = at(tree, 10, 10);  // A, closed
  x.DoubleClick(window, p.x, p.y);
  ASSERT_TRUE(Eventually([&] { return clicks.Count("tree double other") == 1; }));
  bool open = false;
  EXPECT_TRUE(Eventually([&] {
    for (const auto& row : plat::ui::ReadTree(tree))
      if (row.text == u"A") open = row.expanded;
    return open;
  }));
  p = at(tree, 10, 42);  // B, below A1 now
  x.Click(window, p.x, p.y);
  x.Click(window, p.x, p.y);
  EXPECT_TRUE(Eventually([&] { return clicks.Count("tree B") == 2; }));
  rows.reset();  // closed: every click has arrived
  const std::vector<std::string> want{"list 1 0", "list double 1 0", "tree other", "tree double other", "tree B",
                                      "tree B"};
  EXPECT_EQ(clicks.events, want);
  g_rowClicks = nullptr;
}

// The mouse over a tile: a disabled owner-drawn button whose dialog takes
// the mouse, sets the hand over it and acts on a press and release there,
// as the Maintenance and Utility pages do.
Seen* g_tileSeen = nullptr;

bool OverTile(HWND dlg, LPARAM point) {
  RECT tile{}, self{};
  GetWindowRect(GetDlgItem(dlg, 401), &tile);
  GetWindowRect(dlg, &self);
  const int x = SHORT(LOWORD(uintptr_t(point))) + self.left, y = SHORT(HIWORD(uintptr_t(point))) + self.top;
  return x >= tile.left && x < tile.right && y >= tile.top && y < tile.bottom;
}

INT_PTR TileProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      HBRUSH__ red{RGB(200, 30, 30)};
      FillRect(dis->hDC, &dis->rcItem, &red);
      return TRUE;
    }
    case WM_MOUSEMOVE: SetCursor(LoadCursorW(nullptr, OverTile(dlg, lParam) ? IDC_HAND : IDC_ARROW)); return TRUE;
    case WM_LBUTTONDOWN: g_tileSeen->Add(OverTile(dlg, lParam) ? "down on tile" : "down beside"); return TRUE;
    case WM_LBUTTONUP: g_tileSeen->Add(OverTile(dlg, lParam) ? "up on tile" : "up beside"); return TRUE;
    case WM_COMMAND:
      g_tileSeen->Add("cmd " + std::to_string(LOWORD(wParam)));
      if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

const plat::ui::ControlTemplate kTileControls[] = {
    {401, u"Button", nullptr, 7, 7, 40, 30, kVisible | BS_OWNERDRAW | WS_DISABLED, 0},
    {402, u"Button", u"Enabled", 60, 7, 50, 14, kVisible, 0},
    {403, u"Button", u"Disabled", 60, 25, 50, 14, kVisible | WS_DISABLED, 0},
};
const plat::ui::DialogTemplate kTileDialog = {4, u"Tile test", u"MS Shell Dlg", 8, 90, 90, 120, 45,
                                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, kTileControls, std::size(kTileControls)};

TEST_F(Xvfb, ATileShowsTheHandAndItsClickReachesItsDialog) {
  Seen seen;
  g_tileSeen = &seen;
  ModalDialogThread box(&kTileDialog, TileProc);
  HWND d = box.dialog();
  ASSERT_NE(d, nullptr);
  HWND tile = GetDlgItem(d, 401), enabled = GetDlgItem(d, 402), disabled = GetDlgItem(d, 403);
  ASSERT_TRUE(Eventually([&] { return Input(disabled, "read") == "0"; }));
  EXPECT_EQ(Input(tile, "move", "10 10"), "ok");
  EXPECT_TRUE(Eventually([&] { return Input(d, "cursor") == "hand"; }));
  EXPECT_EQ(Input(enabled, "move", "5 5"), "ok");
  EXPECT_TRUE(Eventually([&] { return Input(d, "cursor") == "arrow"; }));
  EXPECT_EQ(Input(tile, "move", "12 12"), "ok");
  EXPECT_TRUE(Eventually([&] { return Input(d, "cursor") == "hand"; }));

  EXPECT_EQ(Input(tile, "clickat", "10 10"), "ok");
  EXPECT_TRUE(Eventually([&] { return seen.Count("up on tile") == 1; }));
  EXPECT_EQ(seen.Count("down on tile"), 1);
  // A control that shows disabled acts on nothing: its dialog has the mouse.
  EXPECT_EQ(Input(disabled, "clickat", "5 5"), "ok");
  EXPECT_TRUE(Eventually([&] { return seen.Count("up beside") == 1; }));
  EXPECT_EQ(Input(enabled, "click"), "ok");
  EXPECT_TRUE(Eventually([&] { return seen.Count("cmd 402") == 1; }));
  EXPECT_EQ(seen.Count("cmd 403"), 0);
  EXPECT_EQ(seen.Count("down beside"), 1);  // the enabled button's click was its own
}

// A report list longer than its page has a scroll bar at the model's
// position; its arrow and a drag of its thumb scroll the model's rows.

INT_PTR LongListProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 80, const_cast<WCHAR*>(u"Row"), 0, 0, 0, 0};
    SendDlgItemMessageW(dlg, 501, LVM_INSERTCOLUMNW, 0, LPARAM(&col));
    for (int i = 0; i < 40; ++i) {
      std::u16string t = u"row" + plat::Utf8ToUtf16(std::to_string(i));
      LVITEMW item{LVIF_TEXT, i, 0, 0, 0, t.data(), 0, 0, 0};
      SendDlgItemMessageW(dlg, 501, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
  return FALSE;
}

const plat::ui::ControlTemplate kLongControls[] = {
    {501, u"SysListView32", nullptr, 7, 7, 100, 60, kVisible | LVS_REPORT | LVS_SINGLESEL, 0},
    {502, u"SysListView32", nullptr, 115, 7, 60, 60, kVisible | LVS_REPORT, 0},
};
const plat::ui::DialogTemplate kLongDialog = {5, u"Long list", u"MS Shell Dlg", 8, 100, 100, 185, 75,
                                              WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, kLongControls, std::size(kLongControls)};

TEST_F(Xvfb, AListsScrollBarScrollsTheModelsRows) {
  ModalDialogThread box(&kLongDialog, LongListProc);
  HWND d = box.dialog();
  ASSERT_NE(d, nullptr);
  HWND list = GetDlgItem(d, 501);
  auto top = [&] { return int(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); };
  ASSERT_TRUE(Eventually([&] { return Input(list, "read") == "top 0"; }));
  EXPECT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 502), "read") == "no bar"; }));  // empty
  RECT r{};
  GetWindowRect(list, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  auto at = [](int x, int y) { return std::to_string(x) + " " + std::to_string(y); };
  plat::ui::ShownWindow shown;
  ASSERT_TRUE(plat::ui::ReadShownWindow(d, &shown));
  const int last = 40 - shown.controls.at(0).pageRows;
  const std::string thumb = at(w - 8, 19);  // just below the upper arrow, at the top
  EXPECT_EQ(Input(list, "drag", thumb + " " + at(w - 8, h + 40)), "ok");  // the thumb to the end
  EXPECT_TRUE(Eventually([&] { return top() == last && Input(list, "read") == "top " + std::to_string(last); }));
  EXPECT_EQ(Input(list, "clickat", at(w - 8, 8)), "ok");  // the upper arrow: one row
  EXPECT_TRUE(Eventually([&] { return top() == last - 1 && Input(list, "read") == "top " + std::to_string(last - 1); }));
  EXPECT_EQ(Input(list, "clickat", at(w - 8, h - 8)), "ok");  // the lower arrow
  EXPECT_TRUE(Eventually([&] { return top() == last; }));
}

// A click on a sheet's tab switches pages through the model; a page that
// refuses to be left keeps its tab.
std::atomic<bool> g_refuseLeaving{true};
const plat::ui::ControlTemplate kSheetPageControls[] = {
    {300, u"Edit", u"", 10, 10, 80, 12, kVisible, 0},
};
const plat::ui::DialogTemplate kSheetPage = {210, u"Page", nullptr, 8, 0, 0, 200, 100, WS_CHILD, 0, kSheetPageControls, 1};

INT_PTR SheetPageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == PSN_KILLACTIVE) {
    SetWindowLongPtrW(page, DWLP_MSGRESULT, g_refuseLeaving ? TRUE : FALSE);
    return TRUE;
  }
  return FALSE;
}

TEST_F(Xvfb, ASheetTabClickSwitchesPagesUnlessThePageRefuses) {
  g_refuseLeaving = true;
  std::thread owner([] {
    PROPSHEETPAGEW pages[2]{};
    const char16_t* titles[2] = {u"First", u"Second"};
    for (int i = 0; i < 2; ++i) {
      pages[i].dwSize = sizeof(PROPSHEETPAGEW);
      pages[i].dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
      pages[i].pResource = &kSheetPage;
      pages[i].pszTitle = titles[i];
      pages[i].pfnDlgProc = SheetPageProc;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP;
    h.pszCaption = u"Tabs";
    h.nPages = 2;
    h.ppsp = pages;
    PropertySheetW(&h);
  });
  HWND sheet = nullptr;
  struct Joined {  // the sheet ends however the test does
    std::thread& t;
    ~Joined() {
      if (HWND w = FindWindowW(nullptr, u"Tabs")) PostMessageW(w, WM_CLOSE, 0, 0);
      t.join();
    }
  } joined{owner};
  ASSERT_TRUE(Eventually([&] { return (sheet = FindWindowW(nullptr, u"Tabs")) != nullptr; }));
  HWND tabs = GetDlgItem(sheet, ID_SHEET_TABS);
  ASSERT_NE(tabs, nullptr);
  ASSERT_TRUE(Eventually([&] { return !Input(tabs, "focus").empty() && Input(tabs, "focus") != "<no answer>"; }));
  auto current = [&] { return HWND(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0)); };
  HWND first = nullptr;
  ASSERT_TRUE(Eventually([&] { return (first = current()) != nullptr; }));
  // A point on the second tab, as the model lays the tabs out.
  int x = 0;
  plat::ui::ControlHit hit;
  while (x < 400 && !(plat::ui::HitTestControl(tabs, x, 8, &hit) && hit.item == 1)) ++x;
  ASSERT_LT(x, 400);
  const std::string at = std::to_string(x + 2) + " 8";
  EXPECT_EQ(Input(tabs, "clickat", at), "ok");
  // Refused: once the model handled the click, the first page still shows.
  std::atomic<bool> handled{false};
  plat::ui::PostInput(sheet, [&] { handled = true; });
  ASSERT_TRUE(Eventually([&] { return handled.load(); }));
  EXPECT_EQ(current(), first);
  g_refuseLeaving = false;
  EXPECT_EQ(Input(tabs, "clickat", at), "ok");
  EXPECT_TRUE(Eventually([&] { return current() != first && current() != nullptr; }));
}

// The width and height of a PNG file (0 x 0 when unreadable).
std::pair<int, int> PngSize(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char b[24] = {0};
  if (!in.read(reinterpret_cast<char*>(b), sizeof b)) return {0, 0};
  auto be = [&](int at) { return int(b[at]) << 24 | int(b[at + 1]) << 16 | int(b[at + 2]) << 8 | int(b[at + 3]); };
  return {be(16), be(20)};
}

TEST_F(Xvfb, SnapshotFolderGetsScreenshotPairsWhenShownAndClosed) {
  plat::TempFolderGuard folder("v350-uiwin-snap-");
  plat::ui::SetSnapshotFolder(folder.path().string());
  {
    OwnerThread owner(nullptr, &kDialog);
    ASSERT_NE(owner.dialog(), nullptr);
    const auto shown = folder.path() / "Windows test-1-shown-screen.png";
    ASSERT_TRUE(Eventually([&] { return PngSize(shown).first > 0; }));
    EXPECT_EQ(PngSize(shown), PngSize(folder.path() / "Windows test-1-shown.png"));
    const mode_t mask = ::umask(022);
    ::umask(mask);
    EXPECT_EQ(std::filesystem::status(shown).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0666 & ~mask));
    std::ifstream list(folder.path() / "Windows test-1-shown-controls.txt");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(list, line)) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size(kControls));
    EXPECT_EQ(lines[0], "100 static 11 11 191 27");
    EXPECT_EQ(lines[4], "104 radiobutton 90 75 150 91");
    // Changed up to the close faster than the display follows, last checked:
    // the closing pair still shows one state, the one it closed in.
    plat::ui::PostInput(owner.dialog(), [d = owner.dialog()] {
      for (int i = 0; i <= 200; ++i) CheckDlgButton(d, 102, i % 2 ? BST_UNCHECKED : BST_CHECKED);
      DestroyWindow(d);
    });
    const auto closed = folder.path() / "Windows test-1-closed-screen.png";
    ASSERT_TRUE(Eventually([&] { return PngSize(closed).first > 0; }));
    EXPECT_EQ(vtest::ComparePair((folder.path() / "Windows test-1-closed").string(), 0, kKeep, "snapshot-closed").failures,
              "");
    vtest::Picture before, after;
    ASSERT_TRUE(vtest::ReadPicture(shown.string(), &before));
    ASSERT_TRUE(vtest::ReadPicture(closed.string(), &after));
    ASSERT_EQ(before.width, after.width);
    int left = 0, top = 0, right = 0, bottom = 0;  // the check box's
    ASSERT_EQ(std::sscanf(lines[2].c_str(), "102 checkbox %d %d %d %d", &left, &top, &right, &bottom), 4) << lines[2];
    int changed = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) changed += before.At(x, y) != after.At(x, y);
    EXPECT_GT(changed, 0);
  }
  plat::ui::SetSnapshotFolder("");
}

// A box waits for the user with real windows; its screenshot (strings 118
// and 124 of the resource library, CJK) is kept for a person to look at.
// Its caption and text also reach standard error and the UI log.
TEST_F(Xvfb, AMessageBoxWaitsForTheUsersClick) {
  const std::string log = (root_.path() / "box-ui.log").string();
  setenv("V350_UI_LOG", log.c_str(), 1);
  testing::internal::CaptureStderr();
  const std::u16string caption = u"\x8B66\x544A";  // string 118
  const std::u16string text =
      u"\x8BF7\x5728\x6307\x5B9A\x533A\x57DF\x5185\x8BBE\x5B9A\x5BF9\x8C61\x533A\x57DF\x7684\x5DE6\x4FA7\x4F4D"
      u"\x7F6E\xFF0C\x4E0A\x4FA7\x4F4D\x7F6E\x3001\x5BBD\x5EA6\x548C\x9AD8\x5EA6";  // string 124
  auto answer = std::async(std::launch::async, [&] { return MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONWARNING); });
  HWND box = nullptr;
  ASSERT_TRUE(Eventually([&] { return (box = plat::ui::FindProcessWindow(caption)) != nullptr; }));
  ASSERT_TRUE(Eventually([&] { return Input(GetDlgItem(box, IDCANCEL), "read") == "0"; }));
  ExpectScreenMatchesModel(box, "box-118-124");
  vtest::Picture screen = vtest::SettledScreenshot(box);
  std::filesystem::create_directories(kKeep);
  plat::ui::WritePngFile(kKeep + "/box-118-124.png", screen.width, screen.height, screen.rgb);
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);  // it waits
  EXPECT_EQ(Input(GetDlgItem(box, IDOK), "click"), "ok");
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(answer.get(), IDOK);
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("V350_UI_LOG");
  const std::string line = "[" + plat::Utf16ToUtf8(caption) + "] " + plat::Utf16ToUtf8(text);
  EXPECT_NE(err.find(line), std::string::npos) << err;
  std::stringstream logged;
  logged << std::ifstream(log).rdbuf();
  EXPECT_NE(logged.str().find("answer=1"), std::string::npos) << logged.str();
}

TEST(XvfbLost, TheStatusMonitorEndsInOrderWhenItsDisplayGoes) {
  vtest::XvfbServer server;
  std::string why;
  if (!server.Start(&why)) {
    if (vtest::XvfbRequired()) FAIL() << why;
    GTEST_SKIP() << why;
  }
  plat::TempFolderGuard root("v350-uiwin-lost-");
  const std::string log = (root.path() / "ui.log").string();
  const std::vector<std::string> env = {"V350_ROOT=" + root.path().string(), "DISPLAY=" + server.display(),
                                        "V350_UI=windows", "V350_UI_LOG=" + log};
  pid_t init = Spawn({kBin + "/v350machine", "init"}, env);
  ASSERT_EQ(WaitExit(init, 60), 0);
  pid_t add = Spawn({kBin + "/v350machine", "add-printer", "Card P", "--usb", "USB001"}, env);
  ASSERT_EQ(WaitExit(add, 60), 0);
  pid_t monitor = Spawn({kBin + "/TavrolinSM"}, env);
  ASSERT_GT(monitor, 0);
  // Its status dialog opens on the display.
  int shown = -1;
  for (int attempt = 0; attempt < 100 && shown != 0; ++attempt) {
    pid_t send = Spawn({kBin + "/v350machine", "send-pipe", "Tavrolinnamedpipe", "ShowSM/Card P/"}, env);
    shown = WaitExit(send, 60);
    if (shown != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(shown, 0);
  server.Kill();
  const int status = WaitExit(monitor, 60);
  if (status < 0) kill(monitor, SIGKILL), waitpid(monitor, nullptr, 0);
  EXPECT_EQ(status, 0);  // its own end, within the bound
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("ui display connection lost: closing every window"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("did not end"), std::string::npos);
}

// The status monitor on the machine at `root`, over a USB printer with a
// job; its status dialog opened by a status message with the job, and its
// pictures written into root/pictures.
void StartTheStatusMonitorOverAJob(const std::filesystem::path& root, const std::string& display, pid_t* monitor) {
  const std::filesystem::path pictures = root / "pictures";
  std::filesystem::create_directories(pictures);
  const std::vector<std::string> env = {"V350_ROOT=" + root.string(), "DISPLAY=" + display, "V350_UI=windows",
                                        "V350_UI_SNAPSHOTS=" + pictures.string()};
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "init"}, env), 60), 0);
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "add-printer", "Card P", "--usb", "USB001"}, env), 60), 0);
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "add-job", "Card P", "--document", "front.bmp"}, env), 60), 0);
  *monitor = Spawn({kBin + "/TavrolinSM"}, env);
  ASSERT_GT(*monitor, 0);
  int shown = -1;
  for (int attempt = 0; attempt < 100 && shown != 0; ++attempt) {
    shown = WaitExit(Spawn({kBin + "/v350machine", "send-pipe", "Tavrolinnamedpipe", "ShowSM/Card P/"}, env), 60);
    if (shown != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(shown, 0);
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "send-pipe", "Tavrolinnamedpipe",
                            "UpdateStatus/Card P/1/0x45000101/0/0x57000000/0/"}, env), 60), 0);
}

// The status monitor ends on SIGTERM without static destructors: its status
// dialog's closing pair is still written, both of one state.
TEST_F(Xvfb, TheStatusMonitorEndingOnSigtermWritesItsClosingPair) {
  const std::filesystem::path pictures = root_.path() / "pictures";
  pid_t monitor = 0;
  ASSERT_NO_FATAL_FAILURE(StartTheStatusMonitorOverAJob(root_.path(), server_->display(), &monitor));
  const std::string base = (pictures / (plat::ui::SnapshotFileName(u"Card P Status Monitor") + "-1-")).string();
  EXPECT_EQ(vtest::ComparePair(base + "shown", 60, kKeep, "status-monitor").failures, "");
  kill(monitor, SIGTERM);
  const int status = WaitExit(monitor, 60);
  if (status < 0) kill(monitor, SIGKILL), waitpid(monitor, nullptr, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(vtest::ComparePair(base + "closed", 0, kKeep, "status-monitor-closed").failures, "")
      << "pictures kept in " << kKeep;
}

// SIGTERM while a box is open over the status dialog ("Cancel Job" with no
// job selected, by real clicks): the box and the dialog close as their
// close buttons would (the box answered OK, both closing pairs written).
TEST_F(Xvfb, TheStatusMonitorEndingOnSigtermClosesABoxOverItsDialog) {
  const std::filesystem::path pictures = root_.path() / "pictures";
  pid_t monitor = 0;
  ASSERT_NO_FATAL_FAILURE(StartTheStatusMonitorOverAJob(root_.path(), server_->display(), &monitor));
  [&] {
    std::optional<plat::WindowOwner> dialog;
    ASSERT_TRUE(Eventually([&] { return (dialog = plat::FindWindowByTitle(u"Card P Status Monitor")).has_value(); }));
    const Window window = XWindowOf(dialog->processId, dialog->windowId);
    ASSERT_NE(window, 0u);
    const std::string base = (pictures / (plat::ui::SnapshotFileName(u"Card P Status Monitor") + "-1-")).string();
    std::map<int, RECT> at;  // once the list of the shown controls is written
    ASSERT_TRUE(Eventually([&] {
      std::ifstream controls(base + "shown-controls.txt");
      for (std::string line; std::getline(controls, line);) {
        std::istringstream words(line);
        int id = 0;
        std::string kind;
        RECT r{};
        if (words >> id >> kind >> r.left >> r.top >> r.right >> r.bottom) at[id] = r;
      }
      return at.count(1001) && at.count(1003);
    }));
    XClient x;
    ASSERT_TRUE(x.get());
    x.Click(window, at[1001].left + 20, at[1001].bottom - 25);  // below the job's row: none selected
    x.Click(window, (at[1003].left + at[1003].right) / 2, (at[1003].top + at[1003].bottom) / 2);  // Cancel Job
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(pictures / "TavrolinSM-1-shown.png"); }));
  }();
  kill(monitor, SIGTERM);
  const int status = WaitExit(monitor, 60);
  if (status < 0) kill(monitor, SIGKILL), waitpid(monitor, nullptr, 0);
  EXPECT_EQ(status, 0);
  std::ifstream log(root_.path() / "log" / "ui.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("caption=\"TavrolinSM\" text=\"Select a print job please !\" type=0x0 answer=1"), std::string::npos)
      << logged;
  EXPECT_TRUE(std::filesystem::exists(pictures / "TavrolinSM-1-closed.png"));
  EXPECT_TRUE(std::filesystem::exists(pictures / (plat::ui::SnapshotFileName(u"Card P Status Monitor") + "-1-closed.png")));
}

// A program whose display thread still serves screenshots as it ends, into a
// static that ends with it: every answer arrives first, on return from main
// and on exit (under the sanitizers, nothing is touched after its end).
TEST_F(Xvfb, TheDisplayThreadEndsBeforeTheProgramsStatics) {
  for (const std::string mode : {"return", "exit"}) {
    SCOPED_TRACE(mode);
    const std::string answers = (root_.path() / ("answers-" + mode)).string();
    pid_t program = Spawn({std::string(V350_TEST_DIR) + "/uiwin_busyexit", mode, answers},
                          {"DISPLAY=" + server_->display(), "V350_UI=windows"});
    ASSERT_GT(program, 0);
    const int status = WaitExit(program, 120);
    if (status < 0) kill(program, SIGKILL), waitpid(program, nullptr, 0);
    EXPECT_EQ(status, 0);
    std::ifstream in(answers);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>(40, "shot"));
  }
}

}  // namespace
