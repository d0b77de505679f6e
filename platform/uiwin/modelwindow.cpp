// A top-level window of the model: its client area at the model's size and
// place, in the face colour, with a widget per visible control.
#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/commctrl.h"
#include "platform/ui/displaytext.h"
#include "platform/ui/fonts.h"
#include "platform/ui/raster.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {
int Width(const RECT& r) { return std::max<int>(1, r.right - r.left); }
int Height(const RECT& r) { return std::max<int>(1, r.bottom - r.top); }

// The focused control of the window, else the window itself.
HWND KeyTarget(HWND window) {
  HWND focus = GetFocus();
  return focus && plat::ui::TopLevelOf(focus) == window ? focus : window;
}

// The dialog key of a toolkit key event, or 0: a letter or digit (a
// mnemonic with Alt, or alone where the focus takes no characters), or a
// key the dialog moves by (not with Alt).
UINT DialogVirtualKey(int key, bool alt) {
  if ((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9')) return UINT(std::toupper(key));
  if (alt) return 0;
  switch (key) {
    case FL_Tab: return VK_TAB;
    case FL_BackSpace: return VK_BACK;
    case FL_Escape: return VK_ESCAPE;
    case FL_Enter:
    case FL_KP_Enter: return VK_RETURN;
    case FL_Left: return VK_LEFT;
    case FL_Up: return VK_UP;
    case FL_Right: return VK_RIGHT;
    case FL_Down: return VK_DOWN;
    case FL_Home: return VK_HOME;
    case FL_End: return VK_END;
    case FL_Page_Up: return VK_PRIOR;
    case FL_Page_Down: return VK_NEXT;
    case ' ': return VK_SPACE;
    case FL_F + 1: return VK_F1;
    default: return 0;
  }
}

int Dispatch(int event, Fl_Window* window) {
  // While a drop-down's list is open its menu takes the keys.
  if (event == FL_KEYBOARD && Fl::grab() && OpenListKey(Fl::grab())) return 1;
  if (event == FL_KEYBOARD && !Fl::grab())
    if (auto* w = dynamic_cast<ModelWindow*>(window); w && w->Key()) return 1;
  return Fl::handle_(event, window);
}
}  // namespace

void InstallKeyDispatch() { Fl::event_dispatch(Dispatch); }

bool ModelWindow::Waiting() {
  if (!sent_ || *sent_) return false;
  // A key whose window went before its turn came frees the others.
  return std::chrono::steady_clock::now() - sentAt_ < std::chrono::seconds(2);
}

bool ModelWindow::Key() {
  if (!enabled_) return true;  // the owner of a modal loop takes nothing
  // A key waits while the model has changed the window since it was last
  // applied (an edit made writable and focused by a click before it): it
  // goes to the widgets that show the state it was typed after.
  const bool behind = plat::ui::WindowChangeCounter(hwnd_) > applied_;
  if (!held_.empty() || Waiting() || behind) {
    held_.push_back({Fl::event_key(), Fl::event_state(), std::string(Fl::event_text(), size_t(Fl::event_length()))});
    return true;
  }
  return KeyToModel();
}

void ModelWindow::ServeKeys() {
  while (!held_.empty() && !Waiting()) {
    HeldKey k = std::move(held_.front());
    held_.pop_front();
    Fl::e_keysym = k.keysym;
    Fl::e_state = k.state;
    Fl::e_text = k.text.data();
    Fl::e_length = int(k.text.size());
    if (!KeyToModel()) Fl::handle_(FL_KEYBOARD, this);
    Fl::e_text = const_cast<char*>("");
    Fl::e_length = 0;
  }
}

bool ModelWindow::KeyToModel() {
  const int state = Fl::event_state();
  const bool alt = (state & FL_ALT) != 0, ctrl = (state & FL_CTRL) != 0;
  if ((state & FL_META) || (ctrl && alt)) return false;
  // F4, Alt+Down and Alt+Up open the focused drop-down's list.
  const int key = Fl::event_key();
  if (!ctrl && (alt ? (key == FL_Down || key == FL_Up) : key == FL_F + 4)) {
    auto at = focus_ ? views_.find(focus_) : views_.end();
    if (at != views_.end() && at->second.enabled && at->second.view->OpenList()) return true;
  }
  const UINT vk = DialogVirtualKey(key, alt);
  if (!vk) return false;
  // With Ctrl only the keys that turn a sheet's pages are the dialog's,
  // from any control; the others stay with the widget (an edit's clipboard).
  if (ctrl && vk != VK_TAB && vk != VK_PRIOR && vk != VK_NEXT) return false;
  // A focused edit keeps its editing keys; Enter stays in a multi-line
  // edit that wants it.
  Fl_Widget* focus = Fl::focus();
  if (auto* edit = dynamic_cast<Fl_Input_*>(focus); edit && edit->window() == this && !alt && !ctrl) {
    if (vk != VK_TAB && vk != VK_ESCAPE && vk != VK_RETURN && vk != VK_F1) return false;
    if (vk == VK_RETURN && dynamic_cast<Fl_Multiline_Input*>(edit)) {
      for (const auto& [hwnd, entry] : views_)
        if (entry.view->widget() == edit && (entry.style & ES_WANTRETURN)) return false;
    }
  }
  const UINT modifiers =
      (alt ? plat::ui::kAlt : 0) | ((state & FL_SHIFT) ? plat::ui::kShift : 0) | (ctrl ? plat::ui::kCtrl : 0);
  auto handled = std::make_shared<std::atomic<bool>>(false);
  auto done = [handled] {
    *handled = true;
    Fl::awake();
  };
  // The focused control is taken on the window's thread, after the input
  // sent before the key (a click that moved the focus) has run there.
  HWND window = hwnd_;
  if (!plat::ui::PostInput(window, [window, vk, modifiers, done] {
        const HWND target = KeyTarget(window);
        // Posted after the key, so it runs once the key is handled.
        if (!plat::ui::PressKey(target, vk, modifiers) || !plat::ui::PostInput(target, done)) done();
      }))
    return true;
  sent_ = handled;
  sentAt_ = std::chrono::steady_clock::now();
  return true;
}

ModelWindow::ModelWindow(const plat::ui::ShownWindow& w)
    : Fl_Double_Window(w.rect.left, w.rect.top, Width(w.rect), Height(w.rect)), hwnd_(w.hwnd),
      fontHeight_(plat::ui::FontPixelHeight(0, 8)), modelPosition_{w.rect.left, w.rect.top} {
  end();
  box(FL_FLAT_BOX);
  color(fl_rgb_color(0xF0, 0xF0, 0xF0));
  size_range(Width(w.rect), Height(w.rect), Width(w.rect), Height(w.rect));
  // The close button asks the model; Escape is a key for the model.
  callback([](Fl_Widget* widget, void*) {
    auto* self = static_cast<ModelWindow*>(widget);
    if (Fl::event() == FL_SHORTCUT || Fl::event() == FL_KEYBOARD) return;
    PostMessageW(self->hwnd_, WM_CLOSE, 0, 0);
  });
}

ModelWindow::~ModelWindow() {
  ForgetStacking(this);
  views_.clear();
  order_.clear();
  clips_.clear();
}

void ModelWindow::draw() {
  // As the window's own drawing (its box at 0, 0, no label), but a widget
  // draws only inside its parents' client areas, as the model's PNG does.
  const bool all = (damage() & ~FL_DAMAGE_CHILD) != 0;
  if (all) draw_box(box(), 0, 0, w(), h(), color());
  for (int i = 0; i < children(); ++i) {
    Fl_Widget& widget = *child(i);
    auto at = clips_.find(&widget);
    const RECT r = at != clips_.end() ? at->second : RECT{0, 0, w(), h()};
    fl_push_clip(r.left, r.top, std::max<int>(0, r.right - r.left), std::max<int>(0, r.bottom - r.top));
    if (all) {
      draw_child(widget);
      draw_outside_label(widget);
    } else {
      update_child(widget);
    }
    fl_pop_clip();
  }
}

Fl_Widget* ModelWindow::WidgetOf(HWND control) const {
  auto it = views_.find(control);
  return it == views_.end() ? nullptr : it->second.view->widget();
}

int ModelWindow::handle(int event) {
  // A press goes to the state the model has: changes the display has not
  // shown yet (a control enabled a moment ago) are applied first.
  if (event == FL_PUSH && plat::ui::WindowChangeCounter(hwnd_) > applied_) {
    plat::ui::ShownWindow now;
    if (plat::ui::ReadShownWindow(hwnd_, &now) && now.visible) Apply(now);
  }
  const bool input = event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_KEYBOARD ||
                     event == FL_KEYUP || event == FL_SHORTCUT || event == FL_MOUSEWHEEL || event == FL_PASTE;
  if (input && !enabled_) {  // the owner of a modal loop takes nothing, and stays ungreyed
    if (event == FL_PUSH) BringOwnedForward(hwnd_);  // its dialog comes back, with the keys
    return 1;
  }
  switch (event) {
    // Keys no widget took never move the toolkit's own focus: the model
    // has had its turn (KeyToModel).
    case FL_KEYBOARD:
    case FL_SHORTCUT: return 1;
    // Every move reaches the model, which sets the cursor; a press goes
    // there when no enabled widget of its own took it (the background,
    // disabled controls, owner-drawn areas), and so does its release.
    case FL_ENTER:
    case FL_MOVE: {
      const int taken = PointerToWidgets(event);
      if (enabled_) Mouse(WM_MOUSEMOVE, 0);
      return taken;
    }
    case FL_PUSH:
      if (Fl::event_button() == FL_LEFT_MOUSE) FocusPressed();
      if (PointerToWidgets(event)) return 1;
      if (Fl::event_button() != FL_LEFT_MOUSE) return 0;
      mouseDown_ = true;
      Mouse(WM_LBUTTONDOWN, MK_LBUTTON);
      return 1;
    case FL_DRAG:
      if (!mouseDown_) return Fl_Double_Window::handle(event);
      Mouse(WM_MOUSEMOVE, MK_LBUTTON);
      return 1;
    case FL_RELEASE:
      if (!mouseDown_) return Fl_Double_Window::handle(event);
      mouseDown_ = false;
      Mouse(WM_LBUTTONUP, 0);
      return 1;
    case FL_MOUSEWHEEL: return PointerToWidgets(event);
    case FL_FOCUS: {
      // The owner of a modal loop given the keyboard (a window manager's
      // Alt+Tab, a restore) passes it on to the window it waits for.
      if (!enabled_ && !IsWindowEnabled(hwnd_)) {
        BringOwnedForward(hwnd_);
        return 1;
      }
      // The window gets the keyboard: the toolkit's focus goes where the
      // model's is (its edit, else the window), not to the first widget.
      auto at = focus_ ? views_.find(focus_) : views_.end();
      auto* edit = at == views_.end() ? nullptr : dynamic_cast<Fl_Input_*>(at->second.view->widget());
      if (edit && edit->visible_r() && edit->active_r()) edit->take_focus();
      return 1;
    }
    default: return Fl_Double_Window::handle(event);
  }
}

int ModelWindow::PointerToWidgets(int event) {
  // Widgets under the pointer outside their parents stand aside meanwhile
  // (their flag only: nothing redraws).
  const int x = Fl::event_x(), y = Fl::event_y();
  std::vector<Fl_Widget*> aside;
  for (int i = 0; i < children(); ++i) {
    Fl_Widget* widget = child(i);
    auto at = clips_.find(widget);
    if (at == clips_.end() || !widget->visible() || !Fl::event_inside(widget)) continue;
    const RECT& r = at->second;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) continue;
    widget->clear_visible();
    aside.push_back(widget);
  }
  const int taken = Fl_Double_Window::handle(event);
  for (Fl_Widget* widget : aside) widget->set_visible();
  return taken;
}

