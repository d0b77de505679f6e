// Driving dialogs in tests.
//
// Both force the headless UI (uimode.h): no test of theirs opens a window.
//
// UiScript: a script of user actions for dialogs on the test's own thread.
// The innermost modal loop takes the next step when it is idle; a loop with
// no step left fails the test, naming the dialog, and ends that dialog.
// Message boxes and file dialogs take their answers from the script too.
//
// UiDriver: drives dialogs that run on their own threads: finds windows,
// reads controls, acts through the input functions of the dialog model and
// answers boxes; every wait is bounded and fails with a clear message.
//
// UiRecorder: records boxes, file dialogs, focus, foreground and colours
// over time. Make it after a script or driver: it wraps their providers.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ui.h"

namespace vtest {

// The dialog a step acts on: the newest shown, enabled top-level window of
// this thread.
HWND ActiveDialog();
std::string TitleOf(HWND hwnd);
// A text snapshot of a window and its controls (one line per control).
std::string DescribeWindow(HWND hwnd);

// Draws a message box as the system would show it (caption, text, its
// buttons) into a PNG file; false when it cannot be written.
bool SnapshotBox(const plat::ui::MessageBoxRequest& box, const std::string& path);

class UiScript {
 public:
  UiScript();
  ~UiScript();  // fails the test when steps are left
  UiScript(const UiScript&) = delete;
  UiScript& operator=(const UiScript&) = delete;

  // Controls are found by id in the active dialog (and its shown pages).
  UiScript& Click(int id);
  UiScript& Type(int id, const std::u16string& text);
  UiScript& Select(int id, int index);
  UiScript& Trackbar(int id, int position);
  UiScript& UpDown(int id, int delta);
  UiScript& Key(int id, UINT virtualKey, UINT modifiers = 0);  // id 0: the dialog itself; plat::ui::kShift, kAlt
  UiScript& ClickTree(int id, const std::u16string& itemText);
  UiScript& ClickLink(int id, int index = 0);
  UiScript& SheetButton(int psbtn);  // PSBTN_OK, PSBTN_CANCEL, PSBTN_APPLYNOW, PSBTN_HELP
  UiScript& SwitchPage(int index);
  UiScript& Close();  // the title bar's close button
  // The next message box must match (caption or text contains match).
  UiScript& AnswerBox(const std::u16string& match, int answer);
  UiScript& ChooseFile(const std::u16string& path);
  UiScript& CancelFile();
  UiScript& AdvanceClock(uint64_t ms);  // the virtual clock
  // Keeps a text snapshot (Snapshots()) and, with a folder set, draws the
  // dialog to <folder>/<name>.png; fails the test for each text the dialog
  // does not show whole (plat::ui::CutTexts).
  UiScript& Snapshot(const std::string& name);
  void SetSnapshotFolder(const std::string& folder) { snapshotFolder_ = folder; }
  UiScript& Do(std::function<void(HWND dialog)> step, std::string what = "check");

  size_t StepsLeft() const;
  const std::map<std::string, std::string>& Snapshots() const { return snapshots_; }
  const std::vector<plat::ui::MessageBoxRequest>& Boxes() const { return boxes_; }
  const std::vector<plat::ui::FileDialogRequest>& Files() const { return files_; }

 private:
  enum class Kind { Action, Box, File };
  struct Step {
    Kind kind;
    std::string what;
    std::function<void(HWND)> act;
    std::u16string match;
    int answer = 0;
    bool chosen = false;
  };
  UiScript& Add(Step step);
  bool Idle();
  int OnBox(const plat::ui::MessageBoxRequest& r);
  plat::ui::FileDialogAnswer OnFile(const plat::ui::FileDialogRequest& r);

  mutable std::mutex mutex_;
  std::deque<Step> steps_;
  std::map<std::string, std::string> snapshots_;
  std::string snapshotFolder_;
  std::vector<plat::ui::MessageBoxRequest> boxes_;
  std::vector<plat::ui::FileDialogRequest> files_;
  plat::ui::MessageBoxProvider oldBoxes_;
  plat::ui::FileDialogProvider oldFiles_;
};

class UiDriver {
 public:
  explicit UiDriver(int timeoutMs = 5000);
  ~UiDriver();  // fails the test when expected boxes were not shown
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // Waits for a top-level window with this exact title.
  HWND WaitForWindow(const std::u16string& title);
  // Waits until cond holds (checked every millisecond of real time).
  bool WaitUntil(const std::function<bool()>& cond, const std::string& what);
  HWND Control(HWND dialog, int id);  // fails when missing
  plat::ui::ControlState Read(HWND dialog, int id);
  std::u16string Text(HWND dialog, int id) { return Read(dialog, id).text; }

  bool Click(HWND dialog, int id);
  bool Type(HWND dialog, int id, const std::u16string& text);
  bool Select(HWND dialog, int id, int index);
  bool Trackbar(HWND dialog, int id, int position);
  bool UpDown(HWND dialog, int id, int delta);
  bool Key(HWND dialog, int id, UINT virtualKey, UINT modifiers = 0);
  bool SheetButton(HWND sheet, int psbtn);
  bool SwitchPage(HWND sheet, int index);

  // The next box whose caption or text contains match gets this answer; a
  // box with no expectation waits for one up to the time-out.
  void ExpectBox(const std::u16string& match, int answer);
  void ExpectFile(const std::u16string& path);  // an empty path cancels
  // Waits until every expected box and file dialog was shown.
  bool WaitAnswered();
  std::vector<plat::ui::MessageBoxRequest> Boxes() const;

 private:
  struct Expected {
    bool box;
    std::u16string match;
    int answer;
  };
  int OnBox(const plat::ui::MessageBoxRequest& r);
  plat::ui::FileDialogAnswer OnFile(const plat::ui::FileDialogRequest& r);

  const int timeoutMs_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Expected> expected_;
  std::vector<plat::ui::MessageBoxRequest> boxes_;
  plat::ui::MessageBoxProvider oldBoxes_;
  plat::ui::FileDialogProvider oldFiles_;
};

class UiRecorder {
 public:
  struct Event {
    uint64_t time;  // platform clock
    std::string what;  // "focus", "foreground", "colours", "box", "file"
    HWND hwnd;
    // focus: "id=N"; foreground: the title; colours: "text=BBGGRR bk=BBGGRR
    // mode=N"; box: "caption: text"; file: the dialog's title.
    std::string detail;
  };
  UiRecorder();
  ~UiRecorder();
  UiRecorder(const UiRecorder&) = delete;
  UiRecorder& operator=(const UiRecorder&) = delete;
  std::vector<Event> Events() const;
  std::vector<Event> Events(const std::string& what) const;

 private:
  void Add(Event e);
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  int token_ = 0;
  plat::ui::MessageBoxProvider oldBoxes_;
  plat::ui::FileDialogProvider oldFiles_;
};

}  // namespace vtest
