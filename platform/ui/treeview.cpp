/*
 * Emulates a Windows tree-view control on top of the shared window model. Each tree window lazily
 * gets a TreeData whose nodes are keyed by integer ids that also serve as the HTREEITEM handles
 * callers see. TreeViewProc answers the TVM_ messages by reading or editing that data under the
 * model mutex. Selection, expansion and deletion go through Select, Expand and Delete instead:
 * each gathers what it needs under the lock, releases it to send WM_NOTIFY to the parent, then
 * relocks and re-finds the window before applying the change. TreeKey, ReadTree, ClickTreeItem and
 * DoubleClickTreeItem drive these same paths for keyboard, inspection and simulated mouse input.
 */
#include "platform/ui/treeview.h"

#include <algorithm>
#include <map>

#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/ui.h"

namespace plat::ui::detail {

// One item's stored attributes. parent is 0 for a top-level item, and kids holds the child ids in
// display order.
struct TreeNode {
  std::u16string text;
  LPARAM param = 0;
  UINT state = 0;
  // An explicit count set through TVIF_CHILDREN wins over kids when Expand, TreeKey and
  // TVM_GETITEMW decide whether the item has children, so an item can report children before any
  // are inserted.
  int image = 0, selectedImage = 0, children = -1;  // -1: count the real children
  uintptr_t parent = 0;
  std::vector<uintptr_t> kids;
};

// Per-window tree state. nodes owns every item and roots lists the top-level ids in order. next
// only ever increments, so ids start at 1 and are never reused. selected is 0 while nothing is
// selected. The colours start at COLORREF(-1) and are returned as such until set.
struct TreeData {
  std::map<uintptr_t, TreeNode> nodes;
  std::vector<uintptr_t> roots;
  uintptr_t next = 1;
  uintptr_t selected = 0;
  COLORREF bk = COLORREF(-1), text = COLORREF(-1);
};

namespace {

// Handles and ids differ only in type, so a handle passed in is exactly the id that
// TVM_INSERTITEMW returned.
uintptr_t Id(HTREEITEM item) { return reinterpret_cast<uintptr_t>(item); }
HTREEITEM Item(uintptr_t id) { return reinterpret_cast<HTREEITEM>(id); }

// The tree's data under the model lock; nullptr for a window of another kind.
TreeData* DataOf(const std::shared_ptr<Window>& w) {
  if (!w || w->kind != Kind::TreeView) return nullptr;
  // Created on first use, so any tree-kind window gets its TreeData from whichever call reaches it
  // first.
  if (!w->tree) w->tree = std::make_shared<TreeData>();
  return w->tree.get();
}

// Gives the list an item with this parent belongs to: roots for parent 0. A nonzero parent must
// already exist, since operator[] would otherwise create an empty node.
std::vector<uintptr_t>& Siblings(TreeData& t, uintptr_t parent) {
  return parent ? t.nodes[parent].kids : t.roots;
}

// Builds the TVITEMW that notifications carry: handle, state and lParam. An unknown id, including
// 0, gets only the mask and handle, with state and lParam left zero.
TVITEMW Describe(TreeData& t, uintptr_t id) {
  TVITEMW item{};
  item.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  item.stateMask = 0xFFFF;
  item.hItem = Item(id);
  if (auto it = t.nodes.find(id); it != t.nodes.end()) {
    item.state = it->second.state;
    item.lParam = it->second.param;
  }
  return item;
}

// Items in display order, optionally only those shown.
void Walk(TreeData& t, const std::vector<uintptr_t>& level, int depth, bool shown,
          const std::function<void(uintptr_t, int, bool)>& visit) {
  // Pre-order traversal: each item is visited before its children, and siblings in list order.
  // Once an item is collapsed, shown is false for everything beneath it. Example: A expanded,
  // child B collapsed, grandchild C gives A(0,true), B(1,true), C(2,false).
  for (uintptr_t id : level) {
    visit(id, depth, shown);
    const auto& n = t.nodes[id];
    Walk(t, n.kids, depth + 1, shown && (n.state & TVIS_EXPANDED), visit);
  }
}

// Ids of the rows a user could see, in display order. These are the rows used for visible-item
// navigation, item rectangles and keyboard movement.
std::vector<uintptr_t> ShownItems(TreeData& t) {
  std::vector<uintptr_t> out;
  Walk(t, t.roots, 0, true, [&](uintptr_t id, int, bool shown) {
    if (shown) out.push_back(id);
  });
  return out;
}

// Fills an NMTREEVIEWW with the tree's control id and delivers it through NotifyParent, returning
// the parent's answer. For the -ING codes, a nonzero answer is a veto. ptDrag stays zeroed.
LRESULT Send(HWND tree, UINT code, UINT action, const TVITEMW& oldItem, const TVITEMW& newItem) {
  NMTREEVIEWW nm{{tree, UINT_PTR(GetDlgCtrlID(tree)), code}, action, oldItem, newItem, {}};
  return NotifyParent(tree, WM_NOTIFY, nm.hdr.idFrom, LPARAM(&nm), sizeof nm);
}

// Returns a shared_ptr so the window outlives the lock held during the lookup.
std::shared_ptr<Window> Lookup(HWND hwnd) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  return Find(hwnd);
}

// Selection with its notifications; false when vetoed or unknown.
bool Select(HWND tree, uintptr_t id, UINT action) {
  // An id of 0 clears the selection. The lookup is repeated inside the first lock below, so a null
  // w simply fails there.
  auto w = Lookup(tree);
  TVITEMW oldItem{}, newItem{};
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    TreeData* t = DataOf(w);
    if (!t || (id && !t->nodes.count(id))) return false;
    // Reselecting the current item succeeds without sending any notification.
    if (t->selected == id) return true;
    oldItem = Describe(*t, t->selected);
    newItem = Describe(*t, id);
    // Whichever side is empty is sent as an all-zero item rather than with a handle of 0 and the
    // mask set.
    if (!t->selected) oldItem = TVITEMW{};
    if (!id) newItem = TVITEMW{};
  }
  // The mutex is not held across the notification. The parent may message this tree, and
  // TreeViewProc takes the same non-recursive mutex.
  if (Send(tree, TVN_SELCHANGINGW, action, oldItem, newItem)) return false;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    // The window or the item may have vanished while the parent handled TVN_SELCHANGING, so both
    // are checked again.
    TreeData* t = DataOf(Find(tree));
    if (!t || (id && !t->nodes.count(id))) return false;
    // If the previously selected item was deleted meanwhile, find fails and no state bit is
    // touched.
    if (auto it = t->nodes.find(t->selected); it != t->nodes.end()) it->second.state &= ~TVIS_SELECTED;
    // As Windows tells it after the change: the old item no longer selected.
    oldItem.state &= ~TVIS_SELECTED;
    t->selected = id;
    if (id) {
      t->nodes[id].state |= TVIS_SELECTED;
      newItem.state |= TVIS_SELECTED;
      // The new selection is made visible.
      for (uintptr_t p = t->nodes[id].parent; p; p = t->nodes[p].parent) t->nodes[p].state |= TVIS_EXPANDED;
    }
  }
  // Observers are told before TVN_SELCHANGED, so both they and the parent's handler see the new
  // selection.
  Changed(tree, "items");
  Send(tree, TVN_SELCHANGEDW, action, oldItem, newItem);
  return true;
}

