#include "platform/ui/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "platform/folders.h"
#include "platform/text.h"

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
