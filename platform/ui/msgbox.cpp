#include "platform/ui/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/folders.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/fonts.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/ui.h"
#include "platform/ui/uimode.h"

namespace plat::ui {

std::string EscapeForLog(const std::u16string& text) {
  std::string out;
  for (char c : plat::Utf16ToUtf8(text)) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out;
}

namespace {
std::mutex g_mutex;
MessageBoxProvider g_provider;

struct BoxButton {
  int id;
  const char16_t* label;
};

// The buttons of a box type, in Windows' order.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"&Yes"}, {IDNO, u"&No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
  }
}

struct BoxState {
  UINT type;
  MessageBoxLayout layout;
};

// Control ids of the box's icon and text, as Windows gives them.
constexpr WORD kIconId = 20, kTextId = 0xFFFF;

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    // The layout in pixels, which dialog units only approximate.
    const auto* state = reinterpret_cast<const BoxState*>(lParam);
    const MessageBoxLayout& l = state->layout;
    auto place = [](HWND w, const RECT& r) { MoveWindow(w, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE); };
    place(dialog, l.window);
    place(GetDlgItem(dialog, kTextId), l.text);
    if (HWND icon = GetDlgItem(dialog, kIconId)) {
      place(icon, l.icon);
      SendMessageW(icon, STM_SETICON, WPARAM(MessageBoxIcon(state->type)), 0);
    }
    for (const auto& [id, r] : l.buttons) place(GetDlgItem(dialog, id), r);
    if (state->type & MB_SETFOREGROUND) SetForegroundWindow(dialog);
    SetFocus(GetDlgItem(dialog, l.defaultButton));
    return FALSE;
  }
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const auto* state = reinterpret_cast<const BoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  const int id = LOWORD(wParam);
  const auto buttons = ButtonsOf(state->type);
  bool known = false;
  for (const auto& b : buttons) known = known || b.id == id;
  if (known) {
    EndDialog(dialog, id);
  } else if (id == IDCANCEL && buttons.size() == 1) {
    EndDialog(dialog, IDOK);  // Escape or the close button on a lone OK
  } else if (id == IDCANCEL && ClosingAllDialogs()) {
    EndDialog(dialog, HeadlessMessageBoxAnswer(state->type));  // the program ends: the safe answer
  }
  return TRUE;
}

// Lines "match<TAB>answer" of the answers file; the first whose match is
// in the caption or the text answers, and is used up.
bool AnswerFromFile(const MessageBoxRequest& r, int* answer) {
  const char* path = std::getenv("V350_UI_ANSWERS");
  if (!path || !*path) return false;
  static std::vector<bool> used;
  std::ifstream in(path);
  std::string line;
  size_t index = 0;
  const std::string caption = plat::Utf16ToUtf8(r.caption), text = plat::Utf16ToUtf8(r.text);
  while (std::getline(in, line)) {
    size_t i = index++;
    if (used.size() <= i) used.resize(i + 1);
    size_t tab = line.find('\t');
    if (tab == std::string::npos || used[i]) continue;
    std::string match = line.substr(0, tab), word = line.substr(tab + 1);
    if (caption.find(match) == std::string::npos && text.find(match) == std::string::npos) continue;
    static const struct {
      const char* word;
      int id;
    } kWords[] = {{"OK", 1}, {"Cancel", 2}, {"Abort", 3}, {"Retry", 4}, {"Ignore", 5}, {"Yes", 6}, {"No", 7}};
    for (const auto& k : kWords)
      if (plat::CompareNoCase(std::string_view(word), std::string_view(k.word)) == 0) {
        used[i] = true;
        *answer = k.id;
        return true;
      }
  }
  return false;
}

// The four box icons, drawn once: a red disc with a cross, a blue disc
// with a question mark, a yellow triangle with an exclamation mark, a blue
// disc with an "i". Black is 0x010101: 0 is transparent.
uint32_t IconPixel(UINT icon, int x, int y) {
  const double dx = x + 0.5 - 16, dy = y + 0.5 - 16, r = std::hypot(dx, dy);
  const auto in = [](double v, double lo, double hi) { return v >= lo && v < hi; };
  if (icon == MB_ICONWARNING) {
    if (y < 2 || y > 29 || std::abs(dx) > (y - 2) * 15.0 / 27 + 0.5) return 0;
    const bool mark = in(dx, -2, 2) && (in(y, 9, 21) || in(y, 23, 27));
    return mark ? 0x010101 : 0xFFB900;
  }
  if (r > 15) return 0;
  bool mark = false;
  if (icon == MB_ICONERROR) {
    mark = std::abs(dx) <= 7 && std::abs(dy) <= 7 && (std::abs(dx - dy) <= 2.2 || std::abs(dx + dy) <= 2.2);
  } else if (icon == MB_ICONINFORMATION) {
    mark = std::hypot(dx, dy + 7) <= 2.2 || (in(dx, -2, 2) && in(dy, -3, 9));
  } else {  // the question mark: a hook, its stem and its dot
    const double hook = std::hypot(dx, dy + 4.5);
    mark = (hook >= 3 && hook <= 6.5 && !(dx < 0 && dy > -4.5)) || (in(dx, -2, 2) && in(dy, 0, 4)) ||
           std::hypot(dx, dy - 8) <= 2.2;
  }
  return mark ? 0xFFFFFF : icon == MB_ICONERROR ? 0xE81123 : 0x0078D7;
}

}  // namespace

