// Message boxes: their layout (wrapped text, icon, buttons), and under Xvfb
// real boxes that stay above other windows, a status monitor's box answered
// by a click through the X server, and two status dialogs on their threads
// taking input while one of them has a box open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/module.h"
#include "platform/spooler.h"
#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/display.h"
#include "platform/ui/fonts.h"
#include "platform/ui/msgbox.h"
#include "platform/ui/raster_internal.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/ui/uiquery.h"
#include "platform/uiwin/tests/xvfbfixture.h"
#include "statusmon/printstatus.h"
#include "statusmon/statusmonitorapp.h"

// Last: its macros (None, Status, Bool) would touch the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const std::string kBin = V350_TEST_BIN_DIR;
const RECT kWorkArea{0, 0, 1920, 1040};
const int kPixels = plat::ui::FontPixelHeight(0, 8);
const int kLineH = plat::ui::detail::TextLineHeight(kPixels);

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }
int TextWidth(std::u16string_view s) { return plat::ui::detail::DrawTextLine(nullptr, RECT{}, 0, 0, s, 0, kPixels); }

const std::u16string kBitmapText =
    u"The format of bitmap selected is not support. Select a monochrome bitmap and the size is 2112 x 1324 pixel.";
const std::u16string kString124 =
    u"\x8BF7\x5728\x6307\x5B9A\x533A\x57DF\x5185\x8BBE\x5B9A\x5BF9\x8C61\x533A\x57DF\x7684\x5DE6\x4FA7\x4F4D"
    u"\x7F6E\xFF0C\x4E0A\x4FA7\x4F4D\x7F6E\x3001\x5BBD\x5EA6\x548C\x9AD8\x5EA6";

// ---- Wrapping and layout ------------------------------------------------------

// Lines fit the width and keep every character: blanks break English, any
// place between CJK characters (not before their closing marks) breaks
// Chinese, and a word wider than the line is cut.
TEST(BoxText, WrapsAtBlanksBetweenCjkCharactersAndInsideOverlongWords) {
  const struct {
    std::u16string text;
    int width;
    std::u16string joiner;  // what the breaks took out
  } cases[] = {
      {kBitmapText, 200, u" "},
      {kString124, 120, u""},
      {std::u16string(80, u'W'), 150, u""},
      {u"Ribbon\x8B66\x544A\x8B66\x544A\x8B66\x544A\x8B66\x544A\x8B66\x544A mismatch", 70, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::Utf16ToUtf8(c.text));
    const auto lines = plat::ui::detail::WrapText(c.text, c.width, kPixels);
    ASSERT_GT(lines.size(), 1u);
    std::u16string joined;
    for (const auto& l : lines) {
      EXPECT_LE(TextWidth(l), c.width) << plat::Utf16ToUtf8(l);
      ASSERT_FALSE(l.empty());
      EXPECT_NE(l[0], u'\xFF0C');
      EXPECT_NE(l[0], u'\x3001');
      if (!joined.empty() && c.joiner == u" " && joined.back() != u' ') joined += u' ';
      joined += l;
    }
    std::u16string want = c.text;
    if (c.joiner.empty()) want.erase(std::remove(want.begin(), want.end(), u' '), want.end()),
        joined.erase(std::remove(joined.begin(), joined.end(), u' '), joined.end());
    EXPECT_EQ(joined, want);
  }
  // Line breaks stay; a short text is one line.
  EXPECT_EQ(plat::ui::detail::WrapText(u"one\r\ntwo\r\n\r\nfour", 400, kPixels),
            (std::vector<std::u16string>{u"one", u"two", u"", u"four"}));
  EXPECT_EQ(plat::ui::detail::WrapText(u"Open printer fail", 400, kPixels), std::vector<std::u16string>{u"Open printer fail"});
}

plat::ui::MessageBoxRequest Box(std::u16string text, UINT type) { return {nullptr, u"Error", std::move(text), type}; }

