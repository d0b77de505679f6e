// Owned windows under Xvfb: a modal dialog, a sheet and a message box are
// transient for their owner's X window, and without a window manager stay
// above it when another client raises it, and pass on the keyboard given to
// their disabled owner; the window manager's icon property carries the big
// icon, then the small one.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/display.h"
#include "platform/ui/dlgtemplate.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "testing/uifixture.h"
#include "platform/uiwin/tests/xclient.h"  // last: Xlib's macros

namespace {

using vtest::WaitUntil;

constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const plat::ui::ControlTemplate kControls[] = {
    {100, u"Static", u"Owner", 7, 7, 100, 10, WS_CHILD | WS_VISIBLE, 0},
    {IDCANCEL, u"Button", u"Cancel", 7, 20, 50, 14, kButton, 0}};
const plat::ui::DialogTemplate kOwnerTemplate{1, u"The owner", u"MS Shell Dlg", 8, 10, 10, 200, 80,
                                              WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, kControls, 1};
const plat::ui::DialogTemplate kModal{2, u"Owned dialog", u"MS Shell Dlg", 8, 40, 30, 120, 50,
                                      WS_POPUP | WS_CAPTION, 0, kControls + 1, 1};
const plat::ui::DialogTemplate kPage{3, u"Page", u"MS Shell Dlg", 8, 0, 0, 100, 40, WS_CHILD, 0, kControls, 1};

INT_PTR ModalProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
  return message == WM_INITDIALOG || message == WM_COMMAND;
}

// The owner, shown on a thread of its own with its message loop; what is
// run on it (the owned windows' modal loops) runs on that thread.
class OwnerDialog {
 public:
  OwnerDialog() {
    std::promise<HWND> made;
    thread_ = std::thread([&made] {
      HWND dialog = CreateDialogIndirectParamW(nullptr, &kOwnerTemplate, nullptr, ModalProc, 0);
      made.set_value(dialog);
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
      DestroyWindow(dialog);
    });
    dialog_ = made.get_future().get();
  }
  ~OwnerDialog() {
    plat::ui::PostInput(dialog_, [] { PostQuitMessage(0); });
    thread_.join();
  }
  HWND get() const { return dialog_; }
  HWND control() const { return GetDlgItem(dialog_, 100); }
  void Run(std::function<void()> action) { plat::ui::PostInput(dialog_, std::move(action)); }

 private:
  std::thread thread_;
  HWND dialog_ = nullptr;
};

// The owner shown, and the test's own connection.
struct OwnerOnScreen {
  bool Shown() { return x.get() && (ownerX = XWindowOf(owner.get())) != 0; }
  XClient x;
  OwnerDialog owner;
  Window ownerX = 0;
};

// A model window by title once it shows.
HWND Shown(const char16_t* title) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = plat::ui::FindProcessWindow(title)) != nullptr && IsWindowVisible(found); });
  return found;
}

Window TransientFor(XClient& x, Window window) {
  Window owner = 0;
  return XGetTransientForHint(x.get(), window, &owner) ? owner : 0;
}

// The ways an owned window is made: each with a child control of the
// owner, on the owner's thread, closed by its button.
struct OwnedKind {
  const char* what;
  const char16_t* title;
  std::function<void(HWND control)> open;
  int closeButton;
};

const std::vector<OwnedKind>& Kinds() {
  static const auto* kinds = new std::vector<OwnedKind>{
      {"a modal dialog", u"Owned dialog",
       [](HWND control) { DialogBoxIndirectParamW(nullptr, &kModal, control, ModalProc, 0); }, IDCANCEL},
      {"a property sheet", u"Owned sheet",
       [](HWND control) {
         PROPSHEETPAGEW page{};
         page.dwSize = sizeof page;
         page.dwFlags = PSP_DLGINDIRECT;
         page.pResource = &kPage;
         page.pfnDlgProc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
         PROPSHEETHEADERW header{};
         header.dwSize = sizeof header;
         header.dwFlags = PSH_PROPSHEETPAGE;
         header.hwndParent = control;
         header.pszCaption = u"Owned sheet";
         header.nPages = 1;
         header.ppsp = &page;
         PropertySheetW(&header);
       },
       IDCANCEL},
      {"a message box", u"Owned box", [](HWND control) { MessageBoxW(control, u"Above its owner?", u"Owned box", MB_OK); },
       IDOK},
  };
  return *kinds;
}

