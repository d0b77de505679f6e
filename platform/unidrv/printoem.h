// Unidrv's plug-in interfaces: the device object, the band records that
// ImageProcessing takes, IPrintOemUni2 (27 slots in Windows order) and the
// driver's helper interface IPrintOemDriverUni.
#pragma once
#include "platform/bitmap.h"
#include "platform/com.h"
#include "platform/devmode.h"
#include "platform/unidrv/winddi.h"

struct DRVPROCS;

// The driver's device object; every plug-in call names one.
struct DEVOBJ {
  // Size of the record as the driver filled it; comparing it with sizeof(DEVOBJ) before reading
  // later fields guards against a shorter record.
  DWORD dwSize;
  // Whatever the plug-in returned through EnablePDEV's pDevOem comes back here in every later call
  // for that device.
  void* pdevOEM;  // the plug-in's own device record
  HANDLE hEngine;
  HANDLE hPrinter;
  HANDLE hOEM;
  DEVMODEW* pPublicDM;
  void* pOEMDM;  // the plug-in's private settings
  // Only a pointer to the forward-declared DRVPROCS, so its layout never enters this header.
  DRVPROCS* pDrvProcs;
};
using PDEVOBJ = DEVOBJ*;
using PDEVOEM = void*;


// One band's description for ImageProcessing: ptOffset places the band on the page, bBanding tells
// whether the page comes in several bands and bBlankBand whether this band holds nothing.
struct IPPARAMS {
  DWORD dwSize;
  POINT ptOffset;
  char* pHalftoneOption;
  BOOL bBanding;
  BOOL bBlankBand;
};

// Filled by the plug-in in MemoryUsage: a fixed amount, a percentage and a largest band size.
struct OEMMEMORYUSAGE {
  DWORD dwFixedMemoryUsage;
  DWORD dwPercentMemoryUsage;
  DWORD dwMaxBandSize;
};
// Opaque here: both types appear only as pointer parameters of the font slots.
struct UNIFONTOBJ;
struct FINVOCATION;

// GetInfo's dwMode values; each asks for one item in pBuffer, with pcbNeeded giving the size
// needed when cbSize is too small.
constexpr DWORD OEMGI_GETSIGNATURE = 1;
constexpr DWORD OEMGI_GETINTERFACEVERSION = 2;
constexpr DWORD OEMGI_GETVERSION = 3;
constexpr DWORD OEMGI_GETPUBLISHERINFO = 4;
// UnidrvEnableData in raster.cpp reports this same value as its DRVENABLEDATA version.
constexpr DWORD PRINTER_OEMINTF_VERSION = 0x00010000;

// QueryInterface finds an interface only when the IID matches byte for byte, so these values must
// not be edited.
inline constexpr GUID IID_IPrintOemUni2 = {0xB91220AC, 0x15CC, 0x4E7A, {0xA2, 0x1E, 0x95, 0x91, 0xF3, 0x4D, 0x6F, 0x6C}};
inline constexpr GUID IID_IPrintOemDriverUni = {0xD67EBBF1, 0x78BF, 0x11D1, {0x94, 0x80, 0x00, 0xA0, 0xC9, 0x06, 0x40, 0xB8}};

