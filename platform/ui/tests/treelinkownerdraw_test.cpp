// Tree views, link controls and owner-drawn controls.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/syslink.h"
#include "platform/ui/treeview.h"
#include "platform/ui/ui.h"

using namespace plat::ui;

namespace {

// The common style of the tree, link and owner-drawn button; the static control leaves out
// WS_TABSTOP.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Control ids 300 to 303 are what the tests and Proc look up. The SysLink text holds two links:
// the first has an id and an href, and the second is a bare uppercase <A> with neither.
const ControlTemplate kControls[] = {
    {300, u"SysTreeView32", nullptr, 5, 5, 100, 100, kChild | TVS_HASBUTTONS, 0},
    {301, u"SysLink", u"See <a href=\"https://example.invalid/x\" id=\"one\">this</a> or <A>that</A>.", 110, 5,
     100, 10, kChild, 0},
    {302, u"Button", u"", 110, 20, 40, 20, kChild | BS_OWNERDRAW, 0},
    {303, u"Static", u"", 110, 50, 40, 20, WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 0},
};
// A dialog of 220 by 120 units at 8 points, holding kControls.
const DialogTemplate kDialog = {1, u"Controls", nullptr, 8, 0, 0, 220, 120, WS_POPUP | WS_CAPTION, 0, kControls,
                                std::size(kControls)};

// What Proc recorded during one test, reached through g_seen.
struct Seen {
  std::vector<std::string> events;
  // Proc stores this value as the TVN_SELCHANGING result, so a nonzero value refuses the selection
  // change and leaves the caret where it was.
  LRESULT vetoSelection = 0;
  std::vector<DRAWITEMSTRUCT> draws;
  std::vector<std::pair<UINT, UINT>> changedStates;  // TVN_SELCHANGED: old, new item state
};
// SetUp points this at the fixture's Seen, and TearDown clears it after destroying and pumping.
// From then on, messages reaching Proc stop at its null check.
Seen* g_seen = nullptr;

std::string Text(const WCHAR* s) { return plat::Utf16ToUtf8(plat::ViewOf(s, 4096)); }

// Records WM_DRAWITEM structs and selected WM_NOTIFY codes. Each notification becomes a line of
// the form "<idFrom> <what>", for example "300 deleted 3".
INT_PTR Proc(HWND, UINT msg, WPARAM, LPARAM lp) {
  if (!g_seen) return FALSE;
  if (msg == WM_DRAWITEM) {
    // The struct itself is copied, because the tests read it after the message has returned.
    g_seen->draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lp));
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  auto* nm = reinterpret_cast<NMHDR*>(lp);
  std::string e = std::to_string(nm->idFrom) + " ";
  auto* tv = reinterpret_cast<NMTREEVIEWW*>(lp);
  switch (nm->code) {
    case TVN_SELCHANGINGW:
      // For example, "300 changing 5 by 0" when the program selects the item with lParam 5. The
      // action is 0 (TVC_UNKNOWN) from TVM_SELECTITEM and 1 (TVC_BYMOUSE) from a click.
      e += "changing " + std::to_string(tv->itemNew.lParam) + " by " + std::to_string(tv->action);
      g_seen->events.push_back(e);
      // The result goes through DWLP_MSGRESULT on the dialog, which is the tree's parent. The case
      // returns early, so the event is pushed only once.
      SetWindowLongPtrW(GetParent(nm->hwndFrom), DWLP_MSGRESULT, g_seen->vetoSelection);
      return TRUE;
    case TVN_SELCHANGEDW:
      e += "changed " + std::to_string(tv->itemOld.lParam) + ">" + std::to_string(tv->itemNew.lParam);
      g_seen->changedStates.emplace_back(tv->itemOld.state, tv->itemNew.state);
      break;
    case TVN_ITEMEXPANDEDW:
      e += "expanded " + std::to_string(tv->itemNew.lParam) + " " + std::to_string(tv->action);
      break;
    case TVN_DELETEITEMW:
      e += "deleted " + std::to_string(tv->itemOld.lParam);
      break;
    case NM_CLICK:
      if (nm->idFrom == 301) {
        auto* link = reinterpret_cast<NMLINK*>(lp);
        e += "link " + std::to_string(link->item.iLink) + " " + Text(link->item.szID) + " " + Text(link->item.szUrl);
      } else {
        e += "click";
      }
      break;
    default:
      // Any other notification code is handled but not recorded.
      return TRUE;
  }
  g_seen->events.push_back(e);
  return TRUE;
}

class TreeLinkOwnerDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("V350_ROOT", root_.path().c_str(), 1);
    g_seen = &seen_;
    dlg_ = CreateDialogFromTemplate(&kDialog, nullptr, Proc, nullptr, 0, false);
    ASSERT_NE(dlg_, nullptr);
    tree_ = GetDlgItem(dlg_, 300);
  }
  void TearDown() override {
    DestroyWindow(dlg_);
    // Pumping before clearing g_seen lets messages from the destroy still be recorded into seen_
    // while it exists.
    PumpPendingMessages();
    g_seen = nullptr;
    unsetenv("V350_ROOT");
  }
  // Returns the new item, or null when the tree refuses it, as for the unknown parent in
  // TreeItemsNavigationAndSelection.
  HTREEITEM Insert(HTREEITEM parent, const char16_t* text, LPARAM param, HTREEITEM after = TVI_LAST) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM;
    ins.item.pszText = const_cast<WCHAR*>(text);
    ins.item.lParam = param;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, LPARAM(&ins)));
  }
  // Wraps TVM_GETNEXTITEM; null means no such item.
  HTREEITEM Next(UINT how, HTREEITEM item) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_GETNEXTITEM, how, LPARAM(item)));
  }
  plat::TempFolderGuard root_{"v350-ctl-"};
  Seen seen_;
  HWND dlg_ = nullptr, tree_ = nullptr;
};

}  // namespace

TEST_F(TreeLinkOwnerDrawTest, SelectionChangedTellsTheOldItemNoLongerSelected) {
  HTREEITEM a = Insert(TVI_ROOT, u"A", 1);
  HTREEITEM b = Insert(TVI_ROOT, u"B", 2);
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(a));
  SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(b));
  PumpPendingMessages();
  // Selecting A from no selection also notifies, so the A-to-B change is entry 1.
  ASSERT_EQ(seen_.changedStates.size(), 2u);
  EXPECT_EQ(seen_.changedStates[1].first & TVIS_SELECTED, 0u);
  EXPECT_EQ(seen_.changedStates[1].second & TVIS_SELECTED, TVIS_SELECTED);
}

