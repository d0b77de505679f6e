// The printing core's UI side: IPrintOemUI2 (the UI plug-in, 20 slots in
// Windows order), the core's IPrintCoreHelper and IPrintOemDriverUI, and the
// records and codes of the common property-sheet UI that the plug-in's
// sheets use (PROPSHEETUI_INFO, the sheet callback and its functions).
#pragma once
#include "platform/com.h"
#include "platform/devcaps.h"
#include "platform/devmode.h"
#include "platform/ui/prsht.h"
#include "platform/ui/winuser.h"
#include "platform/unidrv/printoem.h"

// IID_IPrintCoreHelper and IID_IPrintOemDriverUI name the two helpers a UI plug-in can ask for on
// the IUnknown it receives in PublishDriverInterface.
inline constexpr GUID IID_IPrintOemUI2 = {0x292515F9, 0xB54B, 0x489B, {0x92, 0x75, 0xBA, 0xB5, 0x68, 0x21, 0x39, 0x5E}};
inline constexpr GUID IID_IPrintCoreHelper = {
    0xA89EC53E, 0x3905, 0x49C6, {0x9C, 0x1A, 0xC0, 0xA8, 0x81, 0x17, 0xFD, 0xB6}};
inline constexpr GUID IID_IPrintOemDriverUI = {
    0x92B05D50, 0x78BC, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

// GetInfo: the mode beyond those of printoem.h, and what the plug-in asks for.
constexpr DWORD OEMGI_GETREQUESTEDHELPERINTERFACES = 5;
// Answers to GetInfo's OEMGI_GETREQUESTEDHELPERINTERFACES mode: 0 asks for nothing beyond the
// default helper, 1 also asks the core to publish IPrintCoreHelper.
constexpr DWORD OEMPUBLISH_DEFAULT = 0;
constexpr DWORD OEMPUBLISH_IPRINTCOREHELPER = 1;

// The core's UI object: one per sheet or call, opaque to the plug-in.
struct OEMUIOBJ {
  DWORD cbSize;
  // Only a pointer; the plug-in passes it back to the core unchanged.
  void* pOemUIProcs;
};
using POEMUIOBJ = OEMUIOBJ*;

// What the core hands a sheet's plug-in (PROPSHEETUI_INFO.lParamInit).
struct OEMUIPSPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  WCHAR* pPrinterName;
  HANDLE hModule;
  // Heap the plug-in allocates its sheet data from, tied to this call.
  HANDLE hOEMHeap;
  DEVMODEW* pPublicDM;
  void* pOEMDM;
  // A slot the plug-in may fill and read back in later calls for the same sheet.
  void* pOEMUserData;
  // Tested against DM_NOPERMISSION before letting a sheet change settings.
  DWORD dwFlags;
  void* pOemEntry;
};
using POEMUIPSPARAM = OEMUIPSPARAM*;
// dwFlags: the sheet was opened without the right to change the settings.
constexpr DWORD DM_NOPERMISSION = 0x20;

// CommonUIProp's record; the option items are not used by this plug-in.
struct OEMCUIPPARAM;
using OEMCUIPCALLBACK = LONG (*)(void* pCPSUICBParam, OEMCUIPPARAM* pOEMUIParam);
// Passed to CommonUIProp; the pointer-and-count pairs come in twos, one for the driver's items and
// one for the plug-in's.
struct OEMCUIPPARAM {
  DWORD cbSize;
  POEMUIOBJ poemuiobj;
  HANDLE hPrinter;
  WCHAR* pPrinterName;
  HANDLE hModule;
  HANDLE hOEMHeap;
  DEVMODEW* pPublicDM;
  void* pOEMDM;
  DWORD dwFlags;
  void* pDrvOptItems;
  DWORD cDrvOptItems;
  void* pOEMOptItems;
  DWORD cOEMOptItems;
  void* pOEMUserData;
  // Has OEMCUIPCALLBACK's type, which takes the sheet UI's callback record and this same record.
  OEMCUIPCALLBACK OEMCUIPCallback;
};
using POEMCUIPPARAM = OEMCUIPPARAM*;

// The common property-sheet UI: the sheet callback and the record a sheet
// function receives for each reason.
using PFNCOMPROPSHEET = LONG_PTR (*)(HANDLE hComPropSheet, UINT Function, LPARAM lParam1, LPARAM lParam2);

