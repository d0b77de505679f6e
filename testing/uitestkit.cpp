/*
 * Implements the three ways tests drive dialogs under the headless UI. UiScript queues steps and
 * runs one action each time the innermost modal loop's idle hook calls Idle; its message-box and
 * file-dialog providers consume Box and File steps from the same queue front. UiDriver lets the
 * test thread act on dialogs running on other threads, and hands box and file answers to those
 * threads through a condition variable. UiRecorder wraps whichever providers are installed and
 * logs events. Each class swaps the global providers in its constructor and restores the previous
 * ones in its destructor, so instances nest like a stack and must be destroyed in reverse order of
 * creation.
 */
#include "testing/uitestkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/clock.h"
#include "platform/text.h"
#include "platform/threads.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/prsht.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/syslink.h"
#include "platform/ui/treeview.h"
#include "platform/ui/uimode.h"
#include "platform/ui/uiquery.h"

namespace vtest {

namespace {

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// The search is a case-sensitive substring test. An empty match is found at position 0 of any
// caption, so it matches every box.
bool Matches(const plat::ui::MessageBoxRequest& r, const std::u16string& match) {
  return r.caption.find(match) != std::u16string::npos || r.text.find(match) != std::u16string::npos;
}

// Appends one line per readable child, indented two spaces per depth level, giving id, class,
// disabled/hidden flags, check, selection, position, item count and text. A child that ReadControl
// cannot read is skipped together with its subtree.
void Describe(HWND hwnd, int depth, std::string* out) {
  for (HWND c : plat::ui::ChildWindows(hwnd)) {
    plat::ui::ControlState s;
    if (!plat::ui::ReadControl(c, &s)) continue;
    // A password edit prints one asterisk per character, so a snapshot keeps the text's length but
    // not what was typed.
    const bool password = plat::EqualNoCase(s.className, u"Edit") && (s.style & ES_PASSWORD);
    char line[160];
    // snprintf cuts only this fixed part at 159 characters; the control's text is appended
    // separately and is never cut.
    std::snprintf(line, sizeof line, "%*s%d %s%s%s check=%u sel=%d pos=%d items=%zu text=", depth * 2, "",
                  GetDlgCtrlID(c), U8(s.className).c_str(), s.enabled ? "" : " disabled",
                  s.visible ? "" : " hidden", s.check, s.selection, s.position, s.itemCount);
    *out += line;
    *out += password ? std::string(s.text.size(), '*') : "\"" + U8(s.text) + "\"";
    *out += "\n";
    // Children of the standard dialog class are described one level deeper, so a sheet's pages
    // appear nested under it.
    if (plat::EqualNoCase(s.className, u"#32770")) Describe(c, depth + 1, out);
  }
}

}  // namespace

// Builds an in-memory template that imitates the box and renders it to PNG without running it.
// Worked size: the text "Hello\nWorld!!" with OK only gives 2 lines and a longest line of 7, so cx
// = clamp(48, 120, 320) = 120, textCy = 16 + 8·(28/300 = 0) = 16 and cy = 60; the OK button then
// sits at x 65, y 39.
bool SnapshotBox(const plat::ui::MessageBoxRequest& box, const std::string& path) {
  static const struct {
    UINT type;
    std::vector<std::pair<int, const char16_t*>> buttons;
  } kButtons[] = {
      {MB_OK, {{IDOK, u"OK"}}},
      {MB_OKCANCEL, {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}},
      {MB_YESNOCANCEL, {{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}},
      {MB_YESNO, {{IDYES, u"&Yes"}, {IDNO, u"&No"}}},
  };
  // A type whose low four bits match no table entry falls back to a lone OK button.
  std::vector<std::pair<int, const char16_t*>> buttons = kButtons[0].buttons;
  for (const auto& b : kButtons)
    if ((box.type & 0xF) == b.type) buttons = b.buttons;
  // The text's size in dialog units: about 4 a character, 8 a line.
  size_t lines = 1, longest = 0, run = 0;
  // Carriage returns are not counted, so a \r\n line end counts as a single break, and run tracks
  // the widest line.
  for (char16_t c : box.text) {
    if (c == u'\n') {
      ++lines;
      run = 0;
    } else if (c != u'\r') {
      longest = std::max(longest, ++run);
    }
  }
  const int buttonsWidth = int(buttons.size()) * 55;
  // The width is at least 120, at least the buttons' width plus 10, and at most 320. With three
  // buttons the floor is 175.
  const int cx = std::clamp(int(longest) * 4 + 20, std::max(120, buttonsWidth + 10), 320);
  // Adds 8 units for each full 300 units of the longest line's width at 4 units per character. A
  // 100-character line, for example, gives 400/300 = 1 and so adds 8.
  const int textCy = int(lines) * 8 + 8 * int(longest * 4 / 300);
  // The 44 extra units are a 12-unit top margin, an 11-unit gap, the 14-unit button row and a
  // 7-unit bottom margin.
  const int cy = textCy + 44;
  std::vector<plat::ui::ControlTemplate> controls;
  controls.push_back({0xFFFF, u"Static", box.text.c_str(), 10, 12, SHORT(cx - 20), SHORT(textCy),
                      WS_CHILD | WS_VISIBLE | SS_LEFT, 0});
  // Buttons are right-aligned, 50 wide and 55 apart, so the last one ends 5 units from the right
  // edge.
  int x = cx - buttonsWidth;
  for (const auto& [id, text] : buttons) {
    // The first button in the table order is made the default push button.
    controls.push_back({WORD(id), u"Button", text, SHORT(x), SHORT(cy - 21), 50, 14,
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (id == buttons[0].first ? BS_DEFPUSHBUTTON : 0u), 0});
    x += 55;
  }
  const plat::ui::DialogTemplate t{0, box.caption.c_str(), u"MS Shell Dlg", 9, 0, 0, SHORT(cx), SHORT(cy),
                                   WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_MODALFRAME, 0, controls.data(),
                                   controls.size()};
  // There is no owner and no dialog procedure, so the window is only drawn. It is destroyed right
  // after the snapshot, whether or not the snapshot was written.
  HWND window = CreateDialogIndirectParamW(nullptr, &t, nullptr, nullptr, 0);
  if (!window) return false;
  const bool written = plat::ui::SnapshotWindow(window, path);
  DestroyWindow(window);
  return written;
}

// Scans from the end of TopLevelWindows' list and returns the first window that belongs to this
// thread and is both visible and enabled. An owner disabled by its modal child is therefore passed
// over in favour of the child. Returns null when no window matches.
HWND ActiveDialog() {
  const DWORD self = GetCurrentThreadId();
  auto windows = plat::ui::TopLevelWindows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (plat::ui::WindowThread(*it) == self && IsWindowVisible(*it) && IsWindowEnabled(*it)) return *it;
  return nullptr;
}

std::string TitleOf(HWND hwnd) {
  WCHAR title[256] = {};
  // Titles longer than 255 characters are cut. The zeroed buffer gives an empty string when the
  // window has no text.
  GetWindowTextW(hwnd, title, 256);
  return U8(std::u16string(title));
}

std::string DescribeWindow(HWND hwnd) {
  std::string out = "\"" + TitleOf(hwnd) + "\"\n";
  Describe(hwnd, 1, &out);
  return out;
}

// ---- UiScript ----------------------------------------------------------------

UiScript::UiScript() {
  // Headless mode plus the idle hook is what lets modal loops on this thread run the script
  // instead of waiting for real input.
  plat::ui::SetUiMode(plat::ui::UiMode::Headless);
  plat::ui::PushIdleHook([this] { return Idle(); });
  // The previous providers are kept so the destructor can restore them. The lambdas capture this,
  // so the script must outlive every box shown while they are installed.
  oldBoxes_ = plat::ui::SetMessageBoxProvider([this](const plat::ui::MessageBoxRequest& r) { return OnBox(r); });
  oldFiles_ = plat::ui::SetFileDialogProvider([this](const plat::ui::FileDialogRequest& r) { return OnFile(r); });
}

UiScript::~UiScript() {
  // The hook and providers are removed before the leftover-steps check, so nothing can call back
  // into the script during teardown.
  plat::ui::PopIdleHook();
  plat::ui::SetMessageBoxProvider(oldBoxes_);
  plat::ui::SetFileDialogProvider(oldFiles_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!steps_.empty()) ADD_FAILURE() << steps_.size() << " script steps were not taken; next: " << steps_.front().what;
}

UiScript& UiScript::Add(Step step) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.push_back(std::move(step));
  return *this;
}

size_t UiScript::StepsLeft() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return steps_.size();
}

