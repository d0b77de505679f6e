// The module's two exports; its folder comes from dladdr.
#include "platform/export.h"
#include "render/plugin.h"

V350_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return render::GetClassObject(clsid, riid, ppv);
}

V350_EXPORT HRESULT DllCanUnloadNow() { return render::CanUnloadNow(); }
