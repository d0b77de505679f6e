// A widget per control. State comes from the model on every Apply; what the
// user does goes to the control's thread through PostInput, and the widget
// shows the model's answer.
#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Repeat_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "platform/ui/commctrl.h"
#include "platform/ui/displaytext.h"
#include "platform/ui/prsht.h"
#include "platform/ui/raster.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/ui.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

using plat::ui::ShownControl;
using plat::ui::ShownKind;

int W(const RECT& r) { return std::max<int>(1, r.right - r.left); }
int H(const RECT& r) { return std::max<int>(1, r.bottom - r.top); }

void Send(HWND control, std::function<void()> action) { plat::ui::PostInput(control, std::move(action)); }

void SetLabel(Fl_Widget* w, const std::u16string& text, int fontHeight) {
  const std::string label = LabelText(text);
  if (!w->label() || label != w->label()) w->copy_label(label.c_str());
  w->labeltype(kModelLabel);
  w->labelfont(FltkFont(text, fontHeight));
  w->labelsize(fontHeight);
}

Fl_Color Colour(COLORREF c) { return fl_rgb_color(uchar(c & 0xFF), uchar((c >> 8) & 0xFF), uchar((c >> 16) & 0xFF)); }

void SetEnabled(Fl_Widget* w, bool enabled) {
  if (enabled && !w->active()) w->activate();
  if (!enabled && w->active()) w->deactivate();
}

// Controls drawn with the model's own drawing (texts, frames, pictures,
// lists, trees, links) or, when owner-drawn, with their kept surface.
class Painted : public Fl_Widget {
 public:
  Painted(const ShownControl& c) : Fl_Widget(c.rect.left, c.rect.top, W(c.rect), H(c.rect)), hwnd_(c.hwnd) {}
  void Refresh(const ShownControl& c) {
    kind_ = c.kind;
    style_ = c.style;
    enabled_ = c.enabled;
    focused_ = c.focused;
    if (c.kind == ShownKind::OwnerDraw) {
      if (!SurfacePixels(hwnd_, &pw_, &ph_, &rgb_)) rgb_.clear();
    } else if (HBITMAP b = plat::ui::DrawControl(hwnd_)) {
      if (!plat::ui::ReadBitmapRgb(b, &pw_, &ph_, &rgb_)) rgb_.clear();
      DeleteObject(b);
    }
    redraw();
  }
  void draw() override {
    fl_push_clip(x(), y(), w(), h());
    if (!rgb_.empty()) fl_draw_image(rgb_.data(), x(), y(), std::min(pw_, w()), std::min(ph_, h()), 3, pw_ * 3);
    if (focused_ && (kind_ == ShownKind::ListView || kind_ == ShownKind::TreeView))
      DrawFocusRect(x() + 2, y() + 2, w() - 4, h() - 4);
    if (focused_ && kind_ == ShownKind::PushButton)  // a picture button, framed as a text one
      DrawFocusRect(x() + 3, y() + 3, w() - 6, h() - 6);
    if (focused_ && kind_ == ShownKind::Link) DrawFocusRect(x(), y(), w(), h());
    fl_pop_clip();
  }
  int handle(int event) override {
    if ((kind_ == ShownKind::ListView || kind_ == ShownKind::TreeView) && enabled_) {
      if (event == FL_PUSH) {
        second_ = Fl::event_clicks() > 0;  // the second press of a double-click
        return 1;
      }
      if (event != FL_RELEASE || !Fl::event_inside(this)) return 0;
      // The row is found on the control's thread, in the state it then has.
      HWND h = hwnd_;
      const int px = Fl::event_x() - x(), py = Fl::event_y() - y();
      const bool list = kind_ == ShownKind::ListView, twice = second_;
      second_ = false;
      Send(h, [h, px, py, list, twice] {
        plat::ui::ControlHit hit;
        if (!plat::ui::HitTestControl(h, px, py, &hit)) return;
        if (list && twice) plat::ui::DoubleClickListCell(h, hit.item, hit.subItem);
        else if (list) plat::ui::ClickListCell(h, hit.item, hit.subItem);
        else if (twice) plat::ui::DoubleClickTreeItem(h, hit.treeItem);
        else plat::ui::ClickTreeItem(h, hit.treeItem);
      });
      return 1;
    }
    if (kind_ == ShownKind::Other && enabled_ && (event == FL_PUSH || event == FL_RELEASE)) {
      HWND h = hwnd_;
      const int px = Fl::event_x() - x(), py = Fl::event_y() - y();
      if (event == FL_PUSH) {  // a sheet's tab; beside the tabs the mouse goes to the model
        plat::ui::ControlHit hit;
        return GetDlgCtrlID(h) == ID_SHEET_TABS && plat::ui::HitTestControl(h, px, py, &hit) ? 1 : 0;
      }
      // The sheet switches pages unless the page refuses.
      Send(h, [h, px, py] {
        plat::ui::ControlHit hit;
        if (GetDlgCtrlID(h) == ID_SHEET_TABS && plat::ui::HitTestControl(h, px, py, &hit))
          plat::ui::SwitchSheetPage(GetParent(h), hit.item);
      });
      return 1;
    }
    const bool clickable = (kind_ == ShownKind::Static && (style_ & SS_NOTIFY)) || kind_ == ShownKind::Link ||
                           kind_ == ShownKind::PushButton ||
                           (kind_ == ShownKind::OwnerDraw && (style_ & BS_TYPEMASK) == BS_OWNERDRAW);
    if (!clickable || !enabled_) return 0;
    if (event == FL_PUSH) return 1;
    if (event == FL_RELEASE && Fl::event_inside(this)) {
      HWND h = hwnd_;
      Send(h, [h] { plat::ui::Click(h); });
      return 1;
    }
    return 0;
  }

