// The keyboard of a dialog as IsDialogMessage gives it: Tab and Shift+Tab
// over the tab stops, arrows within a group, Space on a button, Alt+letter
// (or the letter alone where the focus takes no characters) for a "&"
// mnemonic, and the navigation keys of lists, trees, combo boxes and
// trackbars.
#include <algorithm>

#include "platform/ui/commctrl.h"
#include "platform/ui/displaytext.h"
#include "platform/ui/model_internal.h"
#include "platform/ui/prsht.h"
#include "platform/ui/ui.h"

namespace plat::ui::detail {

namespace {

struct Stop {
  HWND hwnd;
  std::shared_ptr<Window> w;
};

bool IsGroupBox(const Window& w) { return w.kind == Kind::Button && (w.style & BS_TYPEMASK) == BS_GROUPBOX; }
bool IsRadio(const Window& w) {
  const DWORD type = w.style & BS_TYPEMASK;
  return w.kind == Kind::Button && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON);
}

// The dialog's controls in template order; visible child dialogs (pages)
// give their own controls in their place. Under the model lock.
void Controls(const Window& parent, std::vector<Stop>* out) {
  for (uintptr_t h : parent.children) {
    auto c = Find(ToHwnd(h));
    if (!c || !c->visible) continue;
    if (c->kind == Kind::Dialog) {
      if (c->enabled) Controls(*c, out);
      continue;
    }
    out->push_back(Stop{ToHwnd(h), c});
  }
}

std::vector<Stop> ControlsOf(HWND dialog) {
  std::vector<Stop> out;
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  if (auto d = Find(dialog)) Controls(*d, &out);
  return out;
}

int IndexOf(const std::vector<Stop>& all, HWND hwnd) {
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].hwnd == hwnd) return int(i);
  return -1;
}

// The place of a control in the dialog's order; a control inside another
// one (a list's in-place editor) takes the place of that one.
int PlaceOf(const std::vector<Stop>& all, HWND hwnd) {
  for (int depth = 0; hwnd && depth < 64; ++depth) {
    if (const int i = IndexOf(all, hwnd); i >= 0) return i;
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(hwnd);
    hwnd = w && w->parent ? ToHwnd(w->parent) : nullptr;
  }
  return -1;
}

// The controls of the group that holds index (WS_GROUP starts a group).
std::pair<int, int> GroupAround(const std::vector<Stop>& all, int index) {
  int first = index;
  while (first > 0 && !(all[size_t(first)].w->style & WS_GROUP)) --first;
  int end = index + 1;
  while (end < int(all.size()) && !(all[size_t(end)].w->style & WS_GROUP)) ++end;
  return {first, end};
}

// The next (or previous) enabled tab stop after index, wrapping. A radio
// group is one stop: entered at its checked button, left to the next group.
HWND NextTabStop(const std::vector<Stop>& all, int index, bool back) {
  const int n = int(all.size());
  std::pair<int, int> from{-1, -1};  // the radio group the focus is in
  if (index >= 0 && IsRadio(*all[size_t(index)].w)) from = GroupAround(all, index);
  for (int step = 1; step <= n; ++step) {
    const int i = ((index < 0 ? (back ? 0 : -1) : index) + (back ? -step : step) % n + n) % n;
    const auto& s = all[size_t(i)];
    if (!s.w->enabled || !(s.w->style & WS_TABSTOP)) continue;
    if (IsRadio(*s.w)) {
      if (i >= from.first && i < from.second && i != index) continue;
      auto [first, end] = GroupAround(all, i);
      for (int r = first; r < end; ++r)
        if (IsRadio(*all[size_t(r)].w) && all[size_t(r)].w->enabled && all[size_t(r)].w->check == BST_CHECKED)
          return all[size_t(r)].hwnd;
    }
    return s.hwnd;
  }
  return nullptr;
}

bool IsPushButton(const Window& w) {
  const DWORD type = w.style & BS_TYPEMASK;
  return w.kind == Kind::Button && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The push buttons of a dialog and of its pages. Under the model lock.
void PushButtons(const Window& parent, std::vector<std::shared_ptr<Window>>* out) {
  for (uintptr_t h : parent.children) {
    auto c = Find(ToHwnd(h));
    if (!c) continue;
    if (IsPushButton(*c)) out->push_back(c);
    if (c->kind == Kind::Dialog) PushButtons(*c, out);
  }
}

// The dialog's own default button's id, taken from the template's
// BS_DEFPUSHBUTTON the first time it is asked (IDOK without one). Under the
// model lock.
int OwnDefault(Window& dialog) {
  if (!dialog.defId) {
    dialog.defId = IDOK;
    for (uintptr_t h : dialog.children)
      if (auto c = Find(ToHwnd(h)); c && c->kind == Kind::Button && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        dialog.defId = c->id;
        break;
      }
  }
  return dialog.defId;
}

}  // namespace

