// Link controls: text with "<a>...</a>" marks; following a link notifies
// the parent with NM_CLICK and an NMLINK.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/commctrl.h"

constexpr int MAX_LINKID_TEXT = 48;
constexpr int L_MAX_URL_LENGTH = 2048 + 32 + 4;

constexpr UINT LIF_ITEMINDEX = 0x1;
constexpr UINT LIF_STATE = 0x2;
constexpr UINT LIF_ITEMID = 0x4;
constexpr UINT LIF_URL = 0x8;
constexpr UINT LIS_FOCUSED = 0x1;
constexpr UINT LIS_ENABLED = 0x2;

struct LITEM {
  UINT mask;
  int iLink;
  UINT state;
  UINT stateMask;
  WCHAR szID[MAX_LINKID_TEXT];
  WCHAR szUrl[L_MAX_URL_LENGTH];
};

struct NMLINK {
  NMHDR hdr;
  LITEM item;
};

namespace plat::ui {

struct LinkPart {
  std::u16string text;  // as shown
  std::u16string id, url;
};
// A link control's text as shown (marks removed) and its links in order.
std::u16string LinkDisplayText(std::u16string_view markup);
std::vector<LinkPart> ParseLinks(std::u16string_view markup);
// The user follows link index of the control (acts on its thread).
bool ClickLinkItem(HWND link, int index);

}  // namespace plat::ui