 private:
  HWND hwnd_;
  ShownKind kind_ = ShownKind::Other;
  DWORD style_ = 0;
  bool enabled_ = true;
  bool focused_ = false;
  bool second_ = false;
  int pw_ = 0, ph_ = 0;
  std::vector<uint8_t> rgb_;
};

class PaintedView : public ControlView {
 public:
  explicit PaintedView(const ShownControl& c) : w_(new Painted(c)) {}
  Fl_Widget* widget() override { return w_; }
  void Apply(const ShownControl& c) override { w_->Refresh(c); }

 private:
  Painted* w_;
};

// A report list: the model's drawing of its rows beside a vertical scroll
// bar while the rows pass a page, above a horizontal one while the columns
// pass its width. The bars send where they were moved and show the model's
// position; a divider of the header dragged sets its column's width.
class ListRows : public Painted {
 public:
  using Painted::Painted;
  std::vector<int> columns;
  int scrollX = 0;
  int header = 0;  // the header's height
  HWND hwnd = nullptr;
  bool report = false;
  int handle(int event) override {
    if (report && (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE || event == FL_MOVE ||
                   event == FL_LEAVE)) {
      const int px = Fl::event_x() - x(), py = Fl::event_y() - y();
      if (event == FL_PUSH && py < header && Fl::event_button() == FL_LEFT_MOUSE) {
        dragged_ = Divider(px);
        if (dragged_ >= 0) {
          from_ = px - columns[size_t(dragged_)];
          return 1;
        }
      }
      if (dragged_ >= 0 && event == FL_DRAG) return 1;
      if (dragged_ >= 0 && event == FL_RELEASE) {
        const int column = dragged_, width = std::max(0, px - from_);
        dragged_ = -1;
        HWND h = hwnd;
        Send(h, [h, column, width] {
          SendMessageW(h, LVM_SETCOLUMNWIDTH, WPARAM(column), MAKELPARAM(WORD(width), 0));
          plat::ui::NotifyObservers(h, "paint");
        });
        return 1;
      }
      if (event == FL_MOVE || event == FL_LEAVE) {
        const bool over = event == FL_MOVE && py < header && Divider(px) >= 0;
        if (over != sizing_) window()->cursor((sizing_ = over) ? FL_CURSOR_WE : FL_CURSOR_DEFAULT);
      }
    }
    return Painted::handle(event);
  }

 private:
  // The column whose right edge is within a few pixels, or -1.
  int Divider(int px) const {
    int edge = 1 - scrollX;
    for (size_t i = 0; i < columns.size(); ++i) {
      edge += columns[i];
      if (std::abs(px - edge) <= 3) return int(i);
    }
    return -1;
  }
  int dragged_ = -1, from_ = 0;
  bool sizing_ = false;
};