namespace {
// Controls that a click gives the focus, as Windows' do.
bool TakesFocusOnClick(plat::ui::ShownKind kind, DWORD style) {
  using plat::ui::ShownKind;
  switch (kind) {
    case ShownKind::PushButton:
    case ShownKind::CheckBox:
    case ShownKind::RadioButton:
    case ShownKind::Edit:
    case ShownKind::DropDownList:
    case ShownKind::DropDownCombo:
    case ShownKind::ListView:
    case ShownKind::TreeView:
    case ShownKind::Trackbar: return true;
    case ShownKind::OwnerDraw: return (style & BS_TYPEMASK) == BS_OWNERDRAW;  // a button, not a static
    default: return false;
  }
}
}  // namespace

// A left press on a control that takes the focus gives it the focus: the
// model's (before any key that follows reaches the window's thread) and the
// toolkit's at once, so that the keys, the focus mark and the pressed
// control agree. A disabled control takes nothing.
void ModelWindow::FocusPressed() {
  if (!enabled_) return;
  const int x = Fl::event_x(), y = Fl::event_y();
  for (int i = children() - 1; i >= 0; --i) {
    Fl_Widget* widget = child(i);
    if (!widget->visible() || !Fl::event_inside(widget)) continue;
    if (auto clip = clips_.find(widget); clip != clips_.end() && !(x >= clip->second.left && x < clip->second.right &&
                                                                   y >= clip->second.top && y < clip->second.bottom))
      continue;
    auto entry =
        std::find_if(views_.begin(), views_.end(), [&](const auto& v) { return v.second.view->widget() == widget; });
    if (entry == views_.end() || !TakesFocusOnClick(entry->second.kind, entry->second.style)) continue;
    if (!entry->second.enabled) return;
    const HWND control = entry->first;
    // Keys typed before the model has the click wait for it, as they wait
    // for a key before them, and its focus is not taken back meanwhile.
    auto handled = std::make_shared<std::atomic<bool>>(false);
    if (!plat::ui::PostInput(control, [control, handled] {
          if (IsWindowEnabled(control) && IsWindowVisible(control)) SetFocus(control);
          *handled = true;
          Fl::awake();
        }))
      return;
    sent_ = clicked_ = handled;
    sentAt_ = std::chrono::steady_clock::now();
    // The window's focus is the pressed control's from now (when it gets
    // the keyboard back, say after a drop-down's list closed).
    focus_ = control;
    if (!dynamic_cast<Fl_Input_*>(widget) && Fl::focus() && Fl::focus()->window() == this) Fl::focus(this);
    return;
  }
}

