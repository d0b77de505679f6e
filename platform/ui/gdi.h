// Device contexts as the control-colour requests use them: text colour,
// background colour and mode, and solid brushes. Drawing surfaces attach to
// a DC through its surface pointer.
#pragma once
#include <atomic>

#include "platform/ui/winuser.h"

struct HDC__ {
  COLORREF textColour = 0x000000;
  COLORREF bkColour = 0xFFFFFF;
  int bkMode = OPAQUE;
  void* surface = nullptr;  // the selected HBITMAP (platform/ui/raster.h)
  POINT origin{0, 0};        // where the DC's (0, 0) lies on the surface
  RECT clip{0, 0, 0, 0};     // in surface pixels; empty: the whole surface
  int stretchMode = 1;       // BLACKONWHITE
  void* brush = nullptr;
  bool memoryDc = false;
};

// A program may recolour a brush from a worker while the window thread reads
// it for a control's background, so the colour is atomic.
struct HBRUSH__ {
  std::atomic<COLORREF> colour;
};

COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF colour);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
// Brushes live until DeleteObject; the stock brushes forever.
HBRUSH CreateSolidBrush(COLORREF colour);
BOOL DeleteObject(void* object);
constexpr int WHITE_BRUSH = 0;
constexpr int NULL_BRUSH = 5;
void* GetStockObject(int which);
// The fixed system colours.
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
