// The plug-in module, its class factory and the IPrintOemUni2 object, as
// Unidrv reaches them in a copy of libTavrolinUNI.so.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "drivercommon/privatedevmode.h"
#include "drivercommon/settings.h"
#include "platform/comobject.h"
#include "platform/errors.h"
#include "platform/module.h"
#include "platform/unidrv/printoem.h"
#include "testing/exports.h"
#include "testing/renderfixture.h"

namespace {

// The class id the plug-in serves. kOtherClsid differs only in its last byte and is used to check
// that other ids are refused.
constexpr GUID kClsid = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
constexpr GUID kOtherClsid = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xED}};

// Each test loads the plug-in from machine_'s path and resolves its two entry points; TearDown
// unloads it. The fixture's members are read by every test.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = plat::LoadModule(machine_.PluginPath());
    ASSERT_NE(module_, nullptr);
    getClass_ = reinterpret_cast<PFN_DllGetClassObject>(plat::ModuleSymbol(module_, "DllGetClassObject"));
    canUnload_ = reinterpret_cast<PFN_DllCanUnloadNow>(plat::ModuleSymbol(module_, "DllCanUnloadNow"));
    ASSERT_TRUE(getClass_ && canUnload_);
  }
  void TearDown() override {
    if (module_) plat::FreeModule(module_);
  }
  // Gets a class factory, makes one IPrintOemUni2 from it and releases the factory. The caller
  // owns the single reference returned and must Release it.
  IPrintOemUni2* Create() {
    IClassFactory* f = nullptr;
    EXPECT_EQ(getClass_(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
    IPrintOemUni2* p = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IPrintOemUni2, reinterpret_cast<void**>(&p)), S_OK);
    f->Release();
    return p;
  }

  vtest::RenderMachine machine_;
  HMODULE module_ = nullptr;
  PFN_DllGetClassObject getClass_ = nullptr;
  PFN_DllCanUnloadNow canUnload_ = nullptr;
};

// The shared object must export these two symbols and no others.
TEST_F(PluginTest, ExportsExactlyTheTwoEntries) {
  EXPECT_EQ(vtest::DynamicExports(machine_.PluginPath()),
            (std::set<std::string>{"DllGetClassObject", "DllCanUnloadNow"}));
}

TEST_F(PluginTest, ClassObjectAndUnloading) {
  // Starts non-null so the test can see that a refused request writes null.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClass_(kClsid, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(getClass_(kOtherClsid, IID_IClassFactory, &out), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(out, nullptr);
  IClassFactory* f = nullptr;
  ASSERT_EQ(getClass_(kClsid, IID_IClassFactory, reinterpret_cast<void**>(&f)), S_OK);
  void* p = nullptr;
  // Passing any outer object asks for aggregation, which the factory refuses.
  EXPECT_EQ(f->CreateInstance(reinterpret_cast<IUnknown*>(f), IID_IPrintOemUni2, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(f->CreateInstance(nullptr, IID_IPrintOemUni2, nullptr), E_POINTER);
  EXPECT_EQ(f->QueryInterface(IID_IPrintOemUni2, &p), E_NOINTERFACE);
  // Unloading is allowed only while there are no server locks and no live objects. One lock, or
  // the instance made at 568, each makes it answer S_FALSE.
  EXPECT_EQ(canUnload_(), S_OK);
  f->LockServer(TRUE);
  EXPECT_EQ(canUnload_(), S_FALSE);
  f->LockServer(FALSE);
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IPrintOemUni2, &p), S_OK);
  auto* plugin = static_cast<IPrintOemUni2*>(p);
  EXPECT_EQ(canUnload_(), S_FALSE);
  void* q = nullptr;
  EXPECT_EQ(plugin->QueryInterface(IID_IClassFactory, &q), E_NOINTERFACE);
  EXPECT_EQ(q, nullptr);
  // Asking for IUnknown returns the same pointer and adds a reference. That is why 576 and 577
  // release twice before the factory's own release lets unloading go ahead.
  EXPECT_EQ(plugin->QueryInterface(IID_IUnknown, &q), S_OK);
  EXPECT_EQ(q, p);
  plugin->Release();
  plugin->Release();
  f->Release();
  EXPECT_EQ(canUnload_(), S_OK);
}

