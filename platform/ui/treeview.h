// Tree views: items, selection, expansion and their notifications.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"

// HTREEITEM is an opaque pointer type; its values are item ids cast to it.
struct _TREEITEM;
using HTREEITEM = _TREEITEM*;
// Reserved handles. TVI_ROOT names the top level as a parent, a deletion target or a TVGN_CHILD
// query, while the other three are hInsertAfter positions.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(intptr_t(-0x10000));
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(intptr_t(-0x0FFFD));

constexpr DWORD TVS_HASBUTTONS = 0x1;
constexpr DWORD TVS_HASLINES = 0x2;
constexpr DWORD TVS_LINESATROOT = 0x4;
constexpr DWORD TVS_SHOWSELALWAYS = 0x20;

constexpr UINT TV_FIRST = 0x1100;
constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;
constexpr UINT TVM_EXPAND = TV_FIRST + 2;
constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;
constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;
constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;
constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;
constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
constexpr UINT TVM_GETBKCOLOR = TV_FIRST + 31;
constexpr UINT TVM_GETTEXTCOLOR = TV_FIRST + 32;
constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;
constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
constexpr UINT TVM_SETITEMW = TV_FIRST + 63;

// Codes passed in wParam to TVM_GETNEXTITEM and TVM_SELECTITEM.
constexpr UINT TVGN_ROOT = 0x0;
constexpr UINT TVGN_NEXT = 0x1;
constexpr UINT TVGN_PREVIOUS = 0x2;
constexpr UINT TVGN_PARENT = 0x3;
constexpr UINT TVGN_CHILD = 0x4;
constexpr UINT TVGN_FIRSTVISIBLE = 0x5;
constexpr UINT TVGN_NEXTVISIBLE = 0x6;
constexpr UINT TVGN_PREVIOUSVISIBLE = 0x7;
constexpr UINT TVGN_DROPHILITE = 0x8;
constexpr UINT TVGN_CARET = 0x9;

// Expand looks only at the low two bits of the message's wParam.
constexpr UINT TVE_COLLAPSE = 0x1;
constexpr UINT TVE_EXPAND = 0x2;
constexpr UINT TVE_TOGGLE = 0x3;

// Mask bits choosing which TVITEMW fields are read or written by insert, get and set.
constexpr UINT TVIF_TEXT = 0x1;
constexpr UINT TVIF_IMAGE = 0x2;
constexpr UINT TVIF_PARAM = 0x4;
constexpr UINT TVIF_STATE = 0x8;
constexpr UINT TVIF_HANDLE = 0x10;
constexpr UINT TVIF_SELECTEDIMAGE = 0x20;
constexpr UINT TVIF_CHILDREN = 0x40;

constexpr UINT TVIS_SELECTED = 0x2;
constexpr UINT TVIS_BOLD = 0x10;
constexpr UINT TVIS_EXPANDED = 0x20;

// Notification codes count down from TVN_FIRST in unsigned arithmetic; the unsuffixed names alias
// the wide ones.
constexpr UINT TVN_FIRST = UINT(0 - 400);
constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;
constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW;
constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDW;

// Values carried in NMTREEVIEWW::action by selection notifications.
constexpr UINT TVC_UNKNOWN = 0x0;
constexpr UINT TVC_BYMOUSE = 0x1;
constexpr UINT TVC_BYKEYBOARD = 0x2;

// Only the fields named in mask are meaningful. For TVM_GETITEMW, pszText and cchTextMax describe
// the caller's buffer.
struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  WCHAR* pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
};

// hParent is null or TVI_ROOT for a top-level item. hInsertAfter is TVI_FIRST, TVI_LAST, TVI_SORT
// or a sibling's handle.
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};

// action holds a TVC_ value for selection, a TVE_ value for expansion and 0 for deletion. The
// sender in treeview.cpp leaves ptDrag zeroed.
struct NMTREEVIEWW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};

namespace plat::ui {

// A tree's items in display order (parents before children).
struct TreeRow {
  HTREEITEM item;
  // 0 for a top-level item, one more per level below.
  int depth;
  std::u16string text;
  LPARAM param;
  // Reflects the TVIS_SELECTED bit, which only selection changes set.
  bool selected;
  bool expanded;
  bool shown;  // every ancestor expanded
};
// Includes hidden rows, so a caller filters on shown to get what is displayed.
std::vector<TreeRow> ReadTree(HWND tree);
// The user clicks an item (null: empty space): selection notifications
// (TVC_BYMOUSE), then NM_CLICK. Acts on the tree's thread.
bool ClickTreeItem(HWND tree, HTREEITEM item);
// The second click of a double-click there: NM_DBLCLK, and unless the
// parent answers it (nonzero), the item opens or closes.
bool DoubleClickTreeItem(HWND tree, HTREEITEM item);

}  // namespace plat::ui