UiScript& UiScript::Do(std::function<void(HWND)> step, std::string what) {
  // Idle runs only Action steps; the match, answer and chosen fields are unused for them.
  return Add(Step{Kind::Action, std::move(what), std::move(step), u"", 0, false});
}

namespace {
// A step on control id of the dialog: fails when it is missing or refuses.
std::function<void(HWND)> OnControl(int id, std::string what, std::function<bool(HWND)> act) {
  // Id 0 acts on the dialog itself. A missing control, or an act that returns false, is recorded
  // as a non-fatal failure, so later steps still run.
  return [id, what, act](HWND dialog) {
    HWND c = id ? plat::ui::FindControl(dialog, id) : dialog;
    if (!c) {
      ADD_FAILURE() << what << ": no control " << id << " in \"" << TitleOf(dialog) << "\"";
      return;
    }
    if (!act(c)) ADD_FAILURE() << what << " was refused in \"" << TitleOf(dialog) << "\"";
  };
}
}  // namespace

UiScript& UiScript::Click(int id) {
  std::string what = "click " + std::to_string(id);
  return Do(OnControl(id, what, [](HWND c) { return plat::ui::Click(c); }), what);
}

UiScript& UiScript::Type(int id, const std::u16string& text) {
  std::string what = "type into " + std::to_string(id);
  return Do(OnControl(id, what, [text](HWND c) { return plat::ui::TypeText(c, text); }), what);
}

