// Inside the windows module: the display thread, the model's top-level
// windows as FLTK windows and their controls as widgets. Every FLTK and X
// call happens on the display thread.
#pragma once
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/display.h"

namespace uiwin {

// The face colour and the label type that draws Windows texts ("&" marks,
// no "@" symbols).
constexpr unsigned kFaceRgb = 0xF0F0F0;
extern Fl_Labeltype kModelLabel;
void RegisterLabelType();
// A model text as a label of kModelLabel: UTF-8, "&" marks kept.
std::string LabelText(std::u16string_view text);
// The font of a text at a pixel height (FLTK font number).
int FltkFont(std::u16string_view text, int pixelHeight);

// A widget showing one control; Apply brings it to the model's state.
class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual Fl_Widget* widget() = 0;
  virtual void Apply(const plat::ui::ShownControl& c) = 0;
  // Opens the control's list from the keyboard (F4, Alt+Down): false when
  // it has none.
  virtual bool OpenList() { return false; }
};
std::unique_ptr<ControlView> MakeControlView(const plat::ui::ShownControl& c, int fontHeight);
// A key while a drop-down's list is open (its menu window has the grab):
// true when the list took it beyond the toolkit's own keys.
bool OpenListKey(Fl_Window* menu);
// The change counter of the window state being applied (display thread):
// a view takes no text from a state read before its own typing reached the
// model.
extern uint64_t g_applyingCounter;
// The style bits a control's widget is chosen by: when one changes, the
// widget is made anew.
DWORD WidgetStyles(plat::ui::ShownKind kind);

// A top-level window of the model.
class ModelWindow : public Fl_Double_Window {
 public:
  explicit ModelWindow(const plat::ui::ShownWindow& w);
  ~ModelWindow() override;
  void Apply(const plat::ui::ShownWindow& w);
  int handle(int event) override;
  // Each widget clipped to the part of its control that shows.
  void draw() override;
  // A key event for this window: true when the window took it (for the
  // model, refused, or held back), false when it stays with the focused edit.
  bool Key();
  // Sends the keys held back while the model handled an earlier one or had
  // changes not yet shown (the display loop, after applying them).
  void ServeKeys();
  bool HoldsKeys() const { return !held_.empty(); }
  HWND hwnd() const { return hwnd_; }
  HWND owner() const { return owner_; }
  bool enabled() const { return enabled_; }
  HCURSOR shownCursor() const { return cursor_; }
  Fl_Widget* WidgetOf(HWND control) const;
  uint64_t applied() const { return applied_; }
  // Stays above its owner's window, which may have shown or been made
  // again since (the display loop, after applying the model's changes).
  void FollowOwner();
  // Moves that did not come from the model go to it (windowmanager.cpp).
  void resize(int X, int Y, int W, int H) override;

 private:
  HWND hwnd_;
  uint64_t applied_ = 0;
  bool KeyToModel();
  bool Waiting();
  // The mouse where no widget of its own takes it goes to the model.
  void Mouse(UINT message, WPARAM keys);
  void FocusPressed();
  void ShowCursor();
  bool enabled_ = true;
  bool mouseDown_ = false;  // the model had the button's press
  HCURSOR cursor_ = nullptr;
  HICON shownIcons_[2] = {};  // the model's big and small icons the window manager was given
  bool topmost_ = false;
  HWND owner_ = nullptr;
  DWORD style_ = 0;
  HWND focus_ = nullptr;
  // Keys wait while the model has not handled the last key or click sent:
  // the key after a Tab goes where the Tab put the focus, the key after a
  // click to the clicked control.
  struct HeldKey {
    int keysym, state;
    std::string text;
  };
  std::deque<HeldKey> held_;
  std::shared_ptr<std::atomic<bool>> sent_;       // the last key or click sent is handled
  std::shared_ptr<std::atomic<bool>> clicked_;    // the last click that moved the focus is handled
  std::chrono::steady_clock::time_point sentAt_;  // the model's focused control when last applied
  std::u16string title_;
  int fontHeight_;
  struct Entry {
    plat::ui::ShownKind kind;
    std::unique_ptr<ControlView> view;
    DWORD style = 0;
    bool enabled = true;
  };
  std::map<HWND, Entry> views_;
  std::map<const Fl_Widget*, RECT> clips_;
  // The toolkit's handling of a pointer event, where a widget takes it only
  // in the part of it that shows.
  int PointerToWidgets(int event);
  std::vector<HWND> order_;
  void FollowModelPosition(const RECT& rect);
  void NoteXWindow();
  POINT modelPosition_{};
  std::deque<POINT> reported_;  // moves sent to the model, not yet seen back
  bool following_ = false;
  uint64_t noted_ = 0;  // the X window in the window-title registry
};

