// Owned windows: a dialog, sheet or box made with a parent window is owned by
// that window's top-level window, which takes no input while it runs and
// takes it with it when it is destroyed; and a window's big and small icons.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

constexpr DWORD kPopup = WS_POPUP | WS_CAPTION;
const ControlTemplate kButton[] = {{100, u"Button", u"Go", 5, 5, 40, 14, WS_CHILD | WS_VISIBLE, 0}};
const DialogTemplate kTop{1, u"Top", u"MS Shell Dlg", 8, 0, 0, 120, 60, kPopup, 0, kButton, 1};
const DialogTemplate kPage{2, u"Page", u"MS Shell Dlg", 8, 0, 0, 100, 40, WS_CHILD, 0, kButton, 1};
const DialogTemplate kOwned{3, u"Owned", u"MS Shell Dlg", 8, 0, 0, 80, 40, kPopup, 0, nullptr, 0};

std::vector<std::string>* g_destroyed = nullptr;

// Records its WM_DESTROY under its title.
INT_PTR Recording(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_DESTROY && g_destroyed) {
    WCHAR title[32] = {};
    GetWindowTextW(dialog, title, 32);
    g_destroyed->push_back(plat::Utf16ToUtf8(title));
  }
  return message == WM_INITDIALOG;
}

HWND Make(const DialogTemplate& tpl, HWND parent, const char16_t* title = nullptr) {
  HWND hwnd = CreateDialogIndirectParamW(nullptr, &tpl, parent, Recording, 0);
  if (title) SetWindowTextW(hwnd, title);
  return hwnd;
}

TEST(Owner, IsTheParentsTopLevelWindowForDialogsAndPopupsOnly) {
  HWND top = Make(kTop, nullptr);
  HWND page = Make(kPage, top);
  HWND button = GetDlgItem(page, 100);
  HWND popup = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, button, 0, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 10, 10, top, 7, nullptr, nullptr);
  const struct {
    const char* what;
    HWND window, owner, parent;
  } cases[] = {
      {"a top-level window", top, nullptr, nullptr},
      {"a page", page, nullptr, top},
      {"a dialog made with a page's control", Make(kOwned, button), top, nullptr},
      {"a dialog made with its top-level window", Make(kOwned, top), top, nullptr},
      {"a popup made with a control", popup, top, nullptr},
      {"a child window", child, nullptr, top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.window, nullptr);
    EXPECT_EQ(GetWindow(c.window, GW_OWNER), c.owner);
    EXPECT_EQ(GetParent(c.window), c.parent);
  }
  EXPECT_EQ(GetWindow(page, 5 /* GW_CHILD */), nullptr);
  EXPECT_EQ(GetWindow(nullptr, GW_OWNER), nullptr);
  DestroyWindow(top);
  for (const auto& c : cases) EXPECT_FALSE(IsWindow(c.window)) << c.what;
}

// Windows it owns on its thread go first (theirs before them), before the
// owner hears WM_DESTROY; one of another thread stays, unowned.
TEST(Owner, DestroyedWindowsTakeTheirOwnedOnesOfTheirThread) {
  std::vector<std::string> destroyed;
  g_destroyed = &destroyed;
  HWND top = Make(kTop, nullptr, u"owner");
  HWND owned = Make(kOwned, GetDlgItem(top, 100), u"owned");
  HWND ownedByOwned = Make(kOwned, owned, u"second");
  std::promise<HWND> made;
  std::promise<void> checked;
  std::thread thread([&] {
    HWND mine = Make(kOwned, top, u"other thread");
    made.set_value(mine);
    checked.get_future().wait();
    DestroyWindow(mine);
  });
  HWND other = made.get_future().get();
  HWND unrelated = Make(kOwned, nullptr, u"unrelated");
  EXPECT_EQ(GetWindow(other, GW_OWNER), top);
  EXPECT_TRUE(DestroyWindow(top));
  EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "owned", "owner"}));
  EXPECT_FALSE(IsWindow(owned));
  EXPECT_FALSE(IsWindow(ownedByOwned));
  EXPECT_TRUE(IsWindow(other));
  EXPECT_EQ(GetWindow(other, GW_OWNER), nullptr);
  EXPECT_TRUE(IsWindow(unrelated));
  checked.set_value();
  thread.join();
  DestroyWindow(unrelated);
  g_destroyed = nullptr;
}