// Handed to both property-sheet slots on every call; Reason picks one of the PROPSHEETUI_REASON_*
// cases and what lParam then points to.
struct PROPSHEETUI_INFO {
  WORD cbSize;
  // Compared with PROPSHEETUI_INFO_VERSION.
  WORD Version;
  // PSUIINFO_UNICODE in Flags marks strings as wide characters.
  WORD Flags;
  WORD Reason;
  HANDLE hComPropSheet;
  // Called with hComPropSheet as its first argument and a CPSFUNC_* code as Function; the two
  // LPARAMs depend on that code.
  PFNCOMPROPSHEET pfnComPropSheet;
  LPARAM lParamInit;
  // Kept by the caller between reasons, so a value stored at INIT can be read again at DESTROY.
  ULONG_PTR UserData;
  // The sheet's answer for the current reason.
  ULONG_PTR Result;
};
using PPROPSHEETUI_INFO = PROPSHEETUI_INFO*;
constexpr WORD PROPSHEETUI_INFO_VERSION = 0x0100;
constexpr WORD PSUIINFO_UNICODE = 1;

// Fixed values the sheet slots dispatch on; renumbering them breaks that dispatch.
constexpr WORD PROPSHEETUI_REASON_INIT = 0;
constexpr WORD PROPSHEETUI_REASON_GET_INFO_HEADER = 1;
constexpr WORD PROPSHEETUI_REASON_DESTROY = 2;
constexpr WORD PROPSHEETUI_REASON_SET_RESULT = 3;
constexpr WORD PROPSHEETUI_REASON_GET_ICON = 4;
constexpr WORD PROPSHEETUI_REASON_BEFORE_INIT = 5;

// GET_INFO_HEADER's lParam.
struct PROPSHEETUI_INFO_HEADER {
  WORD cbSize;
  WORD Flags;
  WCHAR* pTitle;
  HWND hWndParent;
  HINSTANCE hInst;
  // hIcon and IconID share storage: writing one overwrites the other, so only one of them can be
  // filled.
  union {
    HICON hIcon;
    ULONG_PTR IconID;
  };
};
using PPROPSHEETUI_INFO_HEADER = PROPSHEETUI_INFO_HEADER*;

// SET_RESULT's lParam.
struct SETRESULT_INFO {
  WORD cbSize;
  WORD wReserved;
  HANDLE hSetResult;
  // Carries one of the CPSUI_* results.
  LRESULT Result;
};
using PSETRESULT_INFO = SETRESULT_INFO*;

// The functions of the sheet callback.
constexpr UINT CPSFUNC_ADD_HPROPSHEETPAGE = 0;
// The Function codes of pfnComPropSheet; a pair ending in A and W takes narrow and wide strings
// respectively, and the numbers are fixed positions that must not be renumbered.
constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEW = 1;
constexpr UINT CPSFUNC_ADD_PCOMPROPSHEETUIA = 2;
constexpr UINT CPSFUNC_ADD_PCOMPROPSHEETUIW = 3;
constexpr UINT CPSFUNC_ADD_PFNPROPSHEETUIA = 4;
constexpr UINT CPSFUNC_ADD_PFNPROPSHEETUIW = 5;
constexpr UINT CPSFUNC_DELETE_HCOMPROPSHEET = 6;
constexpr UINT CPSFUNC_SET_HSTARTPAGE = 7;
constexpr UINT CPSFUNC_GET_PAGECOUNT = 8;
constexpr UINT CPSFUNC_SET_RESULT = 9;
constexpr UINT CPSFUNC_GET_HPSUIPAGES = 10;
constexpr UINT CPSFUNC_LOAD_CPSUI_STRINGA = 11;
constexpr UINT CPSFUNC_LOAD_CPSUI_STRINGW = 12;
constexpr UINT CPSFUNC_LOAD_CPSUI_ICON = 13;
constexpr UINT CPSFUNC_GET_PFNPROPSHEETUI_ICON = 14;
constexpr UINT CPSFUNC_ADD_PROPSHEETPAGEA = 15;
constexpr UINT CPSFUNC_INSERT_PSUIPAGEA = 16;
constexpr UINT CPSFUNC_INSERT_PSUIPAGEW = 17;
constexpr UINT CPSFUNC_SET_PSUIPAGE_TITLEA = 18;
constexpr UINT CPSFUNC_SET_PSUIPAGE_TITLEW = 19;
constexpr UINT CPSFUNC_SET_PSUIPAGE_ICON = 20;
constexpr UINT CPSFUNC_SET_DATABLOCK = 21;
constexpr UINT CPSFUNC_QUERY_DATABLOCK = 22;
constexpr UINT CPSFUNC_SET_DMPUB_HIDEBITS = 23;
constexpr UINT CPSFUNC_IGNORE_CPSUI_PSN_APPLY = 24;
constexpr UINT CPSFUNC_DO_APPLY_CPSUI = 25;
constexpr UINT CPSFUNC_SET_FUSION_CONTEXT = 26;

