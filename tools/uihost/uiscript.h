// The UI host's script: one user action per line, played on the dialogs of
// the host's thread whenever the innermost modal loop is idle.
//
//   click ID                 a button (or any control) of the active dialog
//   type ID TEXT             replaces an edit's text (the rest of the line)
//   select ID INDEX          a combo box item or list view row
//   trackbar ID POSITION
//   updown ID DELTA
//   key ID KEY               F1, RETURN, ESCAPE, TAB, SPACE, LEFT, UP, RIGHT,
//                            DOWN, HOME, END, PAGEUP, PAGEDOWN, DELETE, BACK,
//                            a letter or digit, or a number, after SHIFT+
//                            or ALT+ if held; ID 0: the dialog
//   mouse ID X Y             a left click at X, Y in the control (a
//                            disabled control's goes to the nearest enabled
//                            window around it)
//   press ID X Y, release ID X Y   the button's press or release alone
//   ok | cancel | apply | help    the sheet's buttons
//   page INDEX               the sheet's page tab (0 the first)
//   resolution X Y           the host's "Advanced" page (the document
//                            sheet's last) shown and "X x Y dots per inch"
//                            picked in its print-quality list
//   close                    the title bar's close button
//   answer WORD TEXT         the next message box whose caption or text
//                            contains TEXT is answered WORD (OK, Cancel,
//                            Yes, No, Abort, Retry, Ignore)
//   show-box TEXT            the next message box whose caption or text
//                            contains TEXT shows as a window, and the
//                            lines after it act on it (snapshot, click)
//   choose PATH | choose-cancel   the next file dialog: PATH (from the
//                            working folder) typed into its name field
//                            and Open pressed, or its Cancel
//   advance MS               the platform clock
//   snapshot NAME            the active dialog drawn to NAME.png in the
//                            snapshot folder
//   wait                     the last line: from here on the user works
//                            the sheets (real windows) until they close
//
// Blank lines and lines starting with '#' are skipped. Controls are found
// by id in the active dialog: the newest shown, enabled top-level window.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "platform/types.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/msgbox.h"

namespace plat::unidrv {

struct ScriptStep {
  int line = 0;
  std::string verb;
  int id = 0;
  std::vector<int> numbers;
  std::u16string text;
  std::string source;  // the line as written
};

// False with "line N: ..." for a line it cannot read.
bool ParseUiScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);

// Plays steps while it lives: installs the idle hook and the box and file
// providers. A failed step, or a dialog left idle with no step (or with a
// box or file answer next), records the error, naming the window, and ends
// that dialog. At "wait", and while a box or file dialog that no line
// answers is the user's, it leaves the dialogs to the user.
// Any thread (a signal's watcher) may ask the running player to end: from
// its next idle moment it closes the active dialog as the title bar's
// close button would, one after the other, until the run ends. Stays
// asked for the rest of the process.
void RequestScriptEnd();

class ScriptPlayer {
 public:
  ScriptPlayer(std::vector<ScriptStep> steps, std::string snapshotFolder);
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  const std::string& Error() const { return error_; }
  size_t StepsLeft() const { return steps_.size(); }
  const ScriptStep* NextStep() const { return steps_.empty() ? nullptr : &steps_.front(); }
  // True when the rest is the user's ("wait" is next).
  bool Waits() const { return !steps_.empty() && steps_.front().verb == "wait"; }
  const std::vector<std::string>& Snapshots() const { return snapshots_; }
  // The texts cut in each snapshot's window (plat::ui::CutTexts), each
  // after the snapshot's name.
  const std::vector<std::string>& CutTexts() const { return cutTexts_; }

 private:
  bool Idle();
  bool Act(const ScriptStep& step, HWND dialog, std::string* why);
  void Fail(HWND dialog, const std::string& what);
  int OnBox(const plat::ui::MessageBoxRequest& r);
  plat::ui::FileDialogAnswer OnFile(const plat::ui::FileDialogRequest& r);

  std::deque<ScriptStep> steps_;
  std::string snapshotFolder_;
  std::string error_;
  std::vector<std::string> snapshots_;
  std::vector<std::string> cutTexts_;
  int userDialogs_ = 0;  // boxes and file dialogs open for the user
  HWND closing_ = nullptr;  // closed at the end's request
  bool quit_ = false;
  plat::ui::MessageBoxProvider oldBoxes_;
  plat::ui::FileDialogProvider oldFiles_;
};

}  // namespace plat::unidrv