// The low two bits of how choose the action. TVE_TOGGLE inverts the current state, TVE_EXPAND
// opens, and any other value (0 included) collapses. Returns false for an unknown item, an item
// without children, one already in the requested state, or a vetoed change.
bool Expand(HWND tree, uintptr_t id, UINT how) {
  TVITEMW item{};
  bool expanding;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    TreeData* t = DataOf(Find(tree));
    if (!t || !t->nodes.count(id)) return false;
    const auto& n = t->nodes[id];
    // Example: children 1 with no kids can still expand, while children 0 with kids cannot.
    bool has = n.children < 0 ? !n.kids.empty() : n.children > 0;
    bool open = (n.state & TVIS_EXPANDED) != 0;
    expanding = (how & 3) == TVE_TOGGLE ? !open : (how & 3) == TVE_EXPAND;
    if (!has || open == expanding) return false;
    item = Describe(*t, id);
  }
  const UINT action = expanding ? TVE_EXPAND : TVE_COLLAPSE;
  // The item goes out as itemNew with its pre-change state; itemOld is empty. A nonzero answer
  // cancels the change.
  if (Send(tree, TVN_ITEMEXPANDINGW, action, TVITEMW{}, item)) return false;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    TreeData* t = DataOf(Find(tree));
    if (!t || !t->nodes.count(id)) return false;
    auto& n = t->nodes[id];
    n.state = expanding ? (n.state | TVIS_EXPANDED) : (n.state & ~TVIS_EXPANDED);
    // The refreshed state lets TVN_ITEMEXPANDED report the item as it now is.
    item.state = n.state;
  }
  Changed(tree, "items");
  Send(tree, TVN_ITEMEXPANDEDW, action, TVITEMW{}, item);
  return true;
}

