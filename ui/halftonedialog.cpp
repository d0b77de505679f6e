#include "ui/halftonedialog.h"

#include "platform/ui/commctrl.h"
#include "platform/ui/raster.h"
#include "ui/blackdialog.h"
#include "ui/module.h"

namespace ui {

namespace {

enum : int { kMethodList = 1442, kSource = 1443, kResult = 1444, kParam = 1503 };
constexpr WORD kSourcePicture = 1117;
constexpr int kPictureWidth = 190, kPictureHeight = 160;

constexpr struct {
  const WCHAR* text;
  WORD picture;
} kMethods[] = {
    {u"Default", 1185}, {u"Error Diffusion", 1183}, {u"Threshold Value", 1184}, {u"Ordered-Dithering", 1185}};
constexpr INT kMethodCount = INT(sizeof kMethods / sizeof kMethods[0]);

BlackWorkingCopy* CopyOf(HWND dialog) {
  return reinterpret_cast<BlackWorkingCopy*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

INT Selection(HWND dialog) { return INT(SendDlgItemMessageW(dialog, kMethodList, CB_GETCURSEL, 0, 0)); }

// The whole text as a 32-bit unsigned number.
bool ReadUnsigned(HWND dialog, int id, DWORD* out) {
  WCHAR text[16] = {};
  const UINT length = GetDlgItemTextW(dialog, id, text, 16);
  if (length == 0 || length > 10) return false;
  uint64_t value = 0;
  for (UINT i = 0; i < length; ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    value = value * 10 + uint64_t(text[i] - u'0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *out = DWORD(value);
  return true;
}

// Library bitmap `id` stretched from its full size into the item.
void DrawPicture(const DRAWITEMSTRUCT* item, WORD id) {
  HBITMAP bitmap = LoadBitmapW(Module().resources, MAKEINTRESOURCEW(id));
  if (!bitmap) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  HDC memory = CreateCompatibleDC(item->hDC);
  if (memory) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    const RECT& r = item->rcItem;
    StretchBlt(item->hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, info.bmWidth,
               info.bmHeight < 0 ? -info.bmHeight : info.bmHeight, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  plat::ui::DeleteRasterObject(bitmap);
}

void OnInit(HWND dialog, BlackWorkingCopy* copy) {
  SetWindowTextW(dialog, u"Halftone Setting");
  SetDlgItemTextW(dialog, 1446, u"Halftone Method:");
  SetDlgItemTextW(dialog, 1459, u"Source Image:");
  SetDlgItemTextW(dialog, 1460, u"Convert Result:");
  SetDlgItemTextW(dialog, IDOK, u"OK");
  SetDlgItemTextW(dialog, IDCANCEL, u"Cancel");
  for (INT code = 0; code < kMethodCount; ++code) {
    SendDlgItemMessageW(dialog, kMethodList, CB_INSERTSTRING, WPARAM(code), LPARAM(kMethods[code].text));
    SendDlgItemMessageW(dialog, kMethodList, CB_SETITEMDATA, WPARAM(code), code);
  }
  if (copy) {
    SendDlgItemMessageW(dialog, kMethodList, CB_SETCURSEL, WPARAM(copy->HalftoneMethod), 0);
    SetDlgItemInt(dialog, kParam, UINT(copy->HalftoneParam), FALSE);
  }
  for (int id : {kSource, kResult})
    SetWindowPos(GetDlgItem(dialog, id), nullptr, 0, 0, kPictureWidth, kPictureHeight, SWP_NOMOVE | SWP_NOZORDER);
}

// The result picture of a method, 0 for a code no item shows.
WORD HalftonePicture(INT method) { return method >= 0 && method < kMethodCount ? kMethods[method].picture : 0; }

}  // namespace

INT_PTR HalftoneDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      OnInit(dialog, reinterpret_cast<BlackWorkingCopy*>(lParam));
      return TRUE;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == kSource) {
        DrawPicture(item, kSourcePicture);
        return TRUE;
      }
      if (item->CtlID != kResult) return FALSE;
      // No picture for a method the list does not show.
      if (const WORD picture = HalftonePicture(Selection(dialog))) DrawPicture(item, picture);
      return TRUE;
    }
    case WM_COMMAND: {
      BlackWorkingCopy* copy = CopyOf(dialog);
      switch (LOWORD(wParam)) {
        case kMethodList:
          if (HIWORD(wParam) == CBN_SELCHANGE && copy && Selection(dialog) != CB_ERR) {
            copy->HalftoneMethod = SHORT(Selection(dialog));
            InvalidateRect(GetDlgItem(dialog, kResult), nullptr, TRUE);
          }
          return TRUE;
        case IDOK:
          if (copy) {
            // A method no item shows stays as stored.
            if (Selection(dialog) != CB_ERR) copy->HalftoneMethod = SHORT(Selection(dialog));
            DWORD param = 0;
            if (ReadUnsigned(dialog, kParam, &param)) copy->HalftoneParam = INT(param);
          }
          EndDialog(dialog, 1);
          return TRUE;
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        default: return FALSE;
      }
    }
    default: return FALSE;
  }
}

}  // namespace ui
