/*
 * Parses a line-based UI script into steps, then plays those steps on the current thread's
 * dialogs, one step each time the modal loop goes idle. ParseUiScript handles the byte order mark,
 * checks that every line is UTF-8, and splits each line into words according to its verb's entry
 * in the shape table. ScriptPlayer's constructor installs an idle hook plus message box and file
 * dialog providers, and its destructor restores the previous providers. Idle runs the next step
 * through Act; on failure, Fail records the first error and ends the dialog. OnBox and OnFile
 * consume the steps that wait for a box or file dialog. Any other box or file dialog is handed to
 * the previous provider while Idle holds still.
 */
#include "tools/uihost/uiscript.h"

#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/tempfiles.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/prsht.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "tools/uihost/qualitypage.h"

namespace plat::unidrv {

namespace {

// The whole word must be one decimal int: from_chars rejects a leading '+' or blank, and the end
// check rejects a tail, so "-5" passes while "+5" and "12x" fail. A value outside int's range sets
// an error code and fails.
bool ReadInt(const std::string& word, int* value) {
  if (word.empty()) return false;
  const char* first = word.data();
  const char* last = word.data() + word.size();
  auto r = std::from_chars(first, last, *value);
  return r.ec == std::errc() && r.ptr == last;
}

// Names are matched exactly, so "return" is not found here; such a word then falls through to the
// single-character and number forms in ParseUiScript.
const std::map<std::string, UINT>& Keys() {
  static const std::map<std::string, UINT> keys{{"F1", VK_F1},       {"RETURN", VK_RETURN}, {"ESCAPE", VK_ESCAPE},
                                                {"TAB", VK_TAB},     {"SPACE", VK_SPACE},   {"LEFT", VK_LEFT},
                                                {"UP", VK_UP},       {"RIGHT", VK_RIGHT},   {"DOWN", VK_DOWN},
                                                {"DELETE", VK_DELETE}, {"BACK", VK_BACK},  {"HOME", VK_HOME},
                                                {"END", VK_END},     {"PAGEUP", VK_PRIOR},  {"PAGEDOWN", VK_NEXT}};
  return keys;
}

// Keys are lower case because the word is lowered before the lookup, so "Yes" and "YES" both give
// IDYES.
const std::map<std::string, int>& Answers() {
  static const std::map<std::string, int> answers{{"ok", IDOK},       {"cancel", IDCANCEL}, {"abort", IDABORT},
                                                  {"retry", IDRETRY}, {"ignore", IDIGNORE}, {"yes", IDYES},
                                                  {"no", IDNO}};
  return answers;
}

std::string Lower(std::string s) {
  // The unsigned char cast keeps tolower defined for bytes above 0x7F; only ASCII letters change.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// How many numbers follow the verb (the control id counts as one).
struct Shape {
  int numbers;
  bool text;  // the rest of the line follows
};
// The parser reads exactly `numbers` integers after the verb; it keeps the rest of the line as
// text only when `text` is set. For example, "select 1001 2" gives numbers {1001, 2}, and "mouse
// 1001 5 7" needs three. A verb missing from this table fails as an unknown action.
const std::map<std::string, Shape>& Verbs() {
  static const std::map<std::string, Shape> verbs{
      {"click", {1, false}},  {"type", {1, true}},     {"select", {2, false}}, {"trackbar", {2, false}},
      {"updown", {2, false}}, {"key", {1, true}},      {"mouse", {3, false}},  {"press", {3, false}},
      {"release", {3, false}}, {"ok", {0, false}},
      {"cancel", {0, false}}, {"apply", {0, false}},   {"help", {0, false}},   {"page", {1, false}},
      {"close", {0, false}},  {"answer", {0, true}},   {"choose", {0, true}},  {"choose-cancel", {0, false}},
      {"advance", {1, false}}, {"snapshot", {0, true}}, {"show-box", {0, true}}, {"wait", {0, false}},
      {"resolution", {2, false}}};
  return verbs;
}

std::string TitleOf(HWND hwnd) {
  WCHAR title[256] = {};
  // A null window gives an empty title, and titles longer than the 256-unit buffer are cut. The
  // result only names the window in Fail's message.
  if (hwnd) GetWindowTextW(hwnd, title, 256);
  return plat::Utf16ToUtf8(title);
}

// The newest shown, enabled top-level window of this thread.
HWND ActiveDialog() {
  const DWORD self = GetCurrentThreadId();
  auto windows = plat::ui::TopLevelWindows();
  // Walks from the list's end, and the first window of this thread that is both shown and enabled
  // wins. A dialog disabled under its own modal child is skipped, so the child is chosen.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (plat::ui::WindowThread(*it) == self && IsWindowVisible(*it) && IsWindowEnabled(*it)) return *it;
  return nullptr;
}

// A script line as messages quote it: at most 80 bytes, cut between
// characters, "..." marking a cut.
std::string Quoted(const std::string& line) {
  // For a 100-byte line whose byte 80 is a UTF-8 continuation byte (top bits 10), end steps back
  // to that character's lead byte. The result is at most 80 bytes plus "..." and never splits a
  // character.
  constexpr size_t kMost = 80;
  if (line.size() <= kMost) return line;
  size_t end = kMost;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end) + "...";
}

// Atomic because RequestScriptEnd may run on another thread; nothing clears it.
std::atomic<bool> g_endRequested{false};
// Zero while no player lives; the constructor sets it and the destructor clears it.
std::atomic<DWORD> g_playerThread{0};

}  // namespace

void RequestScriptEnd() {
  g_endRequested = true;
  // The empty message makes a message wait return so the idle hook runs. If no player exists yet,
  // the constructor posts this wake itself.
  if (const DWORD thread = g_playerThread.load()) PostThreadMessageW(thread, WM_NULL, 0, 0);  // wakes it
}

// Stops at the first bad line. Steps parsed before that line stay appended to *steps.
bool ParseUiScript(const std::string& bytes, std::vector<ScriptStep>* steps, std::string* error) {
  // Windows editors start their files with a byte order mark: UTF-8's is
  // skipped, and UTF-16 is read as such.
  std::string_view text = bytes;
  std::string decoded;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    // UTF-16 takes two bytes per code unit, so an odd byte count cannot be whole.
    if (text.size() % 2) {
      *error = "the UTF-16 text ends in half a character";
      return false;
    }
    const std::u16string wide = plat::DecodeTextFileBytes(text);
    decoded = plat::Utf16ToUtf8(wide);
    // A lone surrogate does not survive the trip to UTF-8 and back, so a mismatch here rejects it.
    if (plat::Utf8ToUtf16(decoded) != wide) {
      *error = "the UTF-16 text holds half a character";
      return false;
    }
    // decoded is declared outside the branch, so this view stays valid for the rest of the parse.
    text = decoded;
  }
  std::istringstream in{std::string(text)};
  std::string line;
  // Counts every physical line, blank and comment lines included, so the numbers in messages match
  // an editor's.
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Lines ending in CR LF lose their CR here; otherwise it would end up in typed text or spoil
    // the word checks.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Text in another code page would be typed as replacement characters.
    if (line.find('\0') != std::string::npos || plat::Utf16ToUtf8(plat::Utf8ToUtf16(line)) != line) {
      *error = "line " + std::to_string(number) + ": the line is not UTF-8 text: save the script as UTF-8";
      return false;
    }
    size_t start = line.find_first_not_of(" \t");
    // Only a '#' that is the first non-blank character makes a comment; a '#' later in a line
    // stays part of its text.
    if (start == std::string::npos || line[start] == '#') continue;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why + ": " + Quoted(line.substr(start));
      return false;
    };
    std::istringstream words(line.substr(start));
    ScriptStep step;
    step.line = number;
    step.source = line.substr(start);
    words >> step.verb;
    // Lowering the verb makes verbs case-insensitive; the key names and answer texts that follow
    // keep their case.
    step.verb = Lower(step.verb);
    auto verb = Verbs().find(step.verb);
    if (verb == Verbs().end()) return fail("unknown action");
    for (int i = 0; i < verb->second.numbers; ++i) {
      std::string word;
      int value = 0;
      if (!(words >> word) || !ReadInt(word, &value)) return fail("a number is missing or bad");
      step.numbers.push_back(value);
    }
    // The numbers of page, advance and resolution are not control ids, so their id stays 0. For
    // every other verb the first number is the control, and id 0 makes Act use the dialog itself.
    if (!step.numbers.empty() && step.verb != "page" && step.verb != "advance" && step.verb != "resolution")
      step.id = step.numbers.front();
    std::string rest;
    // After the last number is read, the rest of the line is taken with its leading blanks
    // removed; trailing blanks are kept.
    std::getline(words, rest);
    size_t r = rest.find_first_not_of(" \t");
    rest = r == std::string::npos ? "" : rest.substr(r);
    if (verb->second.text) {
      if (step.verb == "key") {
        // "SHIFT+" and "ALT+" prefixes; a letter or digit names its own key.
        UINT modifiers = 0;
        // Prefixes may come in any order and repeat, as in "SHIFT+ALT+F1"; they are matched
        // case-sensitively.
        for (;;) {
          if (rest.rfind("SHIFT+", 0) == 0) modifiers |= plat::ui::kShift, rest.erase(0, 6);
          else if (rest.rfind("ALT+", 0) == 0) modifiers |= plat::ui::kAlt, rest.erase(0, 4);
          else break;
        }
        auto k = Keys().find(rest);
        int code = 0;
        if (k != Keys().end())
          code = int(k->second);
        else if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0])))
          code = std::toupper(static_cast<unsigned char>(rest[0]));
        else if (!ReadInt(rest, &code) || code <= 0 || code > 0xFF)
          return fail("an unknown key");
        // The modifiers ride above the key's byte.
        step.numbers.push_back(code | int(modifiers << 8));
      } else if (step.verb == "answer") {
        // The button is the first word; the text is everything after the first space. So "answer
        // yes Delete file" gives IDYES and the text "Delete file".
        size_t space = rest.find(' ');
        auto a = Answers().find(Lower(rest.substr(0, space)));
        if (a == Answers().end() || space == std::string::npos) return fail("answer needs a button and a text");
        step.numbers.push_back(a->second);
        step.text = plat::Utf8ToUtf16(rest.substr(space + 1));
      } else {
        // Only "type" may have an empty text, which makes it replace an edit's content with
        // nothing.
        if (rest.empty() && step.verb != "type") return fail("a text is missing");
        step.text = plat::Utf8ToUtf16(rest);
      }
    } else if (!rest.empty()) {
      return fail("unexpected words at the end");
    }
    // The time is later cast to an unsigned 64-bit count, so a negative value is refused here.
    if (step.verb == "advance" && step.numbers[0] < 0) return fail("a negative time");
    // Only blank and comment lines may follow "wait", because they never reach this point; the
    // message names both lines.
    if (!steps->empty() && steps->back().verb == "wait") {
      *error = "line " + std::to_string(number) + ": nothing may follow \"wait\" (line " +
               std::to_string(steps->back().line) + "): " + Quoted(line.substr(start));
      return false;
    }
    steps->push_back(std::move(step));
  }
  return true;
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptStep> steps, std::string snapshotFolder)
    : steps_(steps.begin(), steps.end()), snapshotFolder_(std::move(snapshotFolder)) {
  // The player must be built on the thread whose dialogs it plays. An end requested before
  // construction gets its wake posted here, since RequestScriptEnd found no thread to post to.
  g_playerThread = GetCurrentThreadId();
  if (g_endRequested) PostThreadMessageW(g_playerThread, WM_NULL, 0, 0);
  plat::ui::PushIdleHook([this] { return Idle(); });
  // The previous providers are kept so that OnBox and OnFile can pass on the boxes no step claims,
  // and so the destructor can restore them.
  oldBoxes_ = plat::ui::SetMessageBoxProvider([this](const plat::ui::MessageBoxRequest& r) { return OnBox(r); });
  oldFiles_ = plat::ui::SetFileDialogProvider([this](const plat::ui::FileDialogRequest& r) { return OnFile(r); });
}

