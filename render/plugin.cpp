// The plug-in object, its class factory and the module's two exports.
#include <cstring>

#include "drivercommon/settings.h"
#include "platform/comobject.h"
#include "platform/errors.h"
#include "render/drvlink.h"
#include "render/hooks.h"
#include "render/pdev.h"
#include "render/plugin.h"
#include "render/pageroad.h"

namespace render {
namespace {

// Shared by both exports below and by every CRenderPlugin through its presence_ member.
plat::ComModule g_module;

// GetInfo copies one of these two values out as four bytes, the signature for OEMGI_GETSIGNATURE
// and the version for OEMGI_GETVERSION.
constexpr DWORD kSignature = MakeFourCC('Q', 'V', 'C', 'P');
constexpr DWORD kVersion = 21200;

// Of its methods, only DriverDMS and the font, compression, halftone, memory-usage, TTY,
// text-as-bitmap and WritePrinter methods answer E_NOTIMPL; GetImplementedMethod reports three of
// the callbacks as implemented.
class CRenderPlugin final : public plat::ComObject<IPrintOemUni2, IID_IPrintOemUni2> {
 public:
  // driver_ holds the reference taken in PublishDriverInterface, unless DisableDriver has already
  // released it and set it to null.
  ~CRenderPlugin() override {
    if (driver_) driver_->Release();
  }

  // needed is set to 4 before the buffer check, so a caller passing a null or short buffer still
  // learns the size. An unknown mode fails before needed is touched.
  HRESULT GetInfo(DWORD mode, void* buffer, DWORD size, DWORD* needed) override {
    if (!needed || (mode != OEMGI_GETSIGNATURE && mode != OEMGI_GETVERSION)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return E_FAIL;
    }
    *needed = 4;
    if (!buffer || size < 4) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return E_FAIL;
    }
    DWORD value = mode == OEMGI_GETSIGNATURE ? kSignature : kVersion;
    std::memcpy(buffer, &value, 4);
    return S_OK;
  }

  HRESULT DevMode(DWORD mode, OEMDMPARAM* param) override { return DevModeDispatch(mode, param); }

  // c is the number of entries the caller reads from pdrvfn, so it has to match the length of
  // kDdiHookTable; the const_cast is needed only because the field is not const.
  HRESULT EnableDriver(DWORD, DWORD, DRVENABLEDATA* ded) override {
    if (ded) {
      ded->iDriverVersion = PRINTER_OEMINTF_VERSION;
      ded->c = 23;
      ded->pdrvfn = const_cast<DRVFN*>(kDdiHookTable);
    }
    return S_OK;
  }

  // Nulling driver_ stops the destructor from releasing it a second time, and lets a later
  // PublishDriverInterface store a new interface.
  HRESULT DisableDriver() override {
    if (driver_) driver_->Release();
    driver_ = nullptr;
    return S_OK;
  }

  // Exceptions from CreateRenderPdev are not let out of the COM call: they become a null record,
  // so *out is null and the result is E_FAIL.
  HRESULT EnablePDEV(DEVOBJ* pdevobj, WCHAR* printerName, ULONG, HSURF*, ULONG, GDIINFO* gdi, ULONG, DEVINFO* devinfo,
                     DRVENABLEDATA* ded, PDEVOEM* out) override {
    RenderPdev* pdev = nullptr;
    try {
      pdev = CreateRenderPdev(pdevobj, printerName, gdi, devinfo, ded);
    } catch (...) {
      pdev = nullptr;
    }
    if (out) *out = pdev;
    return pdev ? S_OK : E_FAIL;
  }

  // Clearing pdevOEM leaves the device object with no pointer to the destroyed record. A device
  // object with no record still gets S_OK.
  HRESULT DisablePDEV(DEVOBJ* pdevobj) override {
    RenderPdev* pdev = RecordOf(pdevobj);
    if (pdev) {
      DestroyRenderPdev(pdev);
      pdevobj->pdevOEM = nullptr;
    }
    return S_OK;
  }