void ModelWindow::Mouse(UINT message, WPARAM keys) {
  HWND h = hwnd_;
  const int x = Fl::event_x(), y = Fl::event_y();
  plat::ui::PostInput(h, [h, message, x, y, keys] { plat::ui::MouseInput(h, message, x, y, keys); });
}

// The model's cursor, but an edit under the pointer keeps its own.
void ModelWindow::ShowCursor() {
  if (!shown()) return;
  auto* edit = dynamic_cast<Fl_Input_*>(Fl::belowmouse());
  if (edit && edit->window() == this && edit->active_r()) return;
  const bool hand = reinterpret_cast<uintptr_t>(cursor_) == reinterpret_cast<uintptr_t>(IDC_HAND);
  cursor(hand ? FL_CURSOR_HAND : FL_CURSOR_DEFAULT);
}

uint64_t g_applyingCounter = 0;

void ModelWindow::Apply(const plat::ui::ShownWindow& w) {
  g_applyingCounter = w.counter;
  if (w.title != title_ || !label()) {
    title_ = w.title;
    copy_label(plat::ui::ToDisplayText(title_, false).utf8.c_str());
  }
  enabled_ = w.enabled;
  std::map<HWND, const plat::ui::ShownControl*> now;
  for (const auto& c : w.controls) now[c.hwnd] = &c;
  // Controls gone or hidden, of another kind now or with a style their
  // widget was chosen by changed (an edit made writable), leave.
  for (auto it = views_.begin(); it != views_.end();) {
    auto at = now.find(it->first);
    if (at == now.end() || at->second->kind != it->second.kind ||
        ((at->second->style ^ it->second.style) & WidgetStyles(it->second.kind))) {
      Fl_Widget* widget = it->second.view->widget();
      if (it->first == focus_) focus_ = nullptr;  // the new widget takes the focus again
      clips_.erase(widget);
      remove(widget);
      delete widget;
      it = views_.erase(it);
    } else {
      ++it;
    }
  }
  begin();
  for (const auto& c : w.controls) {
    auto it = views_.find(c.hwnd);
    if (it == views_.end()) {
      auto view = MakeControlView(c, fontHeight_);
      Fl_Widget* widget = view->widget();
      if (widget->parent() != this) add(widget);
      it = views_.emplace(c.hwnd, Entry{c.kind, std::move(view)}).first;
    }
    Fl_Widget* widget = it->second.view->widget();
    const int height = c.kind == plat::ui::ShownKind::DropDownList || c.kind == plat::ui::ShownKind::DropDownCombo
                           ? std::min(Height(c.rect), 21)
                           : Height(c.rect);
    if (widget->x() != c.rect.left || widget->y() != c.rect.top || widget->w() != Width(c.rect) || widget->h() != height)
      widget->resize(c.rect.left, c.rect.top, Width(c.rect), height);
    it->second.view->Apply(c);
    it->second.style = c.style;
    it->second.enabled = c.enabled;
    clips_[widget] = c.clip;
  }
  end();
  // Widgets in the order of the model's controls (parents before children).
  int index = 0;
  for (const auto& c : w.controls) {
    Fl_Widget* widget = views_.at(c.hwnd).view->widget();
    if (find(widget) != index) insert(*widget, index);
    ++index;
  }
  FollowModelPosition(w.rect);
  owner_ = w.owner;
  topmost_ = w.topmost;
  style_ = w.style;
  if (w.visible && !shown()) {
    BeforeShow(this, owner_);
    ShowMarked(this, style_);
    FocusWithoutManager(this);
  } else if (!w.visible && shown()) {
    const bool hadKeys = HadKeyboard(this);
    hide();
    if (hadKeys) KeyboardBackAfterClose(ShownWindowOf(owner_));
  }
  // The toolkit's focus follows the model's when that moves: an edit takes
  // the typing, any other control leaves the keys to the window. Only in a
  // shown window: the toolkit's focus would show it at once, unmarked and
  // without the keyboard.
  HWND focus = nullptr;
  for (const auto& c : w.controls)
    if (c.focused) focus = c.hwnd;
  const bool clickPending = clicked_ && !*clicked_ && Waiting();
  if (focus != focus_ && shown() && !clickPending) {
    focus_ = focus;
    auto at = focus ? views_.find(focus) : views_.end();
    Fl_Widget* widget = at == views_.end() ? nullptr : at->second.view->widget();
    if (auto* edit = dynamic_cast<Fl_Input_*>(widget)) {
      if (Fl::focus() != widget) {
        // Moved by the dialog (Tab, a mnemonic): the model's selection,
        // which the dialog manager set over the whole text.
        Fl::focus(widget);
        const auto shown = std::find_if(w.controls.begin(), w.controls.end(), [&](const auto& c) { return c.hwnd == focus; });
        auto bytes = [&](DWORD units) {  // the model counts UTF-16 units, the widget bytes
          const std::u16string& text = shown->text;
          return std::min<int>(edit->size(), int(plat::Utf16ToUtf8(text.substr(0, std::min<size_t>(units, text.size()))).size()));
        };
        edit->position(bytes(shown->selEnd), bytes(shown->selStart));
      }
    } else if (Fl::focus() && Fl::focus()->window() == this) {
      Fl::focus(this);
    }
  }
  if (w.cursor != cursor_) {
    cursor_ = w.cursor;
    ShowCursor();
  }
  if (w.icon != shownIcons_[0] || w.smallIcon != shownIcons_[1]) {
    // The big icon first, then the small one when it is another.
    shownIcons_[0] = w.icon, shownIcons_[1] = w.smallIcon;
    std::vector<uint8_t> pixels[2];
    std::vector<std::unique_ptr<Fl_RGB_Image>> images;
    for (int i = 0; i < 2; ++i) {
      int iw = 0, ih = 0;
      if ((i == 0 || w.smallIcon != w.icon) && plat::ui::ReadIconRgba(shownIcons_[i], &iw, &ih, &pixels[i]) &&
          iw > 0 && ih > 0)
        images.push_back(std::make_unique<Fl_RGB_Image>(pixels[i].data(), iw, ih, 4));
    }
    std::vector<const Fl_RGB_Image*> list;
    for (const auto& image : images) list.push_back(image.get());
    icons(list.data(), int(list.size()));  // copied
  }
  NoteXWindow();
  FollowOwner();
  redraw();
  applied_ = w.counter;
}

void ModelWindow::FollowOwner() { KeepAbove(this, topmost_ && shown(), owner_); }

bool CaptureWindow(ModelWindow* window, int* width, int* height, std::vector<uint8_t>* rgb) {
  Fl_Image_Surface surface(window->w(), window->h());
  surface.set_current();
  surface.draw(window);
  Fl_RGB_Image* image = surface.image();
  Fl_Display_Device::display_device()->set_current();
  if (!image) return false;
  *width = image->w();
  *height = image->h();
  const int depth = image->d();
  const uchar* data = reinterpret_cast<const uchar*>(image->data()[0]);
  const int line = image->ld() ? image->ld() : image->w() * depth;
  rgb->resize(size_t(*width) * size_t(*height) * 3);
  for (int y = 0; y < *height; ++y)
    for (int x = 0; x < *width; ++x)
      for (int k = 0; k < 3; ++k)
        (*rgb)[(size_t(y) * size_t(*width) + size_t(x)) * 3 + size_t(k)] =
            data[size_t(y) * size_t(line) + size_t(x) * size_t(depth) + size_t(depth >= 3 ? k : 0)];
  delete image;  // owns its pixels
  return true;
}

}  // namespace uiwin
