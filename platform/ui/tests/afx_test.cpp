#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/ui/afxwin.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

namespace {
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kControls[] = {
    {IDOK, u"Button", u"OK", 10, 80, 50, 14, kChild | BS_DEFPUSHBUTTON, 0},
    {200, u"Edit", u"status", 10, 10, 120, 30, kChild | ES_READONLY | ES_MULTILINE, 0},
};
const plat::ui::DialogTemplate kDialog = {2, u"Afx Test", nullptr, 9, 0, 0, 200, 100, WS_POPUP | WS_CAPTION, 0,
                                          kControls, std::size(kControls)};

// A control that answers its own colour request, as CEditEx does.
class ColourEdit : public CEdit {
 public:
  COLORREF background = RGB(225, 227, 99);
  HBRUSH CtlColor(HDC dc, UINT) override {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, background);
    brush_.colour = background;
    return &brush_;
  }

 private:
  HBRUSH__ brush_{0};
};

class TestDialog : public CDialog {
 public:
  TestDialog() : CDialog(&kDialog) {}
  ColourEdit edit;
  std::vector<UINT_PTR> timers;
  std::atomic<int> escapes{0};  // read by the clock thread
  HANDLE workerDone = nullptr;

  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetWindowText(u"P Status Monitor");
    SetTimer(1, 200);
    return TRUE;
  }
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 200, edit); }
  void OnTimer(UINT_PTR id) override {
    timers.push_back(id);
    KillTimer(id);
    if (id == 1) {
      // A worker that talks to the dialog while the dialog waits for it.
      workerDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      HWND self = m_hWnd;
      HANDLE done = workerDone;
      std::thread([self, done] {
        SetDlgItemTextW(self, 200, u"from worker");
        SendMessageW(self, WM_USER + 7, 0, 0);
        SetEvent(done);
      }).detach();
      PostMessage(WM_CLOSE);
    }
  }
  bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override {
    if (message != WM_USER + 7) return false;
    *result = 1;
    edit.background = RGB(38, 188, 234);
    edit.Invalidate();
    return true;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN)) {
      ++escapes;
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  void OnClose() override {
    EXPECT_EQ(plat::ui::WaitServingMessages(workerDone, 5000), WAIT_OBJECT_0);
    CloseHandle(workerDone);
    CDialog::OnClose();
  }
};
}  // namespace