UiScript& UiScript::Select(int id, int index) {
  std::string what = "select " + std::to_string(index) + " in " + std::to_string(id);
  return Do(OnControl(id, what, [index](HWND c) { return plat::ui::SelectItem(c, index); }), what);
}

UiScript& UiScript::Trackbar(int id, int position) {
  std::string what = "trackbar " + std::to_string(id);
  return Do(OnControl(id, what, [position](HWND c) { return plat::ui::SetTrackbar(c, position); }), what);
}

UiScript& UiScript::UpDown(int id, int delta) {
  std::string what = "up-down " + std::to_string(id);
  return Do(OnControl(id, what, [delta](HWND c) { return plat::ui::StepUpDown(c, delta); }), what);
}

UiScript& UiScript::Key(int id, UINT virtualKey, UINT modifiers) {
  std::string what = "key " + std::to_string(virtualKey);
  return Do(OnControl(id, what, [=](HWND c) { return plat::ui::PressKey(c, virtualKey, modifiers); }), what);
}

UiScript& UiScript::ClickTree(int id, const std::u16string& itemText) {
  std::string what = "tree item \"" + U8(itemText) + "\"";
  return Do(OnControl(id, what,
                      [itemText](HWND c) {
                        // The first row whose text equals itemText exactly is clicked. When no row
                        // matches, the step counts as refused.
                        for (const auto& row : plat::ui::ReadTree(c))
                          if (row.text == itemText) return plat::ui::ClickTreeItem(c, row.item);
                        return false;
                      }),
            what);
}

UiScript& UiScript::ClickLink(int id, int index) {
  std::string what = "link " + std::to_string(id);
  return Do(OnControl(id, what, [index](HWND c) { return plat::ui::ClickLinkItem(c, index); }), what);
}

UiScript& UiScript::SheetButton(int psbtn) {
  // The message is sent rather than posted, so the press is handled on this same thread before the
  // step returns.
  return Do([psbtn](HWND sheet) { SendMessageW(sheet, PSM_PRESSBUTTON, WPARAM(psbtn), 0); },
            "sheet button " + std::to_string(psbtn));
}

UiScript& UiScript::SwitchPage(int index) {
  std::string what = "page " + std::to_string(index);
  return Do(
      [index, what](HWND sheet) {
        if (!plat::ui::SwitchSheetPage(sheet, index))
          ADD_FAILURE() << what << " was refused in \"" << TitleOf(sheet) << "\"";
      },
      what);
}

UiScript& UiScript::Close() {
  return Do([](HWND dialog) { plat::ui::CloseWindow(dialog); }, "close");
}

UiScript& UiScript::AnswerBox(const std::u16string& match, int answer) {
  return Add(Step{Kind::Box, "box \"" + U8(match) + "\"", nullptr, match, answer, false});
}

UiScript& UiScript::ChooseFile(const std::u16string& path) {
  // The path is stored in match with chosen set to true; CancelFile instead stores an empty path
  // with chosen false.
  return Add(Step{Kind::File, "choose \"" + U8(path) + "\"", nullptr, path, 0, true});
}

UiScript& UiScript::CancelFile() { return Add(Step{Kind::File, "cancel file", nullptr, u"", 0, false}); }