// Bounded width, text wrapped to it, height grown to hold every line;
// icon at the left; buttons at the bottom right in Windows' order.
TEST(BoxLayout, WrapsLongTextsAndGrowsAsWindowsDoes) {
  std::u16string paragraph;
  for (int i = 0; i < 12; ++i) paragraph += kBitmapText + u" ";
  for (const auto& text : {kBitmapText, paragraph, kString124, std::u16string(u"a\r\nb\r\nc\r\nd")}) {
    SCOPED_TRACE(plat::Utf16ToUtf8(text));
    const auto l = plat::ui::LayOutMessageBox(Box(text, MB_OKCANCEL | MB_ICONERROR), kWorkArea);
    EXPECT_LE(Width(l.window), Width(kWorkArea) * 3 / 4);
    // Every line shows whole in the text's place.
    const auto lines = plat::ui::detail::WrapText(text, Width(l.text), kPixels);
    EXPECT_EQ(Height(l.text), int(lines.size()) * kLineH);
    EXPECT_GE(Height(l.window), Height(l.text) + 2 * 12 + 23);
    EXPECT_GE(l.text.left, l.icon.right);
    ASSERT_EQ(l.buttons.size(), 2u);
    EXPECT_EQ(l.buttons[0].first, IDOK);
    EXPECT_EQ(l.buttons[1].first, IDCANCEL);
    EXPECT_LT(l.buttons[0].second.right, l.buttons[1].second.left);
    EXPECT_GE(l.buttons[0].second.top, l.text.bottom);
    EXPECT_LE(l.buttons[1].second.bottom, Height(l.window));
    EXPECT_LE(l.buttons[1].second.right, Width(l.window));
    // Centred in the work area.
    EXPECT_LE(std::abs(l.window.left + l.window.right - Width(kWorkArea)), 1);
  }
  // A long paragraph wraps to several lines; a huge text stops at the work area.
  const auto wide = plat::ui::LayOutMessageBox(Box(paragraph, MB_OK), kWorkArea);
  EXPECT_GT(Height(wide.text), 3 * kLineH);
  std::u16string huge;
  for (int i = 0; i < 3000; ++i) huge += u"line\r\n";
  const auto tall = plat::ui::LayOutMessageBox(Box(huge, MB_OK), kWorkArea);
  EXPECT_LE(Height(tall.window), Height(kWorkArea));
  EXPECT_EQ(Width(tall.icon), 0);
  EXPECT_EQ(tall.defaultButton, IDOK);
  EXPECT_EQ(plat::ui::LayOutMessageBox(Box(u"?", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION), kWorkArea).defaultButton, IDNO);
}

// The title bar holds the caption whole beside the window's icon and its
// buttons: a short text under a longer caption widens the box, up to the
// widest box; the buttons stay at the right.
TEST(BoxLayout, IsWideEnoughForItsCaption) {
  const int captionPixels = plat::ui::FontPixelHeight(0, 9);
  const std::u16string captions[] = {u"Error", u"TavrolinSM", u"Card P Encoding Tool", std::u16string(200, u'W')};
  for (const auto& caption : captions) {
    SCOPED_TRACE(plat::Utf16ToUtf8(caption));
    const auto l = plat::ui::LayOutMessageBox({nullptr, caption, u"OK?", MB_OK}, kWorkArea);
    const int text = plat::ui::detail::DrawTextLine(nullptr, RECT{}, 0, 0, caption, 0, captionPixels);
    EXPECT_GE(Width(l.window), std::min(text * 9 / 8 + 110, Width(kWorkArea) * 3 / 4));
    EXPECT_LE(Width(l.window), Width(kWorkArea) * 3 / 4);
    ASSERT_EQ(l.buttons.size(), 1u);
    EXPECT_EQ(l.buttons[0].second.right, Width(l.window) - 12);
  }
}