ScriptPlayer::~ScriptPlayer() {
  // Cleared first, so that RequestScriptEnd stops posting to this thread while the hooks come
  // down.
  g_playerThread = 0;
  plat::ui::PopIdleHook();
  plat::ui::SetMessageBoxProvider(oldBoxes_);
  plat::ui::SetFileDialogProvider(oldFiles_);
}

void ScriptPlayer::Fail(HWND dialog, const std::string& what) {
  // Only the first error is kept; later calls still end the dialog they are given.
  if (error_.empty()) error_ = what + " in the window \"" + TitleOf(dialog) + "\"";
  if (dialog) {
    EndDialog(dialog, IDCANCEL);
    DestroyWindow(dialog);
  } else {
    // With no dialog there is nothing to end, so the message loop is quit with exit code 1.
    PostQuitMessage(1);
  }
}

bool ScriptPlayer::Idle() {
  HWND dialog = ActiveDialog();
  // Each dialog is asked to close once, and closing_ remembers which one was asked. Quit is posted
  // once, when no dialog is left. When neither applies, it returns false.
  if (g_endRequested) {  // each once: one may be busy, or refuse
    if (dialog && dialog != closing_) {
      closing_ = dialog;
      return plat::ui::CloseWindow(dialog);
    }
    if (!dialog && !quit_) {
      quit_ = true;
      PostQuitMessage(0);
      return true;
    }
    return false;
  }
  // While a box or file dialog belongs to the user, or "wait" is next, the script takes no action.
  if (userDialogs_ > 0 || Waits()) return false;  // the user's turn
  // After a failure, each idle moment ends the active dialog with the same error, so nested
  // dialogs close one per round.
  if (!error_.empty()) {  // after a failure every dialog ends
    Fail(dialog, error_);
    return true;
  }
  if (steps_.empty()) {
    Fail(dialog, "the script ran out");
    return true;
  }
  const ScriptStep step = steps_.front();
  // These steps are consumed only by OnBox and OnFile. Finding one next here means the dialog it
  // expected never came.
  if (step.verb == "answer" || step.verb == "show-box" || step.verb == "choose" || step.verb == "choose-cancel") {
    Fail(dialog, "line " + std::to_string(step.line) + ": no dialog came for \"" + Quoted(step.source) + "\"");
    return true;
  }
  // The step is removed before it acts: a click that opens a modal dialog reenters Idle from the
  // nested loop, and that call must see the following step.
  steps_.pop_front();
  std::string why;
  if (!Act(step, dialog, &why))
    Fail(dialog, "line " + std::to_string(step.line) + ": " + Quoted(step.source) + ": " + why);
  return true;
}