UiScript& UiScript::AdvanceClock(uint64_t ms) {
  return Do([ms](HWND) { plat::AdvanceClock(ms); }, "advance " + std::to_string(ms) + " ms");
}

UiScript& UiScript::Snapshot(const std::string& name) {
  return Do(
      [this, name](HWND dialog) {
        // A later snapshot with the same name replaces the earlier text.
        snapshots_[name] = DescribeWindow(dialog);
        for (const std::string& cut : plat::ui::CutTexts(dialog))
          ADD_FAILURE() << "snapshot " << name << ": text cut: " << cut;
        // Without a folder, only the text snapshot and the cut-text check are done.
        if (snapshotFolder_.empty()) return;
        std::string path = snapshotFolder_ + "/" + plat::ui::SnapshotFileName(plat::Utf8ToUtf16(name)) + ".png";
        if (!plat::ui::SnapshotWindow(dialog, path)) ADD_FAILURE() << "cannot write the snapshot " << path;
      },
      "snapshot " + name);
}

// Called by the innermost modal loop whenever it has no messages. Only an Action at the queue
// front is run. A Box or File step at the front cannot be satisfied by idling, so it is reported
// the same way as an empty queue. Returns true on every path.
bool UiScript::Idle() {
  Step step;
  // The dialog is looked up before the lock is taken and is passed on even when null, so steps
  // that ignore it, such as AdvanceClock, work without a window.
  HWND dialog = ActiveDialog();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!steps_.empty() && steps_.front().kind == Kind::Action) {
      step = std::move(steps_.front());
      steps_.pop_front();
    }
  }
  // The step runs with the mutex released. An action that opens a message box re-enters OnBox,
  // which locks the same non-recursive mutex.
  if (step.act) {
    step.act(dialog);
    return true;
  }
  // Nothing to do while the loop waits: the test would hang.
  std::string waiting;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting = steps_.empty() ? "no step left" : "waiting for " + steps_.front().what;
  }
  ADD_FAILURE() << "the dialog \"" << TitleOf(dialog) << "\" is idle with " << waiting;
  // Ends the wait so the test fails instead of hanging. EndDialog finishes a modal loop,
  // DestroyWindow ends a modeless window, and with no window at all a quit message stops the loop.
  if (dialog) {
    EndDialog(dialog, IDCANCEL);
    DestroyWindow(dialog);  // a modeless window ends too
  } else {
    PostQuitMessage(1);
  }
  return true;
}

// Every box is recorded first. It is answered from the script only when the front step is a Box
// whose match occurs in the caption or text. Otherwise the test fails and the box gets the
// headless default answer for its type.
int UiScript::OnBox(const plat::ui::MessageBoxRequest& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  boxes_.push_back(r);
  if (!steps_.empty() && steps_.front().kind == Kind::Box && Matches(r, steps_.front().match)) {
    int answer = steps_.front().answer;
    steps_.pop_front();
    return answer;
  }
  ADD_FAILURE() << "unexpected message box [" << U8(r.caption) << "] " << U8(r.text)
                << (steps_.empty() ? "" : "; next step: " + steps_.front().what);
  return plat::ui::HeadlessMessageBoxAnswer(r.type);
}

plat::ui::FileDialogAnswer UiScript::OnFile(const plat::ui::FileDialogRequest& r) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.push_back(r);
  // Any File step at the front supplies the answer, whatever the request's title.
  if (!steps_.empty() && steps_.front().kind == Kind::File) {
    plat::ui::FileDialogAnswer answer{steps_.front().chosen, steps_.front().match, 0};
    steps_.pop_front();
    return answer;
  }
  ADD_FAILURE() << "unexpected file dialog \"" << U8(r.title) << "\""
                << (steps_.empty() ? "" : "; next step: " + steps_.front().what);
  // The value-initialised answer is the same one a CancelFile step gives: not chosen, with an
  // empty path.
  return {};
}

// ---- UiDriver ----------------------------------------------------------------

UiDriver::UiDriver(int timeoutMs) : timeoutMs_(timeoutMs) {
  // No idle hook is pushed here, because the dialogs run their own loops on other threads; this
  // object only answers their boxes and file dialogs.
  plat::ui::SetUiMode(plat::ui::UiMode::Headless);
  oldBoxes_ = plat::ui::SetMessageBoxProvider([this](const plat::ui::MessageBoxRequest& r) { return OnBox(r); });
  oldFiles_ = plat::ui::SetFileDialogProvider([this](const plat::ui::FileDialogRequest& r) { return OnFile(r); });
}