class ListView : public ControlView {
 public:
  explicit ListView(const ShownControl& c)
      : g_(new Fl_Group(c.rect.left, c.rect.top, W(c.rect), H(c.rect))), rows_(new ListRows(c)),
        bar_(new Fl_Scrollbar(c.rect.right - kBar, c.rect.top, kBar, H(c.rect))),
        hbar_(new Fl_Scrollbar(c.rect.left, c.rect.bottom - kBar, W(c.rect), kBar)), hwnd_(c.hwnd) {
    g_->end();
    g_->resizable(nullptr);
    rows_->hwnd = c.hwnd;
    bar_->linesize(1);
    hbar_->type(FL_HORIZONTAL);
    hbar_->linesize(8);
    for (Fl_Scrollbar* b : {bar_, hbar_}) {
      b->clear_visible_focus();
      b->when(FL_WHEN_CHANGED);
    }
    bar_->callback([](Fl_Widget*, void* data) { static_cast<ListView*>(data)->Moved(); }, this);
    hbar_->callback([](Fl_Widget*, void* data) { static_cast<ListView*>(data)->Slid(); }, this);
  }
  Fl_Widget* widget() override { return g_; }
  void Apply(const ShownControl& c) override {
    top_ = c.topRow, page_ = std::max(1, c.pageRows), count_ = c.rowCount;
    rows_->report = (c.style & LVS_TYPEMASK) == LVS_REPORT;
    rows_->columns = c.columns;
    rows_->header = c.rowsTop;
    rows_->scrollX = scrollX_ = c.scrollX;
    content_ = 0;
    for (int width : c.columns) content_ += width;
    const bool bar = count_ > page_ && W(c.rect) > 2 * kBar;
    const int width = W(c.rect) - (bar ? kBar : 0);
    const bool hbar = rows_->report && content_ > width - 2 && H(c.rect) > 3 * kBar;
    const int height = H(c.rect) - (hbar ? kBar : 0);
    if (rows_->x() != c.rect.left || rows_->y() != c.rect.top || rows_->w() != width || rows_->h() != height)
      rows_->resize(c.rect.left, c.rect.top, width, height);
    bar_->resize(c.rect.left + width, c.rect.top, kBar, height);
    bar_->value(top_, page_, 0, count_);
    hbar_->resize(c.rect.left, c.rect.top + height, width, kBar);
    view_ = std::max(1, width - 2);
    hbar_->value(scrollX_, view_, 0, std::max(content_, view_));
    for (auto [b, shown] : {std::pair{bar_, bar}, std::pair{hbar_, hbar}}) {
      if (shown && !b->visible()) b->show();
      if (!shown && b->visible()) b->hide();
      SetEnabled(b, c.enabled);
    }
    rows_->Refresh(c);
    g_->redraw();
  }

 private:
  static constexpr int kBar = 17;
  void Moved() {
    const int to = bar_->value();
    bar_->value(top_, page_, 0, count_);
    HWND h = hwnd_;
    if (to != top_) Send(h, [h, to] { plat::ui::ScrollRows(h, to); });
  }
  void Slid() {
    const int to = hbar_->value();
    hbar_->value(scrollX_, view_, 0, std::max(content_, view_));
    HWND h = hwnd_;
    if (to != scrollX_)
      Send(h, [h, to] {
        SendMessageW(h, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, WORD(to)), 0);
        plat::ui::NotifyObservers(h, "paint");
      });
  }
  Fl_Group* g_;
  ListRows* rows_;
  Fl_Scrollbar* bar_;
  Fl_Scrollbar* hbar_;
  HWND hwnd_;
  int top_ = 0, page_ = 1, count_ = 0;
  int scrollX_ = 0, content_ = 0, view_ = 1;
};

// A push button: the default one has the heavier frame; no shortcut of the
// toolkit's own.
class PushButton : public Fl_Button {
 public:
  PushButton(const ShownControl& c) : Fl_Button(c.rect.left, c.rect.top, W(c.rect), H(c.rect)) {
    clear_visible_focus();
  }
  bool isDefault = false;
  bool focused = false;
  int handle(int event) override { return event == FL_SHORTCUT ? 0 : Fl_Button::handle(event); }
  void draw() override {
    fl_rectf(x(), y(), w(), h(), value() ? fl_rgb_color(0xCC, 0xE4, 0xF7) : fl_rgb_color(0xE1, 0xE1, 0xE1));
    fl_color(isDefault ? fl_rgb_color(0x00, 0x78, 0xD7) : fl_rgb_color(0xAD, 0xAD, 0xAD));
    fl_rect(x(), y(), w(), h());
    if (isDefault) fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
    draw_label();
    if (focused) DrawFocusRect(x() + 3, y() + 3, w() - 6, h() - 6);
  }
};