HICON MessageBoxIcon(UINT type) {
  static const UINT kIcons[] = {MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION};
  // Kept for the process, as a display may still draw them during exit.
  static HICON* icons = [] {
    static std::vector<BYTE> bytes[4];
    static RESOURCE_ENTRY entries[4];
    for (size_t i = 0; i < 4; ++i) {
      bytes[i] = MakeIconResource(32, [i](int x, int y) { return IconPixel(kIcons[i], x, y); });
      entries[i] = {RT_GROUP_ICON, WORD(i + 1), 1033, bytes[i].data(), DWORD(bytes[i].size())};
    }
    static const RESOURCE_TABLE table{RESOURCE_TABLE_MAGIC, entries, 4};
    auto* loaded = new HICON[4];
    for (size_t i = 0; i < 4; ++i)
      loaded[i] = static_cast<HICON>(
          LoadImageW(plat::ResourceModuleOf(&table), MAKEINTRESOURCEW(WORD(i + 1)), IMAGE_ICON, 32, 32, 0));
    return loaded;
  }();
  for (size_t i = 0; i < 4; ++i)
    if ((type & MB_ICONMASK) == kIcons[i]) return icons[i];
  return nullptr;
}

MessageBoxLayout LayOutMessageBox(const MessageBoxRequest& r, const RECT& workArea) {
  // Pixels at the box's 8-point font: margins, the icon and its gap, and
  // buttons of 50 x 14 dialog units 6 apart.
  constexpr int kMargin = 12, kIcon = 32, kIconGap = 12, kButtonW = 75, kButtonH = 23, kButtonGap = 9,
                kBodyGap = 14;
  const int pixels = FontPixelHeight(0, 8), lineH = detail::TextLineHeight(pixels);
  const auto buttons = ButtonsOf(r.type);
  const int rowW = int(buttons.size()) * kButtonW + (int(buttons.size()) - 1) * kButtonGap;
  const bool hasIcon = MessageBoxIcon(r.type) != nullptr;
  const int textLeft = kMargin + (hasIcon ? kIcon + kIconGap : 0);
  const int areaW = std::max<int>(1, workArea.right - workArea.left), areaH = std::max<int>(1, workArea.bottom - workArea.top);
  const int widest = std::max(rowW + 2 * kMargin, areaW * 3 / 4);
  const auto lines = detail::WrapText(r.text, std::max(1, widest - textLeft - kMargin), pixels);
  int textW = 1;
  for (const auto& l : lines) textW = std::max(textW, detail::DrawTextLine(nullptr, RECT{}, 0, 0, l, 0, pixels));
  // Lines beyond the work area's height are cut.
  const int fixedH = 2 * kMargin + kBodyGap + kButtonH;
  const int maxLines = std::max(1, (areaH - fixedH) / lineH);
  const int textH = std::min(int(lines.size()), maxLines) * lineH;
  const int bodyH = std::max(textH, hasIcon ? kIcon : 0);
  // The title bar holds the caption whole, up to the widest box: its
  // 9-point font (an eighth more for a bold one), the inset and the
  // window's small icon before it, the buttons after it (Windows' close
  // button, or a window manager's three).
  constexpr int kCaptionInset = 8, kTitleIcon = 16 + 8, kTitleButtons = 3 * 23, kCaptionGap = 16;
  const int captionText = detail::DrawTextLine(nullptr, RECT{}, 0, 0, r.caption, 0, FontPixelHeight(0, 9));
  const int captionW = captionText + captionText / 8 + kCaptionInset + kTitleIcon + kTitleButtons + kCaptionGap;
  const int width = std::max({textLeft + textW + kMargin, rowW + 2 * kMargin, std::min(captionW, widest)});
  const int height = fixedH + bodyH;
  MessageBoxLayout l{};
  const int left = workArea.left + std::max(0, (areaW - width) / 2), top = workArea.top + std::max(0, (areaH - height) / 2);
  l.window = RECT{left, top, left + width, top + height};
  if (hasIcon) l.icon = RECT{kMargin, kMargin + (bodyH - kIcon) / 2, kMargin + kIcon, kMargin + (bodyH - kIcon) / 2 + kIcon};
  const int textTop = kMargin + (bodyH - textH) / 2;
  l.text = RECT{textLeft, textTop, textLeft + textW, textTop + textH};
  const int buttonTop = kMargin + bodyH + kBodyGap;
  int x = width - kMargin - rowW;
  for (const auto& b : buttons) {
    l.buttons.push_back({b.id, RECT{x, buttonTop, x + kButtonW, buttonTop + kButtonH}});
    x += kButtonW + kButtonGap;
  }
  l.defaultButton = buttons[(r.type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].id;
  return l;
}

// A box shown as a model dialog (and so as a real window), laid out as
// LayOutMessageBox says; it waits for the user.
int ShowMessageBoxWindow(const MessageBoxRequest& r) {
  RECT area{0, 0, 1920, 1040};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  BoxState state{r.type, LayOutMessageBox(r, area)};
  const MessageBoxLayout& l = state.layout;
  // Dialog units only roughly: the dialog places everything in pixels.
  auto dlu = [](const RECT& p) {
    return std::array<SHORT, 4>{SHORT(p.left * 4 / 6), SHORT(p.top * 8 / 13), SHORT((p.right - p.left) * 4 / 6),
                                SHORT((p.bottom - p.top) * 8 / 13)};
  };
  std::vector<ControlTemplate> controls;
  if (l.icon.right > l.icon.left) {
    const auto d = dlu(l.icon);
    controls.push_back({kIconId, u"Static", nullptr, d[0], d[1], d[2], d[3], WS_CHILD | WS_VISIBLE | SS_ICON, 0});
  }
  const auto t = dlu(l.text);
  controls.push_back({kTextId, u"Static", r.text.c_str(), t[0], t[1], t[2], t[3], WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0});
  const auto buttons = ButtonsOf(r.type);
  for (size_t i = 0; i < buttons.size(); ++i) {
    const auto d = dlu(l.buttons[i].second);
    controls.push_back({WORD(buttons[i].id), u"Button", buttons[i].label, d[0], d[1], d[2], d[3],
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (buttons[i].id == l.defaultButton ? BS_DEFPUSHBUTTON : 0u),
                        0});
  }
  const auto w = dlu(l.window);
  const DWORD exStyle = (r.type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? WS_EX_TOPMOST : 0;
  const DialogTemplate tpl{0, r.caption.c_str(), u"MS Shell Dlg", 8, w[0], w[1], w[2], w[3],
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, exStyle, controls.data(), controls.size()};
  const INT_PTR answer = DialogBoxIndirectParamW(nullptr, &tpl, r.owner, BoxProc, LPARAM(&state));
  return answer > 0 ? int(answer) : ClosedMessageBoxAnswer(r.type);
}

MessageBoxProvider SetMessageBoxProvider(MessageBoxProvider provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto previous = std::move(g_provider);
  g_provider = std::move(provider);
  return previous;
}

int HeadlessMessageBoxAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    case MB_ABORTRETRYIGNORE:
      return IDABORT;
    default:
      return IDOK;
  }
}