// The shown window of a top-level model window, or nullptr (display thread).
ModelWindow* ShownWindowOf(HWND topLevel);
std::vector<ModelWindow*> ShownWindows();
// Brings a window of this process to the front with the keyboard.
void ActivateWindow(Fl_Window* window);

// Manners (manners.cpp): the dotted focus rectangle; a shown window marked
// to the window manager by its style (a dialog without minimise and
// maximise unless it asks); the keyboard for a window shown while no window
// manager runs; a click on a disabled owner brings its dialog forward.
void DrawFocusRect(int x, int y, int w, int h);
void MarkWindowKind(Fl_Window* window, DWORD style);
void ShowMarked(Fl_Window* window, DWORD style);  // shown, and marked before a window manager sees it
void FocusWithoutManager(Fl_Window* window);
// Without a window manager: the keyboard to the topmost shown window of
// this process that takes input (after a window without an owner closed
// with the keyboard, as Windows activates the next window).
void FocusTopmostWithoutManager();
bool BringOwnedForward(HWND owner);  // false: it owns no shown window
// The keyboard among programs without a window manager (keyboardback.cpp).
// The window has it, or it fell to the root from there:
bool HadKeyboard(Fl_Window* window);
// A window that had it closed: to its owner's window when shown, else to the
// latest shown window that had it (this program's topmost when none did).
void KeyboardBackAfterClose(Fl_Window* owner);
// From the start (display thread, once): the keyboard that falls to the root
// goes back to the latest shown window that had it, taken only by that
// window's program.
void WatchKeyboard();
// The work area, moves and raising (display thread, once, at the start).
void WatchWindowManager();
// A window manager runs: its EWMH check window names itself (a mark left
// on the root by one that ended does not count).
bool ManagerRuns();
// Stacking (stacking.cpp): a window about to show is made transient for its
// owner's window (a top-level model window; nullptr: none); a shown one is
// kept above the others (topmost) and above its owner's window; forgotten
// as the window goes.
void BeforeShow(Fl_Window* window, HWND owner);
void KeepAbove(Fl_Window* window, bool topmost, HWND owner);
void ForgetStacking(Fl_Window* window);

// Keys go to the model before any widget sees them (display thread, once).
void InstallKeyDispatch();

// Runs the task on the display thread (any thread, without waiting); false
// once the display thread stops.
bool RunOnDisplay(std::function<void()> task);
// A left click at the middle of the widget, as the toolkit's events.
bool ClickWidget(Fl_Window* window, Fl_Widget* widget);
void ClickAt(Fl_Window* window, int x, int y);  // in the window
// The pointer moved to x, y in the window; with the button held from the
// press at x0, y0 to the release at x1, y1.
void MoveTo(Fl_Window* window, int x, int y);
void DragAt(Fl_Window* window, int x0, int y0, int x1, int y1);

// Screenshots: the window drawn into an image, as RGB rows.
bool CaptureWindow(ModelWindow* window, int* width, int* height, std::vector<uint8_t>* rgb);

// Owner-drawn surfaces kept for the display (drawn on the owner's thread).
bool SurfacePixels(HWND control, int* width, int* height, std::vector<uint8_t>* rgb);
void InstallSurfaceProvider();

}  // namespace uiwin