class PushButtonView : public ControlView {
 public:
  PushButtonView(const ShownControl& c, int fontHeight) : w_(new PushButton(c)), fontHeight_(fontHeight) {
    HWND h = c.hwnd;
    w_->callback([](Fl_Widget*, void* data) {
      HWND control = static_cast<HWND>(data);
      Send(control, [control] { plat::ui::Click(control); });
    }, h);
  }
  Fl_Widget* widget() override { return w_; }
  void Apply(const ShownControl& c) override {
    SetLabel(w_, c.text, fontHeight_);
    w_->isDefault = (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    w_->focused = c.focused;
    SetEnabled(w_, c.enabled);
    w_->redraw();
  }

 private:
  PushButton* w_;
  int fontHeight_;
};

// Check boxes and radio buttons never change their own value: a click is
// sent, and the model's check shows.
template <typename Base>
class ModelCheck : public Base {
 public:
  ModelCheck(const ShownControl& c) : Base(c.rect.left, c.rect.top, W(c.rect), H(c.rect)), hwnd_(c.hwnd) {
    Base::clear_visible_focus();
  }
  int handle(int event) override {
    switch (event) {
      case FL_PUSH: return 1;
      case FL_DRAG: return 1;
      case FL_RELEASE:
        if (Fl::event_inside(this)) {
          HWND h = hwnd_;
          Send(h, [h] { plat::ui::Click(h); });
        }
        return 1;
      case FL_SHORTCUT: return 0;
      default: return Base::handle(event);
    }
  }
  bool focused = false;
  void draw() override {
    constexpr bool radio = std::is_same_v<Base, Fl_Round_Button>;
    const int size = 13, bx = Base::x() + 1, by = Base::y() + (Base::h() - size) / 2;
    if (Base::box()) Base::draw_box(Base::box(), Base::color());
    // As Windows draws them at 96 dpi: a 13-pixel box or circle, white
    // (the face when disabled), a tick or a dot when checked.
    const bool on = Base::value() != 0, active = Base::active_r();
    const Fl_Color field = active ? FL_WHITE : fl_rgb_color(0xF0, 0xF0, 0xF0);
    const Fl_Color edge = active ? fl_rgb_color(0x33, 0x33, 0x33) : fl_rgb_color(0xBC, 0xBC, 0xBC);
    const Fl_Color mark = active ? fl_rgb_color(0x1A, 0x1A, 0x1A) : fl_rgb_color(0x9A, 0x9A, 0x9A);
    if (radio) {
      fl_color(field);
      fl_pie(bx, by, size, size, 0, 360);
      fl_color(edge);
      fl_arc(bx, by, size, size, 0, 360);
      if (on) {
        fl_color(mark);
        fl_pie(bx + 3, by + 3, size - 6, size - 6, 0, 360);
      }
    } else {
      fl_color(field);
      fl_rectf(bx, by, size, size);
      fl_color(edge);
      fl_rect(bx, by, size, size);
      if (on) {
        fl_color(mark);
        for (int d = 0; d < 2; ++d) {
          fl_line(bx + 3, by + 6 + d, bx + 5, by + 8 + d);
          fl_line(bx + 5, by + 8 + d, bx + 9, by + 4 + d);
        }
      }
    }
    const int lx = bx + size + 4;
    Base::draw_label(lx, Base::y(), Base::w() - (lx - Base::x()), Base::h());
    if (focused) {
      int tw = 0, th = 0;
      const char* label = Base::label();
      if (label && *label) {
        Base::measure_label(tw, th);
        DrawFocusRect(lx - 1, Base::y() + (Base::h() - th) / 2 - 1, std::min(tw + 3, Base::w() - (lx - Base::x())), th + 2);
      } else {
        // No text to frame: the frame goes round the box, else the focus
        // would not show.
        DrawFocusRect(Base::x(), by - 1, std::min(size + 2, Base::w()), size + 2);
      }
    }
  }

 private:
  HWND hwnd_;
};

template <typename Base>
class CheckView : public ControlView {
 public:
  CheckView(const ShownControl& c, int fontHeight) : w_(new ModelCheck<Base>(c)), fontHeight_(fontHeight) {}
  Fl_Widget* widget() override { return w_; }
  void Apply(const ShownControl& c) override {
    SetLabel(w_, c.text, fontHeight_);
    w_->value(c.check != 0);
    w_->focused = c.focused;
    SetEnabled(w_, c.enabled);
    w_->redraw();
  }