// An id of 0 removes every root and so the whole tree. Each removed item is described under the
// lock, and TVN_DELETEITEMW goes out for each one after unlocking: a subtree's root first, then
// its descendants in display order, with the item in itemOld.
bool Delete(HWND tree, uintptr_t id) {
  std::vector<TVITEMW> gone;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    TreeData* t = DataOf(Find(tree));
    if (!t) return false;
    std::vector<uintptr_t> top;
    if (!id)
      top = t->roots;
    else if (t->nodes.count(id))
      top.push_back(id);
    else
      return false;
    for (uintptr_t root : top) {
      std::vector<uintptr_t> order;
      // shown is ignored here, so collapsed descendants are collected too.
      Walk(*t, {root}, 0, true, [&](uintptr_t n, int, bool) { order.push_back(n); });
      // The root is detached from its sibling list. Every node below it is erased along with its
      // own kids list, so no remaining list names a removed id.
      auto& sib = Siblings(*t, t->nodes[root].parent);
      sib.erase(std::remove(sib.begin(), sib.end(), root), sib.end());
      for (uintptr_t n : order) {
        gone.push_back(Describe(*t, n));
        // Deleting the selected item clears the selection without selection notifications.
        if (t->selected == n) t->selected = 0;
        t->nodes.erase(n);
      }
    }
  }
  // By now the nodes are gone, so a TVM_GETITEMW issued from a TVN_DELETEITEMW handler finds
  // nothing and returns FALSE.
  for (const auto& item : gone) Send(tree, TVN_DELETEITEMW, 0, item, TVITEMW{});
  Changed(tree, "items");
  return true;
}

// A null buffer or a non-positive size leaves the caller's buffer untouched; otherwise the copy is
// bounded by size characters.
void CopyText(const std::u16string& text, WCHAR* buffer, int size) {
  if (buffer && size > 0) plat::CopyBounded(buffer, size_t(size), text);
}

}  // namespace

