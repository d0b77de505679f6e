// The display thread: the one thread of the process that calls FLTK and X.
// Model threads only wake it (Fl::awake, once per batch); it then reads the
// changed windows from the model. It stops before the program's statics are
// destroyed (V350WindowsClose, called as the program ends), after a last
// turn that serves the screenshots of windows closed meanwhile. A lost
// display connection closes every window as its close button would and ends
// the program within a bound.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Slider.H>
#include <FL/x.H>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/export.h"
#include "platform/signals.h"
#include "platform/ui/display.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/ownerdraw.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

class FltkDisplay : public plat::ui::WindowDisplay {
 public:
  void Wake() override { Fl::awake(); }
};

struct CaptureRequest {
  HWND window;
  uint64_t counter;
  plat::ui::CaptureDone done;
};

struct Surface {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
// The last picture of a window that closed, at the change counter it shows.
struct LastShot {
  HWND window;
  uint64_t counter;
  Surface picture;
};
// The module's state outlives static destructors: a display thread that
// did not stop within its bound still finds it.
struct State {
  std::mutex mutex;  // guards the requests, the tasks, the surfaces and the thread's life
  std::condition_variable changed;  // the thread's life
  std::deque<CaptureRequest> requests;
  std::unordered_map<HWND, Surface> surfaces;
  std::unordered_map<HWND, std::pair<HBITMAP, HDC>> painting;
  std::deque<std::function<void()>> tasks;  // from tests (toolkit-level input)
  std::deque<LastShot> lastShots;  // display thread only, a few at most
  std::thread thread;
  std::thread::id threadId;
  bool stopping = false;  // asked to stop: a last turn, then the loop ends
  bool finished = false;  // the display thread runs none of the program's code any more
  bool lost = false;      // the display connection was lost
  bool closed = false;    // requests are refused
};
State& S() {
  static auto* s = new State;
  return *s;
}

std::unordered_map<HWND, std::unique_ptr<ModelWindow>>* g_windows = nullptr;  // the display thread's

std::atomic<uint64_t> g_applied{0};  // windows brought to the model's state
}  // namespace

ModelWindow* ShownWindowOf(HWND topLevel) {
  if (!g_windows) return nullptr;
  auto it = g_windows->find(topLevel);
  return it == g_windows->end() ? nullptr : it->second.get();
}

std::vector<ModelWindow*> ShownWindows() {
  std::vector<ModelWindow*> out;
  if (g_windows)
    for (auto& [hwnd, w] : *g_windows) out.push_back(w.get());
  return out;
}