TEST_F(PluginTest, GetInfo) {
  IPrintOemUni2* p = Create();
  DWORD value = 0, needed = 0;
  // A 4-byte buffer is enough for both the signature and the version.
  ASSERT_EQ(p->GetInfo(OEMGI_GETSIGNATURE, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 0x51564350u);
  ASSERT_EQ(p->GetInfo(OEMGI_GETVERSION, &value, 4, &needed), S_OK);
  EXPECT_EQ(value, 21200u);
  needed = 0;
  // A 3-byte buffer fails with ERROR_INSUFFICIENT_BUFFER and reports the 4 bytes needed. An
  // unknown index and a null size pointer both fail with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(p->GetInfo(OEMGI_GETSIGNATURE, &value, 3, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(needed, 4u);
  EXPECT_EQ(p->GetInfo(2, &value, 4, &needed), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(p->GetInfo(OEMGI_GETSIGNATURE, &value, 4, nullptr), E_FAIL);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  p->Release();
}

TEST_F(PluginTest, ImplementedMethodsAndTheRest) {
  IPrintOemUni2* p = Create();
  // The name match is exact and case-sensitive: only these three names report S_OK, and the
  // lower-case, suffixed and empty names do not.
  const std::pair<const char*, HRESULT> names[] = {
      {"CommandCallback", S_OK}, {"ImageProcessing", S_OK}, {"FilterGraphics", S_OK}, {"Compression", S_FALSE},
      {"commandcallback", S_FALSE}, {"ImageProcessingX", S_FALSE}, {"", S_FALSE}};
  for (auto& [name, hr] : names) EXPECT_EQ(p->GetImplementedMethod(name), hr) << name;
  DWORD d = 0;
  INT i = 0;
  EXPECT_EQ(p->DriverDMS(nullptr, nullptr, 0, &d), E_NOTIMPL);
  EXPECT_EQ(p->Compression(nullptr, nullptr, nullptr, 0, 0, &i), E_NOTIMPL);
  EXPECT_EQ(p->HalftonePattern(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0), E_NOTIMPL);
  EXPECT_EQ(p->MemoryUsage(nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(p->TTYGetInfo(nullptr, 0, nullptr, 0, &d), E_NOTIMPL);
  EXPECT_EQ(p->DownloadFontHeader(nullptr, nullptr, &d), E_NOTIMPL);
  EXPECT_EQ(p->DownloadCharGlyph(nullptr, nullptr, 0, &d, &d), E_NOTIMPL);
  EXPECT_EQ(p->TTDownloadMethod(nullptr, nullptr, &d), E_NOTIMPL);
  EXPECT_EQ(p->OutputCharStr(nullptr, nullptr, 0, 0, nullptr), E_NOTIMPL);
  EXPECT_EQ(p->SendFontCmd(nullptr, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(p->TextOutAsBitmap(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
            E_NOTIMPL);
  EXPECT_EQ(p->WritePrinter(nullptr, nullptr, 0, &d), E_NOTIMPL);
  // Starting from 7 shows that CommandCallback writes 0 to its result.
  i = 7;
  EXPECT_EQ(p->CommandCallback(nullptr, 1, 0, nullptr, &i), S_OK);
  EXPECT_EQ(i, 0);
  DRVENABLEDATA ded{};
  ASSERT_EQ(p->EnableDriver(PRINTER_OEMINTF_VERSION, sizeof(ded), &ded), S_OK);
  EXPECT_EQ(ded.iDriverVersion, 0x10000u);
  ASSERT_EQ(ded.c, 23u);
  // The function indexes that the enable table has to list, in this order, each with a non-null
  // function.
  const ULONG order[23] = {71, 18, 19, 15, 37, 31, 28, 12, 20, 69, 16, 14, 23, 74, 35, 34, 33, 32, 57, 58, 64, 65, 76};
  for (ULONG k = 0; k < 23; ++k) {
    EXPECT_EQ(ded.pdrvfn[k].iFunc, order[k]) << k;
    EXPECT_NE(ded.pdrvfn[k].pfn, nullptr);
  }
  p->Release();
}

// A driver interface whose spool write takes at most `limit` bytes.
struct Writer final : plat::ComObject<IPrintOemDriverUni, IID_IPrintOemDriverUni, plat::ComLifetime::Held> {
  // Caps the bytes taken per spool write. got collects everything accepted across calls.
  DWORD limit = ~0u;
  std::vector<BYTE> got;
  HRESULT DrvGetDriverSetting(void*, const char*, void*, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
  // Takes at most limit bytes, reports in *w how many it took, and always returns S_OK, so a short
  // write shows up only in the count.
  HRESULT DrvWriteSpoolBuf(DEVOBJ*, void* b, DWORD n, DWORD* w) override {
    DWORD k = std::min(n, limit);
    got.insert(got.end(), static_cast<BYTE*>(b), static_cast<BYTE*>(b) + k);
    *w = k;
    return S_OK;
  }
  HRESULT DrvXMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvYMoveTo(DEVOBJ*, INT, DWORD, INT*) override { return E_NOTIMPL; }
  HRESULT DrvGetStandardVariable(DEVOBJ*, DWORD, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvGetGPDData(DEVOBJ*, DWORD, void*, void*, DWORD, DWORD*) override { return E_NOTIMPL; }
  HRESULT DrvUniTextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*,
                        MIX) override {
    return E_NOTIMPL;
  }
  HRESULT DrvWriteAbortBuf(DEVOBJ*, void*, DWORD, DWORD) override { return E_NOTIMPL; }
};

TEST_F(PluginTest, FilterGraphicsWritesThroughTheDriver) {
  IPrintOemUni2* p = Create();
  Writer w;
  ASSERT_EQ(p->PublishDriverInterface(&w), S_OK);
  BYTE data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // With no limit all 10 bytes are taken. With a limit of 4 the call returns S_FALSE, and the
  // total of 14 shows the plug-in stops after the short write instead of writing the rest.
  EXPECT_EQ(p->FilterGraphics(nullptr, data, 10), S_OK);
  w.limit = 4;
  EXPECT_EQ(p->FilterGraphics(nullptr, data, 10), S_FALSE);
  EXPECT_EQ(w.got.size(), 14u);
  p->Release();
}

// Two device objects with settings and render records.
struct Pdevs {
  std::vector<BYTE> a, b;
  DEVOBJ oldObj{}, newObj{};
  // One buffer holds a DEVMODEW followed straight after by the private devmode. It is landscape
  // with the given duplex and default private settings, and the object points at both parts.
  static void Make(std::vector<BYTE>& bytes, DEVOBJ& obj, SHORT duplex) {
    bytes.assign(sizeof(DEVMODEW) + sizeof(dc::PrivateDevMode), 0);
    auto* pub = reinterpret_cast<DEVMODEW*>(bytes.data());
    auto* priv = reinterpret_cast<dc::PrivateDevMode*>(bytes.data() + sizeof(DEVMODEW));
    pub->dmOrientation = DMORIENT_LANDSCAPE;
    pub->dmDuplex = duplex;
    dc::DefaultPrivateDevMode(nullptr, priv);
    obj.pPublicDM = pub;
    obj.pOEMDM = priv;
  }
};

TEST_F(PluginTest, ResetPdevMovesTheJobAndTwoDisablesFreeOnce) {
  IPrintOemUni2* p = Create();
  Pdevs d;
  Pdevs::Make(d.a, d.oldObj, 1);
  Pdevs::Make(d.b, d.newObj, 1);
  GDIINFO gdi{};
  gdi.cBitsPixel = 24;
  gdi.szlPhysSize = SIZEL{2112, 1324};
  DEVINFO info{};
  DRVENABLEDATA none{};
  PDEVOEM o1 = nullptr, o2 = nullptr;
  // The old object is enabled for a 2112 by 1324 page and the new one, just after, for 2000 by
  // 1300.
  ASSERT_EQ(p->EnablePDEV(&d.oldObj, const_cast<WCHAR*>(u"Card"), 0, nullptr, sizeof(gdi), &gdi, sizeof(info), &info,
                          &none, &o1),
            S_OK);
  // The test stores the returned record in the object, the field the later calls take the record
  // from.
  d.oldObj.pdevOEM = o1;
  gdi.szlPhysSize = SIZEL{2000, 1300};
  ASSERT_EQ(p->EnablePDEV(&d.newObj, const_cast<WCHAR*>(u"Card"), 0, nullptr, sizeof(gdi), &gdi, sizeof(info), &info,
                          &none, &o2),
            S_OK);
  d.newObj.pdevOEM = o2;
  // A 4 by 1 band of 24-bit pixels, 12 bytes in all, collected on the old object before the reset.
  BITMAPINFOHEADER bih{sizeof(BITMAPINFOHEADER), 4, 1, 1, 24, BI_RGB, 12, 0, 0, 0, 0};
  BYTE band[12] = {};
  IPPARAMS ip{};
  BYTE* r = nullptr;
  ASSERT_EQ(p->ImageProcessing(&d.oldObj, band, &bih, nullptr, 5, &ip, &r), S_OK);
  auto* oldP = static_cast<dc::PrivateDevMode*>(d.oldObj.pOEMDM);
  auto* newP = static_cast<dc::PrivateDevMode*>(d.newObj.pOEMDM);
  newP->Graphic[0].BlackText = 7;  // ReconcileSettings would rewrite it
  EXPECT_EQ(p->ResetPDEV(&d.oldObj, &d.newObj), S_OK);
  // Both objects have the same dmDuplex, so the value set at 713 must still be there after the
  // reset.
  EXPECT_EQ(newP->Graphic[0].BlackText, 7) << "same dmDuplex: no reconciliation";
  (void)oldP;
  // The new record collected the old one's band and keeps its own margins.
  bih.biWidth = 8;
  bih.biSizeImage = 24;
  BYTE wide[24] = {};
  // After the reset, a band 8 pixels wide fails on the new object, because it now holds the format
  // of the 4-wide band it took over.
  EXPECT_EQ(p->ImageProcessing(&d.newObj, wide, &bih, nullptr, 5, &ip, &r), E_FAIL) << "band format moved";
  // Disabling the old object clears its pdevOEM, and disabling the new one a second time still
  // returns S_OK.
  EXPECT_EQ(p->DisablePDEV(&d.oldObj), S_OK);
  EXPECT_EQ(p->DisablePDEV(&d.newObj), S_OK);
  EXPECT_EQ(d.oldObj.pdevOEM, nullptr);
  EXPECT_EQ(p->DisablePDEV(&d.newObj), S_OK);
  p->Release();
}

}  // namespace