TEST_F(Xvfb, OwnedWindowsAreTransientForTheirOwnersXWindow) {
  OwnerOnScreen s;
  ASSERT_TRUE(s.Shown());
  XClient& x = s.x;
  OwnerDialog& owner = s.owner;
  const Window ownerX = s.ownerX;
  for (const OwnedKind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    owner.Run([&kind, control = owner.control()] { kind.open(control); });
    HWND owned = Shown(kind.title);
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), owner.get());
    const Window ownedX = XWindowOf(owned);
    ASSERT_NE(ownedX, 0u);
    EXPECT_EQ(TransientFor(x, ownedX), ownerX);
    EXPECT_FALSE(IsWindowEnabled(owner.get()));
    EXPECT_TRUE(plat::ui::Click(GetDlgItem(owned, kind.closeButton)));
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(owned) && IsWindowEnabled(owner.get()); }));
  }
}

// Another client raises the owner (as a user's click would without a
// window manager): its dialog comes back above it, and the dialog's box
// above the dialog, while an unrelated window stays below the owner.
TEST_F(Xvfb, WithoutAWindowManagerOwnedWindowsStayAboveTheirRaisedOwner) {
  OwnerOnScreen s;
  ASSERT_TRUE(s.Shown());
  XClient& x = s.x;
  OwnerDialog& owner = s.owner;
  const Window ownerX = s.ownerX;
  owner.Run([control = owner.control()] { DialogBoxIndirectParamW(nullptr, &kModal, control, ModalProc, 0); });
  HWND dialog = Shown(u"Owned dialog");
  ASSERT_NE(dialog, nullptr);
  plat::ui::PostInput(dialog, [dialog] { MessageBoxW(dialog, u"Above both?", u"Box of the dialog", MB_OK); });
  HWND box = Shown(u"Box of the dialog");
  ASSERT_NE(box, nullptr);
  const Window dialogX = XWindowOf(dialog), boxX = XWindowOf(box);
  ASSERT_TRUE(dialogX && boxX);
  const Window other = XCreateSimpleWindow(x.get(), x.root(), 0, 0, 300, 200, 0, 0, 0xFFFFFF);
  XMapRaised(x.get(), other);
  XSync(x.get(), False);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    x.Raise(ownerX);
    EXPECT_TRUE(WaitUntil([&] {
      return x.IsAbove(boxX, dialogX) && x.IsAbove(dialogX, ownerX) && x.IsAbove(ownerX, other);
    }));
    x.Raise(other);  // an unrelated window may cover them all
    EXPECT_TRUE(WaitUntil([&] { return x.IsAbove(other, boxX); }));
  }
  XDestroyWindow(x.get(), other);
  XSync(x.get(), False);
  EXPECT_TRUE(plat::ui::Click(GetDlgItem(box, IDOK)));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
  EXPECT_TRUE(plat::ui::Click(GetDlgItem(dialog, IDCANCEL)));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));
}