namespace {

void ApplyChanges() {
  for (const plat::ui::WindowChange& change : plat::ui::TakeWindowChanges()) {
    ++g_applied;
    plat::ui::ShownWindow shown;
    auto it = g_windows->find(change.window);
    const bool readable = plat::ui::ReadShownWindow(change.window, &shown);
    if (change.destroyed || !readable) {
      // Kept for the closing screenshot, with the state it shows; a closed
      // window that showed nothing gets an empty one, so that a screenshot
      // asked for fails at once.
      LastShot last{change.window, 0, {}};
      if (it != g_windows->end()) {
        // A closing window that the model still has (its closing snapshot
        // waits for this) shows its last state first.
        if (change.destroyed && readable && shown.visible && it->second->shown()) {
          shown.counter = change.counter;
          it->second->Apply(shown);
        }
        last.counter = it->second->applied();
        if (!plat::ui::SnapshotFolder().empty() && it->second->shown())
          CaptureWindow(it->second.get(), &last.picture.width, &last.picture.height, &last.picture.rgb);
        const HWND owner = it->second->owner();
        const bool hadKeys = HadKeyboard(it->second.get());
        g_windows->erase(it);
        if (hadKeys) KeyboardBackAfterClose(ShownWindowOf(owner));
      }
      if (!plat::ui::SnapshotFolder().empty() && (change.destroyed || last.picture.width > 0)) {
        S().lastShots.push_back(std::move(last));
        if (S().lastShots.size() > 8) S().lastShots.pop_front();
      }
      continue;
    }
    if (it == g_windows->end()) {
      if (!shown.visible) continue;  // made when first shown
      it = g_windows->emplace(change.window, std::make_unique<ModelWindow>(shown)).first;
    }
    it->second->Apply(shown);
  }
  // An owner that showed or was made again meanwhile keeps its owned ones.
  for (auto& [hwnd, window] : *g_windows) window->FollowOwner();
}

// Held keys go once the model has handled the key before them, and its
// changes (the focus that key moved) show.
void ServeKeys() {
  bool any = false;
  for (auto& [hwnd, w] : *g_windows) any = any || w->HoldsKeys();
  if (!any) return;
  ApplyChanges();
  for (auto& [hwnd, w] : *g_windows) w->ServeKeys();
}

// Serves the screenshots whose state shows; on the last turn (final) the
// others fail.
void ServeCaptures(bool final) {
  std::deque<CaptureRequest> waiting;
  {
    std::lock_guard lock(S().mutex);
    waiting.swap(S().requests);
  }
  std::deque<CaptureRequest> later;
  for (auto& r : waiting) {
    auto it = g_windows->find(r.window);
    if (it == g_windows->end()) {
      // A closed window's last picture, when it shows the state asked for
      // (the model may still have the window while it closes).
      auto last = std::find_if(S().lastShots.begin(), S().lastShots.end(), [&](const LastShot& s) { return s.window == r.window; });
      if (last == S().lastShots.end() && IsWindow(r.window) && !final) {
        later.push_back(std::move(r));  // not shown yet
      } else if (last == S().lastShots.end() || last->counter < r.counter || last->picture.width == 0) {
        r.done(false, 0, 0, {});
      } else {
        r.done(true, last->picture.width, last->picture.height, std::move(last->picture.rgb));
        S().lastShots.erase(last);
      }
      continue;
    }
    if (it->second->applied() < r.counter || !it->second->shown()) {
      if (final) r.done(false, 0, 0, {});
      else later.push_back(std::move(r));
      continue;
    }
    Fl::flush();
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const bool ok = CaptureWindow(it->second.get(), &w, &h, &rgb);
    r.done(ok, w, h, std::move(rgb));
  }
  if (!later.empty()) {
    std::lock_guard lock(S().mutex);
    for (auto& r : later) S().requests.push_front(std::move(r));
  }
}

void RunTasks() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(S().mutex);
    tasks.swap(S().tasks);
  }
  for (auto& t : tasks) t();
}

// Screenshots asked for that no display will serve.
void FailCaptures() {
  std::deque<CaptureRequest> left;
  {
    std::lock_guard lock(S().mutex);
    left.swap(S().requests);
  }
  for (auto& r : left) r.done(false, 0, 0, {});
}

// Xlib ends the process when this returns. Screenshots fail from here on;
// every window is closed as its close button would; a program that watches
// SIGTERM is then asked to end its own way, and the thread waits here until
// the program's end stops it; after a bound the process is ended.
int OnIoError(Display*) {
  plat::ui::UiLog("ui display connection lost: closing every window");
  std::fprintf(stderr, "the display connection was lost: closing every window\n");
  {
    std::lock_guard lock(S().mutex);
    S().lost = true;
  }
  FailCaptures();
  for (HWND w : plat::ui::TopLevelWindows()) PostMessageW(w, WM_CLOSE, 0, 0);
  if (plat::TerminationSignalsWatched()) ::kill(::getpid(), SIGTERM);
  {
    std::unique_lock lock(S().mutex);
    if (!S().changed.wait_for(lock, std::chrono::seconds(10), [] { return S().stopping; })) {
      lock.unlock();
      plat::ui::UiLog("ui the program did not end within 10 s of losing the display");
      plat::ExitNow(1);
    }
    S().finished = true;
  }
  S().changed.notify_all();
  for (;;) ::pause();  // the process ends around it
}

