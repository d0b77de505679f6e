// A top-level window of the model: its client area at the model's size and
// place, in the face colour, with a widget per visible control.
#include <FL/Fl.H>
#include <FL/Fl_Image_Surface.H>
#include <FL/fl_draw.H>

#include "platform/ui/displaytext.h"
#include "platform/ui/fonts.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {
int Width(const RECT& r) { return std::max<int>(1, r.right - r.left); }
int Height(const RECT& r) { return std::max<int>(1, r.bottom - r.top); }

constexpr UINT kVkReturn = 0x0D, kVkEscape = 0x1B;

// The focused control of the window, else the window itself.
HWND KeyTarget(HWND window) {
  HWND focus = GetFocus();
  return focus && plat::ui::TopLevelOf(focus) == window ? focus : window;
}
}  // namespace

ModelWindow::ModelWindow(const plat::ui::ShownWindow& w)
    : Fl_Double_Window(w.rect.left, w.rect.top, Width(w.rect), Height(w.rect)), hwnd_(w.hwnd),
      fontHeight_(plat::ui::FontPixelHeight(0, 8)) {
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
  views_.clear();
  order_.clear();
}

Fl_Widget* ModelWindow::WidgetOf(HWND control) const {
  auto it = views_.find(control);
  return it == views_.end() ? nullptr : it->second.view->widget();
}

int ModelWindow::handle(int event) {
  const bool input = event == FL_PUSH || event == FL_RELEASE || event == FL_DRAG || event == FL_KEYBOARD ||
                     event == FL_KEYUP || event == FL_SHORTCUT || event == FL_MOUSEWHEEL || event == FL_PASTE;
  if (input && !enabled_) return 1;  // the owner of a modal loop takes nothing, and stays ungreyed
  if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
    const int key = Fl::event_key();
    if (key == FL_Escape || key == FL_Enter || key == FL_KP_Enter) {
      PostMessageW(KeyTarget(hwnd_), WM_KEYDOWN, key == FL_Escape ? kVkEscape : kVkReturn, 0);
      return 1;
    }
  }
  return Fl_Double_Window::handle(event);
}

void ModelWindow::Apply(const plat::ui::ShownWindow& w) {
  if (w.title != title_ || !label()) {
    title_ = w.title;
    copy_label(plat::ui::ToDisplayText(title_, false).utf8.c_str());
  }
  enabled_ = w.enabled;
  std::map<HWND, const plat::ui::ShownControl*> now;
  for (const auto& c : w.controls) now[c.hwnd] = &c;
  // Controls gone or hidden, or of another kind now, leave.
  for (auto it = views_.begin(); it != views_.end();) {
    auto at = now.find(it->first);
    if (at == now.end() || at->second->kind != it->second.kind) {
      Fl_Widget* widget = it->second.view->widget();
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
  }
  end();
  // Widgets in the order of the model's controls (parents before children).
  int index = 0;
  for (const auto& c : w.controls) {
    Fl_Widget* widget = views_.at(c.hwnd).view->widget();
    if (find(widget) != index) insert(*widget, index);
    ++index;
  }
  if (w.visible && !shown()) {
    show();
  } else if (!w.visible && shown()) {
    hide();
  }
  redraw();
  applied_ = w.counter;
}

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