  // Settings are reconciled only when both objects have public and private settings and their
  // dmDuplex differs. The record is then taken over; a failed takeover is the only E_FAIL.
  HRESULT ResetPDEV(DEVOBJ* oldObj, DEVOBJ* newObj) override {
    if (!oldObj || !newObj) return S_OK;
    dc::PrivateDevMode* oldP = PrivateOf(oldObj);
    dc::PrivateDevMode* newP = PrivateOf(newObj);
    if (oldObj->pPublicDM && newObj->pPublicDM && oldP && newP &&
        oldObj->pPublicDM->dmDuplex != newObj->pPublicDM->dmDuplex)
      dc::ReconcileSettings(newObj->pPublicDM, oldObj->pPublicDM, newP, oldP);
    RenderPdev* from = RecordOf(oldObj);
    RenderPdev* to = RecordOf(newObj);
    if (from && to && from != to && !TakeOverRenderPdev(to, from)) return E_FAIL;
    return S_OK;
  }

  // Only the first successful query is kept; later calls return S_OK without asking again. The
  // reference QueryInterface hands back is the one released later.
  HRESULT PublishDriverInterface(IUnknown* unknown) override {
    if (driver_) return S_OK;
    if (!unknown) return E_FAIL;
    void* p = nullptr;
    HRESULT hr = unknown->QueryInterface(IID_IPrintOemDriverUni, &p);
    if (FAILED(hr) || !p) {
      driver_ = nullptr;
      return E_FAIL;
    }
    driver_ = static_cast<IPrintOemDriverUni*>(p);
    return S_OK;
  }

  // Names are matched exactly and case-sensitively; a null name or any other name gets S_FALSE.
  HRESULT GetImplementedMethod(const char* name) override {
    if (!name) return S_FALSE;
    for (const char* m : {"CommandCallback", "ImageProcessing", "FilterGraphics"})
      if (std::strcmp(name, m) == 0) return S_OK;
    return S_FALSE;
  }

  HRESULT DriverDMS(void*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }

  HRESULT CommandCallback(DEVOBJ*, DWORD, DWORD, DWORD*, INT* result) override {
    if (result) *result = 0;
    return S_OK;
  }

  // Exceptions from the render code are turned into E_FAIL so none crosses the interface.
  HRESULT ImageProcessing(DEVOBJ* pdevobj, BYTE* bits, BITMAPINFOHEADER* info, BYTE* colours, DWORD callbackId,
                          IPPARAMS* params, BYTE** result) override {
    try {
      return render::ImageProcessing(pdevobj, bits, info, colours, callbackId, params, result);
    } catch (...) {
      return E_FAIL;
    }
  }

  // The buffer goes to the spooler unchanged. Any short write gives S_FALSE: for example, len 100
  // with 60 written.
  HRESULT FilterGraphics(DEVOBJ* pdevobj, BYTE* buf, DWORD len) override {
    if (!driver_) return S_FALSE;
    DWORD written = 0;
    driver_->DrvWriteSpoolBuf(pdevobj, buf, len, &written);
    return written == len ? S_OK : S_FALSE;
  }

  HRESULT Compression(DEVOBJ*, BYTE*, BYTE*, DWORD, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT HalftonePattern(DEVOBJ*, BYTE*, DWORD, DWORD, DWORD, DWORD, BYTE*, DWORD) override { return E_NOTIMPL; }
  HRESULT MemoryUsage(DEVOBJ*, OEMMEMORYUSAGE*) override { return E_NOTIMPL; }
  HRESULT TTYGetInfo(DEVOBJ*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DownloadFontHeader(DEVOBJ*, UNIFONTOBJ*, DWORD*) override { return E_NOTIMPL; }
  HRESULT DownloadCharGlyph(DEVOBJ*, UNIFONTOBJ*, HGLYPH, DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT TTDownloadMethod(DEVOBJ*, UNIFONTOBJ*, DWORD*) override { return E_NOTIMPL; }
  HRESULT OutputCharStr(DEVOBJ*, UNIFONTOBJ*, DWORD, DWORD, void*) override { return E_NOTIMPL; }
  HRESULT SendFontCmd(DEVOBJ*, UNIFONTOBJ*, FINVOCATION*) override { return E_NOTIMPL; }
  HRESULT TextOutAsBitmap(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                          MIX) override {
    return E_NOTIMPL;
  }
  HRESULT WritePrinter(DEVOBJ*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }

 private:
  plat::ComModule::Presence presence_{g_module};
  IPrintOemDriverUni* driver_ = nullptr;
};

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return plat::GetClassObject<CRenderPlugin>(g_module, kClsidRenderPlugin, clsid, riid, ppv);
}

HRESULT CanUnloadNow() { return g_module.CanUnloadNow(); }

}  // namespace render