TEST(BoxLayout, EachIconKindHasItsOwnPicture) {
  std::vector<std::vector<uint8_t>> seen;
  for (UINT icon : {MB_ICONERROR, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION}) {
    HICON h = plat::ui::MessageBoxIcon(MB_OK | icon);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(plat::ui::MessageBoxIcon(MB_YESNO | icon), h);  // one per kind, kept
    int w = 0, hh = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(plat::ui::ReadIconRgba(h, &w, &hh, &rgba));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(hh, 32);
    EXPECT_EQ(rgba[3], 0);  // transparent corner
    EXPECT_EQ(std::count(seen.begin(), seen.end(), rgba), 0);
    seen.push_back(rgba);
  }
  EXPECT_EQ(plat::ui::MessageBoxIcon(MB_OK), nullptr);
}

// The model's box, answered by a click on its own thread's input.
class ModelBox {
 public:
  ModelBox(std::u16string caption, std::u16string text, UINT type)
      : caption_(std::move(caption)),
        answer_(std::async(std::launch::async, [this, text, type] {
          return plat::ui::ShowMessageBoxWindow({nullptr, caption_, text, type});
        })) {
    Eventually([&] { return (box_ = plat::ui::FindProcessWindow(caption_)) != nullptr && IsWindowVisible(box_); });
  }
  ~ModelBox() {
    if (IsWindow(box_)) plat::ui::CloseWindow(box_);
    if (answer_.valid()) answer_.wait();
  }
  HWND box() const { return box_; }
  int Answer(int id) {
    plat::ui::Click(GetDlgItem(box_, id));
    return answer_.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? answer_.get() : -1;
  }

 private:
  std::u16string caption_;
  std::future<int> answer_;
  HWND box_ = nullptr;
};

// The rightmost column and the lowest row with ink in a window's picture,
// within the rectangle.
POINT InkEnd(HWND window, const RECT& r) {
  const vtest::Picture p = vtest::ModelPicture(window);
  POINT end{-1, -1};
  for (int y = r.top; y < r.bottom && y < p.height; ++y)
    for (int x = r.left; x < r.right && x < p.width; ++x)
      if (p.At(x, y) != 0xF0F0F0) end.x = std::max<LONG>(end.x, x), end.y = std::max<LONG>(end.y, y);
  return end;
}

// The box draws every line of its text (the bitmap message used to end at
// "...and the size is") and its "&" as it stands.
TEST(BoxWindow, ShowsItsWholeTextAndAmpersandsAsTheyStand) {
  {
    ModelBox box(u"Bitmap", kBitmapText + u"\r\n" + kBitmapText + u" " + kBitmapText, MB_OK | MB_ICONWARNING);
    ASSERT_NE(box.box(), nullptr);
    HWND text = GetDlgItem(box.box(), 0xFFFF);
    plat::ui::ControlState s;
    ASSERT_TRUE(plat::ui::ReadControl(text, &s));
    const auto lines = plat::ui::detail::WrapText(s.text, Width(s.rect), kPixels);
    ASSERT_GE(lines.size(), 2u);
    // Ink in the last line's band, and the warning icon.
    EXPECT_GE(InkEnd(box.box(), s.rect).y, s.rect.top + int(lines.size() - 1) * kLineH) << lines.size();
    plat::ui::ControlState icon;
    ASSERT_TRUE(plat::ui::ReadControl(GetDlgItem(box.box(), 20), &icon));
    EXPECT_EQ(vtest::ModelPicture(box.box()).At(icon.rect.left + 6, icon.rect.top + 26), 0xFFB900u);
    EXPECT_EQ(box.Answer(IDOK), IDOK);
  }
  {
    // Ten "&" draw as ten, not five; MB_SETFOREGROUND brings the box forward.
    ModelBox box(u"Marks", u"&&&&&&&&&&", MB_OK | MB_SETFOREGROUND);
    ASSERT_NE(box.box(), nullptr);
    EXPECT_EQ(GetForegroundWindow(), box.box());
    plat::ui::ControlState s;
    ASSERT_TRUE(plat::ui::ReadControl(GetDlgItem(box.box(), 0xFFFF), &s));
    EXPECT_GE(InkEnd(box.box(), s.rect).x - s.rect.left, TextWidth(u"&&&&&&&&&"));
    EXPECT_EQ(box.Answer(IDOK), IDOK);
  }
}

