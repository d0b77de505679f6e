// A sheet's shared state and the settings access of its pages: the private
// record by field name, the public DEVMODE by field flag, the apply and help
// handlers, the side rule and the dialogs' per-thread working copies.
#pragma once
#include <map>
#include <mutex>

#include "drivercommon/privatedevmode.h"
#include "platform/sync.h"
#include "platform/threads.h"
#include "platform/unidrv/printoemui.h"

namespace ui {

class FeatureCollection;

// STRSAFE_E_INSUFFICIENT_BUFFER: a field read or written with another length.
constexpr HRESULT kInsufficientBuffer = HRESULT(0x8007007Au);

// One named field of the private record.
struct DevModeField {
  char name[32];
  INT size;
  INT offset;
};
constexpr size_t kDevModeFieldCount = 26;
extern const DevModeField kDevModeFields[kDevModeFieldCount];

// One sheet's state, handed to each of its pages as lParam.
struct PageContext {
  HANDLE hComPropSheet;
  OEMUIPSPARAM* psParam;
  IPrintCoreHelper* coreHelper;  // document sheet
  HANDLE oemHeap;
  OEMUIOBJ* poemuiobj;
  FeatureCollection* features;  // when the core published IPrintCoreHelper
  PFNCOMPROPSHEET pfnComPropSheet;
  dc::PrivateDevMode* privateDM;
  DEVMODEW* publicDM;
  HANDLE hPrinter;
  DevModeField fieldTable[kDevModeFieldCount];
  INT pageNumber;  // the page last activated
  WCHAR driverName[260];
  WCHAR printerName[260];
  INT optionSyncOff;      // 0: ApplySettings syncs the options
  BOOL isConnection;      // a connection to another computer's shared printer
  BOOL noPermission;      // opened without the right to change settings
  CRITICAL_SECTION lock;  // public-field writes (document sheet)
  BOOL lockReady;
  fm::SideSettings sideBackup;  // the dialogs' backup of one side block
};

// Named access to the private record. Names are matched exactly (Set: over
// their first 30 characters); E_INVALIDARG for an unknown name,
// kInsufficientBuffer when `length` is not the field's size, E_FAIL without
// a record.
HRESULT GetPrivateField(const PageContext* ctx, const char* name, void* out, INT length);
HRESULT SetPrivateField(PageContext* ctx, const char* name, const void* value, INT length);

// Reads a public field by DM_ flag and repairs an out-of-range value in the
// DEVMODE; another flag leaves *out untouched. S_OK.
HRESULT GetPublicField(PageContext* ctx, DWORD flag, SHORT* out);
// The pseudo flag of SetPublicField that marks the form fields as set.
constexpr DWORD kFormFieldsFlag = 0x7FFF;
// Writes a public field under the context's lock; DM_MEDIATYPE stores the
// value + 256. S_OK; E_FAIL for a flag it does not write.
HRESULT SetPublicField(PageContext* ctx, DWORD flag, INT value);
// DM_FORMNAME: at most 31 characters and the terminator.
HRESULT SetPublicField(PageContext* ctx, DWORD flag, const WCHAR* text);

// WM_INITDIALOG of a page: keeps the sheet's context (the lParam of the
// page's PROPSHEETPAGEW) for PageContextOf, and returns it.
PageContext* KeepPageContext(HWND page, LPARAM initParam);
// The context the page kept, or nullptr.
PageContext* PageContextOf(HWND page);

// PSN_APPLY of the document pages: syncs the options, answers the page and
// tells the status monitor to show or hide itself. 1 (0 for no context).
INT_PTR ApplySettings(HWND page, PageContext* ctx);
// PSN_HELP of the pages: the driver's help file. 1.
INT_PTR ShowDriverHelp(HWND page);

// The whole number in the first `count` characters: 1, or 0 at the first
// character that is no digit (*out then holds the digits before it).
// Saturates at 0x7FFFFFFF.
INT ParseDigitText(const WCHAR* text, size_t count, INT* out);

// The side rule: which block of `Graphic` page 2 ("Graphics") or 3
// ("Graphics(Back)") edits, 0 front, 1 back.
INT SideBlockIndex(SHORT dmDuplex, SHORT useBack, INT pageNumber);
// The field `Graphic` and the block of it that a page edits.
struct SideAccess {
  fm::SideSettings blocks[2];
  INT index;
  HRESULT readResult;  // a failed read leaves zeroed blocks
  fm::SideSettings& Block() { return blocks[index]; }
};
SideAccess ReadSideBlock(PageContext* ctx, INT pageNumber);
// Writes the whole field back.
HRESULT WriteSideBlock(PageContext* ctx, const SideAccess& side);

// A dialog kind's working records, one per thread that has the dialog open.
template <typename Record>
class WorkingCopyMap {
 public:
  // The calling thread's record, made (zeroed or from `initial`) when missing.
  Record& Begin(const Record& initial) {
    std::lock_guard lock(mutex_);
    auto [it, added] = records_.try_emplace(GetCurrentThreadId(), initial);
    if (!added) it->second = initial;
    return it->second;
  }
  // The calling thread's record, or nullptr.
  Record* Current() {
    std::lock_guard lock(mutex_);
    auto it = records_.find(GetCurrentThreadId());
    return it == records_.end() ? nullptr : &it->second;
  }
  void End() {
    std::lock_guard lock(mutex_);
    records_.erase(GetCurrentThreadId());
  }
  size_t Size() {
    std::lock_guard lock(mutex_);
    return records_.size();
  }

 private:
  std::mutex mutex_;
  std::map<DWORD, Record> records_;
};

}  // namespace ui