// What a modal window saw of its owner while it ran.
struct Seen {
  HWND owner = nullptr;
  BOOL ownerEnabled = TRUE, pageEnabled = FALSE;
};
Seen* g_seen = nullptr;
HWND g_top = nullptr, g_page = nullptr;

void Look(HWND modal) {
  g_seen->owner = modal ? GetWindow(modal, GW_OWNER) : g_top;  // a headless box is no window
  g_seen->ownerEnabled = IsWindowEnabled(g_top);
  g_seen->pageEnabled = IsWindowEnabled(g_page);
}

// A modal dialog and a box made with a page's control: the owner is the
// top-level window, disabled while they run (the page keeps its own state),
// and enabled again after. (Sheets: under Xvfb, with their X windows.)
TEST(Owner, ModalWindowsDisableTheirOwnersTopLevelWindow) {
  g_top = Make(kTop, nullptr);
  g_page = Make(kPage, g_top);
  HWND control = GetDlgItem(g_page, 100);
  const struct {
    const char* what;
    std::function<void()> run;
  } cases[] = {
      {"a modal dialog",
       [&] {
         DialogBoxIndirectParamW(nullptr, &kOwned, control, [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
           if (m != WM_INITDIALOG) return FALSE;
           Look(d);
           EndDialog(d, IDOK);
           return TRUE;
         }, 0);
       }},
      {"a message box",
       [&] {
         auto before = SetMessageBoxProvider([](const MessageBoxRequest&) {
           Look(nullptr);
           return IDOK;
         });
         MessageBoxW(control, u"Owned?", u"Box", MB_OK);
         SetMessageBoxProvider(before);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    g_seen = &seen;
    c.run();
    EXPECT_EQ(seen.owner, g_top);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(seen.pageEnabled);
    EXPECT_TRUE(IsWindowEnabled(g_top));
  }
  g_seen = nullptr;
  DestroyWindow(g_top);
}

// WM_SETICON keeps the big and the small icon apart, answering the one it
// replaced; WM_GETICON answers each, ICON_SMALL2 the small one or else the big.
TEST(WindowIcons, BigAndSmallAreKeptApart) {
  HWND top = Make(kTop, nullptr);
  const HICON big = MessageBoxIcon(MB_ICONERROR), small = MessageBoxIcon(MB_ICONINFORMATION);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  auto set = [&](WPARAM which, HICON icon) {
    return reinterpret_cast<HICON>(SendMessageW(top, WM_SETICON, which, LPARAM(reinterpret_cast<uintptr_t>(icon))));
  };
  auto get = [&](WPARAM which) { return reinterpret_cast<HICON>(SendMessageW(top, WM_GETICON, which, 0)); };
  EXPECT_EQ(get(ICON_SMALL2), nullptr);
  EXPECT_EQ(set(ICON_BIG, big), nullptr);
  EXPECT_EQ(get(ICON_SMALL), nullptr);
  EXPECT_EQ(get(ICON_SMALL2), big);
  EXPECT_EQ(set(ICON_SMALL, small), nullptr);
  EXPECT_EQ(get(ICON_BIG), big);
  EXPECT_EQ(get(ICON_SMALL), small);
  EXPECT_EQ(get(ICON_SMALL2), small);
  EXPECT_EQ(set(ICON_SMALL2, big), nullptr);  // not a kind WM_SETICON takes
  EXPECT_EQ(get(ICON_SMALL), small);
  EXPECT_EQ(set(ICON_BIG, nullptr), big);
  EXPECT_EQ(get(ICON_BIG), nullptr);
  EXPECT_EQ(get(ICON_SMALL), small);
  DestroyWindow(top);
}

}  // namespace