// An X error, most often a request about a window that another client
// destroyed meanwhile, is logged and the program goes on (Xlib's own handler
// would end it).
int OnXError(Display* display, XErrorEvent* e) {
  char text[128] = {};
  XGetErrorText(display, e->error_code, text, sizeof text);
  char line[256];
  std::snprintf(line, sizeof line, "ui X error ignored: %s (request %d.%d, resource 0x%lx)", text,
                int(e->request_code), int(e->minor_code), e->resourceid);
  plat::ui::UiLog(line);
  return 0;
}

bool Stopping() {
  std::lock_guard lock(S().mutex);
  return S().stopping;
}

void Loop(Display* display, std::promise<std::string>* opened) {
  XSetErrorHandler(OnXError);
  fl_open_display(display);
  XSetIOErrorHandler(OnIoError);
  RegisterLabelType();
  Fl::lock();
  Fl::visual(FL_RGB);
  InstallKeyDispatch();
  g_windows = new std::unordered_map<HWND, std::unique_ptr<ModelWindow>>;
  WatchWindowManager();
  plat::ui::AttachDisplay(std::make_shared<FltkDisplay>());
  opened->set_value("");
  for (bool final = false; !final;) {
    Fl::wait(0.25);
    final = Stopping();  // the program ends: a last turn
    ApplyChanges();
    RunTasks();
    ServeKeys();
    ServeCaptures(final);
  }
  {
    std::lock_guard lock(S().mutex);
    S().finished = true;
  }
  S().changed.notify_all();
}

}  // namespace

bool RunOnDisplay(std::function<void()> task) {
  {
    std::lock_guard lock(S().mutex);
    if (S().stopping) return false;
    S().tasks.push_back(std::move(task));
  }
  Fl::awake();
  return true;
}

bool ClickWidget(Fl_Window* window, Fl_Widget* widget) {
  if (!widget->visible_r() || !widget->active_r()) return false;
  ClickAt(window, widget->x() + widget->w() / 2, widget->y() + widget->h() / 2);
  return true;
}

void ClickAt(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + Fl::e_x;
  Fl::e_y_root = window->y() + Fl::e_y;
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  Fl::e_is_click = 1;
  Fl::e_clicks = 0;  // a click of its own, never the second of a double-click
  Fl::handle(FL_PUSH, window);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

namespace {
void PointerAt(Fl_Window* window, int x, int y) {
  Fl::e_x = x;
  Fl::e_y = y;
  Fl::e_x_root = window->x() + x;
  Fl::e_y_root = window->y() + y;
}
}  // namespace

void MoveTo(Fl_Window* window, int x, int y) {
  PointerAt(window, x, y);
  Fl::e_state = 0;
  Fl::handle(FL_MOVE, window);
}

void DragAt(Fl_Window* window, int x0, int y0, int x1, int y1) {
  PointerAt(window, x0, y0);
  Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
  Fl::e_state = FL_BUTTON1;
  Fl::e_is_click = 0;
  Fl::handle(FL_PUSH, window);
  PointerAt(window, x1, y1);
  Fl::handle(FL_DRAG, window);
  Fl::e_state = 0;
  Fl::handle(FL_RELEASE, window);
}

bool SurfacePixels(HWND control, int* width, int* height, std::vector<uint8_t>* rgb) {
  std::lock_guard lock(S().mutex);
  auto it = S().surfaces.find(control);
  if (it == S().surfaces.end()) return false;
  *width = it->second.width, *height = it->second.height, *rgb = it->second.rgb;
  return true;
}

// Owner-drawn controls paint on their own thread into a raster surface that
// the display keeps.
void InstallSurfaceProvider() {
  plat::ui::DrawSurfaceProvider provider;
  provider.acquire = [](HWND control) -> HDC {
    plat::ui::ControlState s;
    if (!plat::ui::ReadControl(control, &s)) return nullptr;
    const int w = std::max<int>(1, s.rect.right - s.rect.left), h = std::max<int>(1, s.rect.bottom - s.rect.top);
    HBITMAP bitmap = CreateCompatibleBitmap(nullptr, w, h);
    HDC dc = CreateCompatibleDC(nullptr);
    if (!bitmap || !dc) {
      if (bitmap) DeleteObject(bitmap);
      if (dc) DeleteDC(dc);
      return nullptr;
    }
    SelectObject(dc, bitmap);
    const RECT all{0, 0, w, h};
    FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
    std::lock_guard lock(S().mutex);
    S().painting[control] = {bitmap, dc};
    return dc;
  };
  provider.release = [](HWND control, HDC dc) {
    HBITMAP bitmap = nullptr;
    {
      std::lock_guard lock(S().mutex);
      auto it = S().painting.find(control);
      if (it == S().painting.end() || it->second.second != dc) return;
      bitmap = it->second.first;
      S().painting.erase(it);
    }
    Surface s;
    DeleteDC(dc);
    const bool ok = plat::ui::ReadBitmapRgb(bitmap, &s.width, &s.height, &s.rgb);
    DeleteObject(bitmap);
    if (!ok) return;
    {
      std::lock_guard lock(S().mutex);
      S().surfaces[control] = std::move(s);
    }
    plat::ui::NotifyObservers(control, "paint");
  };
  plat::ui::SetDrawSurfaceProvider(provider);
}

}  // namespace uiwin