TEST(ClassFace, DialogHandlersReflectionAndWaits) {
  plat::UseVirtualClock(true);
  TestDialog dlg;
  std::thread clock([&] {
    // The clock moves once the dialog runs (its timer is set by then): moved
    // earlier, it could pass before the timer is set, which then never fires.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (dlg.escapes < 2 && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    for (int i = 0; i < 20; ++i) {
      plat::AdvanceClock(50);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // Escape and Enter reach PreTranslateMessage and close nothing.
  plat::ui::PushIdleHook([&] {
    static int step = 0;
    if (step == 0) {
      ++step;
      plat::ui::PressKey(dlg.m_hWnd, VK_ESCAPE);
      plat::ui::PressKey(dlg.GetDlgItem(IDOK), VK_RETURN);
      return true;
    }
    return false;
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  plat::ui::PopIdleHook();
  clock.join();
  EXPECT_EQ(dlg.escapes.load(), 2);
  EXPECT_EQ(dlg.timers, std::vector<UINT_PTR>{1});
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  plat::UseVirtualClock(false);
}

TEST(ClassFace, ReflectedColoursAreKept) {
  TestDialog dlg;
  ASSERT_TRUE(dlg.Create());
  HWND edit = dlg.GetDlgItem(200);
  dlg.edit.Invalidate();
  plat::ui::ControlState s;
  ASSERT_TRUE(plat::ui::ReadControl(edit, &s));
  EXPECT_EQ(s.bkColour, RGB(225, 227, 99));
  EXPECT_EQ(s.bkMode, OPAQUE);
  EXPECT_EQ(dlg.SendMessage(WM_USER + 7), 1);
  ASSERT_TRUE(plat::ui::ReadControl(edit, &s));
  EXPECT_EQ(s.bkColour, RGB(38, 188, 234));
  dlg.DestroyWindow();
}

TEST(ClassFace, ApplicationCommandLine) {
  struct App : CWinApp {
    App() : CWinApp(u"TavrolinSM") {}
    BOOL InitInstance() override { return FALSE; }
  } app;
  char a0[] = "prog", a1[] = "Card", a2[] = "Printer 1";
  char* argv[] = {a0, a1, a2};
  EXPECT_EQ(app.Run(3, argv), 0);
  EXPECT_EQ(app.m_lpCmdLine, u"Card Printer 1");
  EXPECT_EQ(AfxGetApp(), &app);
}

// What SIGTERM and SIGINT do: the main dialog closes as its close button
// does, now or as soon as it shows; other dialogs stay.
TEST(ClassFace, ACloseRequestEndsTheMainDialog) {
  CWinApp app(u"Afx Test");
  int idles = 0;
  auto endOnIdle = [&](CDialog& d) {
    plat::ui::PushIdleHook([&] {
      ++idles;
      d.EndDialog(IDOK);
      return true;
    });
  };
  AfxRequestMainWindowClose();
  CDialog other(&kDialog);
  endOnIdle(other);
  EXPECT_EQ(other.DoModal(), IDOK);
  plat::ui::PopIdleHook();
  // The request waited for the main dialog.
  CDialog main(&kDialog);
  app.m_pMainWnd = &main;
  endOnIdle(main);
  EXPECT_EQ(main.DoModal(), IDCANCEL);
  plat::ui::PopIdleHook();
  EXPECT_EQ(idles, 1);
  // From another thread while it runs.
  CDialog again(&kDialog);
  app.m_pMainWnd = &again;
  plat::ui::PushIdleHook([&] {
    if (idles++ > 1) return false;
    std::thread([] { AfxRequestMainWindowClose(); }).join();
    return true;
  });
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  plat::ui::PopIdleHook();
  app.m_pMainWnd = nullptr;
}

// SIGTERM while a box is open over a dialog opened from the main dialog:
// each closes as its close button would, the innermost first (a box
// without one gives the safe answer), and a box the program opens
// meanwhile closes too. Afterwards dialogs stay open again.
TEST(ClassFace, ACloseRequestClosesEveryOpenDialogFromTheInnermostOut) {
  CWinApp app(u"Afx Test");
  auto boxes = plat::ui::SetMessageBoxProvider(plat::ui::ShowMessageBoxWindow);
  struct Case {
    UINT type;
    int answer;
  };
  for (const Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO}}) {
    SCOPED_TRACE(c.type);
    CDialog main(&kDialog);
    app.m_pMainWnd = &main;
    int inner = 0, box = 0, later = 0;
    bool opened = false;
    plat::ui::PushIdleHook([&] {
      if (opened) return false;
      opened = true;
      CDialog dialog(&kDialog);
      bool boxed = false;
      plat::ui::PushIdleHook([&] {
        if (boxed) return false;
        boxed = true;
        bool asked = false;
        plat::ui::PushIdleHook([&] {  // the box's loop: the signal comes once it shows
          HWND shown = plat::ui::FindProcessWindow(u"Box");
          if (asked || !shown || !IsWindowVisible(shown)) return false;
          asked = true;
          std::thread([] { AfxRequestMainWindowClose(); }).join();
          return true;
        });
        box = MessageBoxW(dialog.m_hWnd, u"Input a empty password", u"Box", c.type);
        later = MessageBoxW(dialog.m_hWnd, u"Opened while closing", u"Later", c.type);
        plat::ui::PopIdleHook();
        return true;
      });
      inner = int(dialog.DoModal());
      plat::ui::PopIdleHook();
      return true;
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    plat::ui::PopIdleHook();
    EXPECT_EQ(box, c.answer);
    EXPECT_EQ(later, c.answer);
    EXPECT_EQ(inner, IDCANCEL);
  }
  app.m_pMainWnd = nullptr;
  CDialog after(&kDialog);
  plat::ui::PushIdleHook([&] {
    after.EndDialog(IDOK);
    return true;
  });
  EXPECT_EQ(after.DoModal(), IDOK);
  plat::ui::PopIdleHook();
  plat::ui::SetMessageBoxProvider(boxes);
}