// Sheet results.
constexpr LRESULT CPSUI_CANCEL = 0;
// Sheet results, as carried in SETRESULT_INFO.Result.
constexpr LRESULT CPSUI_OK = 1;
constexpr LRESULT CPSUI_RESTARTWINDOWS = 2;
constexpr LRESULT CPSUI_REBOOTSYSTEM = 3;

// DriverEvent and PrinterEvent.
constexpr DWORD DRIVER_EVENT_INITIALIZE = 1;
// DWORD to match DriverEvent's dwDriverEvent; the PRINTER_EVENT_* codes are INT because
// PrinterEvent takes an INT.
constexpr DWORD DRIVER_EVENT_DELETE = 2;
constexpr INT PRINTER_EVENT_CONFIGURATION_CHANGE = 0;
constexpr INT PRINTER_EVENT_ADD_CONNECTION = 1;
constexpr INT PRINTER_EVENT_DELETE_CONNECTION = 2;
constexpr INT PRINTER_EVENT_INITIALIZE = 3;
constexpr INT PRINTER_EVENT_DELETE = 4;
constexpr INT PRINTER_EVENT_CACHE_REFRESH = 5;
constexpr INT PRINTER_EVENT_CACHE_DELETE = 6;
constexpr INT PRINTER_EVENT_ATTRIBUTES_CHANGED = 7;
// Set in PrinterEvent's dwFlags when the event must not show any window.
constexpr DWORD PRINTER_EVENT_FLAG_NO_UI = 1;

// DeviceCapabilities' success code for DC_NUP from Windows version 6.
constexpr HRESULT S_DEVCAPS_NUP = HRESULT(0x0004DC01);

// Opaque here: used only through a pointer in DevQueryPrintEx.
struct DEVQUERYPRINT_INFO;

// A feature and one of its options, by keyword.
struct PRINT_FEATURE_OPTION {
  // Both are keyword strings; SetOptions reads cPairs of these records and WhyConstrained hands
  // back an array of them.
  const char* pszFeature;
  const char* pszOption;
};

