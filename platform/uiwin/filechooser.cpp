// File dialogs as FLTK's file chooser (its own, never GTK's), on the display
// thread and without a loop of their own: a chooser is shown, and the display
// loop hands its answer to the caller once it closes. The chooser is not
// modal in the toolkit's sense: the model disables its owner.
#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Return_Button.H>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/text.h"
#include "platform/ui/commdlg.h"
#include "platform/uiwin/uiwin.h"

namespace uiwin {

namespace {

struct Open {
  std::unique_ptr<Fl_File_Chooser> chooser;
  plat::ui::FileDialogRequest request;
  std::function<void(plat::ui::FileDialogAnswer)> done;
  std::string title;  // the chooser keeps its title by pointer
  bool aligned = false;  // the chooser's file types are the request's, in order
};
std::vector<std::unique_ptr<Open>>* g_open = nullptr;  // display thread only

Fl_Window* WindowOf(Fl_File_Chooser* chooser) { return chooser->previewButton->window(); }

// A menu item's text as it stands ("/", "&", "\" and "_" are the menu's).
std::string MenuText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '/' || c == '&' || c == '\\' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

// Windows' filter pairs as the chooser's "Name (pattern)" lines: "*.a;*.b"
// becomes "{*.a,*.b}", and "*.*" matches every name, as in Windows.
std::string Filters(const plat::ui::FileDialogRequest& r) {
  std::string out;
  for (const auto& [description, pattern] : r.filters) {
    std::vector<std::string> parts;
    std::string all = plat::Utf16ToUtf8(pattern), part;
    for (size_t at = 0; at <= all.size(); ++at) {
      if (at < all.size() && all[at] != ';') {
        if (all[at] != ' ') part += all[at];
        continue;
      }
      if (part == "*.*") part = "*";
      if (!part.empty()) parts.push_back(part);
      part.clear();
    }
    if (parts.empty()) continue;
    std::string name = plat::Utf16ToUtf8(description);
    name = name.substr(0, name.find('('));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::string joined;
    for (const auto& p : parts) joined += (joined.empty() ? "" : ",") + p;
    if (!out.empty()) out += '\t';
    out += MenuText(name.empty() ? "Files" : name) + " (" + (parts.size() == 1 ? joined : "{" + joined + "}") + ")";
  }
  return out;
}

void Show(const plat::ui::FileDialogRequest& r, std::function<void(plat::ui::FileDialogAnswer)> done) {
  auto open = std::make_unique<Open>();
  open->request = r;
  open->done = std::move(done);
  open->title = plat::Utf16ToUtf8(r.title.empty() ? (r.save ? u"Save As" : u"Open") : r.title);
  std::string folder = plat::Utf16ToUtf8(r.initialDir);
  std::string name = plat::Utf16ToUtf8(r.initialFile);
  std::error_code error;
  if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
    if (folder.empty()) folder = name.substr(0, slash);
    name = name.substr(slash + 1);
  }
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) folder.assign(1, '.');
  const std::string filters = Filters(r);
  open->chooser = std::make_unique<Fl_File_Chooser>(folder.c_str(), filters.empty() ? nullptr : filters.c_str(),
                                                    r.save ? Fl_File_Chooser::CREATE : Fl_File_Chooser::SINGLE,
                                                    open->title.c_str());
  Fl_File_Chooser* chooser = open->chooser.get();
  open->aligned = !filters.empty() && size_t(std::count(filters.begin(), filters.end(), '\t')) + 1 == r.filters.size();
  if (open->aligned && r.filterIndex > 0 && r.filterIndex <= r.filters.size())
    chooser->filter_value(int(r.filterIndex) - 1);
  // Above its owner, without taking the other windows' input.
  const HWND owner = plat::ui::TopLevelOf(r.owner);
  BeforeShow(WindowOf(chooser), owner);
  chooser->show();
  KeepAbove(WindowOf(chooser), false, owner);
  if (!name.empty()) chooser->value(name.c_str());
  g_open->push_back(std::move(open));
}

}  // namespace

void InstallFileChooser() {
  g_open = new std::vector<std::unique_ptr<Open>>;
  plat::ui::SetFileChooser([](const plat::ui::FileDialogRequest& r, std::function<void(plat::ui::FileDialogAnswer)> done) {
    auto answer = std::make_shared<std::function<void(plat::ui::FileDialogAnswer)>>(std::move(done));
    if (!RunOnDisplay([r, answer] { Show(r, std::move(*answer)); })) (*answer)({});  // the windows ended: Cancel
  });
}

void ServeFileChoosers() {
  for (auto it = g_open->begin(); it != g_open->end();) {
    Open& open = **it;
    if (open.chooser->shown()) {
      ++it;
      continue;
    }
    plat::ui::FileDialogAnswer answer;
    if (open.chooser->count() > 0 && open.chooser->value()) {
      std::string path = open.chooser->value();
      // A saved name without an extension takes the default one.
      const std::string ext = plat::Utf16ToUtf8(open.request.defaultExtension);
      const size_t slash = path.find_last_of('/');
      if (open.request.save && !ext.empty() && path.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        path += "." + ext;
      answer.chosen = true;
      answer.path = plat::Utf8ToUtf16(path);
      // The type the user left chosen, when it is one of the program's.
      const int type = open.chooser->filter_value();
      if (open.aligned && type >= 0 && size_t(type) < open.request.filters.size()) answer.filterIndex = DWORD(type + 1);
    }
    open.done(std::move(answer));
    ForgetStacking(WindowOf(open.chooser.get()));
    it = g_open->erase(it);
  }
}

// Tests: the open chooser's title, or "" (what "title"); a path typed into
// its name field and its OK button clicked (what "choose"), or its Cancel
// button clicked (what "cancel").
std::string ChooserAct(const std::string& what, const std::string& text) {
  if (g_open->empty()) return "";
  Fl_File_Chooser* chooser = g_open->back()->chooser.get();
  Fl_Window* window = WindowOf(chooser);
  if (what == "title") return window->label() ? window->label() : "";
  Fl_File_Input* name = nullptr;
  Fl_Button *ok = nullptr, *cancel = nullptr;
  std::function<void(Fl_Group*)> walk = [&](Fl_Group* group) {
    for (int i = 0; i < group->children(); ++i) {
      Fl_Widget* w = group->child(i);
      if (auto* input = dynamic_cast<Fl_File_Input*>(w)) name = input;
      else if (auto* ret = dynamic_cast<Fl_Return_Button*>(w)) ok = ret;
      else if (auto* button = dynamic_cast<Fl_Button*>(w); button && button->label() &&
                                                            std::string(button->label()) == fl_cancel)
        cancel = button;
      if (auto* g = w->as_group()) walk(g);
    }
  };
  walk(window);
  if (what == "cancel" && cancel) return ClickWidget(window, cancel) ? "ok" : "";
  if (what != "choose" || !name || !ok) return "";
  // The whole path at once, as an input method gives it: typed letter by
  // letter, the chooser's completion takes its turns.
  name->take_focus();
  name->position(name->size(), 0);
  Fl::e_text = const_cast<char*>(text.c_str());
  Fl::e_length = int(text.size());
  Fl::e_keysym = text.empty() ? 0 : static_cast<unsigned char>(text.back());
  Fl::e_state = 0;
  Fl::handle(FL_KEYBOARD, window);
  Fl::e_text = const_cast<char*>("");
  Fl::e_length = 0;
  return ClickWidget(window, ok) ? "ok" : "";
}

}  // namespace uiwin