// Opens the display named by $DISPLAY and starts the display thread; 1 on
// success, else 0 with the reason in error.
V350_EXPORT int V350WindowsOpen(char* error, size_t size) {
  static std::mutex once;
  static int state = -1;
  std::lock_guard lock(once);
  if (state == 1) return 1;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::snprintf(error, size, "XOpenDisplay failed");
    return 0;
  }
  ::signal(SIGPIPE, SIG_IGN);  // Xlib writes without MSG_NOSIGNAL
  uiwin::InstallSurfaceProvider();
  plat::ui::SetCaptureHandler([](HWND window, uint64_t counter, plat::ui::CaptureDone done) {
    {
      std::unique_lock lock(uiwin::S().mutex);
      if (uiwin::S().closed || uiwin::S().lost) {
        lock.unlock();
        done(false, 0, 0, {});
        return;
      }
      uiwin::S().requests.push_back(uiwin::CaptureRequest{window, counter, std::move(done)});
    }
    Fl::awake();
  });
  std::promise<std::string> opened;
  auto result = opened.get_future();
  {
    std::lock_guard lock(uiwin::S().mutex);
    uiwin::S().thread = std::thread(uiwin::Loop, display, &opened);
    uiwin::S().threadId = uiwin::S().thread.get_id();
  }
  const std::string why = result.get();
  if (!why.empty()) {
    std::snprintf(error, size, "%s", why.c_str());
    return 0;
  }
  state = 1;
  return 1;
}

// Stops the display thread before the program's statics are destroyed: it
// takes a last turn (the model's last changes, the screenshots asked for,
// those of windows closed meanwhile) and ends; waits up to timeoutMs for it,
// then joins it. Called on the display thread itself (exit there), it only
// asks. Windows show nothing afterwards; screenshots asked for fail.
V350_EXPORT void V350WindowsClose(int timeoutMs) {
  auto& s = uiwin::S();
  std::unique_lock lock(s.mutex);
  if (!s.thread.joinable() || s.stopping) return;
  s.stopping = true;
  if (std::this_thread::get_id() == s.threadId) return;
  s.changed.notify_all();  // a lost display's thread waits for this
  lock.unlock();
  Fl::awake();
  lock.lock();
  const bool finished = s.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return s.finished; });
  s.closed = true;
  const bool joinable = finished && !s.lost;
  lock.unlock();
  plat::ui::AttachDisplay(nullptr);
  if (joinable) {
    s.thread.join();
  } else {
    s.thread.detach();
    if (!finished) plat::ui::UiLog("ui the display thread did not stop within " + std::to_string(timeoutMs) + " ms");
  }
  uiwin::FailCaptures();
}

