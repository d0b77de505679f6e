/*
 * Drives the property sheet through scripted steps and checks, from a log of the notifications
 * each page receives, which pages get created, notified, applied, reset and destroyed, and what
 * PropertySheetW returns. SheetTest queues lambdas with Then; an idle hook installed in SetUp runs
 * one queued step per call while PropertySheetW runs, so every step sees the sheet as the previous
 * one left it. PageProc writes each event to the Recorder that g_rec points at and answers each
 * notification with whatever Recorder::answer returns. Each test fills pages_ with AddPages before
 * calling Run.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

// A single tab-stop edit control with id 100; the F1 test presses a key on it by that id.
const ControlTemplate kPageControls[] = {
    {100, u"Edit", u"", 10, 10, 80, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0},
};
// The page is 200 x 120 dialog units; kWidePage below is wider (260) but shorter (90), so a sheet
// holding both must take its width from one and its height from the other.
const DialogTemplate kPage = {200, u"Page", nullptr, 8, 0, 0, 200, 120, WS_CHILD, 0, kPageControls, 1};
const DialogTemplate kWidePage = {201, u"Wide", nullptr, 8, 0, 0, 260, 90, WS_CHILD, 0, kPageControls, 1};

// A page record with the caller's own field after the standard ones.
struct MyPage {
  // The standard record comes first, so a pointer to psp is also a pointer to the whole MyPage.
  PROPSHEETPAGEW psp;
  // The page number that PageProc reads back from the WM_INITDIALOG lParam and logs with every
  // event.
  int index;
};

// Collects the event log and supplies the result for each page notification.
struct Recorder {
  std::vector<std::string> events;
  // Called with the page number and notification code; its value goes into DWLP_MSGRESULT. The
  // default 0 accepts every notification.
  std::function<LRESULT(int page, UINT code)> answer = [](int, UINT) { return LRESULT(0); };
};
// PageProc is a plain function and cannot reach the fixture, so it goes through this pointer,
// which is valid only between SetUp and TearDown.
Recorder* g_rec = nullptr;

// Gives the short name that starts each logged event; any code not listed logs as "other".
std::string CodeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "setactive";
    case PSN_KILLACTIVE: return "killactive";
    case PSN_APPLY: return "apply";
    case PSN_RESET: return "reset";
    case PSN_HELP: return "help";
    case PSN_QUERYCANCEL: return "querycancel";
    default: return "other";
  }
}

// Logs "init", notification names and "destroy", each followed by the page number, so tests can
// compare the whole order of events as strings.
INT_PTR PageProc(HWND page, UINT msg, WPARAM, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // On init the lParam is the page's own record, so the extra index field can be read from it.
      auto* mine = reinterpret_cast<MyPage*>(lp);
      // Stores the page number in the window so later messages, which carry no record, can log it.
      SetWindowLongPtrW(page, DWLP_USER, mine->index);
      g_rec->events.push_back("init" + std::to_string(mine->index));
      return TRUE;
    }
    case WM_NOTIFY: {
      // Every notification handled here is read as a PSHNOTIFY, including for codes that CodeName
      // names "other".
      auto* n = reinterpret_cast<PSHNOTIFY*>(lp);
      int index = int(GetWindowLongPtrW(page, DWLP_USER));
      std::string e = CodeName(n->hdr.code) + std::to_string(index);
      // For apply and reset the sign shows whether the notification's lParam was nonzero, e.g.
      // "apply0+" after OK and "apply0-" after the Apply button.
      if (n->hdr.code == PSN_APPLY || n->hdr.code == PSN_RESET) e += n->lParam ? "+" : "-";
      g_rec->events.push_back(e);
      // The page's answer is returned through DWLP_MSGRESULT; returning TRUE tells the dialog
      // manager to use it.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, g_rec->answer(index, n->hdr.code));
      return TRUE;
    }
    case WM_DESTROY:
      // Destruction is logged with the stored index, so a page that was never created never logs
      // it.
      g_rec->events.push_back("destroy" + std::to_string(GetWindowLongPtrW(page, DWLP_USER)));
      return TRUE;
    default:
      return FALSE;
  }
}

class SheetTest : public ::testing::Test {
 protected:
  // Points V350_ROOT at a fresh temporary folder and installs the hook that plays the script.
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    g_rec = &rec_;
    PushIdleHook([this] {
      if (steps_.empty()) {
        // With the script used up while the sheet still waits, the hook records a failure and ends
        // any open sheet with -1 instead of leaving Run blocked.
        ADD_FAILURE() << "script ran out with the sheet open " << Sheet() << " " << rec_.events.size();
        if (HWND s = Sheet()) EndDialog(s, -1);
        return true;
      }
      // The step is moved out and popped before it runs, so a step that queues more steps with
      // Then does not disturb the one running.
      auto step = std::move(steps_.front());
      steps_.pop_front();
      step();
      return true;
    });
  }
  void TearDown() override {
    // Removes the hook pushed in SetUp before the Recorder it uses goes away.
    PopIdleHook();
    g_rec = nullptr;
    unsetenv("V350_ROOT");
  }
  // Appends n page records; titles_ has three entries, so n must not exceed 3. Page 1 always uses
  // the wide template.
  void AddPages(int n, DWORD flags = PSP_DLGINDIRECT | PSP_USETITLE) {
    for (int i = 0; i < n; ++i) {
      MyPage p{};
      // The sheet is given an array of MyPage, so dwSize must equal sizeof(MyPage), which is both
      // the stride between records and what makes the index field part of the page.
      p.psp.dwSize = sizeof(MyPage);
      p.psp.dwFlags = flags;
      p.psp.pResource = i == 1 ? &kWidePage : &kPage;
      p.psp.pszTitle = titles_[size_t(i)];
      p.psp.pfnDlgProc = PageProc;
      p.index = i;
      pages_.push_back(p);
    }
  }
  // pages_ must not be empty, because the header points at its first record. Return values seen in
  // these tests: 1 after OK or an earlier Apply, 0 after a cancel, -1 on failure.
  INT_PTR Run(DWORD flags = PSH_PROPSHEETPAGE | PSH_NOCONTEXTHELP) {
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = flags;
    // The caption is how Sheet() finds the window, so it must match the string there.
    h.pszCaption = u"Sheet Test";
    h.nPages = UINT(pages_.size());
    h.ppsp = &pages_[0].psp;
    return PropertySheetW(&h);
  }
  // Returns nullptr once the sheet has closed, which the tests use to check that it ended.
  static HWND Sheet() { return FindWindowW(nullptr, u"Sheet Test"); }
  static HWND Button(int id) { return GetDlgItem(Sheet(), id); }
  void Then(std::function<void()> step) { steps_.push_back(std::move(step)); }

  // The temporary folder named by V350_ROOT for the life of each test.
  plat::TempFolderGuard root_{"v350-sheet-"};
  Recorder rec_;
  std::vector<MyPage> pages_;
  std::deque<std::function<void()>> steps_;
  // Tests may replace a title before AddPages copies the pointers into the records.
  const char16_t* titles_[3] = {u"First", u"Second", u"Third"};
};

}  // namespace

// Pages are created only when first shown: page 2 is never selected, so it never logs init, apply
// or destroy, while OK applies pages 0 and 1 in order.
TEST_F(SheetTest, PagesAreCreatedWhenFirstShownAndOnlyThoseApply) {
  AddPages(3);
  Then([] {
    auto pages = SheetPages(Sheet());
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[0], nullptr);
    EXPECT_EQ(pages[1], nullptr);
    EXPECT_EQ(pages[2], nullptr);
    ControlState tabs;
    ASSERT_TRUE(ReadControl(GetDlgItem(Sheet(), ID_SHEET_TABS), &tabs));
    EXPECT_EQ(tabs.itemCount, 3u);
    EXPECT_EQ(tabs.selection, 0);
    // The frame fits the widest and the tallest page.
    RECT r{};
    GetClientRect(Sheet(), &r);
    // With the wide page at 260 units and the tall page at 120, the client area must be at least
    // 260*6/4 = 390 by 120*13/8 = 195.
    EXPECT_GE(r.right, 260 * 6 / 4);
    EXPECT_GE(r.bottom, 120 * 13 / 8);
    EXPECT_TRUE(SwitchSheetPage(Sheet(), 1));
  });
  Then([] {
    EXPECT_EQ(SheetActivePage(Sheet()), 1);
    auto pages = SheetPages(Sheet());
    EXPECT_FALSE(IsWindowVisible(pages[0]));
    EXPECT_TRUE(IsWindowVisible(pages[1]));
    EXPECT_TRUE(SwitchSheetPage(Sheet(), 0));  // back: no second creation
  });
  Then([] { EXPECT_TRUE(Click(Button(IDOK))); });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(rec_.events,
            (std::vector<std::string>{"init0", "setactive0", "killactive0", "init1", "setactive1", "killactive1",
                                      "setactive0", "killactive0", "apply0+", "apply1+", "destroy0", "destroy1"}));
  EXPECT_EQ(Sheet(), nullptr);
}

// The first OK is refused by page 1 without a page change, the second by page 0 with
// PSNRET_INVALID, and the third succeeds; the apply log shows that no page after the refusing one
// is notified.
TEST_F(SheetTest, InvalidAnswersKeepTheSheetOpen) {
  AddPages(2);
  int refusals = 0;
  rec_.answer = [&](int page, UINT code) -> LRESULT {
    if (code != PSN_APPLY) return 0;
    // The comma expression counts the refusal and then returns the code.
    if (page == 1 && refusals == 0) return ++refusals, PSNRET_INVALID_NOCHANGEPAGE;
    if (page == 0 && refusals == 1) return ++refusals, PSNRET_INVALID;
    return PSNRET_NOERROR;
  };
  Then([] { SwitchSheetPage(Sheet(), 1); });
  Then([] { Click(Button(IDOK)); });
  Then([] {
    // No change of page: the sheet stays on page 1.
    EXPECT_NE(Sheet(), nullptr);
    EXPECT_EQ(SheetActivePage(Sheet()), 1);
    Click(Button(IDOK));
  });
  Then([] {
    // Invalid: the refusing page comes to the front.
    EXPECT_NE(Sheet(), nullptr);
    EXPECT_EQ(SheetActivePage(Sheet()), 0);
    Click(Button(IDOK));
  });
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(refusals, 2);
  std::vector<std::string> applies;
  for (const auto& e : rec_.events)
    if (e.rfind("apply", 0) == 0) applies.push_back(e);
  // First round stops at page 1, second at page 0, third goes through.
  EXPECT_EQ(applies, (std::vector<std::string>{"apply0+", "apply1+", "apply0+", "apply0+", "apply1+"}));
}

// A TRUE answer to PSN_KILLACTIVE from page 0 blocks both the page switch and OK, so only Cancel
// can close the sheet, and Run returns 0.
TEST_F(SheetTest, KillActiveRefusalKeepsThePage) {
  AddPages(2);
  // The bool converts to 1 for page 0's kill-active notification and to 0 for everything else.
  rec_.answer = [](int page, UINT code) -> LRESULT { return page == 0 && code == PSN_KILLACTIVE; };
  Then([] {
    EXPECT_FALSE(SwitchSheetPage(Sheet(), 1));
    EXPECT_EQ(SheetActivePage(Sheet()), 0);
    EXPECT_EQ(SheetPages(Sheet())[1], nullptr);
    Click(Button(IDOK));  // refused as well: killactive comes first
  });
  Then([] {
    EXPECT_NE(Sheet(), nullptr);
    Click(Button(IDCANCEL));
  });
  EXPECT_EQ(Run(), 0);
}

// The Apply button starts disabled, is enabled only by PSM_CHANGED sent to the sheet, and applying
// disables it again. A later cancel still returns 1 because of that apply. Closing the window logs
// no kill-active and resets with a nonzero lParam.
TEST_F(SheetTest, CancelResetsCreatedPagesAndApplyBeforeCancelCounts) {
  AddPages(2);
  Then([] {
    HWND apply = Button(ID_APPLY_NOW);
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(IsWindowEnabled(apply));
    HWND page = SheetPages(Sheet())[0];
    SendMessageW(page, PSM_CHANGED, WPARAM(reinterpret_cast<uintptr_t>(page)), 0);  // to the page: not counted
    EXPECT_EQ(SheetChangedCount(Sheet()), 0);
    // The sheet is the page's parent, so this is the message that counts.
    SendMessageW(GetParent(page), PSM_CHANGED, WPARAM(reinterpret_cast<uintptr_t>(page)), 0);
    EXPECT_EQ(SheetChangedCount(Sheet()), 1);
    EXPECT_TRUE(IsWindowEnabled(apply));
    Click(apply);
  });
  Then([] {
    EXPECT_FALSE(IsWindowEnabled(Button(ID_APPLY_NOW)));
    // Escape on the page cancels: query-cancel and then reset go only to the page that was
    // created.
    PressKey(SheetPages(Sheet())[0], VK_ESCAPE);
  });
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE), 1);  // applied before the cancel
  EXPECT_EQ(rec_.events, (std::vector<std::string>{"init0", "setactive0", "killactive0", "apply0-", "querycancel0",
                                                   "reset0-", "destroy0"}));

  rec_.events.clear();
  // A second run with the same records and a clean log.
  Then([] { CloseWindow(Sheet()); });
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE), 0);
  EXPECT_EQ(rec_.events,
            (std::vector<std::string>{"init0", "setactive0", "querycancel0", "reset0+", "destroy0"}));
}

// The Help button is enabled only while the current page has PSP_HASHELP, so of the two clicks
// only the one on page 0 produces a help notification; PSH_NOAPPLYNOW removes the Apply button.
TEST_F(SheetTest, HelpAndNoApplyNow) {
  AddPages(2, PSP_DLGINDIRECT | PSP_HASHELP);
  // Only page 0 keeps PSP_HASHELP; these records lack PSP_USETITLE, so the titles are not used.
  pages_[1].psp.dwFlags = PSP_DLGINDIRECT;
  Then([] {
    EXPECT_EQ(Button(ID_APPLY_NOW), nullptr);
    ASSERT_NE(Button(IDHELP), nullptr);
    EXPECT_TRUE(IsWindowEnabled(Button(IDHELP)));
    Click(Button(IDHELP));
  });
  Then([] {
    SwitchSheetPage(Sheet(), 1);
    EXPECT_FALSE(IsWindowEnabled(Button(IDHELP)));  // page 1 has no help
    Click(Button(IDHELP));
    // Presses OK by message rather than by clicking, so Run returns 1.
    SendMessageW(Sheet(), PSM_PRESSBUTTON, PSBTN_OK, 0);
  });
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE | PSH_NOAPPLYNOW), 1);
  EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "help0"), 1);
  EXPECT_EQ(std::count(rec_.events.begin(), rec_.events.end(), "help1"), 0);

  // Without help anywhere there is no Help button.
  rec_.events.clear();
  // With no page flagged for help, the Help button is not created at all.
  pages_[0].psp.dwFlags = PSP_DLGINDIRECT;
  Then([] {
    EXPECT_EQ(Button(IDHELP), nullptr);
    EXPECT_NE(Button(ID_APPLY_NOW), nullptr);
    Click(Button(IDCANCEL));
  });
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE), 0);
}

// Failed sheets return -1 before any page procedure runs. Pages made with CreatePropertySheetPageW
// raise the counter behind pcRefParent, and after the sheet closes the counter is back to 0.
TEST_F(SheetTest, ErrorsAndPageHandles) {
  AddPages(1);
  pages_[0].psp.dwFlags = 0;  // a template from a module that has none
  // Without PSP_DLGINDIRECT the template is looked up as resource 200 in a module the header does
  // not supply.
  pages_[0].psp.pszTemplate = MAKEINTRESOURCEW(200);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Run(PSH_PROPSHEETPAGE | PSH_MODELESS), -1);
  PROPSHEETHEADERW none{};
  none.dwSize = sizeof none;
  // A header with no pages at all fails too.
  EXPECT_EQ(PropertySheetW(&none), -1);
  EXPECT_TRUE(rec_.events.empty());

  // Pages made as handles: the sheet owns and releases them.
  UINT refs = 0;
  MyPage p = {};
  p.psp.dwSize = sizeof p;
  p.psp.dwFlags = PSP_DLGINDIRECT | PSP_USEREFPARENT;
  p.psp.pResource = &kPage;
  p.psp.pfnDlgProc = PageProc;
  // Each page created from this record increments refs, giving 2 after both calls.
  p.psp.pcRefParent = &refs;
  p.index = 7;
  HPROPSHEETPAGE handles[2] = {CreatePropertySheetPageW(&p.psp), nullptr};
  // The record is reused with a new index, so the second handle is the page that logs 8.
  p.index = 8;
  handles[1] = CreatePropertySheetPageW(&p.psp);
  EXPECT_EQ(refs, 2u);
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.pszCaption = u"Sheet Test";
  h.nPages = 2;
  // Starting on page 1 makes the second handle's page the first one created.
  h.nStartPage = 1;
  // Without PSH_PROPSHEETPAGE the header's page list is read as handles.
  h.phpage = handles;
  Then([] { Click(Button(IDOK)); });
  EXPECT_EQ(PropertySheetW(&h), 1);
  EXPECT_EQ(rec_.events.front(), "init8");  // the start page, with the caller's own field copied
  EXPECT_EQ(refs, 0u);
}

// F1 on a control inside page 1 reaches that page as a help notification even though no page sets
// PSP_HASHELP. The top 24 rows of the sheet's picture must hold enough white and near-black
// pixels.
TEST_F(SheetTest, F1AsksTheCurrentPageForHelpAndThePictureShowsTheTabs) {
  // The first tab's title holds a doubled ampersand.
  titles_[0] = u"Card && Ribbon";
  AddPages(2);
  size_t white = 0, dark = 0;
  Then([] { EXPECT_TRUE(SwitchSheetPage(Sheet(), 1)); });
  Then([] { PressKey(GetDlgItem(SheetPages(Sheet())[1], 100), VK_F1); });
  Then([&] {
    HBITMAP picture = DrawWindow(Sheet());
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadBitmapRgb(picture, &w, &h, &rgb));
    // Above the pages: the raised tab is white and the titles are written.
    for (int y = 0; y < 24 && y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The picture is w pixels wide with three bytes per pixel, row after row.
        const uint8_t* px = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        white += px[0] == 0xFF && px[1] == 0xFF && px[2] == 0xFF;
        // Near-black means every channel is below 0x40.
        dark += px[0] < 0x40 && px[1] < 0x40 && px[2] < 0x40;
      }
    DeleteRasterObject(picture);
  });
  // Posting WM_COMMAND with IDCANCEL cancels the sheet, so Run returns 0.
  Then([] { PostMessageW(Sheet(), WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(std::find(rec_.events.begin(), rec_.events.end(), "help1"), rec_.events.end());
  EXPECT_GT(white, 200u);
  EXPECT_GT(dark, 50u);
}
