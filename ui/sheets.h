// The driver's pages of the document and device sheets.
#pragma once
#include "platform/unidrv/printoemui.h"

namespace ui {

struct PropertyPageRow {
  WORD templateId;
  WORD stringId;  // carried, never loaded
  WCHAR title[258];
  DLGPROC dialogProc;
};
constexpr size_t kDocumentPageCount = 5;
extern const PropertyPageRow kDocumentPages[kDocumentPageCount];
extern const PropertyPageRow kDevicePage;

constexpr WCHAR kDefaultDriverName[] = u"V350 Card Driver";

}  // namespace ui