TEST_F(TreeLinkOwnerDrawTest, TreeItemsNavigationAndSelection) {
  HTREEITEM setup = Insert(TVI_ROOT, u"Card Setup", 1);
  HTREEITEM pos = Insert(TVI_ROOT, u"Print Pos Set", 2);
  HTREEITEM type = Insert(setup, u"Card Type Config", 3);
  HTREEITEM front = Insert(pos, u"Front", 4);
  HTREEITEM back = Insert(pos, u"Back", 5);
  // TVI_FIRST puts "First" before "Card Setup", so the roots run First, Card Setup, Print Pos Set.
  HTREEITEM first = Insert(TVI_ROOT, u"First", 6, TVI_FIRST);
  ASSERT_TRUE(setup && pos && type && front && back && first);
  EXPECT_EQ(Insert(reinterpret_cast<HTREEITEM>(intptr_t(999)), u"x", 9), nullptr);  // unknown parent
  // Six items, children included; the failed insert added nothing.
  EXPECT_EQ(SendMessageW(tree_, TVM_GETCOUNT, 0, 0), 6);

  EXPECT_EQ(Next(TVGN_ROOT, nullptr), first);
  EXPECT_EQ(Next(TVGN_NEXT, first), setup);
  EXPECT_EQ(Next(TVGN_NEXT, pos), nullptr);
  EXPECT_EQ(Next(TVGN_PREVIOUS, back), front);
  EXPECT_EQ(Next(TVGN_CHILD, pos), front);
  EXPECT_EQ(Next(TVGN_PARENT, back), pos);
  EXPECT_EQ(Next(TVGN_PARENT, pos), nullptr);
  // setup has a child, but while setup is collapsed that child is skipped.
  EXPECT_EQ(Next(TVGN_NEXTVISIBLE, setup), pos);  // collapsed: children not shown
  EXPECT_EQ(Next(TVGN_CARET, nullptr), nullptr);

  WCHAR buf[8];
  // An 8-unit buffer holds 7 characters and the terminator, so "Card Type Config" reads back as
  // "Card Ty".
  TVITEMW item{TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN, type, 0, 0, buf, 8, 0, 0, 0, 0};
  ASSERT_TRUE(SendMessageW(tree_, TVM_GETITEMW, 0, LPARAM(&item)));
  EXPECT_EQ(std::u16string(buf), u"Card Ty");  // cut to the buffer
  EXPECT_EQ(item.lParam, 3);
  EXPECT_EQ(item.cChildren, 0);
  TVITEMW rename{TVIF_TEXT, type, 0, 0, const_cast<WCHAR*>(u"Type"), 0, 0, 0, 0, 0};
  EXPECT_TRUE(SendMessageW(tree_, TVM_SETITEMW, 0, LPARAM(&rename)));

  // A program's selection: notifications with TVC_UNKNOWN, parents opened.
  EXPECT_TRUE(SendMessageW(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(back)));
  EXPECT_EQ(Next(TVGN_CARET, nullptr), back);
  // Selecting back expanded pos, so front is now visible after it.
  EXPECT_EQ(Next(TVGN_NEXTVISIBLE, pos), front);
  // The user's click, vetoed and then allowed.
  seen_.vetoSelection = TRUE;
  EXPECT_TRUE(ClickTreeItem(tree_, type));
  EXPECT_EQ(Next(TVGN_CARET, nullptr), back);
  seen_.vetoSelection = FALSE;
  EXPECT_TRUE(ClickTreeItem(tree_, type));
  // An unknown handle fails and records no events.
  EXPECT_FALSE(ClickTreeItem(tree_, reinterpret_cast<HTREEITEM>(intptr_t(999))));
  // "changed 0>5" has old lParam 0 because nothing was selected before. On each click, the
  // changing event comes before the click event, and the vetoed click has no changed event.
  std::vector<std::string> want = {"300 changing 5 by 0", "300 changed 0>5",  "300 changing 3 by 1",
                                   "300 click",           "300 changing 3 by 1", "300 changed 5>3",
                                   "300 click"};
  std::vector<std::string> got;
  // Events containing "focus" are dropped, so only selection and click order is compared.
  for (auto& e : seen_.events)
    if (e.find("focus") == std::string::npos) got.push_back(e);
  EXPECT_EQ(got, want);

  auto rows = ReadTree(tree_);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2].text, u"Type");
  EXPECT_EQ(rows[2].depth, 1);
  EXPECT_TRUE(rows[2].selected);
  // Row 1 is Card Setup, opened when the click selected its child Type.
  EXPECT_TRUE(rows[1].expanded);  // opened to show the selection

  // Collapse, expand; deleting a branch removes its items and the selection.
  seen_.events.clear();
  // pos was expanded by selecting back. Collapsing it notifies "expanded 2 1", where action 1 is
  // TVE_COLLAPSE.
  EXPECT_TRUE(SendMessageW(tree_, TVM_EXPAND, TVE_COLLAPSE, LPARAM(pos)));
  EXPECT_FALSE(SendMessageW(tree_, TVM_EXPAND, TVE_COLLAPSE, LPARAM(pos)));  // already
  EXPECT_FALSE(SendMessageW(tree_, TVM_EXPAND, TVE_EXPAND, LPARAM(front)));  // no children
  // Deleting setup removes it and then its child, in that order. Since the selection was in that
  // branch, there is now no caret, and the count drops from 6 to 4.
  EXPECT_TRUE(SendMessageW(tree_, TVM_DELETEITEM, 0, LPARAM(setup)));
  EXPECT_EQ(Next(TVGN_CARET, nullptr), nullptr);
  EXPECT_EQ(SendMessageW(tree_, TVM_GETCOUNT, 0, 0), 4);
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"300 expanded 2 1", "300 deleted 1", "300 deleted 3"}));
  TVITEMW stale{TVIF_PARAM, type, 0, 0, nullptr, 0, 0, 0, 0, 0};
  // type's handle no longer names an item.
  EXPECT_FALSE(SendMessageW(tree_, TVM_GETITEMW, 0, LPARAM(&stale)));
  // TVI_ROOT deletes every item.
  EXPECT_TRUE(SendMessageW(tree_, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT)));
  EXPECT_TRUE(ReadTree(tree_).empty());
}