// 17 methods after IUnknown's three make its 20 slots, called by position, so their order is
// fixed.
struct IPrintOemUI2 : IUnknown {
  virtual HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT DevMode(DWORD dwMode, OEMDMPARAM* pOemDMParam) = 0;
  virtual HRESULT PublishDriverInterface(IUnknown* pIUnknown) = 0;
  virtual HRESULT CommonUIProp(DWORD dwMode, OEMCUIPPARAM* pOemCUIPParam) = 0;
  // What lParam points to follows pPSUIInfo->Reason: a PROPSHEETUI_INFO_HEADER for GET_INFO_HEADER
  // and a SETRESULT_INFO for SET_RESULT.
  virtual HRESULT DocumentPropertySheets(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT DevicePropertySheets(PROPSHEETUI_INFO* pPSUIInfo, LPARAM lParam) = 0;
  virtual HRESULT DevQueryPrintEx(OEMUIOBJ* poemuiobj, DEVQUERYPRINT_INFO* pDQPInfo, DEVMODEW* pPublicDM,
                                  void* pOEMDM) = 0;
  // dwOld holds the result before the plug-in's turn, and dwResult receives the plug-in's answer.
  virtual HRESULT DeviceCapabilities(OEMUIOBJ* poemuiobj, HANDLE hPrinter, WCHAR* pDeviceName, WORD wCapability,
                                     void* pOutput, DEVMODEW* pPublicDM, void* pOEMDM, DWORD dwOld,
                                     DWORD* dwResult) = 0;
  virtual HRESULT UpgradePrinter(DWORD dwLevel, BYTE* pDriverUpgradeInfo) = 0;
  virtual HRESULT PrinterEvent(WCHAR* pPrinterName, INT iDriverEvent, DWORD dwFlags, LPARAM lParam) = 0;
  virtual HRESULT DriverEvent(DWORD dwDriverEvent, DWORD dwLevel, BYTE* pDriverInfo, LPARAM lParam) = 0;
  virtual HRESULT QueryColorProfile(HANDLE hPrinter, OEMUIOBJ* poemuiobj, DEVMODEW* pPublicDM, void* pOEMDM,
                                    ULONG ulQueryMode, void* pvProfileData, ULONG* pcbProfileData,
                                    ULONG* pflProfileData) = 0;
  virtual HRESULT FontInstallerDlgProc(HWND hWnd, UINT usMsg, WPARAM wParam, LPARAM lParam) = 0;
  virtual HRESULT UpdateExternalFonts(HANDLE hPrinter, HANDLE hHeap, WCHAR* pwstrCartridges) = 0;
  virtual HRESULT QueryJobAttributes(HANDLE hPrinter, DEVMODEW* pDevmode, DWORD dwLevel, BYTE* lpAttributeInfo) = 0;
  virtual HRESULT HideStandardUI(DWORD dwMode) = 0;
  virtual HRESULT DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, void* pvIn, ULONG cbOut, void* pvOut,
                                INT* piResult) = 0;
};

// Nine slots after IUnknown's, in fixed order; each DEVMODEW is given with its size in cbSize.
struct IPrintCoreHelper : IUnknown {
  virtual HRESULT GetOption(const DEVMODEW* pDevmode, DWORD cbSize, const char* pszFeatureRequested,
                            const char** ppszOption) = 0;
  // Writes cPairs feature/option pairs into pDevmode; pcPairsWritten reports how many were applied
  // and bResolveConflicts whether conflicting options may be adjusted.
  virtual HRESULT SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                             const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs, DWORD* pcPairsWritten,
                             DWORD* pdwResult) = 0;
  // Results come back as a pointer to an array of keywords and a count.
  virtual HRESULT EnumConstrainedOptions(const DEVMODEW* pDevmode, DWORD cbSize, const char* pszFeatureKeyword,
                                         const char*** pConstrainedOptionList, DWORD* pdwNumOptions) = 0;
  virtual HRESULT WhyConstrained(const DEVMODEW* pDevmode, DWORD cbSize, const char* pszFeatureKeyword,
                                 const char* pszOptionKeyword, const PRINT_FEATURE_OPTION** ppFOConstraints,
                                 DWORD* pdwNumOptions) = 0;
  virtual HRESULT EnumFeatures(const char*** pFeatureList, DWORD* pdwNumFeatures) = 0;
  virtual HRESULT EnumOptions(const char* pszFeatureKeyword, const char*** pOptionList, DWORD* pdwNumOptions) = 0;
  virtual HRESULT GetFontSubstitution(const WCHAR* pszTrueTypeFontName, const WCHAR** ppszDevFontName) = 0;
  virtual HRESULT SetFontSubstitution(const WCHAR* pszTrueTypeFontName, const WCHAR* pszDevFontName) = 0;
  // Same parameters as CoCreateInstance: class, outer object, context, interface and output
  // pointer.
  virtual HRESULT CreateInstanceOfMSXMLObject(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                              void** ppv) = 0;
};

// The other helper, with three slots after IUnknown's; pci, like pdriverobj in IPrintOemDriverUni,
// is passed through unread by the plug-in.
struct IPrintOemDriverUI : IUnknown {
  virtual HRESULT DrvGetDriverSetting(void* pci, const char* Feature, void* pOutput, DWORD cbSize, DWORD* pcbNeeded,
                                      DWORD* pdwOptionsReturned) = 0;
  virtual HRESULT DrvUpgradeRegistrySetting(HANDLE hPrinter, const char* pFeature, const char* pOption) = 0;
  virtual HRESULT DrvUpdateUISetting(void* pci, void* pOptItem, DWORD dwPreviousSelection, DWORD dwMode) = 0;
};