 private:
  ModelCheck<Base>* w_;
  int fontHeight_;
};

// Edits keep what the user types: the whole text goes to the model as one
// typing action per change, and the model's text is taken only once the
// model has handled everything sent. A password edit lets nothing out.
template <typename Base>
class ModelEdit : public Base {
 public:
  ModelEdit(const ShownControl& c) : Base(c.rect.left, c.rect.top, W(c.rect), H(c.rect)), hwnd_(c.hwnd) {}
  DWORD style = 0;
  int handle(int event) override {
    const bool secret = (style & ES_PASSWORD) != 0;
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      const int key = Fl::event_key();
      if (secret && (Fl::event_state() & (FL_CTRL | FL_META)) && (key == 'c' || key == 'x' || key == FL_Insert)) return 1;
      // A digits-only edit refuses typed characters that are not digits;
      // editing keys (Backspace "\b", Delete "\x7f"), cursor, selection and
      // clipboard keys pass.
      if ((style & ES_NUMBER) && !(Fl::event_state() & (FL_CTRL | FL_META | FL_ALT))) {
        const auto* t = reinterpret_cast<const unsigned char*>(Fl::event_text());
        for (int i = 0; i < Fl::event_length(); ++i)
          if (t[i] >= 0x20 && t[i] != 0x7F && (t[i] < '0' || t[i] > '9')) return 1;
      }
    }
    if (secret && (event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE)) {
      if (event == FL_PUSH) Fl::focus(this);
      return 1;  // no mouse selection: nothing reaches the primary selection
    }
    if (event == FL_PASTE && (style & ES_NUMBER)) {
      const char* t = Fl::event_text();
      for (int i = 0; i < Fl::event_length(); ++i)
        if (t[i] < '0' || t[i] > '9') return 1;
    }
    return Base::handle(event);
  }
  // The model's cue banner, grey, while nothing is typed.
  std::string cue;
  void draw() override {
    // A read-only edit shows no caret (the toolkit marks the place in one).
    const Fl_Color caret = Base::cursor_color();
    if (Base::readonly()) Base::cursor_color(Base::color());
    Base::draw();
    Base::cursor_color(caret);
    if (cue.empty() || Base::size() > 0) return;
    const int left = Base::x() + Fl::box_dx(Base::box()) + 2, top = Base::y() + Fl::box_dy(Base::box());
    const int w = Base::w() - Fl::box_dw(Base::box()) - 2, h = Base::h() - Fl::box_dh(Base::box());
    fl_push_clip(left, top, w, h);
    fl_font(Base::textfont(), Base::textsize());
    fl_color(fl_rgb_color(0x6D, 0x6D, 0x6D));
    fl_draw(cue.c_str(), left, top + (h - fl_height()) / 2 + fl_height() - fl_descent());
    fl_pop_clip();
  }

 private:
  HWND hwnd_;
};

template <typename Base>
class EditView : public ControlView {
 public:
  EditView(const ShownControl& c, int fontHeight)
      : w_(new ModelEdit<Base>(c)), hwnd_(c.hwnd), pending_(std::make_shared<std::atomic<int>>(0)) {
    w_->box(FL_BORDER_BOX);
    // A multi-line edit that does not scroll sideways wraps its lines.
    if ((c.style & ES_MULTILINE) && !(c.style & ES_AUTOHSCROLL)) w_->wrap(1);
    w_->textsize(fontHeight);
    w_->textfont(FltkFont(c.text, fontHeight));
    w_->when(FL_WHEN_CHANGED);
    w_->callback([](Fl_Widget*, void* data) { static_cast<EditView*>(data)->Typed(); }, this);
  }
  Fl_Widget* widget() override { return w_; }
  void Apply(const ShownControl& c) override {
    w_->style = c.style;
    if (c.limit > 0) w_->maximum_size(c.limit);
    SetEnabled(w_, c.enabled);
    const COLORREF bk =
        plat::ui::EditBackground(c.bkBrush, c.bkMode, c.bkColour, c.enabled && !(c.style & ES_READONLY));
    w_->color(Colour(bk));
    w_->textcolor(Colour(c.enabled ? c.textColour : 0x6D6D6D));
    w_->cue = plat::ui::ToDisplayText(c.cue, false).utf8;
    w_->redraw();
    // The model has not handled all it was sent, or the state was read
    // before it had.
    if (pending_->load() != 0 || g_applyingCounter < typedAt_->load()) return;
    const std::string text = plat::ui::ToDisplayText(c.text, false).utf8;
    if (w_->value() != text) {
      const int at = w_->position();
      w_->value(text.c_str());
      w_->position(std::min(at, w_->size()));
    }
  }

 private:
  void Typed() {
    const std::u16string text = plat::ui::FromDisplayText(w_->value());
    HWND h = hwnd_;
    auto pending = pending_;
    auto typedAt = typedAt_;
    ++*pending;
    if (!plat::ui::PostInput(h, [h, text, pending, typedAt] {
          plat::ui::TypeText(h, text);
          typedAt->store(plat::ui::WindowChangeCounter(plat::ui::TopLevelOf(h)));
          --*pending;
          plat::ui::NotifyObservers(h, "text");  // the display takes the model's text now
        }))
      --*pending;
  }
  ModelEdit<Base>* w_;
  HWND hwnd_;
  std::shared_ptr<std::atomic<int>> pending_;
  std::shared_ptr<std::atomic<uint64_t>> typedAt_ = std::make_shared<std::atomic<uint64_t>>(0);
};

// The open list's items and page (display thread).
struct OpenList {
  Fl_Choice* list = nullptr;
  int count = 0, page = 1;
};
OpenList g_openList;