bool ScriptPlayer::Act(const ScriptStep& s, HWND dialog, std::string* why) {
  const std::string& v = s.verb;
  if (v == "advance") {
    // advance needs no dialog, so it is handled before the dialog check.
    plat::AdvanceClock(uint64_t(s.numbers[0]));
    return true;
  }
  if (!dialog) {
    *why = "no dialog is open";
    return false;
  }
  if (v == "ok" || v == "cancel" || v == "apply" || v == "help") {
    const int button = v == "ok" ? PSBTN_OK : v == "cancel" ? PSBTN_CANCEL : v == "apply" ? PSBTN_APPLYNOW : PSBTN_HELP;
    // The press goes through the property sheet message, and the verb reports success whatever the
    // sheet does with it.
    SendMessageW(dialog, PSM_PRESSBUTTON, WPARAM(button), 0);
    return true;
  }
  if (v == "page") {
    if (plat::ui::SwitchSheetPage(dialog, s.numbers[0])) return true;
    *why = "the sheet has no such page, or refused it";
    return false;
  }
  if (v == "close") return plat::ui::CloseWindow(dialog);
  if (v == "resolution") {
    // After switching to the last page, the page list is read again and the print-quality list is
    // looked up on that page as it is then.
    const std::vector<HWND> pages = plat::ui::SheetPages(dialog);
    HWND list = nullptr;
    if (!pages.empty() && plat::ui::SwitchSheetPage(dialog, int(pages.size()) - 1))
      list = plat::ui::FindControl(plat::ui::SheetPages(dialog).back(), kPrintQualityList);
    if (!list) {
      *why = "the sheet has no print-quality page (the document sheet has, as its last page)";
      return false;
    }
    const std::u16string wanted = PrintQualityText(s.numbers[0], s.numbers[1]);
    // With -1 the search starts at the first item and needs the whole item text to match.
    const LRESULT item = SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(wanted.c_str()));
    if (item == CB_ERR) {
      std::string offered;
      // An item whose text is 64 units or longer shows as empty in the list of offers instead of
      // overflowing the buffer.
      for (LRESULT i = 0, n = SendMessageW(list, CB_GETCOUNT, 0, 0); i < n; ++i) {
        WCHAR text[64] = {};
        if (SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0) < 64)
          SendMessageW(list, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
        offered += (offered.empty() ? "" : ", ") + plat::Utf16ToUtf8(text);
      }
      *why = "the queue offers no " + plat::Utf16ToUtf8(wanted) + " (it offers " + offered + ")";
      return false;
    }
    // The comma expression stores the reason and still yields false when the selection is refused.
    return plat::ui::SelectItem(list, int(item)) || (*why = "refused", false);
  }
  if (v == "snapshot") {
    if (snapshotFolder_.empty()) {
      *why = "no snapshot folder (--snapshots DIR or V350_UI_SNAPSHOTS)";
      return false;
    }
    std::string path = snapshotFolder_ + "/" + plat::ui::SnapshotFileName(s.text) + ".png";
    // Cleared so that a failure which sets no errno leaves the message without a system reason.
    errno = 0;
    if (!plat::ui::SnapshotWindow(dialog, path)) {
      const int error = errno;
      *why = "cannot write " + path + (error ? ": " + plat::ReplaceFailure(path, error) : std::string());
      return false;
    }
    snapshots_.push_back(path);
    // Each cut text is recorded after the snapshot's name, so the texts can be traced back to
    // their picture.
    for (const std::string& cut : plat::ui::CutTexts(dialog))
      cutTexts_.push_back(plat::Utf16ToUtf8(s.text) + ": " + cut);
    return true;
  }
  // An id of 0 targets the dialog itself, as in "key 0 ESCAPE".
  HWND c = s.id ? plat::ui::FindControl(dialog, s.id) : dialog;
  if (!c) {
    *why = "no control " + std::to_string(s.id);
    return false;
  }
  bool ok = false;
  if (v == "click") ok = plat::ui::Click(c);
  else if (v == "type") ok = plat::ui::TypeText(c, s.text);
  else if (v == "select") ok = plat::ui::SelectItem(c, s.numbers[1]);
  else if (v == "trackbar") ok = plat::ui::SetTrackbar(c, s.numbers[1]);
  else if (v == "updown") ok = plat::ui::StepUpDown(c, s.numbers[1]);
  else if (v == "key") ok = plat::ui::PressKey(c, UINT(s.numbers[1]) & 0xFF, UINT(s.numbers[1]) >> 8);
  else if (v == "mouse" || v == "press" || v == "release") {
    // A disabled control's mouse goes to the nearest enabled window around it.
    RECT control{}, target{};
    HWND receiver = c;
    while (receiver && !IsWindowEnabled(receiver) && GetParent(receiver)) receiver = GetParent(receiver);
    GetWindowRect(c, &control);
    GetWindowRect(receiver, &target);
    // X and Y are measured from the control's window rectangle and shifted into the receiver's.
    // For example, a control at left 110 inside a receiver at left 100 turns X = 5 into 15.
    const LPARAM at = MAKELPARAM(WORD(s.numbers[1] + control.left - target.left),
                                 WORD(s.numbers[2] + control.top - target.top));
    ok = true;
    // "press" posts only the down message, "release" only the up message, and "mouse" posts both.
    // Posting lets the modal loop dispatch them in order.
    if (v != "release") ok = PostMessageW(receiver, WM_LBUTTONDOWN, 1, at);
    if (ok && v != "press") ok = PostMessageW(receiver, WM_LBUTTONUP, 0, at);
  }
  if (!ok) *why = "refused";
  return ok;
}

