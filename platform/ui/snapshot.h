// Drawing windows to PNG files: frames, texts, check marks, list and tree
// rows, edit colours and owner-draw surfaces (through WM_DRAWITEM); hidden
// windows are not drawn and password edits show bullets.
#pragma once
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/raster.h"
#include "platform/ui/treeview.h"
#include "platform/ui/winuser.h"

namespace plat::ui {

// Pictures named by "#id" texts of bitmap and icon statics come from this
// module (nullptr: the program's own resources). Once it returns, no draw
// on any thread reads the module set before, which may then unload.
void SetDrawingResources(HMODULE module);

// The window (and its visible children) drawn into a new 32-bit bitmap of
// the window's size; nullptr for a bad handle.
HBITMAP DrawWindow(HWND hwnd);
// One control without its children, drawn as DrawWindow draws it, into a
// new 32-bit bitmap of its size. Owner-drawn controls are left blank (no
// WM_DRAWITEM is sent), so any thread may call it without waiting for the
// control's own. nullptr for a bad handle.
HBITMAP DrawControl(HWND control);
// An edit's background as Windows paints it: the owner's brush whatever the
// text's background mode; without one the colour set in opaque mode, else
// white, or the dialog face for a disabled or read-only (not plain) edit.
COLORREF EditBackground(bool ownerBrush, int bkMode, COLORREF bkColour, bool plain);
// A click at x, y in a list or tree view's or tab strip's own pixels, as
// DrawControl lays the control out: a list view's row (-1: below the last
// one) and column, a tree view's item (null: empty space), or a tab's index.
// False for other kinds, over a list's header and beside the tabs.
struct ControlHit {
  int item = -1, subItem = 0;
  HTREEITEM treeItem = nullptr;
};
bool HitTestControl(HWND control, int x, int y, ControlHit* hit);
// Draws the window into a PNG file (created 0600, never through a link).
bool SnapshotWindow(HWND hwnd, const std::string& path);
// A file name made from a window title: path separators, '%', control
// characters and leading dots escaped as %XX; "untitled" when empty.
std::string SnapshotFileName(std::u16string_view title);
// When set (by this call or V350_UI_SNAPSHOTS), every top-level window writes
// "<title>-<n>-shown.png" there when first shown and "<title>-<n>-closed.png"
// when it closes. Empty turns it off. With real windows each also gets
// its screenshot "<...>-screen.png" of the same state (taken by the display)
// and "<...>-controls.txt", one line "id kind left top right bottom" per
// visible control.
void SetSnapshotFolder(const std::string& folder);
std::string SnapshotFolder();

// The visible controls of a window and of its visible child windows whose
// text does not show whole where it is drawn, measured as drawing measures
// it: one line each, "<id> <kind> "<text>": <why>". A static's text wraps
// at blanks (a word never breaks) and its lines must fit its height; a
// button's text stays on one line; a drop-down list's items must fit beside
// its arrow; a multi-line edit's lines must fit unless it scrolls up and
// down; a single-line edit's text only when it is read-only and does not
// scroll left and right (ES_AUTOHSCROLL). A label over a sibling control's frame (a group box's
// only where it crosses the frame) hides a piece of it and is listed too.
// Empty when every text fits.
std::vector<std::string> CutTexts(HWND window);

// Draws dialog template id of a resource module, with its own texts, to a
// PNG file. False when the template is missing or the file cannot be written
// (errno then tells why).
bool DrawTemplateToPng(HMODULE module, WORD id, const std::string& path);

}  // namespace plat::ui