// A drop-down list opens below its field, as Windows' does. The model's
// focus shows as the dotted rectangle inside the field.
class DropDown : public Fl_Choice {
 public:
  using Fl_Choice::Fl_Choice;
  bool focused = false;
  void draw() override {
    Fl_Choice::draw();
    if (focused) DrawFocusRect(x() + 3, y() + 3, w() - h() * 4 / 5 - 6, h() - 6);
  }
  int handle(int event) override {
    if (event != FL_PUSH) return Fl_Choice::handle(event);
    Open();
    return 1;
  }
  // The list below the field with the current item marked, so that the
  // arrows go on from it; what is picked in it is sent.
  bool Open() {
    if (!menu() || !menu()->text || !active_r()) return false;
    const Fl_Menu_Item* current = mvalue();
    const Fl_Menu_Item* picked = nullptr;
    int itemHeight = 1, count = 0;
    for (const Fl_Menu_Item* m = menu(); m && m->text; m = m->next(), ++count) {
      int textHeight = 0;
      m->measure(&textHeight, this);
      itemHeight = std::max(itemHeight, textHeight + 4);  // the toolkit's leading
    }
    // A page: the items that show at once.
    g_openList = {this, count, std::clamp(Fl::h() / itemHeight, 1, count)};
    if (!current) {
      picked = menu()->pulldown(x(), y(), w(), h(), nullptr, this);
    } else {
      // The toolkit lines the marked item up with the rectangle it is
      // given: the rectangle is where that item shows below the field.
      const int border = Fl::box_dx(box() == FL_NO_BOX || box() == FL_FLAT_BOX ? FL_UP_BOX : box());
      const int index = int(current - menu());
      picked = menu()->pulldown(x(), y() + h() + border + index * itemHeight, w(), itemHeight, current, this);
    }
    g_openList = {};
    if (picked && !picked->submenu()) this->picked(picked);
    return true;
  }
};

// Drop-down lists: a pick is sent and the model's selection shows.
class ChoiceView : public ControlView {
 public:
  ChoiceView(const ShownControl& c, int fontHeight)
      : w_(new DropDown(c.rect.left, c.rect.top, W(c.rect), std::min(H(c.rect), 21))), hwnd_(c.hwnd),
        fontHeight_(fontHeight) {
    w_->clear_visible_focus();  // the focus shown is the model's
    w_->down_box(FL_BORDER_BOX);
    w_->box(FL_BORDER_BOX);
    w_->color(FL_WHITE);
    w_->callback([](Fl_Widget*, void* data) { static_cast<ChoiceView*>(data)->Picked(); }, this);
  }
  ~ChoiceView() override { Clear(); }
  Fl_Widget* widget() override { return w_; }
  bool OpenList() override { return w_->Open(); }
  void Apply(const ShownControl& c) override {
    if (c.items != items_) {
      items_ = c.items;
      w_->menu(nullptr);
      Clear();
      menu_.assign(items_.size() + 1, Fl_Menu_Item{});
      for (size_t i = 0; i < items_.size(); ++i) {
        // Item texts show "&" as it stands.
        std::string label;
        for (char ch : LabelText(items_[i])) label += ch == '&' ? std::string("&&") : std::string(1, ch);
        menu_[i].text = strdup(label.c_str());
        menu_[i].labeltype_ = kModelLabel;
        menu_[i].labelfont_ = FltkFont(items_[i], fontHeight_);
        menu_[i].labelsize_ = fontHeight_;
      }
      w_->menu(menu_.data());
    }
    selection_ = c.selection;
    w_->value(selection_ >= 0 && size_t(selection_) < items_.size() ? selection_ : -1);
    w_->focused = c.focused;
    SetEnabled(w_, c.enabled);
    w_->redraw();
  }

 private:
  void Picked() {
    const int index = w_->value();
    w_->value(selection_);
    HWND h = hwnd_;
    if (index >= 0) Send(h, [h, index] { plat::ui::SelectItem(h, index); });
  }
  void Clear() {
    for (auto& item : menu_) free(const_cast<char*>(item.text));
    menu_.clear();
  }
  DropDown* w_;
  HWND hwnd_;
  int fontHeight_;
  int selection_ = -1;
  std::vector<std::u16string> items_;
  std::vector<Fl_Menu_Item> menu_;
};