// ---- Under Xvfb ------------------------------------------------------------------

// A connection of the test's own to the Xvfb display: another program.
class XClient {
 public:
  XClient() : d_(XOpenDisplay(nullptr)) {}
  ~XClient() {
    if (d_) XCloseDisplay(d_);
  }
  Display* display() const { return d_; }
  // The top-level window with this title (_NET_WM_NAME), or 0.
  Window Named(const std::string& title) const {
    const Atom name = XInternAtom(d_, "_NET_WM_NAME", False), utf8 = XInternAtom(d_, "UTF8_STRING", False);
    Window found = 0;
    for (Window w : Stack()) {
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data &&
          std::string(reinterpret_cast<char*>(data), n) == title)
        found = w;
      if (data) XFree(data);
    }
    return found;
  }
  // The root's children, bottom to top.
  std::vector<Window> Stack() const {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::vector<Window> out;
    if (XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) out.assign(children, children + n);
    if (children) XFree(children);
    return out;
  }
  bool Higher(Window upper, Window lower) const {
    const auto s = Stack();
    const auto u = std::find(s.begin(), s.end(), upper), l = std::find(s.begin(), s.end(), lower);
    return u != s.end() && l != s.end() && u > l;
  }
  // A left click at a point of the window, as the X server delivers one.
  void Click(Window w, int x, int y) const {
    for (int type : {ButtonPress, ButtonRelease}) {
      XEvent e{};
      e.xbutton.type = type;
      e.xbutton.display = d_;
      e.xbutton.window = w;
      e.xbutton.root = DefaultRootWindow(d_);
      e.xbutton.time = CurrentTime;
      e.xbutton.x = x;
      e.xbutton.y = y;
      Window child = 0;
      XTranslateCoordinates(d_, w, e.xbutton.root, x, y, &e.xbutton.x_root, &e.xbutton.y_root, &child);
      e.xbutton.button = Button1;
      e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
      e.xbutton.same_screen = True;
      XSendEvent(d_, w, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
      XFlush(d_);
    }
  }

 private:
  Display* d_;
};

// A top-level window of the model as the X server shows it.
Window XWindowOf(const XClient& x, HWND window) {
  WCHAR title[256] = {0};
  GetWindowTextW(window, title, 256);
  Window w = 0;
  Eventually([&] { return (w = x.Named(plat::Utf16ToUtf8(title))) != 0; });
  return w;
}

// A box on its own thread that waits for the user (real windows).
std::future<int> BoxOnItsThread(std::u16string caption, UINT type) {
  return std::async(std::launch::async, [caption, type] { return MessageBoxW(nullptr, u"Above?", caption.c_str(), type); });
}

