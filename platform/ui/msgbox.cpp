#include "platform/ui/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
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
};

INT_PTR BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    return TRUE;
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
}  // namespace

// A box shown as a model dialog (and so as a real window): its text with its
// line breaks, its buttons in Windows' order, the default one marked; it
// waits for the user.
int ShowMessageBoxWindow(const MessageBoxRequest& r) {
  std::vector<std::u16string> lines{u""};
  for (size_t i = 0; i < r.text.size(); ++i) {
    if (r.text[i] == u'\r') continue;
    if (r.text[i] == u'\n') lines.emplace_back();
    else lines.back() += r.text[i];
  }
  // Widths in dialog units: wide (CJK) characters take two cells.
  int longest = 0;
  for (const auto& l : lines) {
    int cells = 0;
    for (char16_t c : l) cells += c >= 0x1100 ? 2 : 1;
    longest = std::max(longest, cells);
  }
  const auto buttons = ButtonsOf(r.type);
  const int buttonsWidth = int(buttons.size()) * 56;
  const SHORT width = SHORT(std::clamp<int>(longest * 5 + 24, buttonsWidth + 14, 380));
  const SHORT textHeight = SHORT(std::max<size_t>(1, lines.size()) * 10);
  std::vector<ControlTemplate> controls;
  controls.push_back({0xFFFF, u"Static", r.text.c_str(), 10, 10, SHORT(width - 20), textHeight,
                      WS_CHILD | WS_VISIBLE, 0});
  const int defaultIndex = (r.type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
  int x = width - 7 - buttonsWidth + 6;
  for (size_t i = 0; i < buttons.size(); ++i, x += 56)
    controls.push_back({WORD(buttons[i].id), u"Button", buttons[i].label, SHORT(x), SHORT(textHeight + 20), 50, 14,
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (int(i) == defaultIndex ? BS_DEFPUSHBUTTON : 0u), 0});
  const DialogTemplate tpl{0, r.caption.c_str(), u"MS Shell Dlg", 8, 0, 0, width, SHORT(textHeight + 42),
                           WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, controls.data(), controls.size()};
  BoxState state{r.type};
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
  if (WindowsShown()) return ShowMessageBoxWindow(r);  // the user answers
  std::fprintf(stderr, "[%s] %s\n", plat::Utf16ToUtf8(r.caption).c_str(), plat::Utf16ToUtf8(r.text).c_str());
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
  BOOL ownerWasEnabled = owner ? IsWindowEnabled(owner) : FALSE;
  if (owner) EnableWindow(owner, FALSE);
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
  if (owner && ownerWasEnabled) EnableWindow(owner, TRUE);
  return answer;
}
