// The "Graphics" and "Graphics(Back)" pages of the document sheet and the
// "Gamma Adjust" dialog they open.
#pragma once
#include "ui/settings.h"
#include "ui/sharedpages.h"

namespace ui {

// The page procedure of "Graphics" (page number 2) and "Graphics(Back)" (3).
template <INT pageNumber>
INT_PTR GraphicsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
extern template INT_PTR GraphicsPage<2>(HWND, UINT, WPARAM, LPARAM);
extern template INT_PTR GraphicsPage<3>(HWND, UINT, WPARAM, LPARAM);

// The adjustment and the gamma triple a side block's previews paint with:
// GammaMode 1 the three channels, 2 GammaRGB three times, else none.
PreviewAdjustment AdjustmentOf(const fm::SideSettings& block);
PreviewGamma GammaOf(const fm::SideSettings& block);

}  // namespace ui