// After IUnknown's three slots these 24 methods make 27; the driver calls by slot position, so
// inserting, removing or reordering a method shifts every later slot.
struct IPrintOemUni2 : IUnknown {
  virtual HRESULT GetInfo(DWORD dwMode, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT DevMode(DWORD dwMode, OEMDMPARAM* pOemDMParam) = 0;
  virtual HRESULT EnableDriver(DWORD DriverVersion, DWORD cbSize, DRVENABLEDATA* pded) = 0;
  virtual HRESULT DisableDriver() = 0;
  virtual HRESULT EnablePDEV(DEVOBJ* pdevobj, WCHAR* pPrinterName, ULONG cPatterns, HSURF* phsurfPatterns,
                             ULONG cjGdiInfo, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pDevInfo,
                             DRVENABLEDATA* pded, PDEVOEM* pDevOem) = 0;
  virtual HRESULT DisablePDEV(DEVOBJ* pdevobj) = 0;
  virtual HRESULT ResetPDEV(DEVOBJ* pdevobjOld, DEVOBJ* pdevobjNew) = 0;
  virtual HRESULT PublishDriverInterface(IUnknown* pIUnknown) = 0;
  // The driver asks by name whether a slot is implemented, so an unimplemented slot can be
  // skipped.
  virtual HRESULT GetImplementedMethod(const char* pMethodName) = 0;
  virtual HRESULT DriverDMS(void* pDevObj, void* pBuffer, DWORD cbSize, DWORD* pcbNeeded) = 0;
  virtual HRESULT CommandCallback(DEVOBJ* pdevobj, DWORD dwCallbackID, DWORD dwCount, DWORD* pdwParams,
                                  INT* piResult) = 0;
  // pSrcBitmap is read through pBitmapInfoHeader and pColorTable; the processed band is handed
  // back through ppbResult.
  virtual HRESULT ImageProcessing(DEVOBJ* pdevobj, BYTE* pSrcBitmap, BITMAPINFOHEADER* pBitmapInfoHeader,
                                  BYTE* pColorTable, DWORD dwCallbackID, IPPARAMS* pIPParams, BYTE** ppbResult) = 0;
  virtual HRESULT FilterGraphics(DEVOBJ* pdevobj, BYTE* pBuf, DWORD dwLen) = 0;
  virtual HRESULT Compression(DEVOBJ* pdevobj, BYTE* pInBuf, BYTE* pOutBuf, DWORD dwInLen, DWORD dwOutLen,
                              INT* piResult) = 0;
  virtual HRESULT HalftonePattern(DEVOBJ* pdevobj, BYTE* pHTPattern, DWORD dwHTPatternX, DWORD dwHTPatternY,
                                  DWORD dwHTNumPatterns, DWORD dwCallbackID, BYTE* pResource,
                                  DWORD dwResourceSize) = 0;
  virtual HRESULT MemoryUsage(DEVOBJ* pdevobj, OEMMEMORYUSAGE* pMemoryUsage) = 0;
  virtual HRESULT TTYGetInfo(DEVOBJ* pdevobj, DWORD dwInfoIndex, void* pOutputBuf, DWORD dwSize,
                             DWORD* pcbcNeeded) = 0;
  virtual HRESULT DownloadFontHeader(DEVOBJ* pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) = 0;
  virtual HRESULT DownloadCharGlyph(DEVOBJ* pdevobj, UNIFONTOBJ* pUFObj, HGLYPH hGlyph, DWORD* pdwWidth,
                                    DWORD* pdwResult) = 0;
  virtual HRESULT TTDownloadMethod(DEVOBJ* pdevobj, UNIFONTOBJ* pUFObj, DWORD* pdwResult) = 0;
  virtual HRESULT OutputCharStr(DEVOBJ* pdevobj, UNIFONTOBJ* pUFObj, DWORD dwType, DWORD dwCount,
                                void* pGlyph) = 0;
  virtual HRESULT SendFontCmd(DEVOBJ* pdevobj, UNIFONTOBJ* pUFObj, FINVOCATION* pFInv) = 0;
  virtual HRESULT TextOutAsBitmap(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                  RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                  MIX mix) = 0;
  // pcbWritten reports how many of the cbBuffer bytes were taken.
  virtual HRESULT WritePrinter(DEVOBJ* pdevobj, void* pBuf, DWORD cbBuffer, DWORD* pcbWritten) = 0;
};

// The driver's helper, reached through the IUnknown given to PublishDriverInterface; its eight
// slots follow IUnknown's and keep the same fixed-order rule.
struct IPrintOemDriverUni : IUnknown {
  virtual HRESULT DrvGetDriverSetting(void* pdriverobj, const char* Feature, void* pOutput, DWORD cbSize,
                                      DWORD* pcbNeeded, DWORD* pdwOptionsReturned) = 0;
  // Sends cbSize bytes to the printer's output; pdwResult reports how many went.
  virtual HRESULT DrvWriteSpoolBuf(DEVOBJ* pdevobj, void* pBuffer, DWORD cbSize, DWORD* pdwResult) = 0;
  virtual HRESULT DrvXMoveTo(DEVOBJ* pdevobj, INT x, DWORD dwFlags, INT* piResult) = 0;
  virtual HRESULT DrvYMoveTo(DEVOBJ* pdevobj, INT y, DWORD dwFlags, INT* piResult) = 0;
  virtual HRESULT DrvGetStandardVariable(DEVOBJ* pdevobj, DWORD dwIndex, void* pBuffer, DWORD cbSize,
                                         DWORD* pcbNeeded) = 0;
  virtual HRESULT DrvGetGPDData(DEVOBJ* pdevobj, DWORD dwType, void* pInputData, void* pBuffer, DWORD cbSize,
                                DWORD* pcbNeeded) = 0;
  virtual HRESULT DrvUniTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlBrushOrg,
                                MIX mix) = 0;
  // dwWait sets how long the call may wait while writing.
  virtual HRESULT DrvWriteAbortBuf(DEVOBJ* pdevobj, void* pBuffer, DWORD cbSize, DWORD dwWait) = 0;
};