void FollowDefaultButton(HWND focus) {
  std::vector<HWND> changed;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(focus);
    if (!w) return;
    auto top = w;
    while (top->parent)
      if (auto p = Find(ToHwnd(top->parent))) top = p;
      else break;
    if (top == w || top->kind != Kind::Dialog) return;
    std::vector<std::shared_ptr<Window>> buttons;
    PushButtons(*top, &buttons);
    if (buttons.empty()) return;
    const int own = OwnDefault(*top);
    const bool onButton = IsPushButton(*w);
    for (const auto& b : buttons) {
      const bool isDefault = onButton ? b == w : b->parent == top->handle && b->id == own;
      const DWORD style = (b->style & ~BS_TYPEMASK) | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
      if (style == b->style) continue;
      b->style = style;
      changed.push_back(ToHwnd(b->handle));
    }
  }
  for (HWND h : changed) Changed(h, "style");
}

HWND EnterButton(HWND dialog, int* id) {
  std::lock_guard<std::mutex> lock(TheModel().mutex);
  *id = IDOK;
  auto d = Find(dialog);
  if (!d) return nullptr;
  auto f = Find(ToHwnd(TheModel().focus));
  for (auto p = f && IsPushButton(*f) ? Find(ToHwnd(f->parent)) : nullptr; p; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
    if (p == d) {
      *id = f->id;
      return ToHwnd(f->handle);
    }
  *id = OwnDefault(*d);
  for (uintptr_t h : d->children)
    if (auto c = Find(ToHwnd(h)); c && c->id == *id) return ToHwnd(c->handle);
  return nullptr;
}

HWND FirstTabStop(HWND dialog) { return NextTabStop(ControlsOf(dialog), -1, false); }

void FocusTabStop(HWND control) {
  Kind kind;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(control);
    if (!w) return;
    kind = w->kind;
  }
  if (kind == Kind::Edit) SendMessageW(control, EM_SETSEL, 0, -1);
  SetFocus(control);
}