int DefaultMessageBoxAnswer(const MessageBoxRequest& r) {
  int answer = 0;
  if (AnswerFromFile(r, &answer)) return answer;
  // On standard error also when a window shows it: a terminal keeps it.
  std::fprintf(stderr, "[%s] %s\n", plat::Utf16ToUtf8(r.caption).c_str(), plat::Utf16ToUtf8(r.text).c_str());
  if (WindowsShown()) return ShowMessageBoxWindow(r);  // the user answers
  return HeadlessMessageBoxAnswer(r.type);
}

int ClosedMessageBoxAnswer(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    default:
      return HeadlessMessageBoxAnswer(type);
  }
}

void UiLog(const std::string& line) {
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  std::filesystem::path path;
  if (const char* p = std::getenv("V350_UI_LOG"); p && *p) {
    path = p;
  } else {
    path = plat::RootFolder() / "log" / "ui.log";
    plat::MakePrivateFolder(path.parent_path());
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string text = line + "\n";
  ssize_t unused = ::write(fd, text.data(), text.size());
  (void)unused;
  ::close(fd);
}

}  // namespace plat::ui

int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
  plat::ui::MessageBoxRequest r{owner, caption ? std::u16string(plat::ViewOf(caption, SIZE_MAX)) : u"Error",
                                text ? std::u16string(plat::ViewOf(text, SIZE_MAX)) : u"", type};
  plat::ui::MessageBoxProvider provider;
  {
    std::lock_guard<std::mutex> lock(plat::ui::g_mutex);
    provider = plat::ui::g_provider;
  }
  // The owner's top-level window takes no input meanwhile.
  const HWND top = plat::ui::TopLevelOf(owner);
  BOOL ownerWasEnabled = top ? IsWindowEnabled(top) : FALSE;
  if (top) EnableWindow(top, FALSE);
  int answer;
  if (provider) {
    answer = provider(r);
  } else {
    answer = plat::ui::DefaultMessageBoxAnswer(r);
  }
  plat::ui::UiLog("messagebox caption=\"" + plat::ui::EscapeForLog(r.caption) + "\" text=\"" + plat::ui::EscapeForLog(r.text) +
                  "\" type=0x" + [&] {
                    char b[16];
                    std::snprintf(b, sizeof b, "%X", type);
                    return std::string(b);
                  }() + " answer=" + std::to_string(answer));
  if (top && ownerWasEnabled) EnableWindow(top, TRUE);
  return answer;
}
