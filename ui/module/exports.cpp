// The module's two exports; detach runs when the module is unloaded.
#include "platform/export.h"
#include "ui/module.h"

V350_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return ui::GetClassObject(clsid, riid, ppv);
}

V350_EXPORT HRESULT DllCanUnloadNow() { return ui::CanUnloadNow(); }

__attribute__((destructor)) static void DetachModule() { ui::ProcessDetach(); }
