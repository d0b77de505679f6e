// The windows module: its choice when the display does not open (headless),
// and real windows under Xvfb compared with the model's own drawing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/module.h"
#include "platform/resources.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/gdi.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"
#include "testing/xvfb.h"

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

// One Xvfb server and the windows for the whole test program.
class Xvfb : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new vtest::XvfbServer;
    if (!server_->Start(&why_)) return;
    setenv("DISPLAY", server_->display().c_str(), 1);
    plat::ui::SetUiMode(plat::ui::UiMode::Windows);
    if (!plat::ui::StartUi()) why_ = "the windows did not start on " + server_->display();
  }
  void SetUp() override {
    if (!why_.empty()) {
      if (vtest::XvfbRequired()) FAIL() << why_;
      GTEST_SKIP() << why_;
    }
  }
  static vtest::XvfbServer* server_;
  static std::string why_;
};
vtest::XvfbServer* Xvfb::server_ = nullptr;
std::string Xvfb::why_;

const std::string kKeep = std::string(V350_TEST_DIR) + "/uiwin-pictures";

// A dialog on its own thread with a running message loop; owner-drawn
// controls get a fixed pattern.
class OwnerThread {
 public:
  OwnerThread(HMODULE module, const plat::ui::DialogTemplate* tpl) {
    std::promise<HWND> made;
    auto future = made.get_future();
    thread_ = std::thread([&made, module, tpl] {
      HWND dialog = CreateDialogIndirectParamW(module, tpl, nullptr, Proc, 0);
      if (dialog) ShowWindow(dialog, SW_SHOW);
      made.set_value(dialog);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      if (IsWindow(dialog)) DestroyWindow(dialog);
    });
    dialog_ = future.get();
  }
  ~OwnerThread() {
    if (dialog_) plat::ui::PostInput(dialog_, [] { PostQuitMessage(0); });
    thread_.join();
  }
  HWND dialog() const { return dialog_; }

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
  std::thread thread_;
  HWND dialog_ = nullptr;
};

// The screenshot once the display shows the window's settled state.
vtest::Picture SettledScreenshot(HWND window) {
  vtest::Picture p;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const uint64_t counter = plat::ui::WindowChangeCounter(window);
    if (!plat::ui::CaptureShownWindow(window, counter, 30000, &p.width, &p.height, &p.rgb)) return {};
    if (plat::ui::WindowChangeCounter(window) == counter) return p;
  }
  return p;
}

void ExpectScreenMatchesModel(HWND dialog, const std::string& name) {
  const vtest::Picture screen = SettledScreenshot(dialog);
  ASSERT_GT(screen.width, 0) << "no screenshot";
  const vtest::Picture model = vtest::ModelPicture(dialog);
  plat::ui::ShownWindow shown;
  ASSERT_TRUE(plat::ui::ReadShownWindow(dialog, &shown));
  std::vector<vtest::ControlArea> areas;
  for (const auto& c : shown.controls) {
    if (c.kind == plat::ui::ShownKind::Page) continue;
    const bool exact = c.kind == plat::ui::ShownKind::OwnerDraw || c.kind == plat::ui::ShownKind::Picture;
    areas.push_back({c.rect, "control " + std::to_string(GetDlgCtrlID(c.hwnd)), exact});
  }
  const auto check = vtest::ComparePictures(model, screen, areas, kKeep, name);
  EXPECT_EQ(check.failures, "") << "pictures kept in " << kKeep;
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

}  // namespace