TEST_F(TreeLinkOwnerDrawTest, LinksShowTheirTextAndNotifyWithTheirIndex) {
  HWND link = GetDlgItem(dlg_, 301);
  ControlState s;
  ASSERT_TRUE(ReadControl(link, &s));
  EXPECT_EQ(LinkDisplayText(s.text), u"See this or that.");
  EXPECT_EQ(LinkDisplayText(u"<a>open"), u"<a>open");  // an unclosed mark stays text
  EXPECT_EQ(LinkDisplayText(u"<a>Change Password</a>"), u"Change Password");
  // A plain click on the control activates link 0.
  EXPECT_TRUE(Click(link));  // the first link
  EXPECT_TRUE(ClickLinkItem(link, 1));
  // There are only links 0 and 1, so index 2 fails and records nothing.
  EXPECT_FALSE(ClickLinkItem(link, 2));
  EXPECT_EQ(seen_.events, (std::vector<std::string>{"301 link 0 one https://example.invalid/x", "301 link 1  "}));
}

TEST_F(TreeLinkOwnerDrawTest, OwnerDrawnControlsAreDrawnOnTheirSurface) {
  HWND button = GetDlgItem(dlg_, 302);
  EXPECT_TRUE(IsOwnerDrawn(button));
  EXPECT_FALSE(IsOwnerDrawn(tree_));
  ShowWindow(dlg_, SW_SHOW);
  PumpPendingMessages();
  // Drawing runs in control order, the button (302) before the static (303).
  ASSERT_EQ(seen_.draws.size(), 2u);  // both owner-drawn controls, once each
  const auto& d = seen_.draws[0];
  EXPECT_EQ(d.CtlType, ODT_BUTTON);
  EXPECT_EQ(d.CtlID, 302u);
  EXPECT_EQ(d.hwndItem, button);
  EXPECT_EQ(d.itemAction, ODA_DRAWENTIRE);
  EXPECT_NE(d.hDC, nullptr);
  // At 8 points, 4 units are 6 pixels, so 40 units give 60. The height of 20 units times 13/8 is
  // 32.5, given as 33.
  EXPECT_EQ(d.rcItem.right, 60);  // 40 dialog units
  EXPECT_EQ(d.rcItem.bottom, 33);
  EXPECT_EQ(seen_.draws[1].CtlType, ODT_STATIC);

  // A provider's surface; invalidations coalesce into one paint.
  seen_.draws.clear();
  // A local device context whose surface is a local int. The release callback checks that the same
  // context comes back.
  HDC__ surfaceDc;
  int surface = 0, released = 0;
  surfaceDc.surface = &surface;
  // The previous provider is returned and restored at 241, before the asserts, so a failing ASSERT
  // cannot leave a provider that points at these locals.
  auto old = SetDrawSurfaceProvider({[&](HWND) { return &surfaceDc; }, [&](HWND, HDC dc) {
                                       EXPECT_EQ(dc, &surfaceDc);
                                       ++released;
                                     }});
  EnableWindow(button, FALSE);
  InvalidateRect(button, nullptr, TRUE);
  InvalidateRect(button, nullptr, TRUE);
  PumpPendingMessages();
  SetDrawSurfaceProvider(old);
  ASSERT_EQ(seen_.draws.size(), 1u);
  EXPECT_EQ(seen_.draws[0].hDC, &surfaceDc);
  // The EnableWindow(FALSE) at 237 appears as ODS_DISABLED.
  EXPECT_EQ(seen_.draws[0].itemState & ODS_DISABLED, ODS_DISABLED);
  EXPECT_EQ(released, 1);

  // Hidden controls are not drawn.
  seen_.draws.clear();
  ShowWindow(button, SW_HIDE);
  InvalidateRect(button, nullptr, TRUE);
  PumpPendingMessages();
  EXPECT_TRUE(seen_.draws.empty());
}