namespace {

bool TabKey(HWND dialog, HWND focus, bool back) {
  auto all = ControlsOf(dialog);
  HWND next = NextTabStop(all, PlaceOf(all, focus), back);
  if (!next) return true;
  FocusTabStop(next);
  return true;
}

// Arrows move within the focused control's group; a radio button reached
// is clicked.
bool GroupArrow(HWND dialog, HWND focus, bool back) {
  auto all = ControlsOf(dialog);
  const int at = IndexOf(all, focus);
  if (at < 0) return false;
  auto [first, end] = GroupAround(all, at);
  const int n = end - first;
  for (int step = 1; step < n; ++step) {
    const int i = first + ((at - first) + (back ? -step : step) % n + n) % n;
    const auto& s = all[size_t(i)];
    if (!s.w->enabled || IsGroupBox(*s.w) || s.w->kind == Kind::Static) continue;
    if (IsRadio(*s.w)) return Click(s.hwnd);
    SetFocus(s.hwnd);
    return true;
  }
  return true;
}

// Alt+letter, or the letter alone where the focus takes no characters: the
// next control after the focus whose text marks that letter. A button is
// clicked; a label or group box hands the focus to the next tab stop after
// it.
bool Mnemonic(HWND dialog, HWND focus, UINT vk) {
  const char32_t key = (vk >= 'A' && vk <= 'Z') ? char32_t(vk - 'A' + 'a') : char32_t(vk);
  auto all = ControlsOf(dialog);
  const int n = int(all.size()), at = PlaceOf(all, focus);
  for (int step = 1; step <= n; ++step) {
    const int i = ((at < 0 ? -1 : at) + step) % n;
    const auto& s = all[size_t(i)];
    if (s.w->kind != Kind::Button && s.w->kind != Kind::Static) continue;
    if (s.w->kind == Kind::Static && (s.w->style & SS_NOPREFIX)) continue;
    std::u16string text;
    {
      std::lock_guard<std::mutex> lock(TheModel().mutex);
      text = s.w->text;
    }
    if (ToDisplayText(text, true).key != key) continue;
    if (s.w->kind == Kind::Static || IsGroupBox(*s.w)) {
      for (int k = i + 1; k < n; ++k) {
        const auto& t = all[size_t(k)];
        if (t.w->enabled && (t.w->style & WS_TABSTOP)) {
          FocusTabStop(t.hwnd);
          return true;
        }
      }
      return true;
    }
    if (!s.w->enabled) continue;
    return Click(s.hwnd);
  }
  return false;
}

bool IsLetterOrDigit(UINT vk) { return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'); }

// Edits, combo boxes and trees take typed characters; buttons, lists, tab
// strips and sliders leave a letter to the dialog.
bool TakesCharacters(const Window* w) {
  return w && (w->kind == Kind::Edit || w->kind == Kind::ComboBox || w->kind == Kind::TreeView);
}

// A list tells its parent of every key (LVN_KEYDOWN), then moves its
// selection by the navigation keys and scrolls it into view.
bool ListKey(HWND list, const std::shared_ptr<Window>& w, UINT vk) {
  const UINT_PTR id = UINT_PTR(w->id);
  NMLVKEYDOWN key{{list, id, LVN_KEYDOWN}, WORD(vk), 0};
  NotifyParent(list, WM_NOTIFY, id, LPARAM(&key), sizeof key);
  int to;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    const int count = int(w->rows.size());
    if (count == 0) return true;
    int at = -1;
    for (int i = 0; i < count; ++i)
      if (w->rows[size_t(i)].state & (LVIS_FOCUSED | LVIS_SELECTED)) at = i;
    const int page = ListRowsPerPage(*w);
    if (vk == VK_UP) to = std::max(0, at - 1);
    else if (vk == VK_DOWN) to = std::min(count - 1, at + 1);
    else if (vk == VK_HOME) to = 0;
    else if (vk == VK_END) to = count - 1;
    else if (vk == VK_PRIOR) to = std::max(0, at - page + 1);
    else if (vk == VK_NEXT) to = std::min(count - 1, std::max(at, 0) + page - 1);
    else return false;
  }
  SelectListRow(list, w, to);
  SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(to), FALSE);
  return true;
}

bool ComboKey(HWND combo, const std::shared_ptr<Window>& w, UINT vk) {
  const bool list = (w->style & 3) == CBS_DROPDOWNLIST;
  // In a combo with an edit, Home, End and the sideways arrows edit the text.
  if (!list && vk != VK_UP && vk != VK_DOWN && vk != VK_PRIOR && vk != VK_NEXT) return false;
  int to;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    const int count = int(w->items.size());
    if (count == 0) return true;
    const int at = w->curSel;
    if (vk == VK_UP || vk == VK_LEFT) to = std::max(0, at - 1);
    else if (vk == VK_DOWN || vk == VK_RIGHT) to = std::min(count - 1, at + 1);
    else if (vk == VK_HOME) to = 0;
    else if (vk == VK_END) to = count - 1;
    else if (vk == VK_PRIOR) to = std::max(0, at - 29);
    else if (vk == VK_NEXT) to = std::min(count - 1, std::max(at, 0) + 29);
    else return false;
    if (to == at) return true;
    w->curSel = to;
    w->text = w->items[size_t(to)].first;
  }
  Changed(combo, "text");
  CommandToParent(combo, CBN_SELCHANGE);
  return true;
}

bool TrackbarKey(HWND trackbar, const std::shared_ptr<Window>& w, UINT vk) {
  int pos, lo, hi, page;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    pos = w->pos;
    lo = w->rangeMin;
    hi = w->rangeMax;
    page = TrackbarPageSize(*w);
  }
  WORD code;
  int to;
  if (vk == VK_LEFT || vk == VK_UP) code = TB_LINEUP, to = pos - 1;
  else if (vk == VK_RIGHT || vk == VK_DOWN) code = TB_LINEDOWN, to = pos + 1;
  else if (vk == VK_PRIOR) code = TB_PAGEUP, to = pos - page;
  else if (vk == VK_NEXT) code = TB_PAGEDOWN, to = pos + page;
  else if (vk == VK_HOME) code = TB_TOP, to = lo;
  else if (vk == VK_END) code = TB_BOTTOM, to = hi;
  else return false;
  to = std::clamp(to, lo, hi);
  const LPARAM self = LPARAM(reinterpret_cast<uintptr_t>(trackbar));
  if (to != pos) {
    SendMessageW(trackbar, TBM_SETPOS, TRUE, to);
    NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(code, 0), self);
  }
  NotifyParent(trackbar, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), self);
  return true;
}