UiDriver::~UiDriver() {
  plat::ui::SetMessageBoxProvider(oldBoxes_);
  plat::ui::SetFileDialogProvider(oldFiles_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!expected_.empty())
    ADD_FAILURE() << expected_.size() << " expected dialogs were not shown; first: \"" << U8(expected_.front().match)
                  << "\"";
}

bool UiDriver::WaitUntil(const std::function<bool()>& cond, const std::string& what) {
  // The wait is bounded in real time. cond is checked before the first sleep, so a condition that
  // already holds returns at once.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  while (!cond()) {
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "timed out after " << timeoutMs_ << " ms waiting for " << what;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

HWND UiDriver::WaitForWindow(const std::u16string& title) {
  HWND found = nullptr;
  // FindWindowW needs the exact title. On time-out the result stays null and the failure has
  // already been recorded.
  WaitUntil([&] { return (found = FindWindowW(nullptr, title.c_str())) != nullptr; },
            "a window \"" + U8(title) + "\"");
  return found;
}

HWND UiDriver::Control(HWND dialog, int id) {
  HWND c = id ? plat::ui::FindControl(dialog, id) : dialog;
  if (!c) ADD_FAILURE() << "no control " << id << " in \"" << TitleOf(dialog) << "\"";
  return c;
}

plat::ui::ControlState UiDriver::Read(HWND dialog, int id) {
  plat::ui::ControlState s;
  // A missing control yields a default ControlState, after Control has recorded the failure.
  if (HWND c = Control(dialog, id)) plat::ui::ReadControl(c, &s);
  return s;
}

bool UiDriver::Click(HWND dialog, int id) {
  HWND c = Control(dialog, id);
  return c && plat::ui::Click(c);
}
bool UiDriver::Type(HWND dialog, int id, const std::u16string& text) {
  HWND c = Control(dialog, id);
  return c && plat::ui::TypeText(c, text);
}
bool UiDriver::Select(HWND dialog, int id, int index) {
  HWND c = Control(dialog, id);
  return c && plat::ui::SelectItem(c, index);
}
bool UiDriver::Trackbar(HWND dialog, int id, int position) {
  HWND c = Control(dialog, id);
  return c && plat::ui::SetTrackbar(c, position);
}
bool UiDriver::UpDown(HWND dialog, int id, int delta) {
  HWND c = Control(dialog, id);
  return c && plat::ui::StepUpDown(c, delta);
}
bool UiDriver::Key(HWND dialog, int id, UINT virtualKey, UINT modifiers) {
  HWND c = Control(dialog, id);
  return c && plat::ui::PressKey(c, virtualKey, modifiers);
}
bool UiDriver::SheetButton(HWND sheet, int psbtn) {
  // The press is posted rather than sent. Handling it on the sheet's thread may show a box whose
  // OnBox waits for an ExpectBox from this thread; a blocking send would leave both threads
  // waiting until the time-out.
  return PostMessageW(sheet, PSM_PRESSBUTTON, WPARAM(psbtn), 0) != 0;
}
bool UiDriver::SwitchPage(HWND sheet, int index) { return plat::ui::SwitchSheetPage(sheet, index); }

void UiDriver::ExpectBox(const std::u16string& match, int answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_.push_back({true, match, answer});
  // Wakes any dialog thread already blocked in OnBox or OnFile so it checks the queue again.
  cv_.notify_all();
}

void UiDriver::ExpectFile(const std::u16string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_.push_back({false, path, 0});
  cv_.notify_all();
}

bool UiDriver::WaitAnswered() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Returns as soon as every expectation has been consumed. On time-out the queue is non-empty, so
  // front() below is valid.
  if (cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs_), [this] { return expected_.empty(); })) return true;
  ADD_FAILURE() << "timed out after " << timeoutMs_ << " ms waiting for " << expected_.size()
                << " dialogs; first: \"" << U8(expected_.front().match) << "\"";
  return false;
}

std::vector<plat::ui::MessageBoxRequest> UiDriver::Boxes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

