// The module's two exports.
#include "platform/export.h"
#include "ui/module.h"

// Both exports forward to ui, whose entry points run process attach before anything else.
V350_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  return ui::GetClassObject(clsid, riid, ppv);
}

V350_EXPORT HRESULT DllCanUnloadNow() { return ui::CanUnloadNow(); }