// The three messages that notify the parent are handled first, outside the lock. The rest are
// answered under a single lock, and their Changed calls are deferred until it is released. Unknown
// messages, and any window that is not a tree, get 0.
LRESULT TreeViewProc(HWND tree, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case TVM_SELECTITEM:
      // Only TVGN_CARET changes anything. FIRSTVISIBLE and DROPHILITE report success with no
      // effect, and other codes return FALSE.
      if (wParam != TVGN_CARET) return wParam == TVGN_FIRSTVISIBLE || wParam == TVGN_DROPHILITE;
      return Select(tree, Id(reinterpret_cast<HTREEITEM>(lParam)), TVC_UNKNOWN);
    case TVM_EXPAND:
      return Expand(tree, Id(reinterpret_cast<HTREEITEM>(lParam)), UINT(wParam));
    case TVM_DELETEITEM: {
      auto item = reinterpret_cast<HTREEITEM>(lParam);
      // TVI_ROOT becomes id 0, which Delete treats as every item.
      return Delete(tree, item == TVI_ROOT ? 0 : Id(item));
    }
    default:
      break;
  }
  bool changed = false, colours = false;
  LRESULT result = 0;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    TreeData* t = DataOf(Find(tree));
    if (!t) return 0;
    // Resolves a handle passed in lParam to its node, or nullptr when no such item exists.
    auto node = [&](LPARAM h) -> TreeNode* {
      auto it = t->nodes.find(Id(reinterpret_cast<HTREEITEM>(h)));
      return it == t->nodes.end() ? nullptr : &it->second;
    };
    switch (message) {
      case TVM_INSERTITEMW: {
        auto* ins = reinterpret_cast<const TVINSERTSTRUCTW*>(lParam);
        if (!ins) return 0;
        // A null parent and TVI_ROOT both mean top level.
        uintptr_t parent = (!ins->hParent || ins->hParent == TVI_ROOT) ? 0 : Id(ins->hParent);
        // An unknown parent inserts nothing and returns a null handle.
        if (parent && !t->nodes.count(parent)) return 0;
        TreeNode n;
        const TVITEMW& it = ins->item;
        if (it.mask & TVIF_TEXT) n.text = plat::ViewOf(it.pszText, SIZE_MAX);
        if (it.mask & TVIF_PARAM) n.param = it.lParam;
        // The selected bit is stripped, so a new item can only become selected through Select.
        if (it.mask & TVIF_STATE) n.state = it.state & it.stateMask & ~TVIS_SELECTED;
        if (it.mask & TVIF_IMAGE) n.image = it.iImage;
        if (it.mask & TVIF_SELECTEDIMAGE) n.selectedImage = it.iSelectedImage;
        if (it.mask & TVIF_CHILDREN) n.children = it.cChildren;
        n.parent = parent;
        auto& sib = Siblings(*t, parent);
        // Appending is the default: TVI_LAST, a null hInsertAfter, or a sibling handle not found
        // in this list.
        size_t at = sib.size();
        if (ins->hInsertAfter == TVI_FIRST) {
          at = 0;
        } else if (ins->hInsertAfter == TVI_SORT) {
          // The item goes before the first sibling whose text compares greater, ignoring case, so
          // equal texts keep insertion order. Example: "apple", "Cherry" plus "banana" gives at =
          // 1, between them.
          at = 0;
          while (at < sib.size() && plat::CompareNoCase(t->nodes[sib[at]].text, n.text) <= 0) ++at;
        } else if (ins->hInsertAfter && ins->hInsertAfter != TVI_LAST) {
          // A sibling handle places the new item immediately after that sibling.
          auto pos = std::find(sib.begin(), sib.end(), Id(ins->hInsertAfter));
          if (pos != sib.end()) at = size_t(pos - sib.begin()) + 1;
        }
        // The id is taken only after every check passes, so failed inserts consume none.
        uintptr_t id = t->next++;
        t->nodes[id] = std::move(n);
        Siblings(*t, parent).insert(Siblings(*t, parent).begin() + at, id);
        result = LRESULT(id);
        changed = true;
        break;
      }
      case TVM_GETNEXTITEM: {
        TreeNode* n = node(lParam);
        uintptr_t self = Id(reinterpret_cast<HTREEITEM>(lParam));
        // Moves by within the item's sibling list, giving 0 past either end or for an unknown
        // item.
        auto step = [&](int by) -> uintptr_t {
          if (!n) return 0;
          auto& sib = Siblings(*t, n->parent);
          auto pos = std::find(sib.begin(), sib.end(), self) - sib.begin() + by;
          return pos >= 0 && size_t(pos) < sib.size() ? sib[size_t(pos)] : 0;
        };
        // Moves within the displayed rows. An item hidden under a collapsed ancestor, or an
        // unknown one, gives 0.
        auto shownStep = [&](int by) -> uintptr_t {
          auto shown = ShownItems(*t);
          auto pos = std::find(shown.begin(), shown.end(), self) - shown.begin();
          if (size_t(pos) >= shown.size()) return 0;
          pos += by;
          return pos >= 0 && size_t(pos) < shown.size() ? shown[size_t(pos)] : 0;
        };
        switch (wParam) {
          case TVGN_ROOT:
          // FIRSTVISIBLE is answered like ROOT, with the first top-level item.
          case TVGN_FIRSTVISIBLE:
            result = t->roots.empty() ? 0 : LRESULT(t->roots.front());
            break;
          case TVGN_NEXT:
            result = LRESULT(step(1));
            break;
          case TVGN_PREVIOUS:
            result = LRESULT(step(-1));
            break;
          case TVGN_PARENT:
            result = n ? LRESULT(n->parent) : 0;
            break;
          case TVGN_CHILD: {
            // A null lParam or TVI_ROOT asks for the first root; an unknown item yields 0.
            const auto& kids = (lParam == 0 || reinterpret_cast<HTREEITEM>(lParam) == TVI_ROOT) ? t->roots
                               : n                                                              ? n->kids
                                                                                                : std::vector<uintptr_t>{};
            result = kids.empty() ? 0 : LRESULT(kids.front());
            break;
          }
          case TVGN_NEXTVISIBLE:
            result = LRESULT(shownStep(1));
            break;
          case TVGN_PREVIOUSVISIBLE:
            result = LRESULT(shownStep(-1));
            break;
          case TVGN_CARET:
            result = LRESULT(t->selected);
            break;
          default:
            result = 0;
        }
        break;
      }
      case TVM_GETITEMW: {
        // Only the fields named in mask are written. An unknown hItem returns FALSE and leaves the
        // struct as it was.
        auto* it = reinterpret_cast<TVITEMW*>(lParam);
        TreeNode* n = it ? node(LPARAM(it->hItem)) : nullptr;
        if (!n) return FALSE;
        if (it->mask & TVIF_TEXT) CopyText(n->text, it->pszText, it->cchTextMax);
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        if (it->mask & TVIF_STATE) it->state = n->state & it->stateMask;
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selectedImage;
        // Without an explicit count, the item reports 1 if it has any kids and 0 otherwise.
        if (it->mask & TVIF_CHILDREN) it->cChildren = n->children < 0 ? (n->kids.empty() ? 0 : 1) : n->children;
        result = TRUE;
        break;
      }
      case TVM_SETITEMW: {
        auto* it = reinterpret_cast<const TVITEMW*>(lParam);
        TreeNode* n = it ? node(LPARAM(it->hItem)) : nullptr;
        if (!n) return FALSE;
        if (it->mask & TVIF_TEXT) n->text = plat::ViewOf(it->pszText, SIZE_MAX);
        if (it->mask & TVIF_PARAM) n->param = it->lParam;
        // Selection goes through TVM_SELECTITEM only.
        if (it->mask & TVIF_STATE)
          n->state = (n->state & (~it->stateMask | TVIS_SELECTED)) | (it->state & it->stateMask & ~TVIS_SELECTED);
        if (it->mask & TVIF_IMAGE) n->image = it->iImage;
        if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
        if (it->mask & TVIF_CHILDREN) n->children = it->cChildren;
        changed = true;
        result = TRUE;
        break;
      }
      case TVM_GETCOUNT:
        // Counts every item, including hidden ones.
        result = LRESULT(t->nodes.size());
        break;
      case TVM_ENSUREVISIBLE: {
        TreeNode* n = node(lParam);
        if (!n) return FALSE;
        // Ancestors are opened directly, without the ITEMEXPANDING and ITEMEXPANDED notifications
        // that Expand sends.
        for (uintptr_t p = n->parent; p; p = t->nodes[p].parent) t->nodes[p].state |= TVIS_EXPANDED;
        changed = true;
        result = TRUE;
        break;
      }
      case TVM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return FALSE;
        // The item handle arrives in the first bytes of the RECT, as TVM_GETITEMRECT passes it.
        // Only displayed items have a rectangle.
        uintptr_t want = *reinterpret_cast<uintptr_t*>(r);
        auto shown = ShownItems(*t);
        auto pos = std::find(shown.begin(), shown.end(), want);
        if (pos == shown.end()) return FALSE;
        constexpr int kRow = 16, kIndent = 19;
        int row = int(pos - shown.begin());
        int depth = 0;
        for (uintptr_t p = t->nodes[want].parent; p; p = t->nodes[p].parent) ++depth;
        RECT client = Find(tree)->rect;
        // A nonzero wParam gives the text-only rectangle, indented kIndent per level and 8 pixels
        // per character. Example: row 2, depth 1, text "abc" gives {38, 32, 62, 48}. A zero wParam
        // spans the full client width.
        int left = wParam ? kIndent * (depth + 1) : 0;
        *r = RECT{left, row * kRow, wParam ? left + 8 * int(t->nodes[want].text.size()) : client.right - client.left,
                  (row + 1) * kRow};
        result = TRUE;
        break;
      }
      case TVM_SETBKCOLOR:
      case TVM_SETTEXTCOLOR: {
        // Returns the previous colour and stores the new one.
        COLORREF& c = message == TVM_SETBKCOLOR ? t->bk : t->text;
        result = LRESULT(c);
        c = COLORREF(lParam);
        colours = true;
        break;
      }
      case TVM_GETBKCOLOR:
        result = LRESULT(t->bk);
        break;
      case TVM_GETTEXTCOLOR:
        result = LRESULT(t->text);
        break;
      default:
        return 0;
    }
  }
  // Observers are notified only after the mutex is released.
  if (changed) Changed(tree, "items");
  if (colours) Changed(tree, "colours");
  return result;
}