// A sheet's tab strip: the arrows go to the page before or after.
bool TabStripKey(HWND tabs, const std::shared_ptr<Window>& w, UINT vk) {
  int to;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    if (w->items.empty() || w->id != ID_SHEET_TABS) return false;
    if (vk == VK_LEFT || vk == VK_UP) to = std::max(0, w->curSel - 1);
    else if (vk == VK_RIGHT || vk == VK_DOWN) to = std::min(int(w->items.size()) - 1, w->curSel + 1);
    else if (vk == VK_HOME) to = 0;
    else if (vk == VK_END) to = int(w->items.size()) - 1;
    else return false;
    if (to == w->curSel) return true;
  }
  SendMessageW(GetParent(tabs), PSM_SETCURSEL, WPARAM(to), 0);
  return true;
}

// Ctrl+Tab and Ctrl+Page Down turn a sheet to its next page, Ctrl+Shift+Tab
// and Ctrl+Page Up to the one before, round from either end. The focus
// stays on the tabs when it was there, else goes to the new page's first
// tab stop (the tabs when the page has none).
bool SheetPageKey(HWND sheet, HWND focus, bool back) {
  HWND tabs = GetDlgItem(sheet, ID_SHEET_TABS);
  int at, count;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto w = Find(tabs);
    if (!w || w->items.empty()) return false;
    at = w->curSel;
    count = int(w->items.size());
  }
  const int to = ((at + (back ? -1 : 1)) % count + count) % count;
  if (to == at || !SendMessageW(sheet, PSM_SETCURSEL, WPARAM(to), 0) || focus == tabs) return true;
  HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  HWND first = page ? FirstTabStop(page) : nullptr;
  FocusTabStop(first ? first : tabs);
  return true;
}

}  // namespace

bool DialogKey(HWND dialog, const MSG& msg) {
  const UINT vk = UINT(msg.wParam);
  HWND focus = msg.hwnd;
  std::shared_ptr<Window> target;
  {
    std::lock_guard<std::mutex> lock(TheModel().mutex);
    auto d = Find(dialog);
    if (!d) return false;
    target = Find(focus);
    // A key aimed at the dialog itself acts from its focused control.
    if (!target || target->handle == d->handle) {
      focus = ToHwnd(TheModel().focus);  // GetFocus would take the lock again
      target = Find(focus);
    }
    bool inside = false;
    for (auto p = target; p && !inside; p = p->parent ? Find(ToHwnd(p->parent)) : nullptr)
      inside = p->handle == d->handle && p != target;
    if (!inside) {
      focus = nullptr;
      target = nullptr;
    }
  }
  if (msg.message == WM_SYSKEYDOWN) return (msg.lParam & kKeyAltDown) && Mnemonic(dialog, focus, vk);
  const bool shift = (msg.lParam & kKeyShiftDown) != 0;
  if (msg.lParam & kKeyCtrlDown)
    return (vk == VK_TAB || vk == VK_PRIOR || vk == VK_NEXT) &&
           SheetPageKey(dialog, focus, vk == VK_PRIOR || (vk == VK_TAB && shift));
  if (vk == VK_TAB) return TabKey(dialog, focus, shift);
  if (IsLetterOrDigit(vk) && !TakesCharacters(target.get())) return Mnemonic(dialog, focus, vk);
  if (!target || !target->enabled) return false;
  switch (target->kind) {
    case Kind::ListView:
      return ListKey(focus, target, vk);
    case Kind::TreeView:
      return TreeKey(focus, vk);
    case Kind::ComboBox:
      return ComboKey(focus, target, vk);
    case Kind::Trackbar:
      return TrackbarKey(focus, target, vk);
    case Kind::Generic:
      return TabStripKey(focus, target, vk);
    case Kind::Link:  // the focused link follows Space or Enter
      return (vk == VK_SPACE || vk == VK_RETURN) && Click(focus);
    case Kind::Button:
      if (IsGroupBox(*target)) return false;
      if (vk == VK_SPACE) return Click(focus);
      if (vk == VK_LEFT || vk == VK_UP || vk == VK_RIGHT || vk == VK_DOWN)
        return GroupArrow(dialog, focus, vk == VK_LEFT || vk == VK_UP);
      return false;
    default:
      return false;
  }
}

}  // namespace plat::ui::detail