// Without a window manager a box that shows gets the keyboard; a click on
// its disabled owner brings it back above the owner with the keys. Boxes
// and dialogs are dialogs to a window manager, with no minimise button.
TEST_F(Xvfb, AModalBoxKeepsTheKeysAndIsADialog) {
  OwnerOnScreen s;
  ASSERT_TRUE(s.Shown());
  XClient& x = s.x;
  OwnerDialog& owner = s.owner;
  const Window ownerX = s.ownerX;
  owner.Run([control = owner.control()] { MessageBoxW(control, u"Keys here?", u"Keys box", MB_OK); });
  HWND box = Shown(u"Keys box");
  ASSERT_NE(box, nullptr);
  const Window boxX = XWindowOf(box);
  ASSERT_NE(boxX, 0u);
  EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(x) == boxX; }));
  const std::vector<unsigned long> dialogType{x.AtomOf("_NET_WM_WINDOW_TYPE_DIALOG")};
  EXPECT_EQ(x.Cardinals(boxX, "_NET_WM_WINDOW_TYPE"), dialogType);
  const auto motif = x.Cardinals(boxX, "_MOTIF_WM_HINTS");
  ASSERT_EQ(motif.size(), 5u);
  EXPECT_EQ(motif[1], 4u | 32u);  // move and close only
  EXPECT_EQ(x.Cardinals(ownerX, "_NET_WM_WINDOW_TYPE"), dialogType);

  // Another client takes the keys and raises the owner over the box, as a
  // click does; the click on the owner brings the box back.
  XSetInputFocus(x.get(), ownerX, RevertToParent, CurrentTime);
  x.Raise(ownerX);
  x.Click(ownerX, 10, 10);
  EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(x) == boxX && x.IsAbove(boxX, ownerX); }));
  EXPECT_TRUE(plat::ui::Click(GetDlgItem(box, IDOK)));
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

// The keyboard given to a disabled owner (a window manager's Alt+Tab to
// the program, or its restore after a minimise) goes on to the window it
// waits for, without a click.
TEST_F(Xvfb, TheKeyboardGivenToADisabledOwnerGoesToItsModalWindow) {
  OwnerOnScreen s;
  ASSERT_TRUE(s.Shown());
  for (const OwnedKind& kind : Kinds()) {
    SCOPED_TRACE(kind.what);
    s.owner.Run([control = s.owner.control(), open = kind.open] { open(control); });
    HWND owned = Shown(kind.title);
    ASSERT_NE(owned, nullptr);
    const Window ownedX = XWindowOf(owned);
    ASSERT_NE(ownedX, 0u);
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow(s.x) == ownedX; }));
    XSetInputFocus(s.x.get(), s.ownerX, RevertToParent, CurrentTime);
    XSync(s.x.get(), False);
    EXPECT_TRUE(WaitUntil([&] { return FocusedWindow(s.x) == ownedX; })) << FocusedWindow(s.x) << " " << ownedX;
    HWND close = GetDlgItem(owned, kind.closeButton);
    plat::ui::PostInput(close, [close] { plat::ui::Click(close); });
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(owned); }));
  }
}

HICON SmallIcon() {
  static std::vector<BYTE> bytes = plat::ui::MakeIconResource(16, [](int, int) { return 0x336699u; });
  static RESOURCE_ENTRY entry{RT_GROUP_ICON, 1, 1033, bytes.data(), DWORD(bytes.size())};
  static const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, &entry, 1};
  static HICON icon =
      static_cast<HICON>(LoadImageW(plat::ResourceModuleOf(&table), MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
  return icon;
}

TEST_F(Xvfb, TheWindowManagersIconIsTheBigIconThenTheSmallOne) {
  OwnerOnScreen s;
  ASSERT_TRUE(s.Shown());
  XClient& x = s.x;
  OwnerDialog& window = s.owner;
  const Window xid = s.ownerX;
  const HICON big = plat::ui::MessageBoxIcon(MB_ICONINFORMATION), small = SmallIcon();
  ASSERT_TRUE(big && small);
  auto set = [&](WPARAM which, HICON icon) {
    SendMessageW(window.get(), WM_SETICON, which, LPARAM(reinterpret_cast<uintptr_t>(icon)));
  };
  auto sizes = [&] {
    std::vector<unsigned long> found;
    const auto p = x.Cardinals(xid, "_NET_WM_ICON");
    for (size_t at = 0; at + 2 <= p.size(); at += 2 + p[at] * p[at + 1]) found.insert(found.end(), {p[at], p[at + 1]});
    return found;
  };
  using Sizes = std::vector<unsigned long>;
  set(ICON_SMALL, small);
  set(ICON_BIG, big);
  EXPECT_TRUE(WaitUntil([&] { return sizes() == Sizes{32, 32, 16, 16}; })) << sizes().size();
  set(ICON_SMALL, big);  // the same icon once
  EXPECT_TRUE(WaitUntil([&] { return sizes() == Sizes{32, 32}; })) << sizes().size();
}

}  // namespace