int ScriptPlayer::OnBox(const plat::ui::MessageBoxRequest& r) {
  // show-box is tried before answer. Both match TEXT as a case-sensitive substring of either the
  // caption or the text.
  if (!steps_.empty() && steps_.front().verb == "show-box") {
    const std::u16string& match = steps_.front().text;
    if (r.caption.find(match) != std::u16string::npos || r.text.find(match) != std::u16string::npos) {
      steps_.pop_front();
      // The real box runs its own modal loop, so Idle plays the following steps on it, and its
      // result becomes this call's answer.
      return plat::ui::ShowMessageBoxWindow(r);  // the next lines act on it
    }
  }
  if (!steps_.empty() && steps_.front().verb == "answer") {
    const ScriptStep& s = steps_.front();
    if (r.caption.find(s.text) != std::u16string::npos || r.text.find(s.text) != std::u16string::npos) {
      int answer = s.numbers[0];
      steps_.pop_front();
      return answer;
    }
  }
  // Not the script's: answered as elsewhere, with real windows by the user,
  // while the script holds still.
  ++userDialogs_;
  const int answer = oldBoxes_ ? oldBoxes_(r) : plat::ui::DefaultMessageBoxAnswer(r);
  --userDialogs_;
  return answer;
}

plat::ui::FileDialogAnswer ScriptPlayer::OnFile(const plat::ui::FileDialogRequest& r) {
  if (!steps_.empty() && (steps_.front().verb == "choose" || steps_.front().verb == "choose-cancel")) {
    // The dialog a person sees: the path (from the working folder) typed
    // into its name field and Open pressed, or Cancel. A name it refuses
    // leaves it open for the lines after.
    const ScriptStep step = steps_.front();
    steps_.pop_front();
    std::u16string path = step.text;
    std::error_code error;
    if (step.verb == "choose") {
      const std::filesystem::path absolute = std::filesystem::absolute(plat::PathFromWide(path), error);
      // If the path cannot be made absolute, it is typed as written.
      if (!error) path = plat::Utf8ToUtf16(absolute.string());
    }
    // The lambda copies step and path because the step has already left steps_. A refusal fails
    // that file dialog and leaves the error for later idle moments.
    return plat::ui::ShowFileDialogWindow(r, [this, step, path](HWND dialog) {
      const bool ok = step.verb == "choose" ? plat::ui::ChooseInFileDialog(dialog, path)
                                            : plat::ui::Click(GetDlgItem(dialog, IDCANCEL));
      if (!ok) Fail(dialog, "line " + std::to_string(step.line) + ": " + Quoted(step.source) + ": refused");
    });
  }
  ++userDialogs_;
  const plat::ui::FileDialogAnswer answer = oldFiles_ ? oldFiles_(r) : plat::ui::DefaultFileDialogAnswer(r);
  --userDialogs_;
  return answer;
}

}  // namespace plat::unidrv