// Rows of a tree view page (Windows' default item height).
constexpr int kTreeRowHeight = 16;

// Returns false for keys it does not handle, and true for handled keys even when nothing moves.
// The move is decided under the lock and then performed through Expand or Select, so the parent
// gets the usual notifications with TVC_BYKEYBOARD.
bool TreeKey(HWND tree, UINT vk) {
  if (vk != VK_UP && vk != VK_DOWN && vk != VK_LEFT && vk != VK_RIGHT && vk != VK_HOME && vk != VK_END &&
      vk != VK_PRIOR && vk != VK_NEXT)
    return false;
  uintptr_t target = 0, expand = 0;
  UINT how = 0;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(tree);
    TreeData* t = DataOf(w);
    if (!t) return false;
    const auto shown = ShownItems(*t);
    if (shown.empty()) return true;
    const int last = int(shown.size()) - 1;
    // Rows fitting in the client height, less one, but at least 1. Example: height 100 gives 100 /
    // 16 - 1 = 5.
    const int page = std::max(1, int(w->rect.bottom - w->rect.top) / kTreeRowHeight - 1);
    auto at = std::find(shown.begin(), shown.end(), t->selected);
    // i is -1 when nothing is selected or the selection is hidden. Up, Down, PageUp and PageDown
    // then all land on row 0, while Left and Right do nothing.
    const int i = at == shown.end() ? -1 : int(at - shown.begin());
    int to = i;
    if (vk == VK_UP) to = std::max(0, i - 1);
    else if (vk == VK_DOWN) to = std::min(last, i + 1);
    else if (vk == VK_HOME) to = 0;
    else if (vk == VK_END) to = last;
    else if (vk == VK_PRIOR) to = std::max(0, i - page);
    else if (vk == VK_NEXT) to = i < 0 ? 0 : std::min(last, i + page);
    else if (i >= 0) {
      // Left closes an open item or goes to its parent; Right opens a
      // closed item or goes to its first child.
      const auto& n = t->nodes[shown[size_t(i)]];
      const bool has = n.children < 0 ? !n.kids.empty() : n.children > 0;
      const bool open = (n.state & TVIS_EXPANDED) != 0;
      if (vk == VK_LEFT) {
        if (has && open) expand = shown[size_t(i)], how = TVE_COLLAPSE;
        else if (n.parent) target = n.parent;
      } else if (has && !open) {
        expand = shown[size_t(i)], how = TVE_EXPAND;
      } else if (has && !n.kids.empty()) {
        target = n.kids.front();
      }
      // This keeps the line below from overriding the target or expansion chosen here.
      to = -1;
    }
    if (to >= 0) target = shown[size_t(to)];
  }
  // These calls run after the lock is released because each takes the lock itself and notifies the
  // parent.
  if (expand) Expand(tree, expand, how);
  if (target) Select(tree, target, TVC_BYKEYBOARD);
  return true;
}

}  // namespace plat::ui::detail