// A horizontal slider with the model's tick marks and, when the model's
// focus is on it, the dotted rectangle round it. A press on the thumb drags
// it; a press in the channel beside it moves a page toward the pointer,
// again and again while the button is held.
class TickSlider : public Fl_Slider {
 public:
  using Fl_Slider::Fl_Slider;
  ~TickSlider() override { Fl::remove_timeout(Repeat, this); }
  bool dragging = false;  // the thumb is held by the pointer
  bool focused = false;
  // A page toward the position under the pointer, down (to higher
  // positions) or up; the end of the paging.
  std::function<void(int toward, bool down)> page;
  std::function<void()> pagingEnded;
  int handle(int event) override {
    if (event == FL_PUSH && !paging_ && !dragging && Fl::event_button() == FL_LEFT_MOUSE && active_r()) {
      const int thumb = ThumbLeft();
      if (Fl::event_x() < thumb || Fl::event_x() > thumb + ThumbWidth()) {
        paging_ = true;
        pointerX_ = Fl::event_x();
        down_ = pointerX_ > thumb;
        Page();
        Fl::add_timeout(0.5, Repeat, this);
        return 1;
      }
    }
    if (paging_) {
      if (event == FL_DRAG) pointerX_ = Fl::event_x();
      if (event == FL_RELEASE) {
        paging_ = false;
        Fl::remove_timeout(Repeat, this);
        if (pagingEnded) pagingEnded();
      }
      return event == FL_PUSH || event == FL_DRAG || event == FL_RELEASE ? 1 : Fl_Slider::handle(event);
    }
    if (event == FL_PUSH) dragging = true;
    if (event == FL_RELEASE) dragging = false;
    return Fl_Slider::handle(event);
  }
  void draw() override {
    Fl_Slider::draw();
    if (focused) DrawFocusRect(x(), y(), w(), h());
    const double span = maximum() - minimum();
    if (span <= 0 || span > 100) return;
    fl_color(fl_rgb_color(0x80, 0x80, 0x80));
    for (int v = 0; v <= int(span); ++v) {
      const int tx = x() + 6 + int((w() - 12) * v / span);
      fl_line(tx, y() + h() - 3, tx, y() + h() - 1);
    }
  }

 private:
  // The thumb as the toolkit places it.
  int ThumbWidth() const { return std::max(int(slider_size() * w() + .5), h() / 2 + 5); }
  int ThumbLeft() const {
    const double span = maximum() - minimum();
    const double at = span == 0 ? 0.5 : std::clamp((value() - minimum()) / span, 0.0, 1.0);
    return x() + int(at * (w() - ThumbWidth()) + .5);
  }
  void Page() {
    const int track = std::max(1, w() - ThumbWidth());
    const double at = std::clamp(double(pointerX_ - x() - ThumbWidth() / 2) / track, 0.0, 1.0);
    if (page) page(int(std::lround(minimum() + at * (maximum() - minimum()))), down_);
  }
  static void Repeat(void* data) {
    auto* self = static_cast<TickSlider*>(data);
    self->Page();
    Fl::repeat_timeout(0.1, Repeat, data);
  }
  bool paging_ = false, down_ = false;
  int pointerX_ = 0;
};

class TrackbarView : public ControlView {
 public:
  explicit TrackbarView(const ShownControl& c)
      : w_(new TickSlider(c.rect.left, c.rect.top, W(c.rect), H(c.rect))), hwnd_(c.hwnd) {
    w_->type(FL_HOR_NICE_SLIDER);
    w_->clear_visible_focus();  // the focus shown is the model's
    w_->box(FL_FLAT_BOX);
    w_->color(fl_rgb_color(0xF0, 0xF0, 0xF0));
    w_->step(1);
    w_->when(FL_WHEN_CHANGED | FL_WHEN_RELEASE_ALWAYS);
    w_->callback([](Fl_Widget*, void* data) { static_cast<TrackbarView*>(data)->Moved(); }, this);
    HWND h = c.hwnd;
    w_->page = [h](int toward, bool down) { Send(h, [h, toward, down] { plat::ui::PageTrackbar(h, toward, down); }); };
    w_->pagingEnded = [h] { Send(h, [h] { plat::ui::EndTrackbarPaging(h); }); };
  }
  Fl_Widget* widget() override { return w_; }
  void Apply(const ShownControl& c) override {
    w_->bounds(c.rangeMin, c.rangeMax);
    position_ = c.position;
    if (!w_->dragging) w_->value(position_);  // a held thumb stays under the pointer
    w_->focused = c.focused;
    SetEnabled(w_, c.enabled);
    w_->redraw();
  }

 private:
  // While the thumb is dragged the model follows it; let go, it takes the
  // place and the model's answer shows.
  void Moved() {
    const int to = int(w_->value());
    HWND h = hwnd_;
    if (w_->dragging) {
      if (to != tracked_) Send(h, [h, to] { plat::ui::TrackTrackbar(h, to); });
      tracked_ = to;
      return;
    }
    tracked_ = INT_MIN;
    w_->value(position_);
    Send(h, [h, to] { plat::ui::SetTrackbar(h, to); });
  }
  TickSlider* w_;
  HWND hwnd_;
  int position_ = 0;
  int tracked_ = INT_MIN;
};