namespace {

// Finds the control's widget and its window (display thread).
Fl_Widget* Find(HWND control, uiwin::ModelWindow** window) {
  if (!uiwin::g_windows) return nullptr;
  if (auto it = uiwin::g_windows->find(control); it != uiwin::g_windows->end()) {
    *window = it->second.get();
    return *window;
  }
  for (auto& [hwnd, w] : *uiwin::g_windows)
    if (Fl_Widget* widget = w->WidgetOf(control)) {
      *window = w.get();
      return widget;
    }
  return nullptr;
}

std::string Act(HWND control, const std::string& what, const std::string& text) {
  uiwin::ModelWindow* window = nullptr;
  Fl_Widget* widget = Find(control, &window);
  if (!widget) return "";
  if (what == "click") {
    uiwin::ClickWidget(window, widget);
    return "ok";
  }
  if (what == "clickat") {  // "X Y" in the widget
    int x = 0, y = 0;
    if (std::sscanf(text.c_str(), "%d %d", &x, &y) != 2) return "";
    uiwin::ClickAt(window, widget->x() + x, widget->y() + y);
    return "ok";
  }
  if (what == "move" || what == "drag") {  // "X Y", "X0 Y0 X1 Y1" in the widget
    int p[4] = {0, 0, 0, 0};
    const int n = std::sscanf(text.c_str(), "%d %d %d %d", &p[0], &p[1], &p[2], &p[3]);
    if (n != (what == "move" ? 2 : 4)) return "";
    if (what == "move") uiwin::MoveTo(window, widget->x() + p[0], widget->y() + p[1]);
    else uiwin::DragAt(window, widget->x() + p[0], widget->y() + p[1], widget->x() + p[2], widget->y() + p[3]);
    return "ok";
  }
  if (what == "cursor") {  // the cursor the window shows
    const HCURSOR c = window->shownCursor();
    return reinterpret_cast<uintptr_t>(c) == reinterpret_cast<uintptr_t>(IDC_HAND) ? "hand" : "arrow";
  }
  if (what == "type") {
    Fl::focus(widget);
    for (size_t i = 0; i < text.size();) {
      size_t n = 1;
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c >= 0xF0) n = 4; else if (c >= 0xE0) n = 3; else if (c >= 0xC0) n = 2;
      std::string one = text.substr(i, n);
      Fl::e_text = one.data();
      Fl::e_length = int(one.size());
      Fl::e_keysym = n == 1 ? c : 0;
      Fl::e_state = 0;
      Fl::handle(FL_KEYBOARD, window);
      i += n;
    }
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    return "ok";
  }
  if (what == "key") {
    // A key name with "shift+" and "alt+" prefixes, at the toolkit's
    // focus (an edit keeps the focus it has; the window takes the rest).
    std::string name = text;
    int state = 0;
    for (;;) {
      if (name.rfind("shift+", 0) == 0) state |= FL_SHIFT, name.erase(0, 6);
      else if (name.rfind("alt+", 0) == 0) state |= FL_ALT, name.erase(0, 4);
      else break;
    }
    // Built once and never destroyed: the display thread may still run at exit.
    static const auto& keys = *new std::map<std::string, int>{
        {"escape", FL_Escape}, {"enter", FL_Enter}, {"tab", FL_Tab},     {"space", ' '},       {"left", FL_Left},
        {"right", FL_Right},   {"up", FL_Up},       {"down", FL_Down},   {"home", FL_Home},    {"end", FL_End},
        {"pageup", FL_Page_Up}, {"pagedown", FL_Page_Down}, {"f1", FL_F + 1}};
    auto k = keys.find(name);
    const int key = k != keys.end() ? k->second : name.size() == 1 ? std::tolower(static_cast<unsigned char>(name[0])) : 0;
    if (!key) return "";
    if (widget != window && dynamic_cast<Fl_Input_*>(widget)) Fl::focus(widget);
    else if (!dynamic_cast<Fl_Input_*>(Fl::focus()) || Fl::focus()->window() != window) Fl::focus(window);
    const std::string typed = key == FL_Escape ? "\x1b" : key == FL_Enter ? "\r" : key == FL_Tab ? "\t"
                              : key < 0x80 && !(state & FL_ALT) ? std::string(1, char(key)) : "";
    Fl::e_keysym = key;
    Fl::e_text = const_cast<char*>(typed.c_str());
    Fl::e_length = int(typed.size());
    Fl::e_state = state;
    Fl::handle(FL_KEYBOARD, window);
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
    Fl::e_state = 0;
    return "ok";
  }
  if (what == "focus") {  // whether the widget has the toolkit's focus
    return Fl::focus() == widget ? "1" : "0";
  }
  if (what == "pick") {
    auto* choice = dynamic_cast<Fl_Choice*>(widget);
    const int index = std::atoi(text.c_str());
    if (!choice || index < 0 || index >= choice->size() - 1) return "";
    choice->picked(choice->menu() + index);
    return "ok";
  }
  if (what == "slide") {
    auto* slider = dynamic_cast<Fl_Slider*>(widget);
    if (!slider) return "";
    slider->value(std::atof(text.c_str()));
    slider->do_callback();
    return "ok";
  }
  if (what == "read") {
    if (auto* input = dynamic_cast<Fl_Input_*>(widget)) return input->value();
    if (auto* group = dynamic_cast<Fl_Group*>(widget); group && widget != window)  // a list's scroll bar
      for (int i = 0; i < group->children(); ++i)
        if (auto* bar = dynamic_cast<Fl_Scrollbar*>(group->child(i)))
          return bar->visible() ? "top " + std::to_string(bar->value()) : "no bar";
    if (auto* choice = dynamic_cast<Fl_Choice*>(widget)) return std::to_string(choice->value());
    if (auto* slider = dynamic_cast<Fl_Slider*>(widget)) return std::to_string(int(slider->value()));
    if (auto* button = dynamic_cast<Fl_Button*>(widget)) return std::to_string(int(button->value()));
    return "";
  }
  return "";
}

}  // namespace