namespace plat::ui {

// Lists every item, hidden ones included, each with its shown flag. A window that is not a tree
// gives an empty list.
std::vector<TreeRow> ReadTree(HWND tree) {
  using namespace detail;
  std::vector<TreeRow> rows;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  TreeData* t = DataOf(Find(tree));
  if (!t) return rows;
  Walk(*t, t->roots, 0, true, [&](uintptr_t id, int depth, bool shown) {
    const auto& n = t->nodes[id];
    rows.push_back(TreeRow{Item(id), depth, n.text, n.param, (n.state & TVIS_SELECTED) != 0,
                           (n.state & TVIS_EXPANDED) != 0, shown});
  });
  return rows;
}

bool ClickTreeItem(HWND tree, HTREEITEM item) {
  using namespace detail;
  // Runs on the tree's owning thread. A disabled, hidden or non-tree window returns false without
  // taking focus.
  return RunOnOwner(tree, [tree, item]() -> LRESULT {
           auto w = Lookup(tree);
           if (!w || !w->enabled || !w->visible || w->kind != Kind::TreeView) return FALSE;
           SetFocus(tree);
           // If Select fails, the check below tells a veto, which still sends NM_CLICK, from an
           // unknown item, which does not.
           if (item && !Select(tree, Id(item), TVC_BYMOUSE)) {
             std::lock_guard<std::mutex> lock(TheModel().mutex);
             TreeData* t = DataOf(Find(tree));
             if (!t || !t->nodes.count(Id(item))) return FALSE;  // unknown item; a veto still clicks
           }
           NMHDR nm{tree, UINT_PTR(GetDlgCtrlID(tree)), NM_CLICK};
           NotifyParent(tree, WM_NOTIFY, nm.idFrom, LPARAM(&nm), sizeof nm);
           return TRUE;
         }) != 0;
}

bool DoubleClickTreeItem(HWND tree, HTREEITEM item) {
  using namespace detail;
  return RunOnOwner(tree, [tree, item]() -> LRESULT {
           auto w = Lookup(tree);
           if (!w || !w->enabled || !w->visible || w->kind != Kind::TreeView) return FALSE;
           SetFocus(tree);
           NMHDR nm{tree, UINT_PTR(GetDlgCtrlID(tree)), NM_DBLCLK};
           if (NotifyParent(tree, WM_NOTIFY, nm.idFrom, LPARAM(&nm), sizeof nm)) return TRUE;
           // Toggling goes through Expand, so the parent's ITEMEXPANDING veto still applies. An
           // unknown or childless item is left as it is, and the call still returns TRUE.
           if (item) Expand(tree, Id(item), TVE_TOGGLE);
           return TRUE;
         }) != 0;
}

}  // namespace plat::ui