// Two arrow buttons that repeat while held.
class UpDownView : public ControlView {
 public:
  explicit UpDownView(const ShownControl& c) : g_(new Fl_Group(c.rect.left, c.rect.top, W(c.rect), H(c.rect))) {
    const int half = H(c.rect) / 2;
    up_ = new Fl_Repeat_Button(c.rect.left, c.rect.top, W(c.rect), half, "@-28>");
    down_ = new Fl_Repeat_Button(c.rect.left, c.rect.top + half, W(c.rect), H(c.rect) - half, "@-22>");
    g_->end();
    for (Fl_Repeat_Button* b : {up_, down_}) {
      b->labelsize(7);
      b->box(FL_BORDER_BOX);
      b->clear_visible_focus();
    }
    steps_[0] = {c.hwnd, 1};
    steps_[1] = {c.hwnd, -1};
    auto step = [](Fl_Widget*, void* data) {
      auto* s = static_cast<std::pair<HWND, int>*>(data);
      HWND h = s->first;
      const int delta = s->second;
      Send(h, [h, delta] { plat::ui::StepUpDown(h, delta); });
    };
    up_->callback(step, &steps_[0]);
    down_->callback(step, &steps_[1]);
  }
  Fl_Widget* widget() override { return g_; }
  void Apply(const ShownControl& c) override {
    SetEnabled(up_, c.enabled);
    SetEnabled(down_, c.enabled);
  }

 private:
  Fl_Group* g_;
  Fl_Repeat_Button *up_, *down_;
  std::pair<HWND, int> steps_[2];
};

}  // namespace

bool OpenListKey(Fl_Window* menu) {
  const OpenList open = g_openList;
  if (!open.list || !menu) return false;
  // Home and End go to the first and the last item, Page Up and Page Down
  // to the page's other end: as many arrows, which stop at either end.
  int arrow, steps;
  switch (Fl::event_key()) {
    case FL_Home: arrow = FL_Up, steps = open.count; break;
    case FL_End: arrow = FL_Down, steps = open.count; break;
    case FL_Page_Up: arrow = FL_Up, steps = std::max(1, open.page - 1); break;
    case FL_Page_Down: arrow = FL_Down, steps = std::max(1, open.page - 1); break;
    default: return false;
  }
  const int key = Fl::e_keysym;
  Fl::e_keysym = arrow;
  for (int i = 0; i < steps; ++i) Fl::handle_(FL_KEYBOARD, menu);
  Fl::e_keysym = key;
  return true;
}

DWORD WidgetStyles(ShownKind kind) {
  switch (kind) {
    case ShownKind::PushButton: return BS_ICON | BS_BITMAP;
    case ShownKind::Edit: return ES_READONLY | ES_PASSWORD | ES_MULTILINE | ES_AUTOHSCROLL;
    default: return 0;
  }
}

std::unique_ptr<ControlView> MakeControlView(const ShownControl& c, int fontHeight) {
  switch (c.kind) {
    case ShownKind::PushButton:
      if (c.style & (BS_ICON | BS_BITMAP)) return std::make_unique<PaintedView>(c);
      return std::make_unique<PushButtonView>(c, fontHeight);
    case ShownKind::CheckBox: return std::make_unique<CheckView<Fl_Check_Button>>(c, fontHeight);
    case ShownKind::RadioButton: return std::make_unique<CheckView<Fl_Round_Button>>(c, fontHeight);
    case ShownKind::Edit: {
      const bool multi = (c.style & ES_MULTILINE) != 0;
      if (c.style & ES_PASSWORD) return std::make_unique<EditView<Fl_Secret_Input>>(c, fontHeight);
      if (c.style & ES_READONLY)
        return multi ? std::unique_ptr<ControlView>(std::make_unique<EditView<Fl_Multiline_Output>>(c, fontHeight))
                     : std::make_unique<EditView<Fl_Output>>(c, fontHeight);
      return multi ? std::unique_ptr<ControlView>(std::make_unique<EditView<Fl_Multiline_Input>>(c, fontHeight))
                   : std::make_unique<EditView<Fl_Input>>(c, fontHeight);
    }
    case ShownKind::DropDownList:
    case ShownKind::DropDownCombo: return std::make_unique<ChoiceView>(c, fontHeight);
    case ShownKind::Trackbar: return std::make_unique<TrackbarView>(c);
    case ShownKind::UpDown: return std::make_unique<UpDownView>(c);
    case ShownKind::ListView: return std::make_unique<ListView>(c);
    default: return std::make_unique<PaintedView>(c);
  }
}

}  // namespace uiwin