// A system-modal box stays above windows that show after it, the
// process's own and another program's; a plain box does not.
TEST_F(Xvfb, SystemModalAndTopmostBoxesStayAboveOtherWindows) {
  XClient x;
  ASSERT_NE(x.display(), nullptr);
  auto topmost = BoxOnItsThread(u"Topmost box", MB_OK | MB_ICONERROR | MB_SYSTEMMODAL);
  auto plain = BoxOnItsThread(u"Plain box", MB_OK);
  HWND top = nullptr, low = nullptr;
  ASSERT_TRUE(Eventually([&] { return (top = plat::ui::FindProcessWindow(u"Topmost box")) != nullptr; }));
  ASSERT_TRUE(Eventually([&] { return (low = plat::ui::FindProcessWindow(u"Plain box")) != nullptr; }));
  const Window topX = XWindowOf(x, top), lowX = XWindowOf(x, low);
  ASSERT_NE(topX, 0u);
  ASSERT_NE(lowX, 0u);
  // Another program maps a window and raises it.
  const Window other = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 0, 0, 400, 300, 0, 0, 0xFFFFFF);
  XMapRaised(x.display(), other);
  XFlush(x.display());
  EXPECT_TRUE(Eventually([&] { return x.Higher(other, lowX) && x.Higher(topX, other); }));
  // The process's own dialog shows after it.
  plat::ui::DialogTemplate later{5, u"Later dialog", u"MS Shell Dlg", 8, 0, 0, 200, 100, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                                 nullptr, 0};
  std::promise<HWND> made;
  std::thread owner([&] {
    HWND d = CreateDialogIndirectParamW(nullptr, &later, nullptr, [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR {
      return m == WM_INITDIALOG;
    }, 0);
    made.set_value(d);
    MSG msg;
    while (IsWindow(d) && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  });
  HWND dialog = made.get_future().get();
  const Window dialogX = XWindowOf(x, dialog);
  EXPECT_TRUE(Eventually([&] { return x.Higher(dialogX, lowX) && x.Higher(topX, dialogX); }));
  XRaiseWindow(x.display(), other);
  XFlush(x.display());
  EXPECT_TRUE(Eventually([&] { return x.Higher(topX, other); }));
  plat::ui::PostInput(dialog, [dialog] { DestroyWindow(dialog); });
  owner.join();
  XDestroyWindow(x.display(), other);
  XFlush(x.display());
  plat::ui::Click(GetDlgItem(top, IDOK));
  plat::ui::Click(GetDlgItem(low, IDOK));
  EXPECT_EQ(topmost.get(), IDOK);
  EXPECT_EQ(plain.get(), IDOK);
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The status monitor as built, with real windows: "ShowError" opens its
// box (the printer's name as caption, the error icon, above the others); a
// click that the X server delivers on OK gives the pipe's reply "IDOK".
TEST_F(Xvfb, TheStatusMonitorsErrorBoxAnsweredByAClickRepliesIdok) {
  const std::filesystem::path pictures = root_.path() / "pictures";
  std::filesystem::create_directories(pictures);
  setenv("V350_UI", "windows", 1);
  setenv("V350_UI_SNAPSHOTS", pictures.c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("V350_UI"), unsetenv("V350_UI_SNAPSHOTS"); }
  } unset;
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "init"}), 60), 0);
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "add-printer", "Card P", "--usb", "USB001"}), 60), 0);
  const pid_t monitor = Spawn({kBin + "/TavrolinSM"});
  ASSERT_GT(monitor, 0);
  struct Ender {
    pid_t pid;
    ~Ender() {
      if (kill(pid, 0) == 0) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    }
  } ender{monitor};
  // The pipe is served once the monitor runs; the sender waits for the box.
  const std::string reply = (root_.path() / "reply.txt").string();
  pid_t sender = -1;
  ASSERT_TRUE(Eventually([&] {
    if (std::filesystem::exists(pictures / "Card P-1-shown-controls.txt")) return true;
    if (sender > 0 && waitpid(sender, nullptr, WNOHANG) == 0) return false;  // waiting for its reply
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sender = Spawn({kBin + "/v350machine", "send-pipe", "Tavrolinnamedpipe", "ShowError/Card P/"}, {}, reply);
    return false;
  }));
  // Its pair shows the state the display drew: the icon pixel for pixel.
  const std::string base = (pictures / "Card P-1-shown").string();
  EXPECT_EQ(vtest::ComparePair(base, 60, kKeep, "status-monitor-error-box").failures, "");
  std::istringstream controls(ReadFile(base + "-controls.txt"));
  std::string line;
  RECT ok{};
  bool icon = false;
  while (std::getline(controls, line)) {
    std::istringstream f(line);
    std::string id, kind;
    RECT r{};
    f >> id >> kind >> r.left >> r.top >> r.right >> r.bottom;
    if (id == "1") ok = r;
    icon = icon || kind == "picture";
  }
  EXPECT_TRUE(icon);
  ASSERT_GT(ok.right, ok.left) << ReadFile(base + "-controls.txt");
  XClient x;
  ASSERT_NE(x.display(), nullptr);
  Window box = 0;
  ASSERT_TRUE(Eventually([&] { return (box = x.Named("Card P")) != 0; }));
  x.Click(box, (ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
  const int sent = WaitExit(sender, 60);
  if (sent < 0) kill(sender, SIGKILL), waitpid(sender, nullptr, 0);
  EXPECT_EQ(sent, 0);
  EXPECT_NE(ReadFile(reply).find("IDOK"), std::string::npos) << ReadFile(reply);
  ASSERT_EQ(WaitExit(Spawn({kBin + "/v350machine", "send-pipe", "Tavrolinnamedpipe", "ExitStatus"}), 60), 0);
  EXPECT_EQ(WaitExit(monitor, 60), 0);
}

// The boxes of a thread with this caption.
std::vector<HWND> BoxesOf(DWORD thread, std::u16string_view caption) {
  std::vector<HWND> out;
  for (HWND w : plat::ui::TopLevelWindows()) {
    WCHAR title[64] = {0};
    GetWindowTextW(w, title, 64);
    if (caption == title && GetWindowThreadProcessId(w, nullptr) == thread && IsWindowVisible(w)) out.push_back(w);
  }
  return out;
}

// Two printers' status dialogs on their own threads: while one has its box
// open (its dialog refusing input), the other takes clicks, and each box
// takes its own.
TEST_F(Xvfb, TwoStatusDialogsOnTheirThreadsTakeInputWhileOneHasABox) {
  std::vector<HWND> dialogs;
  for (const char16_t* name : {u"P", u"Q"}) {
    ASSERT_TRUE(StartStatusDialog(name));
    const std::u16string title = std::u16string(name) + u" Status Monitor";
    HWND d = nullptr;
    ASSERT_TRUE(Eventually([&] { return (d = plat::ui::FindProcessWindow(title)) != nullptr; }));
    ASSERT_TRUE(Eventually([&] { return Input(GetDlgItem(d, 1003), "read") == "0"; }));
    dialogs.push_back(d);
  }
  const DWORD p = GetWindowThreadProcessId(dialogs[0], nullptr), q = GetWindowThreadProcessId(dialogs[1], nullptr);
  ASSERT_NE(p, q);
  // "Cancel Job" without a job: each dialog's own box.
  EXPECT_EQ(Input(GetDlgItem(dialogs[0], 1003), "click"), "ok");
  ASSERT_TRUE(Eventually([&] { return BoxesOf(p, u"TavrolinSM").size() == 1; }));
  HWND boxP = BoxesOf(p, u"TavrolinSM")[0];
  ASSERT_TRUE(Eventually([&] { return Input(GetDlgItem(boxP, IDOK), "read") == "0"; }));
  EXPECT_EQ(Input(GetDlgItem(dialogs[1], 1003), "click"), "ok");
  ASSERT_TRUE(Eventually([&] { return BoxesOf(q, u"TavrolinSM").size() == 1; }));
  HWND boxQ = BoxesOf(q, u"TavrolinSM")[0];
  // P's dialog refuses clicks while its box is open.
  EXPECT_EQ(Input(GetDlgItem(dialogs[0], 1003), "click"), "ok");
  std::promise<void> handled;
  plat::ui::PostInput(boxP, [&] { handled.set_value(); });
  handled.get_future().wait();
  EXPECT_EQ(BoxesOf(p, u"TavrolinSM").size(), 1u);
  // Each box answers its own click; then P takes clicks again.
  ASSERT_TRUE(Eventually([&] { return Input(GetDlgItem(boxQ, IDOK), "read") == "0"; }));
  EXPECT_EQ(Input(GetDlgItem(boxQ, IDOK), "click"), "ok");
  EXPECT_TRUE(Eventually([&] { return !IsWindow(boxQ); }));
  EXPECT_TRUE(IsWindow(boxP));
  EXPECT_EQ(Input(GetDlgItem(boxP, IDOK), "click"), "ok");
  EXPECT_TRUE(Eventually([&] { return !IsWindow(boxP); }));
  for (HWND d : dialogs) {
    plat::ui::CloseWindow(d);
    EXPECT_TRUE(Eventually([&] { return !IsWindow(d); }));
  }
}

}  // namespace