// Tests: input at the toolkit's level, on the display thread. control is a
// control or a top-level window. what is "click", "type" (one key event per
// character of text), "key" (a name: "tab", "shift+tab", "alt+c", "down",
// "home", "escape", "enter"...), "pick" (item index), "slide" (value),
// "clickat" ("X Y" in the widget), "move" ("X Y"), "drag" ("X0 Y0 X1 Y1"),
// "cursor" (the window's: "arrow" or "hand"), "focus" ("1" when the widget has the toolkit's focus) or "read" (the
// widget's text, check or selection, a list's "top N" or "no bar"). Copies the answer ("ok", the text read; empty
// when the control shows no widget) into out; waits up to 30 s; 1 when done.
V350_EXPORT int V350WindowsTestInput(HWND control, const char* what, const char* text, char* out, size_t size) {
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::string answer;
  };
  auto state = std::make_shared<State>();
  const std::string w = what ? what : "", t = text ? text : "";
  if (!uiwin::RunOnDisplay([state, control, w, t] {
        std::string answer = Act(control, w, t);
        std::lock_guard l(state->mutex);
        state->answer = std::move(answer);
        state->done = true;
        state->cv.notify_all();
      }))
    return 0;
  std::unique_lock lock(state->mutex);
  if (!state->cv.wait_for(lock, std::chrono::seconds(30), [&] { return state->done; })) return 0;
  std::snprintf(out, size, "%s", state->answer.c_str());
  return 1;
}

// Benchmarks: how many times a window was brought to the model's state.
V350_EXPORT uint64_t V350WindowsApplied() { return uiwin::g_applied.load(); }