// Runs on the dialog's thread. The whole queue is searched, so the first matching box expectation
// is used even when file expectations come before it. wait_for releases the mutex while waiting,
// which lets ExpectBox on the test thread add the answer; the predicate stores the hit for use
// after the wait.
int UiDriver::OnBox(const plat::ui::MessageBoxRequest& r) {
  std::unique_lock<std::mutex> lock(mutex_);
  boxes_.push_back(r);
  std::deque<Expected>::iterator hit;
  auto find = [&] {
    hit = std::find_if(expected_.begin(), expected_.end(), [&](const Expected& e) { return e.box && Matches(r, e.match); });
    return hit != expected_.end();
  };
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs_), find)) {
    ADD_FAILURE() << "no answer for the message box [" << U8(r.caption) << "] " << U8(r.text);
    return plat::ui::HeadlessMessageBoxAnswer(r.type);
  }
  int answer = hit->answer;
  expected_.erase(hit);
  // Wakes WaitAnswered and any other dialog thread waiting on the same queue.
  cv_.notify_all();
  return answer;
}

plat::ui::FileDialogAnswer UiDriver::OnFile(const plat::ui::FileDialogRequest& r) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::deque<Expected>::iterator hit;
  auto find = [&] {
    // The first file expectation is taken without comparing it to the request.
    hit = std::find_if(expected_.begin(), expected_.end(), [](const Expected& e) { return !e.box; });
    return hit != expected_.end();
  };
  if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs_), find)) {
    ADD_FAILURE() << "no answer for the file dialog \"" << U8(r.title) << "\"";
    return {};
  }
  // A non-empty path means a file was chosen; the empty path from ExpectFile cancels.
  plat::ui::FileDialogAnswer answer{!hit->match.empty(), hit->match, 0};
  expected_.erase(hit);
  cv_.notify_all();
  return answer;
}

// ---- UiRecorder --------------------------------------------------------------

UiRecorder::UiRecorder() {
  // The observer reports change kinds by name. Only focus, foreground and colours are recorded;
  // any other kind is ignored.
  token_ = plat::ui::AddObserver([this](HWND hwnd, const char* what) {
    std::string w = what;
    if (w == "focus") {
      Add({plat::ClockNow(), w, hwnd, "id=" + std::to_string(GetDlgCtrlID(hwnd))});
    } else if (w == "foreground") {
      Add({plat::ClockNow(), w, hwnd, TitleOf(hwnd)});
    } else if (w == "colours") {
      plat::ui::ControlState s;
      if (!plat::ui::ReadControl(hwnd, &s)) return;
      char d[64];
      // Colours print as six hex digits of the stored value, which the header gives as BBGGRR. A
      // control that cannot be read leaves no event.
      std::snprintf(d, sizeof d, "text=%06X bk=%06X mode=%d", s.textColour, s.bkColour, s.bkMode);
      Add({plat::ClockNow(), w, hwnd, d});
    }
  });
  // Installing null returns the current provider, which becomes the fallback the wrapper forwards
  // to; with none installed, the headless default answers. A script or driver created after the
  // recorder would replace this wrapper, so the recorder would see nothing.
  oldBoxes_ = plat::ui::SetMessageBoxProvider(nullptr);
  plat::ui::SetMessageBoxProvider([this](const plat::ui::MessageBoxRequest& r) {
    Add({plat::ClockNow(), "box", r.owner, U8(r.caption) + ": " + U8(r.text)});
    return oldBoxes_ ? oldBoxes_(r) : plat::ui::HeadlessMessageBoxAnswer(r.type);
  });
  oldFiles_ = plat::ui::SetFileDialogProvider(nullptr);
  plat::ui::SetFileDialogProvider([this](const plat::ui::FileDialogRequest& r) {
    Add({plat::ClockNow(), "file", r.owner, U8(r.title)});
    return oldFiles_ ? oldFiles_(r) : plat::ui::FileDialogAnswer{};
  });
}

UiRecorder::~UiRecorder() {
  // The observer is removed first, so no callback reaches the recorder while its providers are
  // being swapped back.
  plat::ui::RemoveObserver(token_);
  plat::ui::SetMessageBoxProvider(oldBoxes_);
  plat::ui::SetFileDialogProvider(oldFiles_);
}

void UiRecorder::Add(Event e) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(e));
}

std::vector<UiRecorder::Event> UiRecorder::Events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// Filters a copy taken under the lock, so events added meanwhile do not affect the result.
std::vector<UiRecorder::Event> UiRecorder::Events(const std::string& what) const {
  std::vector<Event> out;
  for (auto& e : Events())
    if (e.what == what) out.push_back(e);
  return out;
}

}  // namespace vtest
