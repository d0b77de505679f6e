// The plug-in's class object and unload test behind the module exports.
#pragma once
#include "platform/unidrv/printoem.h"

namespace render {

inline constexpr GUID kClsidRenderPlugin = {0x6D6ABF26, 0x9F38, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
HRESULT CanUnloadNow();

}  // namespace render
